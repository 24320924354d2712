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
};

// The focused row: y(c) = sum_m x(c + m) conj(h(m)), by FFT.
void focusRow(const Complex* x, int64_t cols, const std::vector<Complex>& h, int64_t half, Plans& plans,
              std::vector<Complex>& y) {
  const int64_t n = nextPow2(cols + 2 * half + 1);
  std::vector<Complex> X(n), H(n);
  std::copy(x, x + cols, X.begin());
  for (int64_t m = -half; m <= half; ++m) H[(m + n) % n] = h[m + half];
  plans.run(X, -1);
  plans.run(H, -1);
  for (int64_t k = 0; k < n; ++k) X[k] *= std::conj(H[k]) / double(n);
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
  const int64_t picks = std::max<int64_t>(1, cols / std::max<int64_t>(half, 1));
  for (int64_t k = 0; k < picks; ++k) {
    const int64_t best = std::max_element(power.begin(), power.end()) - power.begin();
    if (!(power[best] > 0)) break;
    out.push_back({row, best, power[best]});
    for (int64_t c = std::max<int64_t>(0, best - half); c <= std::min(cols - 1, best + half); ++c) power[c] = 0;
  }
}

// The phase gradients of one scatterer's history: pulse by pulse from
// `first`, with the weight of each (the product of the amplitudes).
struct Gradients {
  int64_t first = 0;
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

// A scatterer's history fixes the error's gradient up to a constant (a
// constant gradient only moves the scatterer). The constants are found where
// the histories overlap: alternately the common gradient as the weighted mean
// of all, and each history's constant as its mean distance from it.
std::vector<double> stitch(std::vector<Gradients>& all, int64_t cols) {
  std::vector<double> common(cols, 0.0), sum(cols), weight(cols);
  for (int round = 0; round < 400; ++round) {
    std::fill(sum.begin(), sum.end(), 0.0);
    std::fill(weight.begin(), weight.end(), 0.0);
    for (const Gradients& g : all)
      for (size_t k = 0; k < g.value.size(); ++k) {
        sum[g.first + k] += g.weight[k] * (g.value[k] + g.offset);
        weight[g.first + k] += g.weight[k];
      }
    for (int64_t c = 0; c < cols; ++c) common[c] = weight[c] > 0 ? sum[c] / weight[c] : 0.0;
    for (Gradients& g : all) {
      double num = 0, den = 0;
      for (size_t k = 0; k < g.value.size(); ++k) {
        num += g.weight[k] * (common[g.first + k] - g.value[k]);
        den += g.weight[k];
      }
      if (den > 0) g.offset = num / den;
    }
  }
  return common;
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

Estimate run(std::vector<Complex>& data, int64_t rows, int64_t cols, const Geometry& g, const Settings& s) {
  Estimate e;
  e.phase.assign(cols, 0.0);
  Plans plans;
  std::vector<std::vector<Complex>> refs(rows);
  std::vector<int64_t> halves(rows);
  for (int64_t r = 0; r < rows; ++r) refs[r] = idealHistory(g, rangeOf(g, r), halves[r]);
  const int64_t maxHalf = *std::max_element(halves.begin(), halves.end());
  int64_t window = nextPow2(2 * maxHalf + 1) / 8;
  std::vector<Complex> y;
  for (int64_t it = 0; it < s.maxIterations; ++it) {
    std::vector<Scatterer> candidates;
    for (int64_t r = 0; r < rows; ++r) {
      focusRow(data.data() + r * cols, cols, refs[r], halves[r], plans, y);
      collectScatterers(y, r, halves[r], candidates);
    }
    std::vector<Gradients> histories;
    for (const Scatterer& sc : brightest(std::move(candidates), s.scattererFraction)) {
      const int64_t w = std::max<int64_t>(2, window * halves[sc.row] / maxHalf);
      histories.push_back(
          historyGradients(data.data() + sc.row * cols, cols, sc, refs[sc.row], halves[sc.row], w, plans));
    }
    const std::vector<double> step = integrate(stitch(histories, cols));
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < cols; ++c) data[r * cols + c] *= std::polar(1.0, -step[c]);
    for (int64_t c = 0; c < cols; ++c) e.phase[c] += step[c];
    e.rmsPerIteration.push_back(rms(step));
    e.iterations = it + 1;
    window = std::max<int64_t>(16, window / 2);
    if (e.rmsPerIteration.back() < s.convergedRms) {
      e.converged = true;
      break;
    }
  }
  return e;
}

}  // namespace autofocus
