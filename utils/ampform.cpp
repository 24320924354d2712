// ampform: detection of complex IQ data. For every point the DC offsets are
// removed from I and Q, the power I^2 + Q^2 (or the magnitude, its square
// root) is formed and multiplied by a scale factor; one real value per point
// is written. Unsigned char IQ gives unsigned char output clipped at 255 (with
// a count of clipped values); float IQ gives float output. Single precision.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "progrun.h"
#include "inputwindow.h"
#include "mapped.h"
#include "utilio.h"

namespace {

constexpr const char* kName = "AMPFORM";
constexpr const char* kVersion = "1998-12-10";

struct Params {
  const char* inFile = nullptr;
  const char* outFile = nullptr;
  long rows = 0;
  long cols = 0;
  bool power = false;
  bool floatData = false;
  float dcI = 0.0f;
  float dcQ = 0.0f;
  long startRow = 0;
  float scale = 1.0f;
};

void printUsage(FILE* out) {
  for (const char* line : {"Converts IQ input to magnitude or power.", "Works for unsigned char and float binary data.",
                           "\nUSAGE: ", "  ampform InFile OutFile Rows Cols mag/pow float/char <optional params>",
                           "\nwhere:", "    Rows and Cols are in points", "    mag/pow      - calculate magnitude or power",
                           "    float/char   - floating point or unsigned char input and output",
                           "    DC_I=[n]     - (opt) DC offset of I channel (default 0.0)",
                           "    DC_Q=[m]     - (opt) DC offset of Q channel (default 0.0)",
                           "    StartRow=[n] - (opt) The start row to use (default 0)",
                           "    Scale=[s]    - (opt) mult output scale factor (default 1.0)",
                           "\ne.g. 'ampform test.in test.out 3 45 pow char Scale=0.05'\n"}) {
    std::fprintf(out, "%s\n", line);
  }
}

Params readArgs(int argc, char** argv) {
  Params p;
  p.inFile = utl::checkedName(argv[1]);
  p.outFile = utl::checkedName(argv[2]);
  p.rows = utl::requiredCount(argv[3], "Rows");
  p.cols = utl::requiredCount(argv[4], "Cols");
  p.power = std::strcmp(argv[5], "pow") == 0;
  p.floatData = std::strcmp(argv[6], "float") == 0;
  for (int i = 7; i < argc; ++i) {
    const char* a = argv[i];
    if (utl::startsWith(a, "DC_I=")) {
      p.dcI = utl::floatValue(a, 5);
    } else if (utl::startsWith(a, "DC_Q=")) {
      p.dcQ = utl::floatValue(a, 5);
    } else if (utl::startsWith(a, "Scale=")) {
      p.scale = utl::floatValue(a, 6);
    } else if (utl::startsWith(a, "StartRow=")) {
      p.startRow = utl::longValue(a, 9);
    }
  }
  if (p.startRow < 0) sig::fail("ERROR - StartRow (%ld) must not be negative!\n", p.startRow);
  utl::requireFinite("DC_I", p.dcI);
  utl::requireFinite("DC_Q", p.dcQ);
  utl::requireFinite("Scale", p.scale);
  return p;
}

void printParams(const Params& p) {
  std::printf("\nMESSAGES:\n");
  std::printf("Input / output files : %s / %s\n", p.inFile, p.outFile);
  std::printf("Rows / Cols          : %ld / %ld\n", p.rows, p.cols);
  std::printf("Start row            : %ld\n", p.startRow);
  std::printf(p.power ? "Magnitude or power   : power\n" : "Magnitude or power   : magnitude\n");
  std::printf("DC offset (I/Q)      : %e / %e\n", p.dcI, p.dcQ);
  std::printf("Scale factor         : %e\n", p.scale);
}

// The detected, scaled value of one point.
struct Detector {
  float dcI;
  float dcQ;
  float scale;
  bool power;
  float operator()(float i, float q) const {
    const float di = i - dcI;
    const float dq = q - dcQ;
    float v = di * di + dq * dq;
    if (!power) v = std::sqrt(v);
    return v * scale;
  }
};

// Unsigned char output of a detected value: clipped at 255 (an overflow);
// values below 0 (a negative scale) and not-a-number values store 0.
struct CharCell {
  uint8_t value;
  uint8_t overflow;
};
CharCell toChar(float v) {
  if (v > 255.0f) return {255, 1};
  if (!(v >= 0.0f)) return {0, 0};
  return {static_cast<uint8_t>(v), 0};
}

// Streams the Rows x Cols points of the region in blocks of about
// utl::kBlockBytes (points are detected one by one, so blocks need not hold
// whole rows) and writes what fn makes of each block.
class Stream {
 public:
  Stream(const Params& p, int64_t pointBytes, int64_t outBytes)
      : p_(p), pointBytes_(pointBytes), outBytes_(outBytes) {
    total_ = utl::satMul(p.rows, p.cols);
    const int64_t blockPoints = static_cast<int64_t>(utl::kBlockBytes) / pointBytes;
    block_ = total_ < blockPoints ? total_ : blockPoints;
    start_ = utl::satMul(utl::satMul(p.startRow, p.cols), pointBytes);
    end_ = total_ > 0 ? utl::satAdd(start_, utl::satMul(total_, pointBytes)) : 0;
  }

