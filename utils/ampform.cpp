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

void printUsage() {
  for (const char* line : {"Converts IQ input to magnitude or power.", "Works for unsigned char and float binary data.",
                           "\nUSAGE: ", "  ampform InFile OutFile Rows Cols mag/pow float/char <optional params>",
                           "\nwhere:", "    Rows and Cols are in points", "    mag/pow      - calculate magnitude or power",
                           "    float/char   - floating point or unsigned char input and output",
                           "    DC_I=[n]     - (opt) DC offset of I channel (default 0.0)",
                           "    DC_Q=[m]     - (opt) DC offset of Q channel (default 0.0)",
                           "    StartRow=[n] - (opt) The start row to use (default 0)",
                           "    Scale=[s]    - (opt) mult output scale factor (default 1.0)",
                           "\ne.g. 'ampform test.in test.out 3 45 pow char Scale=0.05'\n"}) {
    std::printf("%s\n", line);
  }
}

const char* checkedName(const char* name) {
  if (utl::nameTooLong(name)) sig::fail("ERROR - file name longer than 149 characters: %s\n", name);
  return name;
}

long requiredCount(const char* text, const char* what) {
  long v = 0;
  if (!utl::scanLong(text, v)) sig::fail("ERROR - %s (%s) is not a number!\n", what, text);
  if (v < 0) sig::fail("ERROR - %s (%ld) must not be negative!\n", what, v);
  return v;
}

Params readArgs(int argc, char** argv) {
  Params p;
  p.inFile = checkedName(argv[1]);
  p.outFile = checkedName(argv[2]);
  p.rows = requiredCount(argv[3], "Rows");
  p.cols = requiredCount(argv[4], "Cols");
  p.power = std::strcmp(argv[5], "pow") == 0;
  p.floatData = std::strcmp(argv[6], "float") == 0;
  for (int i = 7; i < argc; ++i) {
    const char* a = argv[i];
    if (utl::startsWith(a, "DC_I=")) {
      utl::scanFloat(a + 5, p.dcI);
    } else if (utl::startsWith(a, "DC_Q=")) {
      utl::scanFloat(a + 5, p.dcQ);
    } else if (utl::startsWith(a, "Scale=")) {
      utl::scanFloat(a + 6, p.scale);
    } else if (utl::startsWith(a, "StartRow=")) {
      utl::scanLong(a + 9, p.startRow);
    }
  }
  if (p.startRow < 0) sig::fail("ERROR - StartRow (%ld) must not be negative!\n", p.startRow);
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
      in_ = std::make_unique_for_overwrite<uint8_t[]>(points * static_cast<size_t>(pointBytes_));
      out_ = std::make_unique_for_overwrite<uint8_t[]>(points * static_cast<size_t>(outBytes_));
    } catch (const std::bad_alloc&) {
      sig::failWith(255, "ERROR - in array memory allocation!\n");
    }
  }

  void checkSize(FILE* in) const {
    const int64_t size = utl::regularFileSize(in);
    if (size >= 0 && size < end_) tooShort(size);
  }

  template <typename Fn>
  void run(FILE* in, FILE* out, Fn&& fn) {
    if (total_ > 0 && start_ > 0 && fseeko(in, start_, SEEK_SET) != 0) tooShort(0);
    for (int64_t done = 0; done < total_;) {
      const int64_t n = total_ - done < block_ ? total_ - done : block_;
      const size_t want = static_cast<size_t>(n * pointBytes_);
      const size_t got = utl::readUpTo(in, in_.get(), want);
      if (got != want) tooShort(start_ + done * pointBytes_ + static_cast<int64_t>(got));
      fn(in_.get(), out_.get(), static_cast<size_t>(n));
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
  std::unique_ptr<uint8_t[]> in_;
  std::unique_ptr<uint8_t[]> out_;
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

// Unsigned char IQ to unsigned char values; returns the overflow count.
long detectChar(const Detector& det, const uint8_t* iq, uint8_t* out, size_t n) {
  long overflows = 0;
  size_t k = 0;
#if defined(__SSE2__)
  const Detector4 det4(det);
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i zeroI = _mm_setzero_si128();
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  __m128i over = _mm_setzero_si128();
  auto bytes4 = [&](__m128i i32, __m128i q32) {
    const __m128 v = det4(_mm_cvtepi32_ps(i32), _mm_cvtepi32_ps(q32));
    over = _mm_sub_epi32(over, _mm_castps_si128(_mm_cmpgt_ps(v, top)));
    return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(top, v), zero));  // below 0 or not a number -> 0
  };
  for (; k + 8 <= n; k += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iq + 2 * k));
    const __m128i i16 = _mm_and_si128(x, lowBytes);
    const __m128i q16 = _mm_srli_epi16(x, 8);
    const __m128i lo = bytes4(_mm_unpacklo_epi16(i16, zeroI), _mm_unpacklo_epi16(q16, zeroI));
    const __m128i hi = bytes4(_mm_unpackhi_epi16(i16, zeroI), _mm_unpackhi_epi16(q16, zeroI));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lo, hi), zeroI);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), packed);
  }
  int32_t counts[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(counts), over);
  overflows = static_cast<long>(counts[0]) + counts[1] + counts[2] + counts[3];
#endif
  for (; k < n; ++k) {
    const CharCell c = toChar(det(iq[2 * k], iq[2 * k + 1]));
    out[k] = c.value;
    overflows += c.overflow;
  }
  return overflows;
}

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

long processChar(const Params& p, const Detector& det, FILE* in, FILE* out) {
  std::printf("Data type            : unsigned char\n");
  Stream stream(p, 2, 1);
  stream.allocate();
  stream.checkSize(in);
  long overflows = 0;
  stream.run(in, out, [&](const uint8_t* iq, uint8_t* o, size_t n) { overflows += detectChar(det, iq, o, n); });
  std::printf("\nNumber of overflows : %ld\n", overflows);
  return overflows;
}

void processFloat(const Params& p, const Detector& det, FILE* in, FILE* out) {
  std::printf("Data type            : float\n");
  Stream stream(p, 8, 4);
  stream.allocate();
  stream.checkSize(in);
  stream.run(in, out, [&](const uint8_t* iq, uint8_t* o, size_t n) { detectFloat(det, iq, o, n); });
}

int run(int argc, char** argv) {
  const Params p = readArgs(argc, argv);
  sig::File in(p.inFile, "rb", utl::kStreamBuffer);
  if (!in.is_open() || utl::isDirectory(in)) sig::fail("ERROR: Input file %s not opened\n", p.inFile);
  sig::File out(p.outFile, "wb", utl::kStreamBuffer);
  if (!out.is_open()) sig::fail("ERROR: Output file %s not opened\n", p.outFile);
  printParams(p);

  const Detector det{p.dcI, p.dcQ, p.scale, p.power};
  if (p.floatData) {
    processFloat(p, det, in, out);
  } else {
    processChar(p, det, in, out);
  }
  in.close();
  if (!out.close()) sig::fail("ERROR: Output file %s not written\n", p.outFile);
  std::printf("\nAMPFORM done!\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  utl::printBanner(stdout, "\n-----------\n", kName, kVersion);
  if (argc < 7) {
    printUsage();
    return 0;
  }
  try {
    return run(argc, argv);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), stdout);
    return e.status();
  }
}
