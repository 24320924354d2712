#include "submoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "planfft.h"

namespace submoc {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Where the terrain point of slant range r lies from the track: across it,
// and below it (straight down when the range does not reach the ground).
double acrossAt(const Geometry& g, double r) { return g.height < r ? std::sqrt(r * r - g.height * g.height) : 0.0; }
double belowAt(const Geometry& g, double r) { return std::min(g.height, r); }

// A Doppler bin's target at one slant range, as residual() places it: its
// distance along the track and its terrain point at closest approach.
struct BinPoint {
  bool inBeam = false;  // |sin(squint)| < 1
  double along = 0, across = 0, below = 0;
};

// exp(i phase) of one Doppler bin, block after block along a row. The
// deviation barely moves from one block to the next, so the last value is
// turned by the change through a short series (within 1e-11 for the 1 rad
// allowed), which costs a fraction of a sine and a cosine; exactly at the
// row's first block, after a larger step and every 64 blocks.
struct Rotor {
  static constexpr int kExactEvery = 64;
  static constexpr double kLargestStep = 1.0;
  double phase = 0, c = 1, s = 0;
  int age = kExactEvery;

  void turnTo(double to) {
    const double d = to - phase;
    if (age >= kExactEvery || !(std::fabs(d) <= kLargestStep)) {
      c = std::cos(to);
      s = std::sin(to);
      age = 0;
    } else {
      const double d2 = d * d;
      const double cd =
          1 + d2 * (-1.0 / 2 + d2 * (1.0 / 24 + d2 * (-1.0 / 720 + d2 * (1.0 / 40320 + d2 * (-1.0 / 3628800 +
                                                                                           d2 / 479001600.0)))));
      const double sd =
          d * (1 + d2 * (-1.0 / 6 + d2 * (1.0 / 120 + d2 * (-1.0 / 5040 + d2 * (1.0 / 362880 + d2 * (-1.0 / 39916800 +
                                                                                                   d2 / 6227020800.0))))));
      const double turned = c * cd - s * sd;
      s = s * cd + c * sd;
      c = turned;
      ++age;
    }
    phase = to;
  }
};

BinPoint binPoint(const Geometry& g, double R, double f) {
  BinPoint p;
  const double s = f * g.wavelength / (2.0 * g.speed);
  if (!(std::fabs(s) < 1.0)) return p;
  const double c = std::sqrt(1.0 - s * s);
  const double R0 = R * c;  // the target's range at closest approach
  p.inBeam = true;
  p.along = R * s;
  p.across = acrossAt(g, R0);
  p.below = belowAt(g, R0);
  return p;
}
}  // namespace

double excess(double R, double along, double acrossDist, double below, const Deviation& d) {
  const double dy = acrossDist - d.cross, dz = below + d.vert;
  return std::sqrt(along * along + dy * dy + dz * dz) - R;
}

double residual(const Geometry& g, double R, double f, const Deviation& d) {
  const BinPoint p = binPoint(g, R, f);
  if (!p.inBeam) return 0.0;
  const double seen = excess(R, p.along, p.across, p.below, d);
  const double taken = excess(R, 0.0, acrossAt(g, R), belowAt(g, R), d);
  return seen - taken;
}

struct RowCorrector::Impl {
  Geometry g;
  int64_t cols, block, hop, n;  // n: transform length, twice the block
  sig::PlannedFFT forward, inverse;
  sig::ComplexBuffer buf;
  std::vector<double> window, freq, out;
  std::vector<BinPoint> points;  // each bin's target at the row's range
  std::vector<Rotor> rotors;     // each bin's exp(i phase) along the row
  Impl(const Geometry& geo, int64_t c, int64_t b)
      : g(geo), cols(c), block(b), hop(b / 4), n(2 * b), forward(2 * b, -1), inverse(2 * b, 1),
        buf(static_cast<size_t>(4 * b)), window(static_cast<size_t>(b)), freq(static_cast<size_t>(2 * b)),
        out(static_cast<size_t>(2 * (c + 2 * b))) {
    // sin^2 windows every quarter block add up to 2 everywhere.
    for (int64_t k = 0; k < block; ++k) window[k] = std::pow(std::sin(kPi * (k + 0.5) / block), 2) / 2.0;
    // The echoes' Doppler of each bin, within half a PRF of their centroid.
    for (int64_t k = 0; k < n; ++k) {
      double f = g.prf * static_cast<double>(k) / static_cast<double>(n) + g.dopRemoved;
      f -= g.prf * std::round((f - g.dopCentroid) / g.prf);
      freq[k] = f;
    }
  }
};

