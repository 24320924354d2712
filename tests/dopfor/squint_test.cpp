// Squinted flights: lines derotated by the Doppler centroid, focused with
// $DopCentroid (the squinted reference, range walk and curvature moved in
// the range-Doppler domain), against a broadside target at the same range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "fixture.h"

namespace {

// fc 60 MHz (5 m wavelength), PRF 100 Hz, 250 m/s, 25 m range bins; the
// 12.5 Hz band about a centroid of 5 Hz (squint 2.9 degrees) walks the
// target from -0.7 to +4.2 bins and takes 690 of the 1024 pulses.
constexpr int64_t kPts = 1024, kRows = 32, kTargetRow = 12;
constexpr double kFc = 6e7, kPrf = 100, kSpeed = 250, kA2D = 6e6, kDelay = 9e-5, kCentroid = 5.0;
constexpr double kBeamCentrePulse = 512;

// A target whose beam centre crosses it at kBeamCentrePulse, at the range of
// row kTargetRow, echoes derotated by the centroid fdc; conjugated when the
// data have the other phase sign. The range response is a sinc of two bins
// (a chirp of half the sampling rate), which the curvature correction's
// interpolation carries across its walk without loss.
std::string squintedInput(double fdc, bool conjugate) {
  const double dr = dopfortest::kC0 / (2 * kA2D), r0 = dopfortest::kC0 * kDelay * 0.5;
  const double rc = r0 + kTargetRow * dr;
  const double s = (dopfortest::kC0 / kFc) * fdc / (2 * kSpeed), c = std::sqrt(1 - s * s);
  // Forward squint: the beam centre crosses the target before closest approach.
  const double p0 = kBeamCentrePulse + rc * s / (kSpeed / kPrf);
  const dopfortest::PointTarget t{kFc, kPrf, kSpeed, 2 * dr, rc * c, p0};
  return dopfortest::floatRows(kRows, kPts, [&](int64_t r, int64_t p) {
    const std::complex<double> v =
        t.echo(r0 + static_cast<double>(r) * dr, p) * std::polar(1.0, -dopfortest::kTwoPi * fdc * static_cast<double>(p) / kPrf);
    return conjugate ? std::conj(v) : v;
  });
}

std::map<std::string, std::string> squintCmd(const std::string& sign) {
  return {{"$CarrierFreq", "6e7"},     {"$InputPRF", "100"},          {"$InputFileAzPts", "1024"},
          {"$AzPtsToProcess", "1024"}, {"$InputFileRngBins", "32"},   {"$RngBinsToProcess", "32"},
          {"$A2DFreq", "6e6"},         {"$RngFocSegments", "-1"},     {"$InputDataType", "3"},
          {"$InputDCOffsetI", "0"},    {"$InputDCOffsetQ", "0"},      {"$OutputDataType", "4"},
          {"$Scale", "1"},             {"$RngCurvInterpSize", "8"},   {"$RngCurvBatchSize", "8"},
          {"$WinConstTime", "0.08"},   {"$RefFuncSign", sign}};
}

struct Response {
  int64_t row = -1, col = -1;
  double peak = 0, irw = 0, pslr = 0;  // irw in samples, pslr in dB
};

// The brightest pixel, the half-power width and the highest sidelobe of its
// azimuth cut (outside the main lobe, bounded by the first minima).
Response measure(const std::vector<double>& img) {
  Response r;
  const auto it = std::max_element(img.begin(), img.end());
  r.row = (it - img.begin()) / kPts;
  r.col = (it - img.begin()) % kPts;
  r.peak = *it;
  const double* line = img.data() + r.row * kPts;
  int64_t l = r.col, h = r.col;
  while (l > 0 && line[l - 1] >= r.peak / 2) --l;
  while (h + 1 < kPts && line[h + 1] >= r.peak / 2) ++h;
  const double xl = static_cast<double>(l - 1) + (r.peak / 2 - line[l - 1]) / (line[l] - line[l - 1]);
  const double xh = static_cast<double>(h) + (line[h] - r.peak / 2) / (line[h] - line[h + 1]);
  r.irw = xh - xl;
  while (l > 0 && line[l - 1] < line[l]) --l;
  while (h + 1 < kPts && line[h + 1] < line[h]) ++h;
  double side = 0;
  for (int64_t i = 0; i < kPts; ++i)
    if (i < l || i > h) side = std::max(side, line[i]);
  r.pslr = 10 * std::log10(side / r.peak);
  return r;
}

Response focus(const std::string& input, const std::string& sign, const std::string& extraKeys) {
  const auto res = testsupport::runProgram(
      "dopfor", {"cmd"}, {{"cmd", dopfortest::commandText(squintCmd(sign)) + extraKeys}, {"in.cor", input}});
  EXPECT_EQ(res.status, 0) << res.out;
  const std::vector<double> img = dopfortest::asDoubles(res.file("out.dpf"));
  EXPECT_EQ(img.size(), static_cast<size_t>(kRows * kPts));
  if (img.size() != static_cast<size_t>(kRows * kPts)) return {};
  return measure(img);
}

TEST(DopforSquint, SquintedTargetFocusesLikeABroadsideOne) {
  // The broadside target at the same range, with the frequency-domain
  // reference the squinted one is focused with.
  const Response broadside = focus(squintedInput(0, false), "-1", "$FreqDomainRefFlg => Y\n");
  EXPECT_EQ(broadside.row, kTargetRow);
  EXPECT_LT(broadside.pslr, -35.0);
  // Forward and backward squint, and data of the other phase sign (the
  // centroid and the reference sign turn with it): the beam-centre
  // crossing's row and pulse (the reference of 690 points puts it at
  // 511.5), the broadside width, sidelobes and peak.
  struct Case {
    double fdc;
    bool conjugate;
    const char* sign;
  };
  for (const Case& cs : {Case{kCentroid, false, "-1"}, Case{-kCentroid, false, "-1"}, Case{-kCentroid, true, "1"}}) {
    const std::string input = squintedInput(cs.fdc, cs.conjugate);
    char key[64];
    std::snprintf(key, sizeof key, "$DopCentroid => %.1f\n", cs.conjugate ? -cs.fdc : cs.fdc);
    const Response sq = focus(input, cs.sign, key);
    EXPECT_EQ(sq.row, kTargetRow) << key;
    EXPECT_TRUE(sq.col == 511 || sq.col == 512) << key << sq.col;
    EXPECT_NEAR(sq.irw / broadside.irw, 1.0, 0.02) << key;
    EXPECT_NEAR(sq.pslr, broadside.pslr, 1.0) << key;
    EXPECT_NEAR(sq.peak / broadside.peak, 1.0, 0.1) << key;
    // The zero-Doppler reference and curvature on the same lines leave the
    // walk and the squinted phase: the target smears over range and azimuth
    // (about 70 % of the peak, 18 % wider).
    const Response plain = focus(input, cs.sign, "");
    EXPECT_LT(plain.peak, 0.8 * sq.peak) << key;
    EXPECT_GT(plain.irw, 1.1 * sq.irw) << key;
  }
}

}  // namespace
