// Synthetic corner-turned data and helpers to run dopfor on it.
#pragma once

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cmdtext.h"
#include "runprog.h"

namespace dopfortest {

constexpr double kC0 = 2.99792e8;
constexpr double kTwoPi = 6.283185307179586;

// Float IQ rows (type 3): value(row, point).
inline std::string floatRows(int64_t rows, int64_t pts,
                             const std::function<std::complex<double>(int64_t, int64_t)>& value) {
  std::vector<float> v(static_cast<size_t>(2 * rows * pts));
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t p = 0; p < pts; ++p) {
      const std::complex<double> z = value(r, p);
      v[static_cast<size_t>(2 * (r * pts + p))] = static_cast<float>(z.real());
      v[static_cast<size_t>(2 * (r * pts + p) + 1)] = static_cast<float>(z.imag());
    }
  return testsupport::bytesOf(v);
}

inline std::vector<double> asDoubles(const std::string& bytes) {
  std::vector<double> v(bytes.size() / sizeof(double));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

// Geometry of a point target: slant range of closest approach rt at
// azimuth point p0; echo of range bin rb (range-compressed with a sinc of
// one bin, phase of the two-way path).
struct PointTarget {
  double fc, prf, v, dr, rt, p0;
  std::complex<double> echo(double rb, int64_t p) const {
    const double x = (static_cast<double>(p) - p0) * v / prf;
    const double u = std::sqrt(x * x + rt * rt);
    const double a = (rb - u) / dr * M_PI;
    const double envelope = std::fabs(a) < 1e-9 ? 1.0 : std::sin(a) / a;
    return envelope * std::polar(1.0, -2.0 * kTwoPi * fc * u / kC0);
  }
  // The same echo without its range envelope: a target kept in one bin.
  std::complex<double> phaseOnly(int64_t p) const {
    const double x = (static_cast<double>(p) - p0) * v / prf;
    return std::polar(1.0, -2.0 * kTwoPi * fc * std::sqrt(x * x + rt * rt) / kC0);
  }
};

// The rest of the line that starts with prefix in text ("<none>" if absent).
inline std::string lineAfter(const std::string& text, const std::string& prefix) {
  size_t at = text.find(prefix);
  if (at == std::string::npos) return "<none>";
  at += prefix.size();
  return text.substr(at, text.find('\n', at) - at);
}

// Runs dopfor on in.cor with the command file of the overrides; out.dpf is
// in the result.
inline testsupport::RunResult runDopfor(const std::map<std::string, std::string>& overrides, const std::string& input) {
  return testsupport::runProgram("dopfor", {"cmd"}, {{"cmd", commandText(overrides)}, {"in.cor", input}});
}

}  // namespace dopfortest
