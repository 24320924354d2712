// octquant: float values (a detected image) to unsigned bytes for display.
// Each value optionally goes through a power law and/or a natural logarithm,
// is scaled, offset, rounded half up and clipped to 0-255; clipped values are
// counted. A negative scale asks for automatic scaling (a first pass finds
// the largest value).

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

constexpr const char* kName = "Octquant";
constexpr const char* kVersion = "1.1 - 2000-02-16";
constexpr size_t kBlockValues = utl::kBlockBytes / 4;

struct Params {
  const char* inFile = nullptr;
  const char* outFile = nullptr;
  long rows = 0;
  long cols = 0;
  float power = 1.0f;
  bool log = false;
  float scale = 1.0f;
  float offset = 0.0f;
};

void printUsage(FILE* out) {
  for (const char* line :
       {"Function : Converts floats to unsigned chars in binary files.",
        "Tracks max scaled value and number of overflows (auto clipped).",
        "\nUSAGE: octquant [Infile] [OutFile] [Rows] [Colums]", "\nwhere: ", "\tInFile  - the input file name",
        "\tOutFile - the output file name", "\tRows and Columns - no. of rows and cols of input floats",
        "Optional params (use at end of line):", "\t<math=t> - Math operation prior to scaling and byte conversion:",
        "\t           powx - raise values to x power (e.g. pow0.5 for sqrt)",
        "\t           log  - natural log of values", "\t           logpowx - raise to x power, then log (e.g. logpow4.0)",
        "\t<scale=n> - Scaling factor before byte conversion (default 1.0)",
        "\t            A negative input scaling factor performs auto-scale",
        "\t<offset=n> - Add a DC offset to the scaled data (e.g. 127.0)",
        "e.g. octquant in.flt out.byt 2094 23 math=pow0.25 scale=1.8e-02\n"}) {
    std::fprintf(out, "%s\n", line);
  }
}

Params readArgs(int argc, char** argv) {
  Params p;
  p.inFile = utl::checkedName(argv[1]);
  p.outFile = utl::checkedName(argv[2]);
  p.rows = utl::requiredCount(argv[3], "Rows");
  p.cols = utl::requiredCount(argv[4], "Columns");
  for (int i = 5; i < argc; ++i) {
    const char* a = argv[i];
    if (utl::startsWith(a, "math=pow")) {
      p.power = utl::floatValue(a, 8);
    } else if (utl::startsWith(a, "math=log")) {
      p.log = true;
      if (utl::startsWith(a, "math=logpow")) p.power = utl::floatValue(a, 11);
    } else if (utl::startsWith(a, "scale=")) {
      p.scale = utl::floatValue(a, 6);
    } else if (utl::startsWith(a, "offset=")) {
      p.offset = utl::floatValue(a, 7);
    }
  }
  utl::requireFinite("power", p.power);
  utl::requireFinite("scale", p.scale);
  utl::requireFinite("offset", p.offset);
  return p;
}

void printParams(const Params& p) {
  std::printf("\nMESSAGES:\n");
  std::printf("Input file   : %s\n", p.inFile);
  std::printf("Output file  : %s\n", p.outFile);
  std::printf("Rows         : %ld\n", p.rows);
  std::printf("Columns      : %ld\n", p.cols);
  if (p.power != 1.0f) std::printf("Raise to pow : %f\n", p.power);
  if (p.log) std::printf("Log          : yes\n");
  std::printf("Scale factor : %.4e\n", p.scale);
  std::printf("DC offset    : %f\n", p.offset);
  if (p.log && p.power != 1.0f) std::printf("Note: pow performed before log operation\n");
}

// The optional power law (in double precision, rounded to float), then the
// optional natural logarithm (in single precision).
struct Transform {
  float power;
  bool log;
  bool identity() const { return power == 1.0f && !log; }
  float operator()(float x) const {
    if (power != 1.0f) x = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(power)));
    if (log) x = std::log(x);
    return x;
  }
};

