// Detection, post-summing, maximum tracking and conversion to the output types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "output.h"

namespace {

using dopfor::OutputStats;

// Reads the first stored sample back as a double, with its width chosen by the type code: 0 byte,
// 1 uint16, 2 int32, 3 float, any other code double. memcpy avoids unaligned reads through a cast
// pointer.
double storedValue(const std::vector<unsigned char>& buf, int64_t type) {
  switch (type) {
    case 0: return buf[0];
    case 1: { uint16_t v; std::memcpy(&v, buf.data(), 2); return v; }
    case 2: { int32_t v; std::memcpy(&v, buf.data(), 4); return v; }
    case 3: { float v; std::memcpy(&v, buf.data(), 4); return v; }
    default: { double v; std::memcpy(&v, buf.data(), 8); return v; }
  }
}

// Each case converts one value into one output sample of the given type and checks the stored
// number and the overflow and zero counts. The table expects 254.5 to store 255 without counting
// but 254.6 to store 255 and count an overflow. For complex bytes the offset is added first: 0.2 +
// 127 rounds to 127 and counts as a zero, while -0.6 + 127 = 126.4 stores 126.
TEST(DopforOutput, ConversionEdgeCases) {
  struct Case {
    int64_t type;
    bool complexOut;
    int64_t dc;
    double value;
    double stored;
    int64_t overflows;
    int64_t zeros;
  };
  const std::vector<Case> cases = {
      // Detected unsigned char: round, clip at 255, below 1 is a zero.
      {0, false, 0, 254.4, 254, 0, 0},
      {0, false, 0, 254.5, 255, 0, 0},
      {0, false, 0, 254.6, 255, 1, 0},
      {0, false, 0, 1e30, 255, 1, 0},
      {0, false, 0, 0.3, 0, 0, 1},
      {0, false, 0, 0.5, 1, 0, 0},
      {0, false, 0, -12.0, 0, 0, 1},  // a negative dB value
      {0, false, 0, NAN, 0, 0, 1},
      // Complex unsigned char around 127.
      {0, true, 127, 0.2, 127, 0, 1},
      {0, true, 127, -0.6, 126, 0, 0},
      {0, true, 127, -200.0, 0, 1, 0},
      {0, true, 127, 200.0, 255, 1, 0},
      // Unsigned short, detected and complex around 32767.
      {1, false, 0, 65534.4, 65534, 0, 0},
      {1, false, 0, 65534.6, 65535, 1, 0},
      {1, false, 0, 0.49, 0, 0, 1},
      {1, true, 32767, 0.0, 32767, 0, 1},
      {1, true, 32767, -40000.0, 0, 1, 0},
      // Signed 32-bit: trunc(v + 0.5), then clipped to the range.
      {2, false, 0, 2.5, 3, 0, 0},
      {2, false, 0, -2.7, -2, 0, 0},
      {2, false, 0, 2147483646.6, 2147483647, 0, 0},
      {2, false, 0, 2147483647.6, 2147483647, 1, 0},
      {2, false, 0, -3e9, -2147483648.0, 1, 0},
      {2, false, 0, NAN, 0, 1, 0},
      // Float and double: the value, no counting.
      {3, false, 0, 1.1, static_cast<float>(1.1), 0, 0},
      {3, false, 0, -135.0, -135.0, 0, 0},
      {4, false, 0, 1.0 / 3.0, 1.0 / 3.0, 0, 0},
      {4, true, 0, -0.25, -0.25, 0, 0},
  };
  for (const Case& cs : cases) {
    OutputStats st;
    // The 0xAA fill is not an expected value for any case, so a sample the conversion never wrote
    // would show as a mismatch.
    std::vector<unsigned char> buf(8, 0xAA);
    // The limit passed is 65535 for unsigned short and 255 otherwise. The returned byte count must
    // match the type's width, checked on the next line.
    const int64_t bytes = dopfor::convertLine(&cs.value, 1, cs.type, cs.complexOut, cs.dc,
                                              cs.type == 1 ? 65535 : 255, st, buf.data());
    EXPECT_EQ(bytes, cs.type == 0 ? 1 : cs.type == 1 ? 2 : cs.type == 4 ? 8 : 4);
    EXPECT_EQ(storedValue(buf, cs.type), cs.stored) << "type " << cs.type << " value " << cs.value;
    EXPECT_EQ(st.overflows, cs.overflows) << "type " << cs.type << " value " << cs.value;
    EXPECT_EQ(st.zeros, cs.zeros) << "type " << cs.type << " value " << cs.value;
  }
}

// Values are 10·log10 of the input, so 100 gives 20 and 1 gives 0. Each exact zero becomes -135
// and adds one to dbZeros instead of giving minus infinity.
TEST(DopforOutput, DecibelsOfZeroBecomeMinimumAndAreCounted) {
  std::vector<double> line = {0.0, 100.0, 0.0, 1.0};
  OutputStats st;
  dopfor::toDecibels(line.data(), 4, st);
  EXPECT_EQ(line, (std::vector<double>{-135.0, 20.0, -135.0, 0.0}));
  EXPECT_EQ(st.dbZeros, 2);
}

// For method 2, 3+4i gives 25 × 0.5 = 12.5, added to the 1 already in acc, as successive looks
// would add. Method 1 scales the magnitude (5 × 2 = 10). Method 0 scales both components and
// overwrites the 9s.
TEST(DopforOutput, DetectionAddsLooksAndComplexStores) {
  const std::vector<double> samples = {3, 4, 0, 1, -1, 0};  // three complex samples
  std::vector<double> acc(3, 1.0);
  dopfor::detectSamples(samples.data(), 3, 2, 0.5, acc.data());
  EXPECT_EQ(acc, (std::vector<double>{1 + 12.5, 1 + 0.5, 1 + 0.5}));
  std::vector<double> mag(3, 0.0);
  dopfor::detectSamples(samples.data(), 3, 1, 2.0, mag.data());
  EXPECT_EQ(mag, (std::vector<double>{10, 2, 2}));
  std::vector<double> cx(6, 9.0);
  dopfor::detectSamples(samples.data(), 3, 0, 2.0, cx.data());
  EXPECT_EQ(cx, (std::vector<double>{6, 8, 0, 2, -2, 0}));
}

// Ratio 2 sums neighbouring pairs: 1+2, 3+4 and 5+6, with only three outputs asked for. Complex
// mode sums whole I/Q samples, so (1,-1)+(2,-2) gives (3,-3).
TEST(DopforOutput, PostSummingPairs) {
  const std::vector<double> power = {1, 2, 3, 4, 5, 6, 7};  // a seventh value is left over
  std::vector<double> out(3);
  dopfor::postSum(power.data(), 3, 2, false, out.data());
  EXPECT_EQ(out, (std::vector<double>{3, 7, 11}));
  const std::vector<double> cx = {1, -1, 2, -2, 3, -3, 4, -4};
  std::vector<double> cout(4);
  dopfor::postSum(cx.data(), 2, 2, true, cout.data());
  EXPECT_EQ(cout, (std::vector<double>{3, -3, 7, -7}));
}

// The state in st carries across calls, so a later line must beat the earlier maximum strictly.
// Comparison is by size, yet the signed value is stored.
TEST(DopforOutput, MaximumTracking) {
  OutputStats st;
  const std::vector<double> a = {1, -5, 5, 2};
  dopfor::trackMax(a.data(), 4, false, false, 7, st);
  EXPECT_EQ(st.maxValue, -5.0);  // ties keep the earlier value; the sign is kept
  EXPECT_EQ(st.maxAzPixel, 1);
  EXPECT_EQ(st.maxRngBin, 7);
  const std::vector<double> b = {4, 5};
  dopfor::trackMax(b.data(), 2, false, false, 8, st);
  EXPECT_EQ(st.maxRngBin, 7);  // 5 is not greater than 5
  // Complex output: the pixel is the complex sample index.
  OutputStats cx;
  // The -9 sits at double index 3, so it is reported as complex sample 1 with its sign.
  const std::vector<double> c = {0, 1, 2, -9, 3, 0};
  dopfor::trackMax(c.data(), 6, true, false, 0, cx);
  EXPECT_EQ(cx.maxAzPixel, 1);
  EXPECT_EQ(cx.maxValue, -9.0);
  // dB: the value reported in dB, found on the power values.
  OutputStats db;
  // The maximum is found on the power value 1000 and reported as 30 dB.
  const std::vector<double> d = {10, 1000, 100};
  dopfor::trackMax(d.data(), 3, false, true, 3, db);
  EXPECT_DOUBLE_EQ(db.maxValue, 30.0);
  EXPECT_EQ(db.maxAzPixel, 1);
}

}  // namespace
