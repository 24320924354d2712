// Autofocus on simulated corner-turned data with a navigation error: the
// phase found against the truth, and the focused targets before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "autofocus.h"
#include "planfft.h"
#include "runprog.h"

namespace {

using autofocus::Complex;
constexpr double kPi = 3.141592653589793;

struct Scene {
  autofocus::Geometry g;
  int64_t rows = 96, cols = 4096;
  double clutter = 0;  // rms of a random background per sample, against unit targets
  double noise = 0.02;
  std::vector<std::pair<int64_t, int64_t>> targets;  // row, pulse of closest approach
};

Scene lband() {
  Scene s;
  s.g.prf = 136.364;
  s.g.speed = 72;
  s.g.wavelength = 299792000.0 / 1.3e9;
  s.g.nearRange = 5200;
  s.g.rangeSpacing = 1.5;
  s.g.aperture = 2 * 5200 * std::tan(5 * kPi / 180);  // 10 degree beam
  for (int t = 0; t < 14; ++t) s.targets.push_back({5 + 6 * t, 200 + 280 * t});
  return s;
}

// The simulated rows hold no range migration (each target stays in its row)
// and the same error in every row (no change across the swath to estimate).
autofocus::Settings noMigration() {
  autofocus::Settings s;
  s.migration = false;
  s.rangeTerm = false;
  return s;
}

// The navigation error: a low-frequency drift of several wavelengths along the
// line of sight and a sinusoid, as a phase 4 pi dR / lambda.
std::vector<double> navigationError(const Scene& s, double driftWavelengths, double sineWavelengths) {
  std::vector<double> phi(s.cols);
  for (int64_t n = 0; n < s.cols; ++n) {
    const double u = double(n) / s.cols;
    phi[n] = 4 * kPi * (driftWavelengths * u * u + sineWavelengths * std::sin(2 * kPi * 5.5 * u));
  }
  return phi;
}

std::vector<Complex> simulate(const Scene& s, const std::vector<double>& error) {
  std::vector<Complex> data(s.rows * s.cols);
  std::mt19937 rng(3);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (const auto& [row, pulse] : s.targets) {
    int64_t half = 0;
    const std::vector<Complex> h = autofocus::idealHistory(s.g, s.g.nearRange + row * s.g.rangeSpacing, half);
    for (int64_t m = -half; m <= half; ++m)
      if (pulse + m >= 0 && pulse + m < s.cols) data[row * s.cols + pulse + m] += h[m + half];
  }
  if (s.clutter > 0) {
    // Distributed scatterers: each row's samples are the ideal histories of
    // a random reflectivity.
    for (int64_t row = 0; row < s.rows; ++row) {
      int64_t half = 0;
      const std::vector<Complex> h = autofocus::idealHistory(s.g, s.g.nearRange + row * s.g.rangeSpacing, half);
      std::vector<Complex> refl(s.cols);
      for (auto& v : refl) v = s.clutter * Complex(gauss(rng), gauss(rng)) / std::sqrt(2.0 * (2 * half + 1));
      for (int64_t c = 0; c < s.cols; ++c) {
        Complex acc;
        for (int64_t m = -half; m <= half; ++m)
          if (c - m >= 0 && c - m < s.cols) acc += refl[c - m] * h[m + half];
        data[row * s.cols + c] += acc;
      }
    }
  }
  for (int64_t row = 0; row < s.rows; ++row)
    for (int64_t c = 0; c < s.cols; ++c)
      data[row * s.cols + c] = data[row * s.cols + c] * std::polar(1.0, error[c]) +
                               s.noise * Complex(gauss(rng), gauss(rng));
  return data;
}

// Peak sidelobe ratio (dB) of a focused target along azimuth, on the
// response interpolated 8 times (the data are sampled near the Nyquist rate):
// the highest sidelobe beyond the main lobe's first nulls against the peak.
double pslr(const std::vector<Complex>& samples) {
  const int64_t n = static_cast<int64_t>(samples.size()), up = 8 * n;
  std::vector<Complex> spectrum(samples), fine(up);
  sig::PlannedFFT(n, -1).run(reinterpret_cast<double*>(spectrum.data()));
  for (int64_t k = 0; k < n / 2; ++k) fine[k] = spectrum[k], fine[up - n / 2 + k] = spectrum[n / 2 + k];
  sig::PlannedFFT(up, +1).run(reinterpret_cast<double*>(fine.data()));
  int64_t peak = 0;
  for (int64_t c = 0; c < up; ++c)
    if (std::abs(fine[c]) > std::abs(fine[peak])) peak = c;
  int64_t lo = peak, hi = peak;
  while (lo > 0 && std::abs(fine[lo - 1]) < std::abs(fine[lo])) --lo;
  while (hi + 1 < up && std::abs(fine[hi + 1]) < std::abs(fine[hi])) ++hi;
  double side = 0;
  for (int64_t c = 0; c < up; ++c)
    if (c < lo || c > hi) side = std::max(side, std::abs(fine[c]));
  return 20 * std::log10(side / std::abs(fine[peak]));
}

// Worst azimuth PSLR over the targets whose aperture lies inside the data.
double worstPslr(const Scene& s, const std::vector<Complex>& data) {
  double worst = -100;
  for (const auto& [row, pulse] : s.targets) {
    int64_t half = 0;
    const std::vector<Complex> h = autofocus::idealHistory(s.g, s.g.nearRange + row * s.g.rangeSpacing, half);
    if (pulse - half < 0 || pulse + half >= s.cols) continue;
    std::vector<Complex> y(128);
    for (int64_t k = 0; k < 128; ++k) {
      const int64_t c = pulse - 64 + k;
      for (int64_t m = -half; m <= half; ++m)
        if (c + m >= 0 && c + m < s.cols) y[k] += data[row * s.cols + c + m] * std::conj(h[m + half]);
    }
    worst = std::max(worst, pslr(y));
  }
  return worst;
}

// RMS (rad) of the estimate against the truth, both without mean and slope,
// over the pulses the targets cover.
double phaseErrorRms(std::vector<double> estimate, std::vector<double> truth, int64_t from, int64_t to) {
  auto detrend = [&](std::vector<double>& v) {
    double st = 0, sp = 0, stt = 0, stp = 0, n = to - from;
    for (int64_t c = from; c < to; ++c) st += c, sp += v[c], stt += double(c) * c, stp += c * v[c];
    const double slope = (n * stp - st * sp) / (n * stt - st * st), off = (sp - slope * st) / n;
    for (int64_t c = from; c < to; ++c) v[c] -= off + slope * c;
  };
  detrend(estimate);
  detrend(truth);
  double s = 0;
  for (int64_t c = from; c < to; ++c) s += (estimate[c] - truth[c]) * (estimate[c] - truth[c]);
  return std::sqrt(s / (to - from));
}

TEST(Autofocus, RepairsDriftAndSinusoidToTheErrorFreeFocus) {
  const Scene s = lband();
  const std::vector<double> none(s.cols, 0.0);
  const double clean = worstPslr(s, simulate(s, none));
  const std::vector<double> error = navigationError(s, 3.0, 0.15);
  std::vector<Complex> data = simulate(s, error);
  const double before = worstPslr(s, data);
  const autofocus::Estimate e = autofocus::run(data, s.rows, s.cols, s.g, noMigration());
  const double after = worstPslr(s, data);
  const double rmsError = phaseErrorRms(e.phase, error, 400, s.cols - 400);
  std::printf("clean %.2f dB, before %.2f dB, after %.2f dB, phase error %.3f rad RMS, %ld iterations\n", clean,
              before, after, rmsError, static_cast<long>(e.steps.size()));
  for (const autofocus::Step& st : e.steps)
    std::printf("  correction %.3f rad RMS, sharpness %.6g -> %.6g%s\n", st.rms, st.sharpnessBefore, st.sharpnessAfter,
                st.takenBack ? " (taken back)" : "");
  EXPECT_GT(before, -10.0);
  EXPECT_LT(after, clean + 1.5);
  EXPECT_LT(rmsError, 0.3);
  EXPECT_TRUE(e.converged);
}

TEST(Autofocus, DoesNoHarmWithoutNavigationError) {
  const Scene s = lband();
  const std::vector<double> none(s.cols, 0.0);
  std::vector<Complex> data = simulate(s, none);
  const double clean = worstPslr(s, data);
  const autofocus::Estimate e = autofocus::run(data, s.rows, s.cols, s.g, noMigration());
  const double after = worstPslr(s, data);
  std::printf("clean %.2f dB, after %.2f dB, first correction %.3f rad RMS%s\n", clean, after, e.steps.front().rms,
              e.steps.front().takenBack ? " (taken back)" : "");
  // Rectangular weighting makes the first sidelobes very sensitive: a
  // correction of a few hundredths of a radian moves them by tenths of a dB.
  EXPECT_NEAR(after, clean, 0.5);
  EXPECT_TRUE(e.steps.front().rms < 0.1 || e.steps.front().takenBack);
}

// The program on a file: the corrected file focuses, the phase file holds
// one value per pulse, and bad settings are refused before anything is written.
TEST(Program, CorrectsAFileAndRefusesBadSettings) {
  Scene s = lband();
  s.cols = 2048;
  s.targets = {{10, 500}, {40, 900}, {70, 1300}, {20, 1700}};
  const std::vector<double> error = navigationError(s, 1.0, 0.1);
  const std::vector<Complex> data = simulate(s, error);
  std::vector<float> raw;
  for (const Complex& v : data) raw.push_back(static_cast<float>(v.real())), raw.push_back(static_cast<float>(v.imag()));
  auto dir = std::make_shared<testsupport::TempDir>();
  testsupport::writeFile(dir->file("ct.dat"), testsupport::bytesOf(raw));
  const std::vector<std::string> geometry = {"Rows=96", "Cols=2048", "PRF=136.364", "Speed=72", "Carrier=1.3e9",
                                             "NearRange=5200", "RangeSpacing=1.5", "Aperture=909.9", "Migration=N",
                                             "RangeTerm=N"};
  auto args = [&](std::vector<std::string> head, std::vector<std::string> tail = {}) {
    head.insert(head.end(), geometry.begin(), geometry.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const auto r = testsupport::runProgramIn(dir, "autofocus", args({"ct.dat", "fixed.dat"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Converged after"), std::string::npos) << r.out;
  EXPECT_EQ(r.file("fixed.dat").size(), raw.size() * sizeof(float));
  const std::string phase = r.file("autofocus.txt");
  EXPECT_EQ(std::count(phase.begin(), phase.end(), '\n'), 2048 + 1);

  struct Refusal { std::vector<std::string> args; const char* message; } refusals[] = {
      {args({"ct.dat", "ct.dat"}), "ERROR - output file ct.dat is the same file as ct.dat!"},
      {args({"ct.dat", "o.dat"}, {"PhaseF=./ct.dat"}), "is the same file as ct.dat!"},
      {args({"ct.dat", "o.dat"}, {"Rows=97"}), "holds fewer than 97 x 2048"},
      {args({"ct.dat", "o.dat"}, {"PRF=inf"}), "ERROR - PRF must be a finite number!"},
      {args({"ct.dat", "o.dat"}, {"Rows=9223372036854775807"}), "of memory!"},
      {args({"ct.dat", "o.dat"}, {"Aperture=0"}), "must be given and positive!"},
      {args({"ct.dat", "o.dat"}, {"Migration=yes"}), "ERROR - Migration value yes is not Y or N!"},
      {args({"missing.dat", "o.dat"}), "ERROR - Unable to open input file missing.dat!"},
      {{"ct.dat"}, "USAGE: autofocus"},
  };
  for (const Refusal& c : refusals) {
    const auto e = testsupport::runProgramIn(dir, "autofocus", c.args);
    EXPECT_EQ(e.status, 1) << c.message;
    EXPECT_NE(e.out.find(c.message), std::string::npos) << e.out;
    EXPECT_EQ(e.out.find("AUTOFOCUS done"), std::string::npos);
  }
  EXPECT_EQ(testsupport::readFile(dir->file("ct.dat")), testsupport::bytesOf(raw));
}

}  // namespace