struct Stats {
  long overflows = 0;
  float maxH = 0.0f;
  float minH = 255.0f;
};

// One value to its byte: h clipped to 0-255, else rounded half up (the
// integer part plus one when the fraction is at least one half - exact in
// single precision); a value that is not a number becomes 0.
inline uint8_t toByte(float h) {
  if (!(h > 0.0f)) return 0;
  if (h > 255.0f) return 255;
  const auto whole = static_cast<int32_t>(h);
  return static_cast<uint8_t>(whole + (h - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// One block of values to bytes: h = value * s + o, clipped to 0-255 (counted),
// else rounded half up; a value that is not a number becomes 0, uncounted.
// Tracks the largest h (from 0) and the smallest (from 255).
template <bool kIdentity>
void convertScalar(const float* in, uint8_t* out, size_t n, const Transform& tf, float s, float o, Stats& st) {
  long overflows = 0;
  float mx = st.maxH;
  float mn = st.minH;
  for (size_t k = 0; k < n; ++k) {
    const float x = kIdentity ? in[k] : tf(in[k]);
    const float h = x * s + o;
    mx = h > mx ? h : mx;
    mn = h < mn ? h : mn;
    overflows += (h < 0.0f) | (h > 255.0f);
    out[k] = toByte(h);
  }
  st.overflows += overflows;
  st.maxH = mx;
  st.minH = mn;
}

// The same for untransformed values, four at a time. maxps/minps keep the
// running value when h is not a number, as the comparisons above do. (An
// offset of -0 could make the sign of a zero minimum depend on the lane
// order; that case goes the scalar way.)
void convertPlain(const float* in, uint8_t* out, size_t n, float s, float o, Stats& st) {
  size_t k = 0;
#if defined(__SSE2__)
  if (!(o == 0.0f && std::signbit(o)) && n >= 16) {
    const __m128 vs = _mm_set1_ps(s), vo = _mm_set1_ps(o), zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128i one = _mm_set1_epi32(1);
    __m128 mx = _mm_set1_ps(st.maxH), mn = _mm_set1_ps(st.minH);
    __m128i over = _mm_setzero_si128();
    auto four = [&](const float* p) {
      const __m128 h = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), vs), vo);
      mx = _mm_max_ps(h, mx);
      mn = _mm_min_ps(h, mn);
      over = _mm_sub_epi32(over, _mm_castps_si128(_mm_or_ps(_mm_cmplt_ps(h, zero), _mm_cmpgt_ps(h, top))));
      const __m128 c = _mm_max_ps(_mm_min_ps(top, h), zero);  // not a number -> 0
      const __m128i whole = _mm_cvttps_epi32(c);
      const __m128 frac = _mm_sub_ps(c, _mm_cvtepi32_ps(whole));
      return _mm_add_epi32(whole, _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(frac, half)), one));
    };
    for (; k + 16 <= n; k += 16) {
      const __m128i a = four(in + k), b = four(in + k + 4), c = four(in + k + 8), d = four(in + k + 12);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, mx);
    for (float v : lanes) st.maxH = v > st.maxH ? v : st.maxH;
    _mm_storeu_ps(lanes, mn);
    for (float v : lanes) st.minH = v < st.minH ? v : st.minH;
    int32_t counts[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counts), over);
    st.overflows += static_cast<long>(counts[0]) + counts[1] + counts[2] + counts[3];
  }
#endif
  convertScalar<true>(in + k, out + k, n - k, Transform{1.0f, false}, s, o, st);
}

// Streams the Rows x Columns values in blocks of about utl::kBlockBytes
// (values are converted one by one, so blocks need not hold whole rows),
// calling fn(count) for each block read into values().
class FloatReader {
 public:
  explicit FloatReader(const Params& p) {
    total_ = utl::satMul(p.rows, p.cols);
    block_ = total_ < static_cast<int64_t>(kBlockValues) ? total_ : static_cast<int64_t>(kBlockValues);
  }
  int64_t totalBytes() const { return utl::satMul(total_, 4); }

