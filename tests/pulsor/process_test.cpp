// pulsor's processing pieces: reference, output stage, phases and range shifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Peak sidelobe (dB) of a chirp echo sampled 1/fs apart, compressed against
// the reference with a rectangular window, measured on the response
// interpolated 16 times (zero-padded spectrum).
double compressedPslr(bool exactAxis, double bandwidth, double fs, double pulse) {
  const int64_t L = static_cast<int64_t>(pulse * fs), N = 1024, up = 16;
  const double k = bandwidth / pulse, pi = 3.141592654;
  std::vector<double> line(2 * N, 0.0), ref(2 * L), mult(2 * N);
  const double centre = 400.0 + (L - 1) / 2.0;  // the echo's delay, in bins
  for (int64_t j = 400; j < 400 + L; ++j) {
    const double t = (static_cast<double>(j) - centre) / fs;
    line[2 * j] = std::cos(-pi * k * t * t);
    line[2 * j + 1] = std::sin(-pi * k * t * t);
  }
  sig::PlannedFFT fwd(N, -1), inv(N * up, +1);
  pulsor::makeReference(L, fs, -1, k, 1.0, ref.data(), exactAxis);
  pulsor::referenceSpectrum(ref.data(), L, N, fwd, mult.data());
  fwd.run(line.data());
  pulsor::multiplyBins(line.data(), mult.data(), line.data(), N);
  std::vector<double> fine(2 * N * up, 0.0);  // the spectrum, zero-padded in the middle
  for (int64_t b = 0; b < N; ++b) {
    const int64_t to = b < N / 2 ? b : b + N * (up - 1);
    fine[2 * to] = line[2 * b];
    fine[2 * to + 1] = line[2 * b + 1];
  }
  inv.run(fine.data());
  std::vector<double> mag(N * up);
  for (int64_t i = 0; i < N * up; ++i) mag[i] = std::hypot(fine[2 * i], fine[2 * i + 1]);
  const int64_t peak = std::max_element(mag.begin(), mag.end()) - mag.begin();
  int64_t lo = peak, hi = peak;  // the main lobe runs down to its first minima
  while (lo > 0 && mag[lo - 1] < mag[lo]) --lo;
  while (hi + 1 < N * up && mag[hi + 1] < mag[hi]) ++hi;
  double side = 0.0;
  for (int64_t i = 0; i < N * up; ++i)
    if (i < lo || i > hi) side = std::max(side, mag[i]);
  return 20.0 * std::log10(side / mag[peak]);
}

