// byteflip: reverses the byte order of every value in a headerless binary
// file of Lines lines of ValsPerLine values of BytesPerValue bytes, into a
// new file or in place.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "progrun.h"
#include "byteswap.h"
#include "inputwindow.h"
#include "mapped.h"
#include "utilio.h"

namespace {

constexpr const char* kName = "BYTEFLIP";
constexpr const char* kVersion = "0.1";
constexpr int kErrorStatus = 255;
constexpr auto kBlockBytes = static_cast<int64_t>(utl::kBlockBytes);  // short lines go in blocks of whole lines
constexpr long kProgressEvery = 500;

struct Params {
  const char* inFile = nullptr;
  const char* outFile = nullptr;
  bool inPlace = false;
  long lines = 0;
  long valsPerLine = 0;
  long bytesPerValue = 0;
};

void printUsage(FILE* out) {
  sig::printLines(out, {"Swaps byte orders for n byte numbers in binary file.\n",
                           "Can also perform in-place (specify OutFile as InFile - note\n",
                           "results unpredicable, if interrupted before completion).\n",
                           "\nUSAGE: byteflip InFile OutFile Lines ValsPerLine BytesPerValue\n\n",
                           "e.g. 1: byteflip test.in test.out 10 10645 4\n",
                           "e.g. 2 (in-place) : byteflip test.in test.in 10 10645 4\n",
                           "Note: more efficient with ValsPerLine > 1.\n\n"});
}

// Moves the data in blocks of about utl::kBlockBytes: whole values into a
// separate output, whole lines in place (so that a line is either rewritten
// completely or not at all).
class Flipper {
 public:
  Flipper(const Params& p, FILE* in, FILE* out) : p_(p), in_(in), out_(out) {
    lineBytes_ = utl::satMul(p.valsPerLine, p.bytesPerValue);
    totalBytes_ = utl::satMul(p.lines, lineBytes_);
    unit_ = p.inPlace ? lineBytes_ : p.bytesPerValue;
    const int64_t units = unit_ > 0 && unit_ < kBlockBytes ? kBlockBytes / unit_ : 1;
    blockBytes_ = utl::satMul(units, unit_);
    if (blockBytes_ > totalBytes_) blockBytes_ = totalBytes_;
  }

  void checkSize() const {
    const int64_t size = sig::regularFileSize(in_);
    if (size >= 0 && size < totalBytes_) tooShort(size);
  }

  void allocate() {
    try {
      if (blockBytes_ > utl::kMaxBufferBytes) throw std::bad_alloc();
      const auto bytes = static_cast<size_t>(blockBytes_ > 0 ? blockBytes_ : 1);
      buf_ = utl::allocBuffer(bytes);
    } catch (const std::bad_alloc&) {
      sig::failWith(kErrorStatus, "ERROR - in array mem allocation!\n");
    }
  }

  // Reads, reverses and writes block by block; a short read still writes
  // the whole units (values, or lines in place) it holds, then stops. Into a
  // separate output, a mapped input is reversed straight from the page cache.
  void run() {
    const auto width = static_cast<size_t>(p_.bytesPerValue);
    sig::InputWindow window(in_, !p_.inPlace);
    long nextProgress = 0;
    for (int64_t done = 0; done < totalBytes_;) {
      const int64_t want = totalBytes_ - done < blockBytes_ ? totalBytes_ - done : blockBytes_;
      int64_t got = 0;
      const uint8_t* src = window.view(done, want, buf_.get(), got);
      const auto whole = static_cast<size_t>(got - got % unit_);
      sig::swapBytes(src, buf_.get(), whole / width, width);
      if (p_.inPlace) {
        if (fseeko(in_, -static_cast<off_t>(got), SEEK_CUR) != 0) writeFailed();
        if (!sig::writeAll(in_, buf_.get(), whole) || std::fflush(in_) != 0) writeFailed();
      } else if (!sig::writeAll(out_, buf_.get(), whole)) {
        writeFailed();
      }
      progress(nextProgress, done + static_cast<int64_t>(whole));
      if (got < want) tooShort(done + got);
      done += want;
    }
  }

  void setOutput(FILE* out) { out_ = out; }

  [[noreturn]] void writeFailed() const {
    if (p_.inPlace) sig::failWith(kErrorStatus, "ERROR: Input/output file %s not written!\n", p_.inFile);
    sig::failWith(kErrorStatus, "ERROR: Output file %s not written!\n", p_.outFile);
  }