RowCorrector::RowCorrector(const Geometry& g, int64_t cols, int64_t block)
    : impl_(std::make_unique<Impl>(g, cols, block)) {}
RowCorrector::~RowCorrector() = default;

double RowCorrector::correct(double* row, double range, const std::vector<Deviation>& devs) {
  Impl& m = *impl_;
  const double k = -static_cast<double>(m.g.phaseSign) * 4.0 * kPi / m.g.wavelength;
  std::fill(m.out.begin(), m.out.end(), 0.0);
  const int64_t lead = m.block / 2;  // the block sits in the middle of its transform
  double largest = 0.0;
  // residual() for every bin and block, its parts that hang on the range
  // and the bin alone worked out once for the row.
  m.points.resize(static_cast<size_t>(m.n));
  for (int64_t b = 0; b < m.n; ++b) m.points[static_cast<size_t>(b)] = binPoint(m.g, range, m.freq[b]);
  const double centreAcross = acrossAt(m.g, range), centreBelow = belowAt(m.g, range);
  m.rotors.assign(static_cast<size_t>(m.n), Rotor{});
  // Blocks start from a block before the row so that every pulse gets the full sum of windows.
  for (int64_t start = m.hop - m.block; start < m.cols; start += m.hop) {
    std::fill(m.buf.begin(), m.buf.end(), 0.0);
    bool any = false;
    for (int64_t j = 0; j < m.block; ++j) {
      const int64_t c = start + j;
      if (c < 0 || c >= m.cols) continue;
      m.buf[2 * (lead + j)] = row[2 * c] * m.window[j];
      m.buf[2 * (lead + j) + 1] = row[2 * c + 1] * m.window[j];
      any = any || row[2 * c] != 0.0 || row[2 * c + 1] != 0.0;
    }
    if (!any) continue;
    const Deviation& d = devs[static_cast<size_t>(std::clamp<int64_t>(start + m.block / 2, 0, m.cols - 1))];
    m.forward.run(m.buf.data());
    const double taken = excess(range, 0.0, centreAcross, centreBelow, d);
    for (int64_t b = 0; b < m.n; ++b) {
      const BinPoint& p = m.points[static_cast<size_t>(b)];
      const double phase = k * (p.inBeam ? excess(range, p.along, p.across, p.below, d) - taken : 0.0);
      largest = std::max(largest, std::fabs(phase));
      Rotor& rot = m.rotors[static_cast<size_t>(b)];
      rot.turnTo(phase);
      const double cs = rot.c, sn = rot.s, re = m.buf[2 * b], im = m.buf[2 * b + 1];
      m.buf[2 * b] = re * cs - im * sn;
      m.buf[2 * b + 1] = re * sn + im * cs;
    }
    m.inverse.run(m.buf.data());
    const double scale = 1.0 / static_cast<double>(m.n);
    for (int64_t j = 0; j < m.n; ++j) {
      const int64_t c = start - lead + j;  // out holds columns from -block
      if (c < -m.block || c >= m.cols + m.block) continue;
      m.out[2 * (c + m.block)] += m.buf[2 * j] * scale;
      m.out[2 * (c + m.block) + 1] += m.buf[2 * j + 1] * scale;
    }
  }
  std::memcpy(row, m.out.data() + 2 * m.block, static_cast<size_t>(2 * m.cols) * sizeof(double));
  return largest;
}

}  // namespace submoc
