// pulsor's processing pieces: reference, output stage, phases and range shifts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "pulsor.h"

namespace {

using cd = std::complex<double>;

TEST(PulsorReference, SingleSampleIsAUnitImpulseAndSpectrumIsFlat) {
  std::vector<double> ref(2, 0.0);
  pulsor::makeReference(1, 12e6, -1, 1e12, 0.08, ref.data());
  EXPECT_EQ(ref[0], 1.0);
  EXPECT_EQ(ref[1], 0.0);
  sig::PlannedFFT fwd(8, -1);
  std::vector<double> mult(16);
  pulsor::referenceSpectrum(ref.data(), 1, 8, fwd, mult.data());
  for (int k = 0; k < 8; ++k) {
    EXPECT_DOUBLE_EQ(mult[2 * k], 1.0);
    EXPECT_DOUBLE_EQ(mult[2 * k + 1], 0.0);
  }
}

TEST(PulsorReference, WindowedChirpIsSymmetricAndCentredAtZero) {
  const int64_t L = 9, N = 16;
  std::vector<double> ref(2 * L);
  pulsor::makeReference(L, 1e6, 1, 2e10, 0.25, ref.data());
  // Window 0.25 at both ends, 1 in the middle; t = 0 at the centre: phase 0.
  EXPECT_DOUBLE_EQ(std::hypot(ref[0], ref[1]), 0.25);
  EXPECT_NEAR(std::hypot(ref[8], ref[9]), 1.0, 1e-12);
  for (int64_t i = 0; i < L; ++i) {
    EXPECT_NEAR(ref[2 * i], ref[2 * (L - 1 - i)], 1e-8);  // pi is 3.141592654
    EXPECT_NEAR(ref[2 * i + 1], ref[2 * (L - 1 - i) + 1], 1e-8);
  }
  // Phase sign +1 gives the samples window * exp(-i pi k t^2).
  const double t0 = (0.0 - L / 2.0) / 1e6, ph = 3.141592654 * 2e10 * t0 * t0;
  EXPECT_NEAR(ref[0], 0.25 * std::cos(ph), 1e-12);
  EXPECT_NEAR(ref[1], -0.25 * std::sin(ph), 1e-12);
  // The rotated array before the transform: sample L/2 at index 0.
  sig::PlannedFFT fwd(N, -1), inv(N, +1);
  std::vector<double> mult(2 * N);
  pulsor::referenceSpectrum(ref.data(), L, N, fwd, mult.data());
  inv.run(mult.data());
  for (int64_t j = 0; j < N; ++j) {
    const int64_t src = (j + L / 2) % N;
    const double re = src < L ? ref[2 * src] : 0.0;
    EXPECT_NEAR(mult[2 * j] / N, re, 1e-12) << j;
  }
}

TEST(PulsorOutput, ByteQuantisationEdges) {
  struct Case {
    double I, Q;
    unsigned char bi, bq;
    int64_t clipped, dc;
  };
  const Case cases[] = {
      {128.0, 0.0, 255, 127, 0, 0},       // 255.5 truncates to 255 without a clip
      {128.0001, 0.0, 255, 127, 1, 0},    // clipped
      {-127.0, 0.0, 0, 127, 0, 0},        // 0.5 truncates to 0
      {-127.0001, -300.0, 0, 0, 2, 0},    // both clipped
      {0.0, 0.0, 127, 127, 0, 1},         // the DC level
      {0.49, -0.5, 127, 127, 0, 1},       // both quantise to 127
      {0.5, 0.0, 128, 127, 0, 0},
      {-0.6, 1.2, 126, 128, 0, 0},
      {std::nan(""), 0.0, 127, 127, 1, 0},  // not a number: counted, DC level stored
  };
  for (const Case& c : cases) {
    std::vector<double> work = {c.I, c.Q};
    std::vector<double> stc = {1.0};
    std::vector<unsigned char> bytes(2);
    pulsor::OutputStats st;
    pulsor::quantiseLine(work.data(), stc.data(), 1, 1.0, 0, 0, st, bytes.data(), nullptr);
    EXPECT_EQ(bytes[0], c.bi) << c.I;
    EXPECT_EQ(bytes[1], c.bq) << c.Q;
    EXPECT_EQ(st.clipped, c.clipped) << c.I << " " << c.Q;
    EXPECT_EQ(st.dcLevel, c.dc) << c.I << " " << c.Q;
  }
}

TEST(PulsorOutput, ScaleStcFloatsAndLargestValue) {
  std::vector<double> work = {1.0, -2.0, 3.0, -8.0, 6.0, 7.0};
  std::vector<double> stc = {1.0, 0.5, 2.0};
  std::vector<float> out(6);
  pulsor::OutputStats st;
  pulsor::quantiseLine(work.data(), stc.data(), 3, 0.25, 3, 7, st, nullptr, out.data());
  const std::vector<float> expect = {0.25f, -0.5f, 0.375f, -1.0f, 3.0f, 3.5f};
  EXPECT_EQ(out, expect);
  EXPECT_EQ(st.maxValue, 3.5);
  EXPECT_EQ(st.maxLine, 7);
  EXPECT_EQ(st.maxBin, 2);
  // Ties keep the first; Q is tested after I.
  std::vector<double> tie = {-2.0, 2.0};
  pulsor::OutputStats st2;
  pulsor::quantiseLine(tie.data(), stc.data(), 1, 1.0, 3, 0, st2, nullptr, out.data());
  EXPECT_EQ(st2.maxValue, -2.0);
}

TEST(PulsorMotion, SegmentPhasesForFourUpdates) {
  const float shifts[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const double f = 141e6, C = 299792000.0, pi = 3.141592654;
  for (int64_t n : {1000, 1002}) {
    std::vector<double> work(2 * n);
    for (int64_t b = 0; b < n; ++b) work[2 * b] = 1.0;
    pulsor::applySegmentPhases(work.data(), n, shifts, 4, -1, f, 0.25);
    for (int64_t b = 0; b < n; ++b) {
      double angle = 0.0;
      if (b < 1000) angle = (static_cast<double>(shifts[b / 250]) * (-4.0 * pi)) * f / C + 0.25;
      ASSERT_NEAR(work[2 * b], std::cos(angle), 1e-12) << n << " " << b;
      ASSERT_NEAR(work[2 * b + 1], std::sin(angle), 1e-12) << n << " " << b;
    }
  }
}

std::vector<double> ramp(int64_t n) {
  std::vector<double> x(2 * n);
  for (int64_t b = 0; b < n; ++b) {
    x[2 * b] = b + 1.0;
    x[2 * b + 1] = -(b + 1.0);
  }
  return x;
}

TEST(PulsorShift, NearestNeighbourRoundsHalvesAwayFromZero) {
  const int64_t n = 6;
  struct Case {
    double x;
    std::vector<double> re;  // expected real parts
  };
  const Case cases[] = {
      {1.5, {0, 0, 1, 2, 3, 4}},
      {-1.5, {3, 4, 5, 6, 0, 0}},
      {0.4, {1, 2, 3, 4, 5, 6}},
      {-0.6, {2, 3, 4, 5, 6, 0}},
      {6.0, {0, 0, 0, 0, 0, 0}},
      {-5.6, {0, 0, 0, 0, 0, 0}},
      {5.4, {0, 0, 0, 0, 0, 1}},
      {1e30, {0, 0, 0, 0, 0, 0}},
      {std::nan(""), {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<double> x = ramp(n);
    pulsor::shiftNearest(x.data(), n, c.x);
    for (int64_t b = 0; b < n; ++b) {
      EXPECT_EQ(x[2 * b], c.re[b]) << c.x << " bin " << b;
      EXPECT_EQ(x[2 * b + 1], -c.re[b]) << c.x << " bin " << b;
    }
  }
}

TEST(PulsorShift, SincWithWholeBinsReproducesTheShiftedLine) {
  const int64_t n = 20, K = 8;
  for (double x : {3.0, -2.0, 1.0}) {
    std::vector<double> line = ramp(n), padded(2 * (n + K - 1)), kernel(K);
    pulsor::shiftSinc(line.data(), n, x, K, padded.data(), kernel.data());
    const int64_t a = static_cast<int64_t>(x);
    for (int64_t b = 0; b < n; ++b) {
      const int64_t src = b - a;
      const double want = src >= 0 && src < n ? src + 1.0 : 0.0;
      // Other taps are sin of a multiple of 3.141592654: about 1e-10 each.
      EXPECT_NEAR(line[2 * b], want, 1e-7) << x << " bin " << b;
      EXPECT_NEAR(line[2 * b + 1], -want, 1e-7) << x << " bin " << b;
    }
  }
}

TEST(PulsorShift, SincHalfBinIsTheSumOverTheNearestTaps) {
  // New bin b takes the line at b - x: the unnormalised sinc sum over the K nearest samples.
  const int64_t n = 16, K = 4;
  const double pi = 3.141592654;
  for (double x : {2.5, -1.5, 0.25}) {
    const std::vector<double> orig = ramp(n);
    std::vector<double> line = orig, padded(2 * (n + K - 1)), kernel(K);
    pulsor::shiftSinc(line.data(), n, x, K, padded.data(), kernel.data());
    for (int64_t b = 4; b < n - 4; ++b) {
      const double pos = b - x;
      const int64_t lo = static_cast<int64_t>(std::floor(pos)) - K / 2 + 1;
      double want = 0.0;
      for (int64_t m = lo; m < lo + K; ++m) {
        const double z = (pos - m) * pi;
        const double g = std::fabs(z) < 1e-5 ? 1.0 : std::sin(z) / z;
        if (m >= 0 && m < n) want += g * orig[2 * m];
      }
      EXPECT_NEAR(line[2 * b], want, 1e-9) << x << " bin " << b;
    }
  }
}

}  // namespace
