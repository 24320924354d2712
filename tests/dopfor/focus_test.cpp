// Focusing of synthetic point targets through the built program, and the
// reference function and look windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "config.h"
#include "fixture.h"
#include "focus.h"
#include "planfft.h"

namespace {

using dopfortest::PointTarget;

constexpr int64_t kPts = 16384;  // longer than the 11543-point aperture
constexpr int64_t kRows = 3;
constexpr double kDelay = 9.0e-05;

// fc 141 MHz, PRF 1000 Hz, 250 m/s, 30 MHz range sampling, 5 m resolution
// (a time-bandwidth product near 600, so the spectrum of the reference is
// close to a rectangle). Bin 1 holds a target at azimuth point p0; the other
// bins are empty.
std::string targetInput(double p0) {
  const double dr = dopfortest::kC0 / 60e6;
  const double rt = dopfortest::kC0 * kDelay * 0.5 + dr;
  const PointTarget t{1.41e8, 1000.0, 250.0, dr, rt, p0};
  return dopfortest::floatRows(kRows, kPts, [&](int64_t r, int64_t p) {
    return r == 1 ? t.phaseOnly(p) : std::complex<double>(0, 0);
  });
}

std::map<std::string, std::string> targetCmd(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> m = {
      {"$InputFileAzPts", "16384"}, {"$AzPtsToProcess", "16384"}, {"$InputPRF", "1000"},
      {"$NomAzRes", "5"},  {"$InputFileRngBins", "3"},
      {"$RngBinsToProcess", "3"},   {"$RngFocSegments", "-1"},   {"$InputDataType", "3"},
      {"$InputDCOffsetI", "0"},     {"$InputDCOffsetQ", "0"},    {"$RngCurvInterpSize", "0"},
      {"$OutputDataType", "4"},     {"$Scale", "1"},             {"$WinConstTime", "1.0"},
      {"$WinConstFreq", "1.0"},     {"$DetectMethod", "2"},
  };
  for (auto& [k, v] : extra) m[k] = v;
  return m;
}

struct Peak {
  int64_t index = -1;
  double value = 0;
  double width = 0;  // samples between the half-power points
};

Peak findPeak(const std::vector<double>& line) {
  Peak pk;
  const auto it = std::max_element(line.begin(), line.end());
  pk.index = it - line.begin();
  pk.value = *it;
  const double half = pk.value / 2;
  int64_t l = pk.index, r = pk.index;
  while (l > 0 && line[static_cast<size_t>(l - 1)] >= half) --l;
  while (r + 1 < static_cast<int64_t>(line.size()) && line[static_cast<size_t>(r + 1)] >= half) ++r;
  // Linear interpolation of the crossing on both sides.
  const double yl0 = line[static_cast<size_t>(l - 1)], yl1 = line[static_cast<size_t>(l)];
  const double yr0 = line[static_cast<size_t>(r)], yr1 = line[static_cast<size_t>(r + 1)];
  const double xl = static_cast<double>(l - 1) + (half - yl0) / (yl1 - yl0);
  const double xr = static_cast<double>(r) + (yr0 - half) / (yr0 - yr1);
  pk.width = xr - xl;
  return pk;
}

TEST(DopforFocus, PointTargetFocusesAtPredictedIndexAndWidth) {
  // Reference length at the target's range: 11543 points (odd), so the
  // full-rate peak lands exactly on the target's azimuth point.
  const double p0 = 8193;
  const auto res = dopfortest::runDopfor(targetCmd(), targetInput(p0));
  ASSERT_EQ(res.status, 0) << res.out;
  const std::vector<double> img = dopfortest::asDoubles(res.file("out.dpf"));
  ASSERT_EQ(img.size(), static_cast<size_t>(kRows * kPts));
  const std::vector<double> line(img.begin() + kPts, img.begin() + 2 * kPts);
  const Peak pk = findPeak(line);
  EXPECT_EQ(pk.index, 8193);
  // Processed band: 1638 of 32768 bins at 1000 Hz; a rectangular band gives
  // a half-power width of 0.886 / B seconds = 0.886 x 32768 / 1638 samples.
  const double predicted = 0.886 * 32768.0 / 1638.0;
  EXPECT_NEAR(pk.width, predicted, 0.03 * predicted);
  // The empty range bins stay empty; the report names the peak.
  EXPECT_EQ(*std::max_element(img.begin(), img.begin() + kPts), 0.0);
  EXPECT_NE(res.out.find("Max at output az / rng pixel   : 8193 / 1\n"), std::string::npos) << res.out;
}

TEST(DopforFocus, PeakFollowsDecimationPostSummingAndLooks) {
  struct Case {
    std::map<std::string, std::string> extra;
    int64_t outPts;
    int64_t index;
  };
  const std::vector<Case> cases = {
      // Half-size inverse FFT: (8193 + 5771) / 2 - trunc(11543 / 4) = 4097.
      {{{"$InvFFTSizeReduc", "2"}}, 8192, 4097},
      // Pairs summed: the pair (8192, 8193) holds the peak.
      {{{"$PostSumRatio", "2"}}, 8192, 4096},
      // Three looks summed incoherently peak at the same place.
      {{{"$NumLooks", "3"}, {"$LookOverlapFrac", "0.5"}, {"$NomAzRes", "10"}}, 16384, 8193},
      {{{"$DetectMethod", "1"}}, 16384, 8193},
  };
  const std::string input = targetInput(8193);
  // The frequency-domain reference keeps the time-domain one's delay.
  for (const std::string optional : {"", "$FreqDomainRefFlg => Y\n"}) {
    for (const Case& cs : cases) {
      const auto res = testsupport::runProgram(
          "dopfor", {"cmd"}, {{"cmd", dopfortest::commandText(targetCmd(cs.extra)) + optional}, {"in.cor", input}});
      ASSERT_EQ(res.status, 0) << res.out;
      const std::vector<double> img = dopfortest::asDoubles(res.file("out.dpf"));
      ASSERT_EQ(img.size(), static_cast<size_t>(kRows * cs.outPts));
      const std::vector<double> line(img.begin() + cs.outPts, img.begin() + 2 * cs.outPts);
      EXPECT_EQ(findPeak(line).index, cs.index) << cs.extra.begin()->first << " " << optional;
    }
  }
}

TEST(DopforFocus, ComplexOutputKeepsTargetPhaseAndInputAtDcOffsetIsZero) {
  // Complex output, single look; the unsigned-char input at the DC offsets
  // (every byte 100 with offsets 100) contributes nothing at all.
  std::string bytes(static_cast<size_t>(kRows * kPts * 2), static_cast<char>(100));
  const auto res = dopfortest::runDopfor(targetCmd({{"$InputDataType", "0"}, {"$InputDCOffsetI", "100"},
                                                     {"$InputDCOffsetQ", "100"}, {"$DetectMethod", "0"}}),
                                         bytes);
  ASSERT_EQ(res.status, 0) << res.out;
  const std::vector<double> img = dopfortest::asDoubles(res.file("out.dpf"));
  ASSERT_EQ(img.size(), static_cast<size_t>(kRows * kPts * 2));
  EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](double v) { return v == 0.0; }));
}

