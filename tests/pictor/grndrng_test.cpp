// Ground-range projection of slant-range image lines.
#include <gtest/gtest.h>

#include <cmath>

#include "imagetools.h"
#include "runprog.h"
#include "testutil.h"

using pictortest::contains;
using pictortest::Report;
using testsupport::bytesOf;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Flat-earth geometry used by default: near slant range R0, slant bin spacing dr and platform
// height H, all in one length unit. With these defaults the near ground range is sqrt(1000² −
// 600²) = 800.
struct Geometry {
  double R0 = 1000.0;
  double dr = 10.0;
  double H = 600.0;
};

// Source position in slant bins of every ground bin, from the flat-earth geometry.
std::vector<double> sourcePositions(const Geometry& g, int64_t n) {
  const double g0 = std::sqrt(g.R0 * g.R0 - g.H * g.H);
  // The ground spacing dg is the ground distance between the last two slant bins, where one slant
  // bin covers the least ground. For n = 32 that is sqrt(1310² − 600²) − sqrt(1300² − 600²) ≈
  // 11.26.
  const double far = g.R0 + (n - 1) * g.dr, last = g.R0 + (n - 2) * g.dr;
  const double dg = std::sqrt(far * far - g.H * g.H) - std::sqrt(last * last - g.H * g.H);
  std::vector<double> s(static_cast<size_t>(n));
  // Each ground bin i sits at g0 + i·dg and is mapped back to a fractional slant bin. For bin 15,
  // x ≈ 968.9, the slant range is ≈ 1139.6 and s ≈ 13.96. s[0] is exactly 0 and s[31] ≈ 29.6, so
  // every position lies inside the 32-bin line.
  for (int64_t i = 0; i < n; ++i) {
    const double x = g0 + i * dg;
    s[i] = (std::sqrt(x * x + g.H * g.H) - g.R0) / g.dr;
  }
  return s;
}

// Normalised sinc with π to ten digits. Below 1e-8 it returns 1, so a whole-bin position gets
// weight 1 instead of a 0/0 division.
double sinc(double u) {
  const double a = u * 3.141592654;
  return std::fabs(a) < 1e-8 ? 1.0 : std::sin(a) / a;
}

// Results of one projection call. result and dg start at −1 so a field the call never wrote stays
// recognisable.
struct Projection {
  int result = -1;
  std::string report;
  std::string output;
  bool exists = false;
  double dg = -1.0;
};

// Writes the input to a fresh temporary "slant" file and runs ProjImageToGrndRng with the
// geometry. It keeps the report text, whether "ground" was created, its bytes, and the ground
// spacing the call stores through &p.dg. The output is read before the TempDir goes out of scope.
Projection project(const std::string& input, int64_t lines, int64_t bins, int64_t type, int64_t kernel,
                   const Geometry& g = {}) {
  TempDir dir;
  writeFile(dir.file("slant"), input);
  Report report;
  Projection p;
  p.result = ProjImageToGrndRng(report.fp(), dir.file("slant").c_str(), dir.file("ground").c_str(), lines, bins, type,
                                g.R0, g.dr, g.H, &p.dg, kernel);
  p.report = report.text();
  // Existence is checked on its own so refusal tests can tell "no file" apart from an empty file.
  p.exists = std::filesystem::exists(dir.file("ground"));
  if (p.exists) p.output = readFile(dir.file("ground"));
  return p;
}