  void allocate() {
    try {
      const auto points = static_cast<size_t>(block_ > 0 ? block_ : 1);
      in_ = utl::allocBuffer(points * static_cast<size_t>(pointBytes_));
      out_ = utl::allocBuffer(points * static_cast<size_t>(outBytes_));
    } catch (const std::bad_alloc&) {
      sig::failWith(255, "ERROR - in array memory allocation!\n");
    }
  }

  void checkSize(FILE* in) const {
    const int64_t size = sig::regularFileSize(in);
    if (size >= 0 && size < end_) tooShort(size);
  }

  // A regular input file is read straight from the page cache (mapped);
  // anything else block by block.
  template <typename Fn>
  void run(FILE* in, FILE* out, Fn&& fn) {
    sig::InputWindow window(in);
    for (int64_t done = 0; done < total_;) {
      const int64_t n = total_ - done < block_ ? total_ - done : block_;
      const int64_t at = start_ + done * pointBytes_;
      int64_t got = 0;
      const uint8_t* points = window.view(at, n * pointBytes_, in_.get(), got);
      if (got != n * pointBytes_) tooShort(at + got);
      fn(points, out_.get(), static_cast<size_t>(n));
      if (!sig::writeAll(out, out_.get(), static_cast<size_t>(n * outBytes_)))
        sig::fail("ERROR: Output file %s not written\n", p_.outFile);
      done += n;
    }
  }

 private:
  [[noreturn]] void tooShort(int64_t found) const {
    sig::fail("ERROR: Input file %s too short (%ld bytes) - %ld are required\n", p_.inFile, static_cast<long>(found),
              static_cast<long>(end_));
  }

  const Params& p_;
  int64_t pointBytes_;
  int64_t outBytes_;
  int64_t total_ = 0;
  int64_t block_ = 0;
  int64_t start_ = 0;
  int64_t end_ = 0;
  utl::Buffer in_;
  utl::Buffer out_;
};

#if defined(__SSE2__)
// Four points at a time, with the same single-precision steps as Detector
// (the square root instruction is the correctly rounded one, like sqrtf).
struct Detector4 {
  __m128 dcI, dcQ, scale;
  bool power;
  explicit Detector4(const Detector& d)
      : dcI(_mm_set1_ps(d.dcI)), dcQ(_mm_set1_ps(d.dcQ)), scale(_mm_set1_ps(d.scale)), power(d.power) {}
  __m128 operator()(__m128 i, __m128 q) const {
    const __m128 di = _mm_sub_ps(i, dcI);
    const __m128 dq = _mm_sub_ps(q, dcQ);
    __m128 v = _mm_add_ps(_mm_mul_ps(di, di), _mm_mul_ps(dq, dq));
    if (!power) v = _mm_sqrt_ps(v);
    return _mm_mul_ps(v, scale);
  }
};
#endif

// Unsigned char IQ: a point's output byte depends only on its two bytes, so
// it is worked out once for all 65536 pairs (indexed by the pair's bytes as
// one 16-bit word) and looked up. Overflows are the 255 bytes of the output,
// less the rare pairs whose value is exactly 255.
class CharDetector {
 public:
  explicit CharDetector(const Detector& det) {
    for (int i = 0; i < 256; ++i) {
      for (int q = 0; q < 256; ++q) {
        const uint8_t pair[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(q)};
        uint16_t w;
        std::memcpy(&w, pair, 2);
        const CharCell c = toChar(det(static_cast<float>(i), static_cast<float>(q)));
        value_[w] = c.value;
        exact255_[w] = c.value == 255 && !c.overflow;
        anyExact255_ = anyExact255_ || exact255_[w];
      }
    }
  }

