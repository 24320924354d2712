#include "focus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "planfft.h"

namespace dopfor {

void swapHalves(const double* in, double* out, int64_t n) {
  const int64_t half = n / 2;
  const size_t halfBytes = static_cast<size_t>(2 * half) * sizeof(double);
  std::memcpy(out, in + 2 * half, static_cast<size_t>(2 * (n - half)) * sizeof(double));
  std::memcpy(out + 2 * (n - half), in, halfBytes);
}

namespace {

// The phase of the squinted range history at derotated Doppler sine q (the
// beam centre's sine qc), per unit beam-centre range and wavenumber: the
// closest approach is cos(squint) of the beam-centre range, and the part
// linear in q is left out, so that a target focuses where the beam centre
// crossed it, as the zero-Doppler reference puts it.
double squintedHistory(double q, double qc) {
  const double u = q + qc;
  return std::sqrt(1.0 - qc * qc) * std::sqrt(1.0 - u * u) + qc * q;
}

}  // namespace

void computeReference(const Params& p, double rf, int64_t m, double* ref, int64_t n) {
  std::memset(ref, 0, static_cast<size_t>(2 * n) * sizeof(double));
  const double dx = p.nomGroundSpeed / p.inputPRF;
  const double sign = static_cast<double>(p.refFuncSign);
  for (int64_t i = 0; i < m; ++i) {
    double w = 1.0;  // a one-point reference has no window to speak of
    if (m > 1) {
      const double s = std::sin(kPi * static_cast<double>(i) / static_cast<double>(m - 1));
      w = p.winConstTime + (1.0 - p.winConstTime) * s * s;
    }
    const double x = (static_cast<double>(i) - 0.5 * static_cast<double>(m - 1)) * dx;
    const double u = std::sqrt(x * x + rf * rf);
    const double phi = sign * 4.0 * kPi * p.carrierFreq * u / kC0;
    ref[2 * i] = w * std::cos(phi);
    ref[2 * i + 1] = -w * std::sin(phi);
  }
}

void computeReferenceSpectrum(const Params& p, double rf, int64_t m, double* spectrum, int64_t n, int64_t from,
                              int64_t to) {
  std::memset(spectrum, 0, static_cast<size_t>(2 * n) * sizeof(double));
  if (m < 1) return;
  const double dx = p.nomGroundSpeed / p.inputPRF;
  const double sigma = static_cast<double>(p.refFuncSign);
  const double k = 4.0 * kPi * p.carrierFreq / kC0;  // the reference's wavenumber, as in computeReference
  const double centre = 0.5 * static_cast<double>(m - 1);
  const double amp = std::sqrt(2.0 * M_PI * rf / k) / dx;
  // With a centroid, the lines were derotated by it: bin i holds the true
  // Doppler frequency of bin i plus the centroid.
  const double qc = p.squinted() ? (kC0 / p.carrierFreq) * p.dopCentroid / (2.0 * p.nomGroundSpeed) : 0.0;
  if (to < 0 || to > n) to = n;
  for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
    // Frequency in cycles per sample; q is the sine of the squint angle.
    const double nu = static_cast<double>(i - n / 2) / static_cast<double>(n);
    const double q = 2.0 * M_PI * nu / (k * dx);
    if (!(q * q < 1.0) || !((q + qc) * (q + qc) < 1.0)) continue;
    const double cosTheta = std::sqrt(1.0 - q * q);
    double w = 1.0;
    if (m > 1) {
      // The aperture point whose phase is stationary at this frequency.
      const double at = std::clamp(centre - sigma * q * rf / (cosTheta * dx), 0.0, static_cast<double>(m - 1));
      const double s = std::sin(kPi * at / static_cast<double>(m - 1));
      w = p.winConstTime + (1.0 - p.winConstTime) * s * s;
    }
    const double phase = -(sigma * (k * rf * (qc == 0.0 ? cosTheta : squintedHistory(q, qc)) + 0.25 * M_PI) +
                           2.0 * M_PI * nu * centre);
    spectrum[2 * i] = amp * w * std::cos(phase);
    spectrum[2 * i + 1] = amp * w * std::sin(phase);
  }
}

void frequencyWindow(double c, double* w, int64_t lookPts) {
  for (int64_t k = 0; k < lookPts; ++k) {
    if (lookPts == 1) {
      w[k] = 1.0;
      continue;
    }
    const double s = std::sin(static_cast<double>(k) * kPi / static_cast<double>(lookPts - 1));
    w[k] = c + (1.0 - c) * s * s;
  }
}

void buildLookRefs(const Params& p, const Derived& d, const double* refSpectrum, const double* w, double* lookRefs) {
  const int64_t lp = d.lookFreqPts;
  for (int64_t j = 0; j < p.numLooks; ++j) {
    const double* src = refSpectrum + 2 * lookStart(p, d, j);
    double* row = lookRefs + 2 * j * lp;
    for (int64_t k = 0; k < lp; ++k) {
      row[2 * k] = src[2 * k] * w[k];
      row[2 * k + 1] = src[2 * k + 1] * w[k];
    }
  }
}

void focusLook(const Derived& d, const double* lineSpectrum, const double* lookRef, int64_t start,
               const sig::PlannedFFT& inverse, double* inv) {
  const int64_t m = d.invFFTSize;
  const int64_t lp = d.lookFreqPts;
  std::memset(inv, 0, static_cast<size_t>(2 * m) * sizeof(double));
  // Each bin goes back to its own frequency relative to zero Doppler, in
  // natural transform order, in the (possibly shorter) inverse buffer.
  int64_t pos = (start - d.fftSize / 2) % m;
  if (pos < 0) pos += m;
  const double* s = lineSpectrum + 2 * start;
  for (int64_t k = 0; k < lp; ++k) {
    const double ar = s[2 * k], ai = s[2 * k + 1];
    const double br = lookRef[2 * k], bi = lookRef[2 * k + 1];
    inv[2 * pos] = ar * br - ai * bi;
    inv[2 * pos + 1] = ar * bi + ai * br;
    if (++pos == m) pos = 0;
  }
  inverse.run(inv);
}

}  // namespace dopfor
