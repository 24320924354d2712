// The reference complex FFT and the small numeric helpers.
#include <cmath>
#include <utility>

#include "sigcore.h"

namespace {

// Radix-2 decimation in time with bit reversal and Danielson-Lanczos
// butterflies, twiddles from the trigonometric recurrence. Indices run from 1
// as in the classic formulation: D(1) is the real part of sample 0, which is
// data[0]. `stage` gives wpr and wpi for one butterfly stage.
template <typename Real, typename StageTwiddle>
void radix2(Real* data, int64_t n, int isign, StageTwiddle stage) {
  // n counts complex points, so the array holds N = 2n reals interleaved as real, imaginary.
  const int64_t N = 2 * n;
  if (N <= 2) return;  // n = 0 or 1: nothing to do
  auto D = [data](int64_t i) -> Real& { return data[i - 1]; };
  int64_t j = 1;
  // Bit-reversal permutation: j walks the bit-reversed index of i, and each pair is swapped once,
  // when j > i.
  for (int64_t i = 1; i < N; i += 2) {
    if (j > i) {
      std::swap(D(i), D(j));
      std::swap(D(i + 1), D(j + 1));
    }
    int64_t m = n;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  // mmax is the span in reals of the sub-transforms being merged; it doubles each stage, 2, 4, 8,
  // and so on, up to N.
  int64_t mmax = 2;
  while (N > mmax) {
    const int64_t istep = 2 * mmax;
    Real wpr, wpi;
    stage(isign, mmax, wpr, wpi);
    Real wr = 1, wi = 0;
    for (int64_t m = 1; m < mmax; m += 2) {
      for (int64_t i = m; i <= N; i += istep) {
        const int64_t k = i + mmax;
        const Real tempr = wr * D(k) - wi * D(k + 1);
        const Real tempi = wr * D(k + 1) + wi * D(k);
        D(k) = D(i) - tempr;
        D(k + 1) = D(i + 1) - tempi;
        D(i) += tempr;
        D(i + 1) += tempi;
      }
      const Real wtemp = wr;
      // With wpr = -2 sin^2(theta/2) = cos theta - 1 and wpi = sin theta, this multiplies w by
      // e^(i theta) without a sin or cos per butterfly.
      wr = wtemp * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
}

constexpr double kTwoPi = 6.28318530717959;

}  // namespace

void CFFT(double* data, int64_t n, int isign) {
  radix2(data, n, isign, [](int sign, int64_t mmax, double& wpr, double& wpi) {
    // The sign of isign sets the transform direction; nothing divides by n, so a forward and then
    // an inverse transform scale the data by n.
    const double theta = kTwoPi / static_cast<double>(sign * mmax);
    const double wtemp = std::sin(0.5 * theta);
    wpr = -2.0 * wtemp * wtemp;
    wpi = std::sin(theta);
  });
}

void CFFT_float(float* data, int64_t n, int isign) {
  radix2(data, n, isign, [](int sign, int64_t mmax, float& wpr, float& wpi) {
    // The angle is formed in double before it is narrowed to float.
    const double thetaD = kTwoPi / static_cast<double>(sign * mmax);
    const float theta = static_cast<float>(thetaD);
    const float wtemp = static_cast<float>(std::sin(thetaD / 2.0));
    wpr = static_cast<float>(-2.0 * static_cast<double>(wtemp) * static_cast<double>(wtemp));
    wpi = std::sin(theta);
  });
}

int Cmult(const double* a, const double* b, double* out) {
  out[0] = a[0] * b[0] - a[1] * b[1];
  out[1] = a[0] * b[1] + a[1] * b[0];
  return 0;
}

int IQ2power(double* out, const double* iq, int64_t n) {
  for (int64_t k = 0; k < n; ++k) out[k] = iq[2 * k] * iq[2 * k] + iq[2 * k + 1] * iq[2 * k + 1];
  return 0;
}

// Circular correlation sum_j a[j] * b[(j - i) mod n], in O(n^2) time. Returns the first i with the
// largest sum, or -999 when no sum is above 0, which includes n = 0.
int64_t CorrelMaxIndex(const double* a, const double* b, int64_t n) {
  int64_t result = -999;
  double best = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      int64_t idx = (j - i) % n;
      if (idx < 0) idx += n;
      s += a[j] * b[idx];
    }
    if (s > best) {
      best = s;
      result = i;
    }
  }
  return result;
}

// Insertion-sorts the caller's array in place. For even n it returns the lower middle: {4, 1, 3,
// 2} sorts to 1 2 3 4, and index 1 gives 2.
double median(double* values, int64_t n) {
  if (n < 1) return 0.0;
  for (int64_t i = 1; i < n; ++i) {
    const double v = values[i];
    int64_t j = i - 1;
    while (j >= 0 && values[j] > v) {
      values[j + 1] = values[j];
      --j;
    }
    values[j + 1] = v;
  }
  return values[(n - 1) / 2];
}

// The smallest power of two not below n, e.g. 100 gives 128, and 1 for n <= 1. Doubling stops at
// 2^62, the first power above INT64_MAX / 2.
int64_t nextPowerOfTwo(int64_t n) {
  int64_t p = 1;
  while (p < n && p <= INT64_MAX / 2) p *= 2;
  return p;
}