  // Detects n points into n bytes; returns the overflow count.
  long run(const uint8_t* iq, uint8_t* out, size_t n) const {
    for (size_t k = 0; k < n; ++k) out[k] = value_[word(iq, k)];
    uint32_t top = 0;  // a block holds far fewer than 2^32 points
    for (size_t k = 0; k < n; ++k) top += out[k] == 255;
    if (anyExact255_) {
      for (size_t k = 0; k < n; ++k) top -= out[k] == 255 && exact255_[word(iq, k)];
    }
    return static_cast<long>(top);
  }

 private:
  static uint16_t word(const uint8_t* iq, size_t k) {
    uint16_t w;
    std::memcpy(&w, iq + 2 * k, 2);
    return w;
  }

  uint8_t value_[65536];
  bool exact255_[65536];
  bool anyExact255_ = false;
};

// Float IQ (host byte order) to float values.
void detectFloat(const Detector& det, const uint8_t* iq, uint8_t* out, size_t n) {
  size_t k = 0;
#if defined(__SSE2__)
  const Detector4 det4(det);
  for (; k + 4 <= n; k += 4) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(iq + 8 * k));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(iq + 8 * k + 16));
    const __m128 v = det4(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * k), v);
  }
#endif
  for (; k < n; ++k) {
    float point[2];
    std::memcpy(point, iq + 8 * k, sizeof point);
    const float v = det(point[0], point[1]);
    std::memcpy(out + 4 * k, &v, sizeof v);
  }
}

long processChar(const Detector& det, Stream& stream, FILE* in, FILE* out) {
  const auto detector = std::make_unique<CharDetector>(det);
  long overflows = 0;
  stream.run(in, out, [&](const uint8_t* iq, uint8_t* o, size_t n) { overflows += detector->run(iq, o, n); });
  std::printf("\nNumber of overflows : %ld\n", overflows);
  return overflows;
}

void processFloat(const Detector& det, Stream& stream, FILE* in, FILE* out) {
  stream.run(in, out, [&](const uint8_t* iq, uint8_t* o, size_t n) { detectFloat(det, iq, o, n); });
}

// Every check that can be made before the output is opened is made first:
// the arguments, the input, its size, the buffers, the output's identity.
int run(int argc, char** argv) {
  const Params p = readArgs(argc, argv);
  sig::File in = utl::openInput(p.inFile);
  if (!in.is_open()) sig::fail("ERROR: Input file %s not opened\n", p.inFile);
  Stream stream(p, p.floatData ? 8 : 2, p.floatData ? 4 : 1);
  stream.checkSize(in);
  stream.allocate();
  utl::refuseOverwrite(p.outFile, p.inFile);
  sig::File out = utl::openData(p.outFile, "wb");
  if (!out.is_open()) sig::fail("ERROR: Output file %s not opened\n", p.outFile);
  printParams(p);

  const Detector det{p.dcI, p.dcQ, p.scale, p.power};
  if (p.floatData) {
    std::printf("Data type            : float\n");
    processFloat(det, stream, in, out);
  } else {
    std::printf("Data type            : unsigned char\n");
    processChar(det, stream, in, out);
  }
  in.close();
  if (!out.close()) sig::fail("ERROR: Output file %s not written\n", p.outFile);
  std::printf("\nAMPFORM done!\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "ampform", kVersion, printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] {
    utl::printBanner(stdout, "\n-----------\n", kName, kVersion);
    sig::guardMappedInput(1);
    if (argc < 7) {
      printUsage(stdout);
      return 1;
    }
    return run(argc, argv);
  });
}