// Reinterprets the bytes as host-order values of T. Trailing bytes that do not make a whole T are
// dropped.
template <typename T>
std::vector<T> valuesOf(const std::string& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// Two lines of 32 bins with distinct values.
std::vector<double> testLines(int64_t n) {
  std::vector<double> v(static_cast<size_t>(2 * n));
  for (size_t i = 0; i < v.size(); ++i) v[i] = 100.0 * std::sin(0.7 * static_cast<double>(i)) + static_cast<double>(i);
  return v;
}

TEST(PictorGroundRange, NearestNeighbourCopiesTheNearestSlantBin) {
  const int64_t n = 32;
  const auto in = testLines(n);
  // Type 4 reads doubles and kernel 1 selects nearest neighbour, as the report line below
  // confirms.
  const Projection p = project(bytesOf(in), 2, n, 4, 1);
  ASSERT_EQ(p.result, 1) << p.report;
  const auto out = valuesOf<double>(p.output);
  ASSERT_EQ(out.size(), in.size());
  const auto s = sourcePositions(Geometry{}, n);
  for (int64_t line = 0; line < 2; ++line)
    for (int64_t i = 0; i < n; ++i)
      EXPECT_EQ(out[line * n + i], in[line * n + static_cast<int64_t>(s[i] + 0.5)]) << "line " << line << " bin " << i;
  EXPECT_TRUE(contains(p.report, "Interpolation kernel           : nearest neighbour\n"));
}

TEST(PictorGroundRange, SincWindowIsClampedAtBothEdges) {
  const int64_t n = 32, k = 8;
  const auto in = testLines(n);
  const Projection p = project(bytesOf(in), 2, n, 4, k);
  ASSERT_EQ(p.result, 1) << p.report;
  const auto out = valuesOf<double>(p.output);
  const auto s = sourcePositions(Geometry{}, n);
  ASSERT_GT(s[1] - std::trunc(s[1]), 0.1);  // the geometry puts the test bins between slant bins
  ASSERT_GT(s[n - 1] - std::trunc(s[n - 1]), 0.1);
  // k-tap sum over slant bins first .. first+k−1 with weights sinc(s[i] − m). The weights are not
  // normalised, so the output must match this raw sum.
  auto windowSum = [&](int64_t line, int64_t i, int64_t first) {
    double sum = 0.0;
    for (int64_t m = first; m < first + k; ++m) sum += in[line * n + m] * sinc(s[i] - m);
    return sum;
  };
  // The window start is clamped into the line at both ends. For bin 1 the start int(1 + 0.90) − 4
  // = −3 moves up to 0. For bin 31 the start int(1 + 29.6) − 4 = 26 would run past bin 31, so it
  // moves down to n − k = 24.
  for (int64_t line = 0; line < 2; ++line) {
    EXPECT_EQ(out[line * n], in[line * n]);                                  // s(0) = 0: bin 0 itself
    EXPECT_NEAR(out[line * n + 1], windowSum(line, 1, 0), 1e-9);             // near edge: bins 0 .. 7
    // Interior bin 15 has s ≈ 13.96, so the window starts at int(1 + 13.96) − 4 = 10 and covers
    // bins 10 .. 17 without clamping.
    EXPECT_NEAR(out[line * n + 15], windowSum(line, 15, static_cast<int64_t>(1 + s[15]) - k / 2), 1e-9);
    EXPECT_NEAR(out[line * n + n - 1], windowSum(line, n - 1, n - k), 1e-9);  // far edge: bins 24 .. 31
  }
  EXPECT_TRUE(contains(p.report, "Interpolation kernel           : 8 pts\n"));
}

TEST(PictorGroundRange, WholeBinPositionsAreCopiedForEveryType) {
  // With the platform on the ground plane every ground bin falls on a slant bin.
  const Geometry flat{1000.0, 10.0, 0.0};
  // With H = 0, g0 = R0 and dg = 1070 − 1060 = 10, so s[i] = i exactly for every bin.
  const int64_t n = 8;
  struct TypeCase {
    int64_t type;
    std::string input;
  };
  const std::vector<TypeCase> cases = {
      {0, bytesOf(std::vector<uint8_t>{250, 0, 7, 128, 255, 1, 2, 200})},
      {1, bytesOf(std::vector<uint16_t>{65000, 0, 7, 40000, 65535, 1, 2, 3})},
      {2, bytesOf(std::vector<int32_t>{-5, 2147483647, 7, -2147483647 - 1, 0, 1, -2, 3})},
      {3, bytesOf(std::vector<float>{-5.5f, 1e30f, 7.25f, 0.1f, 0.0f, 1.0f, -2.0f, 3.0f})},
      {4, bytesOf(std::vector<double>{-5.5, 1e300, 7.25, 0.1, 0.0, 1.0, -2.0, 3.0})},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.type);
    // Kernel 4 at whole-bin positions must return each sample unchanged. This includes extremes
    // such as 1e300, 1e30f and INT32_MIN, so neither the interpolation nor the conversion back to
    // the type may alter them.
    const Projection p = project(c.input, 1, n, c.type, 4, flat);
    ASSERT_EQ(p.result, 1) << p.report;
    EXPECT_EQ(p.output, c.input);
    // With a flat geometry the ground spacing equals the slant spacing dr.
    EXPECT_DOUBLE_EQ(p.dg, 10.0);
  }
}

