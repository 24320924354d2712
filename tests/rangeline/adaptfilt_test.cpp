// The LMS interference filter in its time-domain and transfer-function modes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "adaptfilt.h"

namespace {

using cd = std::complex<double>;
using rangeline::lms;
using rangeline::LmsWork;

std::vector<double> tone(int64_t n, double omega, double amp) {
  std::vector<double> x(2 * n);
  for (int64_t i = 0; i < n; ++i) {
    x[2 * i] = amp * std::cos(omega * i);
    x[2 * i + 1] = amp * std::sin(omega * i);
  }
  return x;
}

// Deterministic noise in [-0.5, 0.5).
std::vector<double> noise(int64_t n, unsigned seed) {
  std::vector<double> x(2 * n);
  unsigned v = seed;
  for (auto& d : x) {
    v = v * 1664525u + 1013904223u;
    d = static_cast<double>(v >> 8) / 16777216.0 - 0.5;
  }
  return x;
}

TEST(Lms, PureToneDecaysInTheTimeDomain) {
  const int64_t n = 4096, M = 16, N = 4096;
  std::vector<double> x = tone(n, 0.7, 10.0), w(2 * M, 0.0), T(2 * N, 0.0);
  LmsWork work(N, n, M);
  // With rate 1.0 and order 0 the call overwrites x in place with the prediction error and adapts
  // w, but leaves T unchanged. The work buffers are sized for N, n and M.
  lms(x.data(), N, n, M, 0, w.data(), 1.0, T.data(), work);
  double early = 0, late = 0;
  // This sums the sample magnitudes of the first and last 100 output samples. Each input sample
  // has magnitude 10, so early is at most 1000 before any cancellation.
  for (int64_t i = 0; i < 100; ++i) early += std::hypot(x[2 * i], x[2 * i + 1]);
  for (int64_t i = n - 100; i < n; ++i) late += std::hypot(x[2 * i], x[2 * i + 1]);
  EXPECT_NEAR(x[0], 10.0, 1e-12);  // the first sample is predicted from zeros only
  // By the end of the line the residual must be below 1% of the start.
  EXPECT_LT(late, 0.01 * early);
  // The weights carry over: a second line of the same tone starts already cancelled.
  std::vector<double> y = tone(n, 0.7, 10.0);
  // The same w and work carry into a second, fresh line.
  lms(y.data(), N, n, M, 0, w.data(), 1.0, T.data(), work);
  double mid = 0;
  // The sum starts at sample M so that the M-tap history no longer reaches back into the zeros
  // before the line's start.
  for (int64_t i = M; i < M + 100; ++i) mid += std::hypot(y[2 * i], y[2 * i + 1]);
  EXPECT_LT(mid, 0.05 * early);
}

TEST(Lms, RateOneFiltersTheLineAndLeavesTheTransferAlone) {
  const int64_t n = 256, M = 8, N = 256;
  std::vector<double> x = noise(n, 3), orig = x, w(2 * M, 0.0), T(2 * N, 7.0);
  // This call passes no LmsWork argument. With rate 1.0 at order 2, x is still filtered.
  lms(x.data(), N, n, M, 2, w.data(), 1.0, T.data());
  EXPECT_NE(x, orig);
  // The 7.0 fill marks T as unwritten.
  for (double v : T) ASSERT_EQ(v, 7.0);
}

TEST(Lms, RateTwoLeavesTheLineAndWritesTheTransfer) {
  const int64_t n = 256, M = 8, N = 512;
  std::vector<double> x = noise(n, 4), orig = x, w(2 * M, 0.0), T(2 * N, 7.0);
  // With rate 2.0 the line stays as it was, the weights still adapt, and T is filled.
  lms(x.data(), N, n, M, 0, w.data(), 2.0, T.data());
  EXPECT_EQ(x, orig);
  bool adapted = false;
  for (double v : w) adapted = adapted || v != 0.0;
  EXPECT_TRUE(adapted);
  for (double v : T) ASSERT_NE(v, 7.0);
}

TEST(Lms, ZeroWeightsGiveUnitTransferForEveryOrder) {
  const int64_t n = 64, M = 4, N = 64;
  for (int64_t order = 0; order <= 3; ++order) {
    std::vector<double> x(2 * n, 0.0), w(2 * M, 0.0), T(2 * N, 7.0);  // a zero line does not adapt
    // With all-zero weights H is 1, so 1 - (1 - H)^(order+1) gives 1 for every order and bin.
    lms(x.data(), N, n, M, order, w.data(), 5.0, T.data());
    for (int64_t m = 0; m < N; ++m) {
      ASSERT_NEAR(T[2 * m], 1.0, 1e-12) << order << " " << m;
      ASSERT_NEAR(T[2 * m + 1], 0.0, 1e-12) << order << " " << m;
    }
  }
}

TEST(Lms, TransferIsThePredictionErrorResponseRaisedToTheSidelobeOrder) {
  const int64_t n = 512, M = 6, N = 64;
  std::vector<double> base = tone(n, 0.9, 3.0), nz = noise(n, 9);
  for (int64_t i = 0; i < 2 * n; ++i) base[i] += nz[i];
  std::vector<double> w0(2 * M, 0.0);
  std::vector<double> x = base, T(2 * N);
  // x is a copy, so base stays untouched; w0 leaves this call holding adapted weights.
  lms(x.data(), N, n, M, 0, w0.data(), 3.0, T.data());  // adapts w0 once
  const double twoPi = 2.0 * 3.141592654;
  for (int64_t order = 0; order <= 3; ++order) {
    // A zero line keeps the weights, so every order sees the same w0.
    std::vector<double> zero(2 * n, 0.0), w = w0, Ts(2 * N);
    // Ts should equal the order-th transfer of w0.
    lms(zero.data(), N, n, M, order, w.data(), 3.0, Ts.data());
    for (int64_t m = 0; m < N; ++m) {
      // Bin m of N maps to frequency 2πm/N, for example m = 16 of 64 gives π/2.
      const double om = twoPi * m / N;
      cd H = 1.0;
      // The weight for delay d sits at pair M - d, so the last pair is delay 1. For M = 6, d = 1
      // reads pair 5 and d = 6 reads pair 0.
      for (int64_t d = 1; d <= M; ++d) H -= cd(w0[2 * (M - d)], w0[2 * (M - d) + 1]) * std::exp(cd(0, -om * d));
      // Order 0 gives H itself, and order 1 gives 1 - (1 - H)^2.
      const cd expect = 1.0 - std::pow(1.0 - H, static_cast<double>(order + 1));
      ASSERT_NEAR(Ts[2 * m], expect.real(), 1e-7) << order << " " << m;
      ASSERT_NEAR(Ts[2 * m + 1], expect.imag(), 1e-7) << order << " " << m;
    }
  }
}

TEST(Lms, AllZeroLineKeepsWeightsAndPassesThrough) {
  const int64_t n = 32, M = 4, N = 32;
  std::vector<double> x(2 * n, 0.0), w = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, w0 = w, T(2 * N, 7.0);
  lms(x.data(), N, n, M, 0, w.data(), 1.0, T.data());
  // The nonzero weights must come back unchanged after a zero line.
  EXPECT_EQ(w, w0);
  for (double v : x) ASSERT_EQ(v, 0.0);
  for (double v : w) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
