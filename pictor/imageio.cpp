/*
 * Implements the shared image I/O helpers: sample sizes, bounded buffer allocation, byte reversal
 * to big-endian order, row reading that zero-completes a short input, and a check that refuses an
 * implausibly large zero fill. RowReader keeps a running count of short rows across calls, which
 * callers read after their loop and pass to ReportShortRows. CheckZeroFill is run before the
 * output is opened, so a refused size writes nothing.
 */
#include "imageio.h"

#include <algorithm>

#include "byteswap.h"
#include "inputwindow.h"
#include "progrun.h"
#include "datatype.h"
#include "program.h"

#include <cstring>
#include <new>

namespace pictor {

int SampleBytes(int64_t dataType) { return static_cast<int>(sig::sampleBytes(dataType)); }

bool ByteBuffer::allocate(int64_t bytes) {
  // The old buffer is released first, so a refused or failed request leaves the buffer empty with
  // size 0 rather than holding its previous contents.
  data_.reset();
  size_ = 0;
  if (bytes < 0 || bytes > kMaxBufferBytes) return false;
  // At least one byte, so that data() is never null for an empty row.
  data_.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bytes > 0 ? bytes : 1)]);
  if (!data_) return false;
  size_ = static_cast<size_t>(bytes);
  return true;
}

void ToBigEndian(const unsigned char* in, unsigned char* out, size_t count, int sampleBytes,
                 bool hostBigEndian) {
  if (count == 0 || sampleBytes <= 0) return;
  if (hostBigEndian) {
    if (out != in) std::memcpy(out, in, count * static_cast<size_t>(sampleBytes));
    return;
  }
  sig::swapBytes(in, out, count, static_cast<size_t>(sampleBytes));
}

bool RowReader::read(unsigned char* buf, int64_t rows) {
  const size_t want = static_cast<size_t>(rows * rowBytes_);
  if (want == 0) return true;
  const size_t got = std::fread(buf, 1, want, fp_);
  // Worked case: rowBytes 8, sampleBytes 2, rows 3, got 13: kept is 12, bytes 12..23 become zero,
  // wholeRows is 1 and shortRows grows by 2, so a partly read row counts as short.
  if (got < want) {
    // Only whole samples are kept; the rest of the slab becomes zero samples.
    const size_t kept = got - got % static_cast<size_t>(sampleBytes_);
    std::memset(buf + kept, 0, want - kept);
    const int64_t wholeRows = static_cast<int64_t>(got / static_cast<size_t>(rowBytes_));
    shortRows_ += rows - wholeRows;
    // The end of the file alone still returns true; only a stream error fails, after the buffer
    // has already been completed.
    if (std::ferror(fp_)) return false;
  }
  return true;
}

bool SameFile(const char* a, const char* b) { return sig::sameFile(a, b); }

void ReportShortRows(FILE* report, int64_t shortRows, int64_t totalRows) {
  if (shortRows <= 0) return;
  std::fprintf(report, "WARNING - Input file too short: %ld of %ld rows completed with zeros!\n",
               static_cast<long>(shortRows), static_cast<long>(totalRows));
}

int64_t CheckedProduct(int64_t a, int64_t b, int64_t c) {
  if (a < 0 || b < 0 || c < 0) return -1;
  int64_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return -1;
  return abc;
}

void CheckZeroFill(FILE* in, const char* inFile, int64_t wantedBytes, int64_t rows) {
  constexpr int64_t kFillFactor = 16;
  constexpr int64_t kFillAllowance = int64_t{1} << 20;
  const int64_t size = sig::regularFileSize(in);
  // A negative size means no regular-file size is known, and the check is skipped.
  if (size < 0) return;
  if (wantedBytes < 0)
    sig::fail("ERROR - image size out of range: %ld rows would not fit in 64-bit offsets!\n", static_cast<long>(rows));
  const int64_t fill = wantedBytes - std::min(wantedBytes, size);
  // Example: 3145728 bytes wanted from a 100000-byte file gives a fill of 3045728, over 1 MiB, and
  // 3045728 / 16 = 190358 > 100000, so it is refused; from 200000 bytes, 2945728 / 16 = 184108
  // passes.
  if (fill > kFillAllowance && fill / kFillFactor > size)
    sig::fail("ERROR - input image file %s holds %ld bytes: %ld bytes of zeros would complete %ld rows "
              "(more than %ld times the input)!\n",
              inFile, static_cast<long>(size), static_cast<long>(fill), static_cast<long>(rows),
              static_cast<long>(kFillFactor));
}

}  // namespace pictor
