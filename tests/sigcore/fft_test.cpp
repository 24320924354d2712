// The reference FFT, the planned FFT and the numeric helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "planfft.h"
#include "sigcore.h"

namespace {

// Pi to double precision, spelled out so the tests rely on no platform macro.
constexpr double kPi = 3.14159265358979323846;

// Gives n complex samples as 2n interleaved real and imaginary doubles, uniform in [-1, 1); a
// fixed seed makes every run compare the same data (n = 64 yields 128 values).
std::vector<double> randomSignal(int64_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<size_t>(2 * n));
  for (auto& x : v) x = u(gen);
  return v;
}

// Direct DFT with sign isign.
std::vector<double> dft(const std::vector<double>& x, int isign) {
  // The count of complex samples; x holds them interleaved, so x.size() is twice that.
  const int64_t n = static_cast<int64_t>(x.size() / 2);
  std::vector<double> y(x.size());
  for (int64_t k = 0; k < n; ++k) {
    std::complex<double> s = 0;
    // t*k is reduced mod n before it becomes an angle, so the argument to polar stays below 2π (n
    // = 16, t = 5, k = 7: 35 % 16 = 3); isign = -1 gives the forward kernel e^{-2πi tk/n}.
    for (int64_t t = 0; t < n; ++t)
      s += std::complex<double>(x[2 * t], x[2 * t + 1]) * std::polar(1.0, isign * 2 * kPi * double(t * k % n) / double(n));
    y[2 * k] = s.real();
    y[2 * k + 1] = s.imag();
  }
  return y;
}