TEST(PictorGroundRange, KernelZeroLeavesOffBinPositionsEmpty) {
  const int64_t n = 16;
  const auto in = testLines(n);
  // Only the first line of n doubles is passed, as a single line.
  const Projection p = project(bytesOf(std::vector<double>(in.begin(), in.begin() + n)), 1, n, 4, 0);
  ASSERT_EQ(p.result, 1) << p.report;
  const auto out = valuesOf<double>(p.output);
  EXPECT_EQ(out[0], in[0]);
  // With kernel 0 only bin 0 (s = 0) falls on a slant bin. Every other ground bin lies between
  // slant bins and is written as 0.
  for (int64_t i = 1; i < n; ++i) EXPECT_EQ(out[i], 0.0) << i;
}

TEST(PictorGroundRange, OutputIsClippedToItsType) {
  // The sinc sum at a bin between slant bins, with the input high where the
  // weight is positive and low where it is negative (or the other way round),
  // lies beyond the range of the type.
  const int64_t n = 32, k = 8, bin = 15;
  const auto s = sourcePositions(Geometry{}, n);
  // For bin 15 this is 10, the same window as in the interior case of the sinc test.
  const int64_t first = static_cast<int64_t>(1 + s[bin]) - k / 2;
  struct ClipCase {
    int64_t type;
    double high, low;
    double expected;
  };
  const std::vector<ClipCase> cases = {
      {0, 255, 0, 255},
      {0, 0, 255, 0},
      {1, 65535, 0, 65535},
      {1, 0, 65535, 0},
      {2, 2e9, -2e9, 2147483647.0},
      {2, -2e9, 2e9, -2147483648.0},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " high " << c.high);
    std::vector<double> line(static_cast<size_t>(n), 0.0);
    double sum = 0.0;
    for (int64_t m = first; m < first + k; ++m) {
      // Each sample is chosen by the sign of its weight so all eight terms push the sum the same
      // way. Because the absolute weights add to more than 1, e.g. 255 × that total exceeds 255,
      // the raw sum lies beyond the type's range.
      line[m] = sinc(s[bin] - m) > 0 ? c.high : c.low;
      sum += line[m] * sinc(s[bin] - m);
    }
    ASSERT_TRUE(sum > c.expected || sum < c.expected);  // the unclipped sum is out of range
    std::string input;
    for (double v : line) {
      // The values 0, 255, 65535 and ±2e9 are all representable in their target types, so these
      // casts keep them exact.
      if (c.type == 0) input += bytesOf(std::vector<uint8_t>{static_cast<uint8_t>(v)});
      if (c.type == 1) input += bytesOf(std::vector<uint16_t>{static_cast<uint16_t>(v)});
      if (c.type == 2) input += bytesOf(std::vector<int32_t>{static_cast<int32_t>(v)});
    }
    const Projection p = project(input, 1, n, c.type, k);
    ASSERT_EQ(p.result, 1) << p.report;
    double got = 0.0;
    if (c.type == 0) got = valuesOf<uint8_t>(p.output)[bin];
    if (c.type == 1) got = valuesOf<uint16_t>(p.output)[bin];
    if (c.type == 2) got = valuesOf<int32_t>(p.output)[bin];
    // The expected value is the bound on the side the sum overshoots: 255 or 0 for bytes, 65535 or
    // 0 for unsigned shorts, INT32_MAX or INT32_MIN for 4-byte integers.
    EXPECT_EQ(got, c.expected);
  }
}

