#include "autofocus.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "planfft.h"
#include "program.h"

namespace autofocus {

namespace {

constexpr double kPi = 3.141592653589793;

int64_t nextPow2(int64_t n) {
  int64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Plans made once per size and sign.
class Plans {
 public:
  void run(std::vector<Complex>& v, int sign) {
    auto& plan = plans_[{static_cast<int64_t>(v.size()), sign}];
    if (!plan) plan = std::make_unique<sig::PlannedFFT>(static_cast<int64_t>(v.size()), sign);
    plan->run(reinterpret_cast<double*>(v.data()));
  }

 private:
  std::map<std::pair<int64_t, int>, std::unique_ptr<sig::PlannedFFT>> plans_;
};

double rangeOf(const Geometry& g, int64_t row) { return g.nearRange + row * g.rangeSpacing; }

// A bright point of the focused data: its row, pulse and power.
struct Scatterer {
  int64_t row, pulse;
  double power;
  double rowOffset = 0;  // the peak across the rows, from the row's centre (-0.5..0.5)
};

// The conjugate spectrum of a row's reference, scaled for the inverse
// transform, over n points.
std::vector<Complex> referenceSpectrum(const std::vector<Complex>& h, int64_t half, int64_t n, Plans& plans) {
  std::vector<Complex> H(n);
  for (int64_t m = -half; m <= half; ++m) H[(m + n) % n] = h[m + half];
  plans.run(H, -1);
  for (Complex& v : H) v = std::conj(v) / double(n);
  return H;
}

// The focused row: y(c) = sum_m x(c + m) conj(h(m)), by FFT against the
// row's reference spectrum H (referenceSpectrum).
void focusRow(const Complex* x, int64_t cols, const std::vector<Complex>& H, Plans& plans, std::vector<Complex>& y) {
  const int64_t n = static_cast<int64_t>(H.size());
  std::vector<Complex> X(n);
  std::copy(x, x + cols, X.begin());
  plans.run(X, -1);
  for (int64_t k = 0; k < n; ++k) X[k] *= H[k];
  plans.run(X, +1);
  y.assign(X.begin(), X.begin() + cols);
}

// The scatterers of a focused row, brightest first: each pick clears the
// pulses of its own aperture, so that a blurred scatterer is taken once, at
// its peak (a history dechirped away from its scatterer's position carries
// a false curvature).
void collectScatterers(const std::vector<Complex>& y, int64_t row, int64_t half, std::vector<Scatterer>& out) {
  const int64_t cols = static_cast<int64_t>(y.size());
  std::vector<double> power(cols);
  for (int64_t c = 0; c < cols; ++c) power[c] = std::norm(y[c]);
  // A scatterer stands 10 dB above the row's median: noise and clutter
  // peaks would add random gradients where no scatterer shows the error.
  std::vector<double> sorted(power);
  std::nth_element(sorted.begin(), sorted.begin() + cols / 2, sorted.end());
  const double floor = 10.0 * sorted[cols / 2];
  const int64_t picks = std::max<int64_t>(1, cols / std::max<int64_t>(half, 1));
  for (int64_t k = 0; k < picks; ++k) {
    const int64_t best = std::max_element(power.begin(), power.end()) - power.begin();
    if (!(power[best] > floor)) break;
    out.push_back({row, best, power[best]});
    for (int64_t c = std::max<int64_t>(0, best - half); c <= std::min(cols - 1, best + half); ++c) power[c] = 0;
  }
}

// The phase gradients of one scatterer's history: pulse by pulse from
// `first`, with the weight of each (the product of the amplitudes).
struct Gradients {
  int64_t first = 0;
  double rho = 0;  // the row's place across the swath, -0.5 (first row) to 0.5 (last)
  std::vector<double> value, weight;
  double offset = 0;  // the slope its dechirp removed, found by the stitching
};

// One scatterer's history dechirped against the ideal one, its spectrum's
// peak moved to zero and cut to +-window bins (the image-domain window),
// back in time; the gradients of its inner part (the ends, the aperture's or
// the data's, ring after the cut).
Gradients historyGradients(const Complex* x, int64_t cols, const Scatterer& s, const std::vector<Complex>& h,
                           int64_t half, int64_t window, Plans& plans) {
  const int64_t len = 2 * half + 1, n = nextPow2(len);
  std::vector<Complex> d(n);
  for (int64_t m = -half; m <= half; ++m) {
    const int64_t c = s.pulse + m;
    if (c >= 0 && c < cols) d[m + half] = x[c] * std::conj(h[m + half]);
  }
  plans.run(d, -1);
  int64_t peak = 0;
  for (int64_t k = 1; k < n; ++k)
    if (std::norm(d[k]) > std::norm(d[peak])) peak = k;
  std::vector<Complex> cut(n);
  for (int64_t k = -window; k <= window; ++k) cut[(k + n) % n] = d[(peak + k + n) % n];
  plans.run(cut, +1);
  const int64_t margin = std::max<int64_t>(1, half * 3 / 20);
  const int64_t first = std::max(-half, -s.pulse) + margin, last = std::min(half, cols - 1 - s.pulse) - margin;
  Gradients g;
  g.first = s.pulse + first;
  for (int64_t m = first; m < last; ++m) {
    const Complex p = std::conj(cut[m + half]) * cut[m + half + 1];
    g.value.push_back(std::arg(p));
    g.weight.push_back(std::abs(p));
  }
  return g;
}

// The error's gradient at pulse c and swath place rho: common[c] + slope[c] rho.
// The navigation error is a displacement along the line of sight, whose
// projection changes with the look angle across the swath; to first order
// that is the slope.
struct GradientField {
  std::vector<double> common, slope;
};

// Per pulse, the weighted least-squares common gradient and slope of the
// histories (with their constants); a ridge keeps the slope near zero where
// the histories do not spread across the swath.
void fitPulses(const std::vector<Gradients>& all, bool rangeTerm, GradientField& f) {
  const size_t cols = f.common.size();
  std::vector<double> w(cols, 0.0), wr(cols, 0.0), wrr(cols, 0.0), wy(cols, 0.0), wry(cols, 0.0);
  for (const Gradients& g : all)
    for (size_t k = 0; k < g.value.size(); ++k) {
      const size_t c = g.first + k;
      const double wk = g.weight[k], y = g.value[k] + g.offset;
      w[c] += wk, wr[c] += wk * g.rho, wrr[c] += wk * g.rho * g.rho, wy[c] += wk * y, wry[c] += wk * g.rho * y;
    }
  constexpr double kRidge = 2e-3;  // against a swath-wide spread of rho of about 0.3
  // Where few histories reach (their ends, the edges of the covered pulses)
  // the gradient is drawn toward zero: a lone weak history's noise would
  // otherwise integrate into a step of the phase.
  const double floor = 0.01 * *std::max_element(w.begin(), w.end());
  for (size_t c = 0; c < cols; ++c) {
    if (!(w[c] > 0)) {
      f.common[c] = f.slope[c] = 0;
      continue;
    }
    const double a = w[c] + floor, b = wr[c], d = wrr[c] + kRidge * w[c] + floor * kRidge;
    const double det = a * d - b * b;
    if (!rangeTerm || !(det > 1e-12 * a * a)) {
      f.common[c] = wy[c] / a, f.slope[c] = 0;
      continue;
    }
    f.common[c] = (d * wy[c] - b * wry[c]) / det;
    f.slope[c] = (a * wry[c] - b * wy[c]) / det;
  }
}

// A scatterer's history fixes the error's gradient up to a constant (a
// constant gradient only moves the scatterer). The constants are found where
// the histories overlap: alternately the gradient field as the weighted fit
// of all, and each history's constant as its mean distance from it.
GradientField stitch(std::vector<Gradients>& all, int64_t cols, bool rangeTerm) {
  GradientField f{std::vector<double>(cols, 0.0), std::vector<double>(cols, 0.0)};
  for (int round = 0; round < 400; ++round) {
    fitPulses(all, rangeTerm, f);
    for (Gradients& g : all) {
      double num = 0, den = 0;
      for (size_t k = 0; k < g.value.size(); ++k) {
        const size_t c = g.first + k;
        num += g.weight[k] * (f.common[c] + g.rho * f.slope[c] - g.value[k]);
        den += g.weight[k];
      }
      if (den > 0) g.offset = num / den;
    }
  }
  fitPulses(all, rangeTerm, f);
  return f;
}

// Removes the mean and the linear part (an azimuth shift) of a phase.
std::vector<double> removeLinear(std::vector<double> phi) {
  const int64_t n = static_cast<int64_t>(phi.size());
  double st = 0, sp = 0, stt = 0, stp = 0;
  for (int64_t c = 0; c < n; ++c) {
    st += c;
    sp += phi[c];
    stt += double(c) * c;
    stp += c * phi[c];
  }
  const double det = n * stt - st * st;
  const double slope = det != 0 ? (n * stp - st * sp) / det : 0.0;
  const double offset = (sp - slope * st) / n;
  for (int64_t c = 0; c < n; ++c) phi[c] -= offset + slope * c;
  return phi;
}

// Integrates the gradients and removes the mean and the linear part.
std::vector<double> integrate(const std::vector<double>& gradient) {
  std::vector<double> phi(gradient.size(), 0.0);
  for (size_t c = 1; c < gradient.size(); ++c) phi[c] = phi[c - 1] + gradient[c - 1];
  return removeLinear(phi);
}

double rms(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return v.empty() ? 0.0 : std::sqrt(s / v.size());
}

// The brightest share of the candidates (at least a few).
std::vector<Scatterer> brightest(std::vector<Scatterer> all, double fraction) {
  std::sort(all.begin(), all.end(), [](const Scatterer& a, const Scatterer& b) { return a.power > b.power; });
  const size_t keep = std::min(all.size(), std::max<size_t>(8, static_cast<size_t>(all.size() * fraction)));
  all.resize(keep);
  return all;
}

}  // namespace

std::vector<Complex> idealHistory(const Geometry& g, double range, int64_t& half) {
  const double dx = g.speed / g.prf;
  const double aperture = g.aperture * range / g.nearRange;
  half = std::max<int64_t>(1, static_cast<int64_t>(std::llround(aperture / 2 / dx)));
  std::vector<Complex> h(2 * half + 1);
  for (int64_t m = -half; m <= half; ++m) {
    const double r = std::hypot(range, m * dx);
    h[m + half] = std::polar(1.0, -4 * kPi * r / g.wavelength);
  }
  return h;
}

namespace {

double rhoOf(int64_t row, int64_t rows) { return rows > 1 ? double(row) / double(rows - 1) - 0.5 : 0.0; }

// The rows' ideal references.
struct References {
  std::vector<std::vector<Complex>> h;
  std::vector<int64_t> half;
  int64_t maxHalf = 1, fftSize = 1;
};

References references(const Geometry& g, int64_t rows, int64_t cols) {
  References r;
  r.h.resize(rows);
  r.half.resize(rows);
  for (int64_t row = 0; row < rows; ++row) r.h[row] = idealHistory(g, rangeOf(g, row), r.half[row]);
  r.maxHalf = *std::max_element(r.half.begin(), r.half.end());
  r.fftSize = nextPow2(cols + 2 * r.maxHalf + 1);
  return r;
}

// Focuses every row, collects its scatterers and returns the image's
// sharpness, sum |y|^4 / (sum |y|^2)^2: a correction that brings the
// scatterers together raises it.
// Where the scatterer's peak lies across the rows: a parabola through the
// focused amplitudes of its row and the two beside it, at its pulse. A
// history dechirped against the row's centre range instead of the
// scatterer's own carries a false quadratic phase (a tenth of a percent of
// the range is tenths of a radian over a long aperture).
void refineAcrossRows(const std::vector<float>& amplitude, int64_t rows, int64_t cols, Scatterer& s) {
  if (s.row < 1 || s.row + 1 >= rows) return;
  const double a = amplitude[(s.row - 1) * cols + s.pulse], b = amplitude[s.row * cols + s.pulse],
               c = amplitude[(s.row + 1) * cols + s.pulse];
  const double den = a - 2 * b + c;
  if (b >= a && b >= c && den < 0) s.rowOffset = std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
}

double focusAll(const std::vector<Complex>& data, int64_t rows, int64_t cols, const References& refs, Plans& plans,
                std::vector<Scatterer>& candidates) {
  std::vector<Complex> y;
  std::vector<float> amplitude(rows * cols);
  double p2 = 0, p4 = 0;
  for (int64_t r = 0; r < rows; ++r) {
    focusRow(data.data() + r * cols, cols, referenceSpectrum(refs.h[r], refs.half[r], refs.fftSize, plans), plans, y);
    for (int64_t c = 0; c < cols; ++c) {
      const double p = std::norm(y[c]);
      p2 += p, p4 += p * p;
      amplitude[r * cols + c] = static_cast<float>(std::sqrt(p));
    }
    collectScatterers(y, r, refs.half[r], candidates);
  }
  for (Scatterer& s : candidates) refineAcrossRows(amplitude, rows, cols, s);
  return p2 > 0 ? p4 / (p2 * p2) : 0.0;
}

// A copy of the data with the range migration removed, so that each
// scatterer's history lies in the row of its closest approach: in the
// azimuth-frequency domain, the energy of Doppler f in row r came from range
// R_r / cos(theta), sin(theta) = lambda f / (2 V); each column is read there
// through an 8-point windowed sinc across the rows.
std::vector<Complex> migrationCorrected(const std::vector<Complex>& data, int64_t rows, int64_t cols,
                                        const Geometry& g, Plans& plans) {
  const int64_t n = nextPow2(cols);
  std::vector<Complex> spectrum(rows * n), v(n), column(rows), out(rows * cols);
  for (int64_t r = 0; r < rows; ++r) {
    std::fill(v.begin(), v.end(), Complex());
    std::copy(data.begin() + r * cols, data.begin() + (r + 1) * cols, v.begin());
    plans.run(v, -1);
    std::copy(v.begin(), v.end(), spectrum.begin() + r * n);
  }
  for (int64_t k = 0; k < n; ++k) {
    const double f = double(k < n / 2 ? k : k - n) * g.prf / double(n);
    const double sine = g.wavelength * f / (2 * g.speed);
    const double stretch = std::fabs(sine) < 1 ? 1 / std::sqrt(1 - sine * sine) - 1 : -1;
    for (int64_t r = 0; r < rows; ++r) column[r] = spectrum[r * n + k];
    for (int64_t r = 0; r < rows; ++r) {
      Complex acc;
      if (stretch >= 0 && g.rangeSpacing > 0) {
        const double at = double(r) + rangeOf(g, r) * stretch / g.rangeSpacing;
        const int64_t base = static_cast<int64_t>(std::floor(at));
        for (int64_t j = base - 3; j <= base + 4; ++j) {
          if (j < 0 || j >= rows) continue;
          const double x = at - double(j);
          const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
          const double w = 0.5 + 0.5 * std::cos(kPi * x / 4.5);
          acc += column[j] * (sinc * w);
        }
      } else if (stretch >= 0) {
        acc = column[r];
      }
      spectrum[r * n + k] = acc;
    }
  }
  for (int64_t r = 0; r < rows; ++r) {
    std::copy(spectrum.begin() + r * n, spectrum.begin() + (r + 1) * n, v.begin());
    plans.run(v, +1);
    for (int64_t c = 0; c < cols; ++c) out[r * cols + c] = v[c] / double(n);
  }
  return out;
}

// Multiplies every row by exp(sign i (centre + rho range)).
void applyPhase(std::vector<Complex>& data, int64_t rows, int64_t cols, const std::vector<double>& centre,
                const std::vector<double>& range, double sign) {
  for (int64_t r = 0; r < rows; ++r) {
    const double rho = rhoOf(r, rows);
    for (int64_t c = 0; c < cols; ++c) data[r * cols + c] *= std::polar(1.0, sign * (centre[c] + rho * range[c]));
  }
}

// The RMS of a correction at the near edge, the centre and the far edge.
double stepRms(const std::vector<double>& centre, const std::vector<double>& range) {
  double worst = rms(centre);
  for (double rho : {-0.5, 0.5}) {
    std::vector<double> v(centre.size());
    for (size_t c = 0; c < v.size(); ++c) v[c] = centre[c] + rho * range[c];
    worst = std::max(worst, rms(v));
  }
  return worst;
}

// Removes sign x (centre, range) from the working data and adds it to the estimate.
void correct(std::vector<Complex>& work, int64_t rows, int64_t cols, Estimate& e, const std::vector<double>& centre,
             const std::vector<double>& range, double sign) {
  applyPhase(work, rows, cols, centre, range, -sign);
  for (int64_t c = 0; c < cols; ++c) e.phase[c] += sign * centre[c], e.rangePhase[c] += sign * range[c];
}

// The gradient histories of the brightest candidates, each through an
// image-domain window scaled to its row's aperture.
std::vector<Gradients> gatherHistories(const std::vector<Complex>& work, int64_t rows, int64_t cols,
                                       std::vector<Scatterer> candidates, const References& refs, const Geometry& g,
                                       int64_t window, double fraction, Plans& plans) {
  std::vector<Gradients> histories;
  for (const Scatterer& sc : brightest(std::move(candidates), fraction)) {
    const int64_t w = std::max<int64_t>(2, window * refs.half[sc.row] / refs.maxHalf);
    int64_t half = 0;
    const std::vector<Complex> h = idealHistory(g, rangeOf(g, sc.row) + sc.rowOffset * g.rangeSpacing, half);
    histories.push_back(historyGradients(work.data() + sc.row * cols, cols, sc, h, half, w, plans));
    histories.back().rho = rhoOf(sc.row, rows);
  }
  return histories;
}

// The sharpness a step must reach: the first correction kept must sharpen
// the image by minGain (there is an error to remove at all), later ones must
// not blur it.
double sharpnessNeeded(const Estimate& e, double before, double minGain) {
  bool keptBefore = false;
  for (size_t k = 0; k + 1 < e.steps.size(); ++k) keptBefore = keptBefore || !e.steps[k].takenBack;
  return before * (keptBefore ? 1.0 : 1.0 + minGain);
}

}  // namespace

Estimate run(std::vector<Complex>& data, int64_t rows, int64_t cols, const Geometry& g, const Settings& s) {
  Estimate e;
  e.phase.assign(cols, 0.0);
  e.rangePhase.assign(cols, 0.0);
  Plans plans;
  const References refs = references(g, rows, cols);
  // The estimate works on a migration-corrected copy; the original gets the
  // sum of the corrections at the end.
  std::vector<Complex> work = s.migration ? migrationCorrected(data, rows, cols, g, plans) : data;
  // The image-domain window, in bins of the histories' spectra: a quarter of
  // the band at first, halved each iteration down to kMinWindow.
  constexpr int64_t kMinWindow = 64;
  int64_t window = std::max(kMinWindow, refs.fftSize / 8);
  std::vector<double> lastCentre(cols, 0.0), lastRange(cols, 0.0);
  double lastSharpness = 0;
  int rejections = 0;
  bool halved = false;  // the last step is the half of one taken back
  for (int64_t it = 0; it <= s.maxIterations; ++it) {
    std::vector<Scatterer> candidates;
    const double sharpness = focusAll(work, rows, cols, refs, plans, candidates);
    if (!e.steps.empty() && e.steps.back().sharpnessAfter == 0) e.steps.back().sharpnessAfter = sharpness;
    if (!e.steps.empty() && !e.steps.back().takenBack && sharpness < sharpnessNeeded(e, lastSharpness, s.minGain)) {
      // The last correction did not sharpen the image enough: it is taken
      // back and its half tried; when that fails too, a new estimate with
      // the narrower window; the third failure in a row ends the estimate
      // where it stood.
      correct(work, rows, cols, e, lastCentre, lastRange, -1.0);
      e.rejected = true;
      e.steps.back().takenBack = true;
      if (!halved) {
        for (int64_t c = 0; c < cols; ++c) lastCentre[c] *= 0.5, lastRange[c] *= 0.5;
        correct(work, rows, cols, e, lastCentre, lastRange, +1.0);
        e.steps.push_back({0.5 * e.steps.back().rms, lastSharpness, 0.0, false});
        halved = true;
        continue;
      }
      halved = false;
      std::fill(lastCentre.begin(), lastCentre.end(), 0.0);
      std::fill(lastRange.begin(), lastRange.end(), 0.0);
      if (++rejections == 3 || window == kMinWindow) {
        e.converged = true;
        break;
      }
      continue;
    }
    if (!e.steps.empty() && !e.steps.back().takenBack) rejections = 0, e.rejected = false;
    halved = false;
    lastSharpness = sharpness;
    if (it == s.maxIterations || candidates.empty()) break;
    std::vector<Gradients> histories =
        gatherHistories(work, rows, cols, std::move(candidates), refs, g, window, s.scattererFraction, plans);
    const GradientField field = stitch(histories, cols, s.rangeTerm);
    lastCentre = integrate(field.common);
    lastRange = integrate(field.slope);
    correct(work, rows, cols, e, lastCentre, lastRange, +1.0);
    e.steps.push_back({stepRms(lastCentre, lastRange), sharpness, 0.0, false});
    window = std::max<int64_t>(kMinWindow, window / 2);
    if (e.steps.back().rms < s.convergedRms) {
      e.converged = true;
      break;
    }
  }
  applyPhase(data, rows, cols, e.phase, e.rangePhase, -1.0);
  return e;
}

}  // namespace autofocus