 private:
  // Progress for every line numbered a multiple of 500 that `bytesDone` has
  // completed, with the file position after it.
  void progress(long& next, int64_t bytesDone) const {
    while (next < p_.lines) {
      const int64_t endOfLine = utl::satMul(next + 1, lineBytes_);
      if (endOfLine > bytesDone) return;
      std::printf("Line %ld done (%ld bytes)\n", next, static_cast<long>(endOfLine));
      next += kProgressEvery;
    }
  }

  [[noreturn]] void tooShort(int64_t found) const {
    sig::failWith(kErrorStatus, "ERROR: Input file %s too short (%ld bytes) - %ld are required!\n", p_.inFile,
                  static_cast<long>(found), static_cast<long>(totalBytes_));
  }

  const Params& p_;
  FILE* in_;
  FILE* out_;
  int64_t lineBytes_ = 0;
  int64_t totalBytes_ = 0;
  int64_t unit_ = 0;
  int64_t blockBytes_ = 0;
  utl::Buffer buf_;  // one block, reversed where it was read
};

// A count that must be at least 1 (a value of no bytes, or a line of no
// values, has nothing to reverse).
long positiveCount(const char* text, const char* what) {
  const long v = utl::requiredCount(text, what, kErrorStatus);
  if (v < 1) sig::failWith(kErrorStatus, "ERROR - %s (%ld) must be at least 1!\n", what, v);
  return v;
}

// Opens the input (in place: for update) and refuses a directory.
sig::File openInput(const Params& p) {
  sig::File in = utl::openData(p.inFile, p.inPlace ? "r+b" : "rb");
  if (in.is_open() && !sig::isDirectory(in)) return in;
  if (p.inPlace) sig::failWith(kErrorStatus, "ERROR: Input/output file %s not opened!\n", p.inFile);
  sig::failWith(kErrorStatus, "ERROR: Input file %s not opened!\n", p.inFile);
}

void printParams(const Params& p) {
  std::printf("\nInput binary file         : %s\n", p.inFile);
  std::printf("Output binary file        : %s\n", p.outFile);
  std::printf("Number of lines to read   : %ld\n", p.lines);
  std::printf("Number of values per line : %ld\n", p.valsPerLine);
  std::printf("Bytes per value           : %ld\n", p.bytesPerValue);
  std::printf(p.inPlace ? "In-place operation        : yes\n" : "In-place operation        : no\n");
}

// Every check that can be made before the output is opened is made first:
// the arguments, the input, its size, the buffer, the output's identity.
int run(char** argv) {
  Params p;
  p.inFile = utl::checkedName(argv[1], kErrorStatus);
  p.outFile = utl::checkedName(argv[2], kErrorStatus);
  p.lines = utl::requiredCount(argv[3], "Lines", kErrorStatus);
  p.valsPerLine = positiveCount(argv[4], "ValsPerLine");
  p.bytesPerValue = positiveCount(argv[5], "BytesPerValue");
  // The same text is the documented in-place run; the same file by another
  // name or link would be truncated before it is read.
  p.inPlace = std::strcmp(p.inFile, p.outFile) == 0;

  sig::File in = openInput(p);
  sig::File out;
  Flipper flip(p, in, in.get());
  flip.checkSize();
  flip.allocate();
  if (!p.inPlace) {
    utl::refuseOverwrite(p.outFile, p.inFile, kErrorStatus);
    out = utl::openData(p.outFile, "wb");
    if (!out.is_open()) sig::failWith(kErrorStatus, "ERROR: Output file %s not opened!\n", p.outFile);
    flip.setOutput(out);
  }
  printParams(p);

  const sig::RunClock clock;
  flip.run();
  if (p.inPlace) {
    if (!in.close()) flip.writeFailed();
  } else {
    in.close();
    if (!out.close()) flip.writeFailed();
  }
  clock.printDone(stdout, "SWAP ENDIAN done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "byteflip", kVersion, printUsage)) return 0;
  sig::Report report;
  return sig::runMain(
      report,
      [&] {
        utl::printBanner(stdout, "\n-------\n", kName, kVersion);
        sig::guardMappedInput(kErrorStatus);
        if (argc < 6) {
          printUsage(stdout);
          return 1;
        }
        return run(argv);
      },
      "ERROR - in array mem allocation!\n");
}
