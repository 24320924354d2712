/*
 * Removes narrow-band interference from complex range lines with a normalised LMS linear predictor
 * whose M complex weights are kept by the caller and carried from line to line. Each call sizes
 * the step from the line's power. It then either replaces the line by its prediction error, or
 * only adapts the weights and turns them into a transfer function using LmsWork's planned
 * transform and phase ramp. An LmsWork can be reused for every line of the same sizes.
 */
#include "adaptfilt.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "progrun.h"

namespace rangeline {

namespace {

constexpr double kPi = 3.141592654;

// The normalised LMS step for this line; 0 when the line carries no power.
double stepSize(const double* x, int64_t nSamples, int64_t numWeights) {
  double sum = 0.0;
  for (int64_t i = 0; i < nSamples; ++i) sum += x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
  // Mean power sets mu = 2 / ((M + 1) power) / 100: M = 9 and power 2 give 2 / 20 / 100 = 0.001.
  // With no samples, 0 / 0 fails the check below and gives 0.
  const double power = sum / static_cast<double>(nSamples);
  if (!(power > 0.0) || !std::isfinite(power)) return 0.0;
  return 2.0 * (1.0 / ((static_cast<double>(numWeights) + 1.0) * power)) / 100.0;
}

// Predicts sample `target` from the M samples at u (u[k] weighted by w[k]),
// adapts the weights by mu * e * conj(u[k]) and returns the error.
inline void predictAndAdapt(const double* u, double* w, int64_t M, double mu, double xr, double xi, double& er,
                            double& ei) {
  double yr = 0.0, yi = 0.0;
  for (int64_t k = 0; k < M; ++k) {
    const double ur = u[2 * k], ui = u[2 * k + 1];
    const double wr = w[2 * k], wi = w[2 * k + 1];
    yr += ur * wr - ui * wi;
    yi += ur * wi + ui * wr;
  }
  er = xr - yr;
  ei = xi - yi;
  const double a = er, b = ei;
  for (int64_t k = 0; k < M; ++k) {
    const double ur = u[2 * k], ui = u[2 * k + 1];
    w[2 * k] += mu * (ur * a + ui * b);
    w[2 * k + 1] += mu * (ur * b - ui * a);
  }
}

}  // namespace

LmsWork::LmsWork(int64_t fftSize, int64_t nSamples, int64_t numWeights)
    : forward(fftSize, -1), fftSize_(fftSize), nSamples_(nSamples), numWeights_(numWeights) {
  u.assign(static_cast<size_t>(2 * (numWeights + nSamples)), 0.0);
  ramp.assign(static_cast<size_t>(2 * fftSize), 0.0);
  // exp(j (pi - 2 pi i / N)) for i in the upper half goes to i - N/2, for the
  // lower half to N/2 + i: together exp(-j 2 pi m / N).
  const int64_t half = fftSize / 2;
  for (int64_t i = half; i < fftSize; ++i) {
    const double a = kPi - 2.0 * kPi * static_cast<double>(i) / static_cast<double>(fftSize);
    ramp[2 * (i - half)] = std::cos(a);
    ramp[2 * (i - half) + 1] = std::sin(a);
  }
  for (int64_t i = 0; i < half; ++i) {
    const double a = kPi - 2.0 * kPi * static_cast<double>(i) / static_cast<double>(fftSize);
    ramp[2 * (half + i)] = std::cos(a);
    ramp[2 * (half + i) + 1] = std::sin(a);
  }
}

void lms(double* line, int64_t fftSize, int64_t nSamples, int64_t numWeights, int64_t sidelobeOrder,
         double* weights, double updateRate, double* transfer, LmsWork& work) {
  const int64_t M = numWeights;
  const double mu = stepSize(line, nSamples, M);
  const bool adapt = mu != 0.0;

  if (updateRate == 1.0) {
    if (!adapt) return;  // nothing to learn from: the line passes unchanged
    double* u = work.u.data();
    // u is M zeros followed by a copy of the line, so the window at u + 2i holds the M samples
    // before sample i. Predicting from the copy keeps later predictions on the original samples
    // while line is overwritten with errors.
    for (int64_t k = 0; k < 2 * M; ++k) u[k] = 0.0;
    for (int64_t i = 0; i < 2 * nSamples; ++i) u[2 * M + i] = line[i];
    for (int64_t i = 0; i < nSamples; ++i) {
      double er, ei;
      predictAndAdapt(u + 2 * i, weights, M, mu, line[2 * i], line[2 * i + 1], er, ei);
      line[2 * i] = er;
      line[2 * i + 1] = ei;
    }
    return;
  }

  if (adapt) {
    // Predicts sample i + M from samples i..i+M-1 and throws the error away, so the line is
    // unchanged.
    for (int64_t i = 0; i + M < nSamples; ++i) {
      double er, ei;
      predictAndAdapt(line + 2 * i, weights, M, mu, line[2 * (i + M)], line[2 * (i + M) + 1], er, ei);
    }
  }

  // Transfer function: reversed weights, transformed, as a prediction-error response.
  double* T = transfer;
  for (int64_t i = 0; i < 2 * fftSize; ++i) T[i] = 0.0;
  // T[j] gets the weight of the sample j + 1 before the target (weights[M - 1] weighs the newest),
  // so M must not exceed fftSize.
  for (int64_t j = 0; j < M; ++j) {
    T[2 * j] = weights[2 * (M - 1 - j)];
    T[2 * j + 1] = weights[2 * (M - 1 - j) + 1];
  }
  work.forward.run(T);
  const double* ramp = work.ramp.data();
  for (int64_t m = 0; m < fftSize; ++m) {
    const double tr = T[2 * m], ti = T[2 * m + 1];
    const double rr = ramp[2 * m], ri = ramp[2 * m + 1];
    const double pr = tr * rr - ti * ri;
    const double pi = tr * ri + ti * rr;
    // After the ramp, the product is the predictor's response over delays 1..M, and z = 1 minus it
    // is the prediction-error response. All-zero weights give z = 1 in every bin.
    double zr = 1.0 - pr, zi = -pi;
    // At these orders z becomes 1 - (1 - z)^(order + 1); any other order leaves z as it is.
    // Notched bins (z = 0) stay 0 while passed bins move toward 1: z = 0.9 at order 1 gives 1.8 -
    // 0.81 = 0.99.
    if (sidelobeOrder >= 1 && sidelobeOrder <= 3) {
      const double z2r = zr * zr - zi * zi, z2i = 2.0 * zr * zi;
      if (sidelobeOrder == 1) {
        zr = 2.0 * zr - z2r;
        zi = 2.0 * zi - z2i;
      } else {
        const double z3r = z2r * zr - z2i * zi, z3i = z2r * zi + z2i * zr;
        if (sidelobeOrder == 2) {
          zr = 3.0 * zr - 3.0 * z2r + z3r;
          zi = 3.0 * zi - 3.0 * z2i + z3i;
        } else {
          const double z4r = z3r * zr - z3i * zi, z4i = z3r * zi + z3i * zr;
          zr = 4.0 * zr - 6.0 * z2r + 4.0 * z3r - z4r;
          zi = 4.0 * zi - 6.0 * z2i + 4.0 * z3i - z4i;
        }
      }
    }
    T[2 * m] = zr;
    T[2 * m + 1] = zi;
  }
}

void lms(double* line, int64_t fftSize, int64_t nSamples, int64_t numWeights, int64_t sidelobeOrder,
         double* weights, double updateRate, double* transfer) {
  try {
    // Only an allocation failure is turned into sig::fail; other exceptions pass through.
    LmsWork work(fftSize, nSamples, numWeights);
    lms(line, fftSize, nSamples, numWeights, sidelobeOrder, weights, updateRate, transfer, work);
  } catch (const std::bad_alloc&) {
    sig::fail("ERROR - in array memory allocation!\n");
  }
}

}  // namespace rangeline