// The default axis spreads the L samples over the pulse length: at
// B / fs = 0.83 the chirp rate it matches is off and the first sidelobes
// rise; samples 1/fs apart give the sinc's -13.3 dB.
TEST(PulsorReference, ExactTimeAxisGivesTheSincSidelobes) {
  const double spread = compressedPslr(false, 10e6, 12e6, 10e-6);
  const double exact = compressedPslr(true, 10e6, 12e6, 10e-6);
  std::printf("range PSLR at B/fs 0.83: spread axis %.2f dB, exact axis %.2f dB\n", spread, exact);
  EXPECT_NEAR(exact, -13.26, 0.3);
  EXPECT_GT(spread, -11.0);
  // Both axes are centred on the same point: the exact one changes no sample
  // of a one-sample reference and keeps the reference symmetric.
  std::vector<double> ref(2 * 9);
  pulsor::makeReference(9, 1e6, 1, 2e10, 0.25, ref.data(), true);
  for (int64_t i = 0; i < 9; ++i) EXPECT_NEAR(ref[2 * i + 1], ref[2 * (8 - i) + 1], 1e-8);
  EXPECT_NEAR(ref[2 * 4], 1.0, 1e-12);  // t = 0 at the centre sample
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

namespace {

// A configuration for the full-swath geometry: 1.3 GHz, 100 MHz sampling,
// bin 0 at 5000 m, reference bin 40, track 3000 m above flat terrain at 100 m.
pulsor::Config swathConfig(int64_t bins) {
  pulsor::Config c;
  c.p.a2dFreq = 100e6;
  c.p.rngBinsToProcess = bins;
  c.p.startRngBin = 0;
  c.p.devDelay0 = 5000.0 / 149896000.0;
  c.p.devRefBin = 40;
  c.p.devTrackHeight = 3100.0;
  c.p.devTerrainHeight = 100.0;
  return c;
}

// True range less nominal range for a ground point at nominal slant range R
// on terrain H below the track, the platform `cross` toward it and `vert` up.
double excess(double R, double H, double cross, double vert) {
  const double ground = std::sqrt(R * R - H * H);
  return std::hypot(ground - cross, H + vert) - R;
}

}  // namespace

// The residual is what trakel's shift (nominal less true range at the
// reference bin) leaves at each bin: zero at the reference bin, and the
// exact difference of ranges elsewhere, whatever the size of the deviation.
TEST(PulsorSwath, ResidualIsTheRangeDifferenceLeftByTheReferenceShift) {
  const pulsor::Config c = swathConfig(400);
  pulsor::SwathGeometry g(c);
  const double spacing = 149896000.0 / 100e6;
  const double deviations[][2] = {{0, 0}, {10, 0}, {0, 5}, {-10, 5}, {10, -5}, {0.01, 0.02}};
  std::vector<double> dr(400);
  for (const auto& d : deviations) {
    g.residuals(d[0], d[1], 0.0, dr.data());
    const double refShift = -excess(5000.0 + 40 * spacing, 3000.0, d[0], d[1]);
    for (int b : {0, 40, 200, 399}) {
      const double R = 5000.0 + b * spacing;
      EXPECT_NEAR(refShift + dr[b], -excess(R, 3000.0, d[0], d[1]), 1e-7) << d[0] << " " << d[1] << " bin " << b;
    }
    EXPECT_NEAR(dr[40], 0.0, 1e-9);
  }
  // A reference bin below 0: the residual is taken against the shift trakel
  // applied to the line, so the total is the model's shift at every bin.
  pulsor::Config against = c;
  against.p.devRefBin = -1;
  pulsor::SwathGeometry ga(against);
  ga.residuals(-10.0, 5.0, 0.25, dr.data());
  for (int b : {0, 40, 399})
    EXPECT_NEAR(0.25 + dr[b], -excess(5000.0 + b * spacing, 3000.0, -10.0, 5.0), 1e-7) << "bin " << b;
  // Moving toward the swath shortens far ranges more than near ones (the
  // look angle grows with range), more than the reference bin's shift took
  // out: nominal less true range is left positive far out, negative near.
  g.residuals(10.0, 0.0, 0.0, dr.data());
  EXPECT_GT(dr[399], 0.0);
  EXPECT_LT(dr[0], 0.0);
}

TEST(PulsorSwath, PerBinShiftMovesOnlyWhereItExceedsATenthOfABin) {
  const int64_t n = 32;
  std::vector<double> line(2 * n), scratch(2 * n);
  for (int64_t b = 0; b < n; ++b) {
    line[2 * b] = std::sin(0.3 * b) + b;
    line[2 * b + 1] = std::cos(0.2 * b);
  }
  struct Case {
    int64_t K;
    double shift;
    double expectFrom;  // the old position the new bin 16 takes, NaN: unchanged
  };
  const Case cases[] = {{8, 0.09, NAN}, {8, -0.1, NAN}, {8, 2.0, 14.0}, {8, -3.0, 19.0}, {1, 0.6, 15.0},
                        {1, -1.4, 17.0}, {1, 0.05, NAN}};
  for (const Case& c : cases) {
    std::vector<double> work = line, x(n, c.shift);
    pulsor::shiftPerBin(work.data(), n, x.data(), c.K, scratch.data());
    const int64_t from = std::isnan(c.expectFrom) ? 16 : static_cast<int64_t>(c.expectFrom);
    EXPECT_NEAR(work[32], line[2 * from], 1e-7) << "K " << c.K << " shift " << c.shift;  // pi to ten digits
    EXPECT_NEAR(work[33], line[2 * from + 1], 1e-7) << "K " << c.K << " shift " << c.shift;
  }
  // A half-bin shift with K taps is the sum over the K nearest samples.
  std::vector<double> work = line, x(n, 0.5);
  pulsor::shiftPerBin(work.data(), n, x.data(), 4, scratch.data());
  double re = 0.0;
  for (int64_t m = 14; m < 18; ++m) {
    const double z = (15.5 - m) * 3.141592654;
    re += std::sin(z) / z * line[2 * m];
  }
  EXPECT_NEAR(work[32], re, 1e-9);
  // Bins whose source lies off the line become zero.
  work = line;
  std::vector<double> far(n, 40.0);
  pulsor::shiftPerBin(work.data(), n, far.data(), 8, scratch.data());
  EXPECT_EQ(work[32], 0.0);
}