  void allocate() {
    try {
      in_ = utl::allocBuffer(static_cast<size_t>(block_ > 0 ? block_ : 1) * 4);
      out_ = utl::allocBuffer(static_cast<size_t>(block_ > 0 ? block_ : 1));
    } catch (const std::bad_alloc&) {
      sig::fail("ERROR - in array memory allocation!\n");
    }
  }

  float* values() { return reinterpret_cast<float*>(in_.get()); }
  uint8_t* bytes() { return out_.get(); }

  // Reads from the current position (the start of the file).
  template <typename Fn>
  void forEachBlock(FILE* fp, Fn&& fn) {
    for (int64_t done = 0; done < total_;) {
      const int64_t n = total_ - done < block_ ? total_ - done : block_;
      const size_t want = static_cast<size_t>(n) * 4;
      const size_t got = utl::readUpTo(fp, in_.get(), want);
      if (got != want) tooShort(done * 4 + static_cast<int64_t>(got));
      fn(static_cast<size_t>(n));
      done += n;
    }
  }

  [[noreturn]] void tooShort(int64_t found) const {
    sig::fail("ERROR - Input file too short (%ld bytes) - %ld are required!\n", static_cast<long>(found),
              static_cast<long>(totalBytes()));
  }

 private:
  int64_t total_ = 0;
  int64_t block_ = 0;
  utl::Buffer in_;  // floats
  utl::Buffer out_;
};

// First pass of automatic scaling: 255 over the largest transformed value
// plus offset (starting from 0, so all values <= 0 give an infinite scale).
float autoScale(FILE* in, FloatReader& reader, const Transform& tf, float offset) {
  float m = 0.0f;
  const float* v = reader.values();
  reader.forEachBlock(in, [&](size_t n) {
    for (size_t k = 0; k < n; ++k) {
      const float t = tf(v[k]) + offset;
      m = t > m ? t : m;
    }
  });
  if (fseeko(in, 0, SEEK_SET) != 0) sig::fail("ERROR - Input file cannot be read again for auto-scale!\n");
  return 255.0f / m;
}

int run(int argc, char** argv) {
  const Params p = readArgs(argc, argv);
  FloatReader reader(p);
  reader.allocate();
  printParams(p);

  sig::File in = utl::openInput(p.inFile);
  if (!in.is_open()) sig::fail("ERROR - Input file not found/opened!\n");
  const int64_t size = sig::regularFileSize(in);
  if (size >= 0 && size < reader.totalBytes()) reader.tooShort(size);
  utl::refuseOverwrite(p.outFile, p.inFile);
  sig::File out = utl::openData(p.outFile, "wb");
  if (!out.is_open()) sig::fail("ERROR opening output file\n");

  const Transform tf{p.power, p.log};
  float scale = p.scale;
  if (scale < 0.0f) scale = autoScale(in, reader, tf, p.offset);

  Stats st;
  const float* v = reader.values();
  uint8_t* b = reader.bytes();
  reader.forEachBlock(in, [&](size_t n) {
    if (tf.identity()) {
      convertPlain(v, b, n, scale, p.offset, st);
    } else {
      convertScalar<false>(v, b, n, tf, scale, p.offset, st);
    }
    if (!sig::writeAll(out, b, n)) sig::fail("ERROR writing output file\n");
  });
  if (!out.close()) sig::fail("ERROR writing output file\n");

  std::printf("\nOverflows    : %ld\n", st.overflows);
  std::printf("Max value    : %f (before clipping)\n", st.maxH);
  std::printf("Min value    : %f (before clipping)\n", st.minH);
  std::printf("Scale value  : %4.2e \n", scale);
  std::printf("Done!\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "octquant", kVersion, printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] {
    utl::printBanner(stdout, "\n-------------\n", kName, kVersion);
    if (argc < 5) {
      printUsage(stdout);
      return 1;
    }
    return run(argc, argv);
  });
}