TEST(PictorGroundRange, IntegerOutputIsTruncatedTowardZero) {
  // Nearest neighbour on a flat geometry copies, so use the sinc sum of one
  // bin: negative fractional results become the integer nearer zero.
  const int64_t n = 32, k = 8, bin = 15;
  const auto s = sourcePositions(Geometry{}, n);
  std::vector<int32_t> line(static_cast<size_t>(n), 0);
  // near = 13, the slant bin just below s ≈ 13.96. As the only non-zero bin it makes the sum −1000
  // · sinc(0.96) ≈ −36.7, which must be stored as −36, not −37.
  const int64_t near = static_cast<int64_t>(s[bin]);
  line[near] = -1000;
  const Projection p = project(bytesOf(line), 1, n, 2, k);
  ASSERT_EQ(p.result, 1);
  const double sum = -1000.0 * sinc(s[bin] - near);
  EXPECT_EQ(valuesOf<int32_t>(p.output)[bin], static_cast<int32_t>(std::trunc(sum)));
}

TEST(PictorGroundRange, ReportForAnEmptyImage) {
  const int64_t n = 32;
  // No lines and an empty input file, with type 3 and nearest neighbour.
  const Projection p = project("", 0, n, 3, 1);
  EXPECT_EQ(p.result, 1);
  // The output file is still created, just empty.
  EXPECT_TRUE(p.exists);
  EXPECT_EQ(p.output, "");
  const auto s = sourcePositions(Geometry{}, n);
  char dgLine[100], binsLine[100];
  std::snprintf(dgLine, sizeof dgLine, "Slant / ground rng bin spacing : 10.0000 / %.4f m\n", p.dg);
  // The first slant bin used is trunc(s[0]) = 0 and the last is round(s[31]) = 30, so the line
  // reads "0 - 30".
  std::snprintf(binsLine, sizeof binsLine, "Sl rbins used in grnd rng proj : %ld - %ld\n", static_cast<long>(s[0]),
                static_cast<long>(s[n - 1] + 0.5));
  // dg depends only on the geometry and the bin count, not on the lines: ≈ 11.26 here.
  EXPECT_NEAR(p.dg, std::sqrt(1310.0 * 1310 - 360000) - std::sqrt(1300.0 * 1300 - 360000), 1e-9);
  EXPECT_TRUE(p.report.starts_with("\nGROUND RANGE PROJECTION OF IMAGE...\nInput / output files           : "));
  EXPECT_TRUE(contains(p.report, std::string(dgLine) +
                                     "Input az width / rng height    : 0 / 32 pixels\n"
                                     "Output rng width / az height   : 32 / 0 pixels\n"
                                     "Interpolation kernel           : nearest neighbour\n" +
                                     binsLine + "GRND RANGE PROJECTION done - in 0 secs (0.00 min)\n"))
      << p.report;
}

TEST(PictorGroundRange, ShortInputLinesAreZeros) {
  const Geometry flat{1000.0, 10.0, 0.0};
  const std::vector<float> line = {1, 2, 3, 4};
  // Three lines of 4 floats are wanted but only 16 bytes plus 2 stray bytes exist. One full row is
  // copied and the other two come out as 32 zero bytes; the partial row counts as missing.
  const Projection p = project(bytesOf(line) + "ab", 3, 4, 3, 2, flat);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.output, bytesOf(line) + std::string(32, '\0'));
  EXPECT_TRUE(contains(p.report, "WARNING - Input file too short: 2 of 3 rows completed with zeros!\n")) << p.report;
}