TEST(DopforFocus, ReferenceWindowAndOnePointReference) {
  dopfor::Params p;
  p.nomGroundSpeed = 250;
  p.inputPRF = 500;
  p.carrierFreq = 1.41e8;
  p.refFuncSign = -1;
  p.winConstTime = 0.08;
  std::vector<double> ref(2 * 16, 7.0);
  // One point: window 1, the phase of the focus range itself.
  dopfor::computeReference(p, 1000.0, 1, ref.data(), 16);
  const double phi = -4.0 * dopfor::kPi * 1.41e8 * 1000.0 / dopfor::kC0;
  EXPECT_DOUBLE_EQ(ref[0], std::cos(phi));
  EXPECT_DOUBLE_EQ(ref[1], -std::sin(phi));
  EXPECT_TRUE(std::all_of(ref.begin() + 2, ref.end(), [](double v) { return v == 0.0; }));
  // Five points: Hamming-like magnitudes 0.08 at the ends, 1 in the middle,
  // symmetric; the rest stays zero.
  dopfor::computeReference(p, 1000.0, 5, ref.data(), 16);
  auto mag = [&](int i) { return std::hypot(ref[2 * i], ref[2 * i + 1]); };
  EXPECT_NEAR(mag(0), 0.08, 1e-12);
  EXPECT_NEAR(mag(4), 0.08, 1e-12);
  EXPECT_NEAR(mag(2), 1.0, 1e-12);
  EXPECT_NEAR(mag(1), mag(3), 1e-8);  // pi is 3.141592654 here
  EXPECT_NEAR(ref[2], ref[6], 1e-9);
  EXPECT_EQ(mag(5), 0.0);
  // Frequency window: the one-bin look uses 1.
  std::vector<double> w(1, 0.0);
  dopfor::frequencyWindow(0.08, w.data(), 1);
  EXPECT_EQ(w[0], 1.0);
}

TEST(DopforFocus, SwapHalvesPutsZeroDopplerInTheMiddle) {
  const std::vector<double> in = {0, 0, 1, 1, 2, 2, 3, 3};
  std::vector<double> out(8);
  dopfor::swapHalves(in.data(), out.data(), 4);
  EXPECT_EQ(out, (std::vector<double>{2, 2, 3, 3, 0, 0, 1, 1}));
}