// Largest absolute element difference; n counts doubles, not complex samples, so callers pass the
// interleaved size.
double maxAbsDiff(const double* a, const double* b, size_t n) {
  double m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// At n = 1 the transform must leave the one sample as it is.
TEST(CFFT, TrivialSizes) {
  std::vector<double> one = {0.25, -3.0};
  CFFT(one.data(), 1, -1);
  EXPECT_EQ(one, (std::vector<double>{0.25, -3.0}));
  // With n = 0 the pointer must not be dereferenced, so null is acceptable.
  CFFT(nullptr, 0, -1);  // nothing to touch
}

TEST(CFFT, ImpulseToneAndDirectDft) {
  const int64_t n = 16;
  std::vector<double> x(2 * n, 0.0);
  // A unit impulse at sample 0 transforms to 1 + 0i in every bin.
  x[0] = 1.0;
  CFFT(x.data(), n, -1);
  for (int64_t k = 0; k < n; ++k) {
    EXPECT_DOUBLE_EQ(x[2 * k], 1.0);
    EXPECT_NEAR(x[2 * k + 1], 0.0, 1e-15);
  }
  // Three cycles per 16 samples of e^{+2πi·3s/16}; with sign -1 all of it lands in bin 3 with
  // magnitude n = 16.
  for (int64_t s = 0; s < n; ++s) {
    x[2 * s] = std::cos(2 * kPi * 3 * s / n);
    x[2 * s + 1] = std::sin(2 * kPi * 3 * s / n);
  }
  CFFT(x.data(), n, -1);
  for (int64_t k = 0; k < n; ++k) EXPECT_NEAR(std::hypot(x[2 * k], x[2 * k + 1]), k == 3 ? double(n) : 0.0, 1e-12);

  // Checking both signs against dft ties CFFT's sign convention to the exponent's sign there.
  for (int sign : {-1, 1}) {
    auto sig = randomSignal(64, 7);
    auto want = dft(sig, sign);
    CFFT(sig.data(), 64, sign);
    EXPECT_LT(maxAbsDiff(sig.data(), want.data(), sig.size()), 1e-12) << sign;
  }
}

TEST(CFFT, ForwardInverseMultipliesByN) {
  const int64_t n = 1024;
  auto x = randomSignal(n, 3);
  auto y = x;
  CFFT(y.data(), n, -1);
  CFFT(y.data(), n, 1);
  // Neither direction scales, so forward then inverse yields n times the input and must be divided
  // by n.
  for (auto& v : y) v /= double(n);
  EXPECT_LT(maxAbsDiff(x.data(), y.data(), x.size()), 1e-13);
}

TEST(CFFT_float, MatchesDoubleToSinglePrecision) {
  const int64_t n = 256;
  auto x = randomSignal(n, 11);
  std::vector<float> xf(x.begin(), x.end());
  CFFT(x.data(), n, -1);
  CFFT_float(xf.data(), n, -1);
  // The float transform is held to an absolute 1e-4 of the double one.
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(xf[i], x[i], 1e-4);
}

// The planned FFT must give the reference transform to rounding at every size
// the processors use.
TEST(PlannedFFT, EqualsCFFTToRounding) {
  // Sizes 1 to 65536 by doubling: 17 sizes, each with both signs.
  for (int64_t n = 1; n <= (int64_t{1} << 16); n *= 2) {
    for (int sign : {-1, 1}) {
      auto ref = randomSignal(n, static_cast<unsigned>(n));
      // Copied before CFFT overwrites ref in place.
      sig::ComplexBuffer planned(ref.begin(), ref.end());
      CFFT(ref.data(), n, sign);
      sig::PlannedFFT fft(n, sign);
      fft.run(planned.data());
      double scale = 1.0;
      for (double v : ref) scale = std::max(scale, std::fabs(v));
      // Tolerance grows with the largest reference value (never taken below 1) and with log2(n +
      // 1); for n = 1024 with a peak of 40: 1e-14 × 40 × 10.001 × 4 ≈ 1.6e-11.
      const double tol = 1e-14 * scale * std::log2(double(n) + 1) * 4;
      EXPECT_LT(maxAbsDiff(ref.data(), planned.data(), ref.size()), tol) << "n=" << n << " sign=" << sign;
    }
  }
}

TEST(PlannedFFT, WorksOnUnalignedBuffersAndRepeats) {
  const int64_t n = 512;
  auto ref = randomSignal(n, 5);
  std::vector<double> storage(2 * n + 1);
  // One double past the vector's start.
  double* odd = storage.data() + 1;  // 8-byte offset: not FFTW's alignment
  std::copy(ref.begin(), ref.end(), odd);
  sig::PlannedFFT fwd(n, -1), inv(n, 1);
  CFFT(ref.data(), n, -1);
  fwd.run(odd);
  EXPECT_LT(maxAbsDiff(ref.data(), odd, ref.size()), 1e-11);
  // The inverse acts on the forward output without dividing by n, and so does the reference;
  // values about n = 512 times larger explain the looser 1e-9.
  inv.run(odd);
  CFFT(ref.data(), n, 1);
  EXPECT_LT(maxAbsDiff(ref.data(), odd, ref.size()), 1e-9);
}

TEST(NumericHelpers, CmultIQ2powerCorrel) {
  const double a[2] = {1, 2}, b[2] = {3, -1};
  double out[2];
  // (1 + 2i)(3 − i) = 3 − i + 6i + 2 = 5 + 5i; the call returns 0.
  EXPECT_EQ(Cmult(a, b, out), 0);
  EXPECT_DOUBLE_EQ(out[0], 5);
  EXPECT_DOUBLE_EQ(out[1], 5);

  const double iq[4] = {3, 4, -1, 2};
  double p[2];
  // Each IQ pair becomes its squared magnitude: 3² + 4² = 25 and (−1)² + 2² = 5.
  IQ2power(p, iq, 2);
  EXPECT_DOUBLE_EQ(p[0], 25);
  EXPECT_DOUBLE_EQ(p[1], 5);

  const double zeros[4] = {0, 0, 0, 0};
  // Both an all-zero correlation and n = 0 give -999.
  EXPECT_EQ(CorrelMaxIndex(zeros, zeros, 4), -999);
  EXPECT_EQ(CorrelMaxIndex(zeros, zeros, 0), -999);
  const double x[4] = {0, 1, 0, 0}, y[4] = {0, 0, 0, 1};
  // s(i) = sum a[j] b[(j - i) mod n]: a[1] meets b[3] at i = -2 mod 4 = 2.
  EXPECT_EQ(CorrelMaxIndex(x, y, 4), 2);
  const double flat[2] = {1, 1};
  EXPECT_EQ(CorrelMaxIndex(flat, flat, 2), 0);  // tie keeps the earlier lag
}

TEST(NumericHelpers, MedianAndNextPowerOfTwo) {
  std::vector<double> v = {3, 1, 2};
  // median sorts the array in place, as the next check shows.
  EXPECT_EQ(median(v.data(), 3), 2);
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
  std::vector<double> w = {4, 1, 3, 2};
  // For even n it gives the lower of the two middle values: sorted {1, 2, 3, 4} yields 2.
  EXPECT_EQ(median(w.data(), 4), 2);
  double single = 7;
  EXPECT_EQ(median(&single, 1), 7);

  // Smallest power of two at least n; any n up to 1 gives 1.
  const std::pair<int64_t, int64_t> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}, {1025, 2048}};
  for (auto [n, want] : cases) EXPECT_EQ(nextPowerOfTwo(n), want) << n;
}

}  // namespace