TEST(PictorGroundRange, RefusedBeforeAnyFileIsOpened) {
  struct Refusal {
    const char* name;
    int64_t bins, type, kernel;
    Geometry g;
    std::string lines;
  };
  const std::vector<Refusal> refusals = {
      {"odd kernel", 32, 3, 3, {}, "ERROR - Interpolation kernel must be 1 or even!\nNo ground range projection performed!\n"},
      {"negative kernel", 32, 3, -2, {}, "ERROR - Interpolation kernel must be 1 or even!\n"},
      {"fewer bins than taps", 4, 3, 8, {},
       "WARNING - Fewer rng bins (4) than interp kernel (8)!\nNo ground range projection performed.\n"},
      {"unknown type", 32, 5, 2, {}, "ERROR - Unknown data type 5!\n"},
      {"negative type", 32, -1, 2, {}, "ERROR - Unknown data type -1!\n"},
      {"near range below the platform", 32, 3, 2, {500.0, 10.0, 600.0}, "ERROR - Ground range geometry undefined"},
      {"one bin", 1, 3, 0, {}, "ERROR - Ground range geometry undefined"},
      {"zero bin spacing", 32, 3, 2, {1000.0, 0.0, 600.0}, "ERROR - Ground range geometry undefined"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // 256 bytes of input and 2 lines. Every case must return 0, create no output file and print no
    // "done" line.
    const Projection p = project(std::string(256, 'x'), 2, r.bins, r.type, r.kernel, r.g);
    EXPECT_EQ(p.result, 0);
    EXPECT_FALSE(p.exists);
    EXPECT_TRUE(contains(p.report, r.lines)) << p.report;
    EXPECT_FALSE(contains(p.report, "done"));
  }
}

TEST(PictorGroundRange, FileErrors) {
  TempDir dir;
  writeFile(dir.file("slant"), std::string(64, '\0'));
  const std::string slant = dir.file("slant");
  {
    Report report;
    double dg = 0.0;
    // A missing input returns 0, yet dg is already positive, so the spacing is written before any
    // file is opened.
    EXPECT_EQ(ProjImageToGrndRng(report.fp(), "/no/such/file", "/tmp/never", 1, 16, 3, 1000, 10, 600, &dg, 1), 0);
    EXPECT_TRUE(report.text().ends_with("ERROR: Slant rng image file /no/such/file not found/opened\n"));
    EXPECT_GT(dg, 0.0);  // stored before the files are opened
  }
  {
    Report report;
    double dg = 0.0;
    EXPECT_EQ(ProjImageToGrndRng(report.fp(), slant.c_str(), "/no/such/dir/g", 1, 16, 3, 1000, 10, 600, &dg, 1), 0);
    EXPECT_TRUE(report.text().ends_with("ERROR: Ground rng image file /no/such/dir/g not opened\n"));
  }
  {
    Report report;
    double dg = 0.0;
    // /dev/full opens for writing but every write fails, which exercises the write-error path.
    EXPECT_EQ(ProjImageToGrndRng(report.fp(), slant.c_str(), "/dev/full", 1, 16, 3, 1000, 10, 600, &dg, 1), 0);
    EXPECT_TRUE(report.text().ends_with("ERROR - writing ground rng image file /dev/full failed!\n")) << report.text();
  }
  {
    Report report;
    double dg = 0.0;
    // Naming the input as the output is refused, and the 64 zero bytes of the slant file are left
    // as they were.
    EXPECT_EQ(ProjImageToGrndRng(report.fp(), slant.c_str(), slant.c_str(), 1, 16, 3, 1000, 10, 600, &dg, 1), 0);
    EXPECT_EQ(readFile(slant), std::string(64, '\0'));
  }
  {
    Report report;
    double dg = 0.0;
    // 2^40 bins of doubles are too many to allocate, so the projection stops with the allocation
    // error.
    EXPECT_EQ(ProjImageToGrndRng(report.fp(), slant.c_str(), dir.file("g").c_str(), 1, int64_t(1) << 40, 4, 1000, 10,
                                 600, &dg, 2),
              0);
    EXPECT_TRUE(report.text().ends_with("ERROR - in grnd rng projection array mem alloc!\n")) << report.text();
  }
  // Billions of lines of a 64-byte file would be a fill of zeros without end.
  struct Endless {
    int64_t lines;
    const char* message;
  } endless[] = {{int64_t{1} << 40, "(more than 16 times the input)!\n"},
                 {int64_t{3558103104130640875}, "rows would not fit in 64-bit offsets!\n"}};
  for (const Endless& e : endless) {
    Report report;
    double dg = 0.0;
    EXPECT_EQ(ProjImageToGrndRng(report.fp(), slant.c_str(), dir.file("g2").c_str(), e.lines, 31, 0, 1000, 1.5, 500,
                                 &dg, 0),
              0);
    EXPECT_TRUE(report.text().ends_with(e.message)) << report.text();
    // Neither refusal leaves a g2 file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("g2")));
  }
}

}  // namespace