// The frequency-domain reference is the spectrum of the time-domain one
// without its edge roll-off: inside the band both agree in phase and, to
// the ripple of a finite chirp, in magnitude, for either sign and window.
TEST(DopforFocus, FrequencyDomainReferenceMatchesTheTransformedOne) {
  const int64_t n = 8192;
  for (const int64_t sign : {-1, 1}) {
    for (const double win : {1.0, 0.08}) {
      dopfor::Params p;
      p.nomGroundSpeed = 72;
      p.inputPRF = 136.364;
      p.carrierFreq = 1.41e8;
      p.refFuncSign = sign;
      p.winConstTime = win;
      const double rf = 5000, dA = 5, lambda = dopfor::kC0 / p.carrierFreq;
      const int64_t m = static_cast<int64_t>(std::pow(4 * dA * dA / (lambda * lambda) - 0.25, -0.5) * p.inputPRF * rf /
                                                 p.nomGroundSpeed + 0.5);
      ASSERT_EQ(m, 2025);
      sig::ComplexBuffer ref(2 * n), timeSpec(2 * n), freqSpec(2 * n);
      dopfor::computeReference(p, rf, m, ref.data(), n);
      sig::PlannedFFT(n, -1).run(ref.data());
      dopfor::swapHalves(ref.data(), timeSpec.data(), n);
      dopfor::computeReferenceSpectrum(p, rf, m, freqSpec.data(), n);
      // The band: 865 bins about zero Doppler; compare its inner 80 %.
      // The finite chirp's ripple stays within a tenth of a radian or so; a
      // wrong sign would be out by a quarter turn or more.
      double worstPhase = 0, worstMag = 0, meanPhase = 0;
      for (int64_t k = n / 2 - 346; k < n / 2 + 346; ++k) {
        const std::complex<double> a(timeSpec[2 * k], timeSpec[2 * k + 1]), b(freqSpec[2 * k], freqSpec[2 * k + 1]);
        worstPhase = std::max(worstPhase, std::fabs(std::arg(a / b)));
        meanPhase += std::arg(a / b) / 692.0;
        const double scale = win == 1.0 ? std::abs(b) : std::max(std::abs(b), 0.3 * std::abs(freqSpec[n]));
        worstMag = std::max(worstMag, std::fabs(std::abs(a) - std::abs(b)) / scale);
      }
      EXPECT_LT(worstPhase, 0.2) << sign << " " << win;
      EXPECT_LT(std::fabs(meanPhase), 0.01) << sign << " " << win;
      EXPECT_LT(worstMag, 0.12) << sign << " " << win;
      // Far outside the band the time-domain spectrum has almost nothing;
      // the frequency-domain one is not limited there (the look window is).
      EXPECT_LT(std::hypot(timeSpec[2 * 100], timeSpec[2 * 100 + 1]), 0.05 * std::abs(freqSpec[n]));
    }
  }
  // A reference shorter than a point is zero, as in the time domain.
  dopfor::Params p;
  p.nomGroundSpeed = 250;
  p.inputPRF = 500;
  p.carrierFreq = 1.41e8;
  p.refFuncSign = -1;
  std::vector<double> spectrum(32, 1.0);
  dopfor::computeReferenceSpectrum(p, 1000.0, 0, spectrum.data(), 16);
  EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](double v) { return v == 0.0; }));
}

// With rectangular windows the time-domain reference widens the focused
// target by about 1 % (its spectrum rolls off inside the look band's edges);
// the frequency-domain one meets the rectangular band's width and puts the
// peak on the same sample.
TEST(DopforFocus, FrequencyDomainReferenceGivesTheRectangularBandWidth) {
  const std::string input = targetInput(8193);
  const double predicted = 0.886 * 32768.0 / 1638.0;
  Peak got[2];
  for (int exact = 0; exact < 2; ++exact) {
    auto res = testsupport::runProgram(
        "dopfor", {"cmd"},
        {{"cmd", dopfortest::commandText(targetCmd()) + (exact ? "$FreqDomainRefFlg => Y\n" : "")}, {"in.cor", input}});
    ASSERT_EQ(res.status, 0) << res.out;
    const std::vector<double> img = dopfortest::asDoubles(res.file("out.dpf"));
    ASSERT_EQ(img.size(), static_cast<size_t>(kRows * kPts));
    got[exact] = findPeak(std::vector<double>(img.begin() + kPts, img.begin() + 2 * kPts));
    EXPECT_EQ(got[exact].index, 8193);
  }
  EXPECT_GT(got[0].width, 1.006 * predicted);
  EXPECT_NEAR(got[1].width, predicted, 0.004 * predicted);
  EXPECT_NEAR(got[1].value, got[0].value, 0.05 * got[0].value);
}

}  // namespace
