// quadflip: reverses the byte order of 4-byte values (b0 b1 b2 b3 becomes
// b3 b2 b1 b0) into a separate output file. The point count is a real
// number: values are processed while the counter is below it.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "progrun.h"
#include "byteswap.h"
#include "utilio.h"

namespace {

constexpr const char* kName = "QUADFLIP";
constexpr const char* kVersion = "1997-12-10";
constexpr auto kBlockPoints = static_cast<int64_t>(utl::kBlockBytes / 4);  // values per read and write
constexpr int64_t kProgressEvery = 10000;

// How many counter values x = 0, 1, 2, ... lie below `points`.
int64_t pointCount(double points) {
  if (!(points > 0.0)) return 0;
  if (points >= 2.0e18) return INT64_MAX;  // more than any file holds
  return static_cast<int64_t>(std::ceil(points));
}

void printUsage(FILE* out) {
  std::fprintf(out, "\nUSAGE: quadflip InFile OutFile Points\n\n");
  std::fprintf(out, "e.g. quadflip test.in test.out 10645\n\n");
}

// Points: a real number, finite and not negative.
double readPoints(const char* text) {
  double points = 0.0;
  if (!utl::scanDouble(text, points)) sig::fail("ERROR - Points (%s) is not a number!\n", text);
  utl::requireFinite("Points", points);
  if (points < 0.0) sig::fail("ERROR - Points (%s) must not be negative!\n", text);
  return points;
}

// Every check that can be made before the output is opened is made first:
// the arguments, the input, its size, the buffer, the output's identity.
int run(char** argv) {
  const char* inFile = argv[1];
  const char* outFile = argv[2];
  for (const char* name : {inFile, outFile}) utl::checkedName(name);
  const int64_t count = pointCount(readPoints(argv[3]));
  const int64_t needed = utl::satMul(count, 4);
  auto tooShort = [&](int64_t found) {
    sig::fail("ERROR: Input file too short (%ld bytes) - %ld are required\n", static_cast<long>(found),
              static_cast<long>(needed));
  };

  std::printf("Opening file for input I and Q\n");
  sig::File in = utl::openInput(inFile);
  if (!in.is_open()) sig::fail("ERROR: Input file not opened\n");
  const int64_t size = sig::regularFileSize(in);
  if (size >= 0 && size < needed) tooShort(size);
  const int64_t block = count < kBlockPoints ? count : kBlockPoints;
  utl::Buffer buf;
  try {
    buf = utl::allocBuffer(static_cast<size_t>(block > 0 ? block : 1) * 4);
  } catch (const std::bad_alloc&) {
    sig::fail("ERROR - in array memory allocation!\n");
  }
  std::printf("Opening file for output I and Q\n");
  utl::refuseOverwrite(outFile, inFile);
  sig::File out = utl::openData(outFile, "wb");
  if (!out.is_open()) sig::fail("ERROR: Output file not opened\n");

  for (int64_t x = 0; x < count;) {
    const int64_t n = count - x < block ? count - x : block;
    const size_t want = static_cast<size_t>(n) * 4;
    const size_t got = utl::readUpTo(in, buf.get(), want);
    const int64_t whole = static_cast<int64_t>(got / 4);
    sig::swapBytes4(buf.get(), buf.get(), static_cast<size_t>(whole));  // b0 b1 b2 b3 -> b3 b2 b1 b0
    if (!sig::writeAll(out, buf.get(), static_cast<size_t>(whole) * 4)) sig::fail("ERROR: Output file not written\n");
    for (int64_t first = (x + kProgressEvery - 1) / kProgressEvery * kProgressEvery; first < x + whole;
         first += kProgressEvery) {
      std::printf("Point %10.0f done\r", static_cast<double>(first));
    }
    if (whole < n) tooShort(x * 4 + static_cast<int64_t>(got));
    x += n;
  }
  in.close();
  if (!out.close()) sig::fail("ERROR: Output file not written\n");
  std::printf("Process complete!\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "quadflip", kVersion, printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] {
    utl::printBanner(stdout, "", kName, kVersion);
    std::printf("Swaps byte orders for 4 byte numbers in binary file (not efficient)\n");
    if (argc < 4) {
      printUsage(stdout);
      return 1;
    }
    return run(argv);
  });
}
