// Range curvature correction: the straightening kernel and the program's
// sliding window.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "config.h"
#include "fixture.h"
#include "rngcurv.h"

namespace {

TEST(DopforRngCurv, FastSincWeightsEqualTheDirectFormula) {
  for (int64_t n : {2, 8, 16}) {
    dopfor::CurvKernel kern(1, n, 1, 0.0);
    std::vector<float> w(static_cast<size_t>(n));
    for (double x : {0.0, 1e-7, 0.25, 0.5, 0.999999, 1.0, 3.5, 4.0, 4.0000001, 4.37, 7.9, 11.2}) {
      dopfor::sincWeights(x, n, kern, w.data());
      for (int64_t t = 0; t < n; ++t) {
        const float direct = dopfor::sincWeight((x - static_cast<double>(t)) * dopfor::kPi);
        EXPECT_NEAR(w[static_cast<size_t>(t)], direct, std::fabs(direct) * 1.2e-7f + 1e-12f)
            << "x " << x << " t " << t;
      }
    }
  }
}

// A window of random rows and the batch it straightens.
struct Batch {
  int64_t n = 64, k = 10, bt = 4, rows = 16;
  std::vector<std::vector<float>> in, out;
  std::vector<float*> inPtr, outPtr;
  Batch() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    in.assign(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(2 * n)));
    for (auto& row : in)
      for (float& v : row) v = u(rng);
    out.assign(static_cast<size_t>(bt), std::vector<float>(static_cast<size_t>(2 * n), 0.0f));
    for (auto& row : in) inPtr.push_back(row.data());
    for (auto& row : out) outPtr.push_back(row.data());
  }
  void run(int64_t interp, double d2, double rc) {
    dopfor::CurvKernel kern(k, interp, bt, d2);
    int64_t pos = 0, done = 0, idx = 3;
    dopfor::RngCurvStraighten(outPtr.data(), n, k, pos, bt, inPtr.data(), rows, 30e6, dopfor::kC0 / 60e6, interp, rc,
                              done, idx, kern);
    EXPECT_EQ(pos, bt);
    EXPECT_EQ(done, bt);
    EXPECT_EQ(idx, 0);
  }
};

TEST(DopforRngCurv, ZeroDopplerIsUnchangedAndOutsideTheBandIsZero) {
  const double d2 = 1e-4;  // migration only away from zero Doppler
  Batch nn;
  nn.run(1, d2, 15000.0);
  Batch si;
  si.run(8, d2, 15000.0);
  const size_t P = static_cast<size_t>(2 * (nn.n / 2)), Q = static_cast<size_t>(2 * (nn.n / 2 - 1));
  for (size_t r = 0; r < 4; ++r) {
    for (size_t i : {P, P + 1, Q, Q + 1}) {
      EXPECT_EQ(nn.out[r][i], nn.in[r][i]);                      // nearest neighbour: a copy
      EXPECT_NEAR(si.out[r][i], si.in[r + 4][i], 2e-6f);         // centre tap 1, others sin(t pi)/(t pi)
    }
    for (int64_t b = 0; b < nn.n; ++b) {
      if (b >= nn.n / 2 - nn.k && b < nn.n / 2 + nn.k) continue;
      EXPECT_EQ(nn.out[r][static_cast<size_t>(2 * b)], 0.0f);
      EXPECT_EQ(si.out[r][static_cast<size_t>(2 * b + 1)], 0.0f);
    }
  }
}

TEST(DopforRngCurv, MigrationTakesTheRowFurtherOut) {
  // d2 chosen so that at Doppler index 9 the migration of a target at
  // 15 km is (1 / sqrt(1 - 81 d2) - 1) 15000 = 2.0 range bins.
  const double dr = dopfor::kC0 / 60e6, rc = 15000.0;
  const double ratio = 1.0 + 2.0 * dr / rc;
  const double d2 = (1.0 - 1.0 / (ratio * ratio)) / 81.0;
  Batch nn;
  nn.run(1, d2, rc);
  const size_t P = static_cast<size_t>(2 * (nn.n / 2 + 9)), Q = static_cast<size_t>(2 * (nn.n / 2 - 10));
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(nn.out[r][P], nn.in[r + 2][P]);
    EXPECT_EQ(nn.out[r][Q + 1], nn.in[r + 2][Q + 1]);
  }
  // Interpolation: row 0 migrates by exactly two bins (later rows of the
  // batch lie a little further out and take a little of their neighbours).
  Batch si;
  si.run(8, d2, rc);
  EXPECT_NEAR(si.out[0][P], si.in[2 + 4][P], 2e-6f);
  EXPECT_NEAR(si.out[0][Q], si.in[2 + 4][Q], 2e-6f);
}

// A point target whose range migrates by several bins across the processed
// band: fc 60 MHz (5 m wavelength), PRF 100 Hz.
constexpr int64_t kPts = 1024, kRows = 32, kTargetRow = 12;  // aperture 676 points

std::string migratingTarget() {
  const double dr = dopfortest::kC0 / 60e6;
  const double r0 = dopfortest::kC0 * 9e-5 * 0.5;
  const dopfortest::PointTarget t{6e7, 100.0, 250.0, dr, r0 + kTargetRow * dr, 512};
  return dopfortest::floatRows(kRows, kPts, [&](int64_t r, int64_t p) { return t.echo(r0 + r * dr, p); });
}

std::map<std::string, std::string> migratingCmd(const std::string& interp) {
  return {{"$CarrierFreq", "6e7"},        {"$InputPRF", "100"},        {"$InputFileAzPts", "1024"},
          {"$AzPtsToProcess", "1024"},     {"$InputFileRngBins", "32"}, {"$RngBinsToProcess", "32"},
          {"$RngFocSegments", "-1"},      {"$InputDataType", "3"},     {"$InputDCOffsetI", "0"},
          {"$InputDCOffsetQ", "0"},       {"$OutputDataType", "4"},    {"$Scale", "1"},
          {"$RngCurvInterpSize", interp}, {"$RngCurvBatchSize", "8"},  {"$WinConstTime", "0.08"}};
}

double rowPeak(const std::vector<double>& img, int64_t row) {
  return *std::max_element(img.begin() + row * kPts, img.begin() + (row + 1) * kPts);
}

TEST(DopforRngCurv, MigratingTargetIsStraightenedIntoItsRangeBin) {
  const std::string input = migratingTarget();
  std::map<std::string, std::vector<double>> img;
  for (const std::string interp : {"0", "1", "8"}) {
    const auto res = dopfortest::runDopfor(migratingCmd(interp), input);
    ASSERT_EQ(res.status, 0) << res.out;
    img[interp] = dopfortest::asDoubles(res.file("out.dpf"));
    ASSERT_EQ(img[interp].size(), static_cast<size_t>(kRows * kPts));
  }
  // The migration at the band edge is several bins (reported far-swath
  // curvature), so without correction the energy is smeared over range.
  const double none = rowPeak(img["0"], kTargetRow);
  for (const std::string interp : {"1", "8"}) {
    const std::vector<double>& v = img[interp];
    const double centre = rowPeak(v, kTargetRow);
    EXPECT_GT(centre, 1.5 * none) << interp;
    for (int64_t r = 0; r < kRows; ++r)
      if (r != kTargetRow) {
        EXPECT_LT(rowPeak(v, r), 0.5 * centre) << "interp " << interp << " row " << r;
      }
  }
  // The peak stays on the target's azimuth position: with the even
  // reference length of 678 points at this range it falls at 511.5.
  for (const std::string interp : {"1", "8"}) {
    const auto& v = img[interp];
    const auto it = std::max_element(v.begin() + kTargetRow * kPts, v.begin() + (kTargetRow + 1) * kPts);
    const auto at = it - (v.begin() + kTargetRow * kPts);
    EXPECT_TRUE(at == 511 || at == 512) << at;
  }
}

int64_t extraZeros(const std::string& out) {
  const std::string rest = dopfortest::lineAfter(out, "Extra zeros used at far rng    : ");
  if (rest.find(" (by rng curv correction)") == std::string::npos) return -1;
  return std::stoll(rest);
}

TEST(DopforRngCurv, FarEdgeZeroRowsAreCountedOnce) {
  const std::string input = migratingTarget();
  struct Case {
    std::string interp, start, bins;
  };
  for (const Case& cs : std::vector<Case>{{"8", "0", "32"}, {"8", "8", "24"}, {"1", "0", "32"}, {"8", "4", "20"}}) {
    auto cmd = migratingCmd(cs.interp);
    cmd["$StartProcessRngBin"] = cs.start;
    cmd["$RngBinsToProcess"] = cs.bins;
    const auto res = dopfortest::runDopfor(cmd, input);
    ASSERT_EQ(res.status, 0) << res.out;
    // Rows filled: the kept rows E plus whole batches of 8, read from
    // half a kernel before the first bin (or zeros before the file start).
    const int64_t start = std::stoll(cs.start), bins = std::stoll(cs.bins);
    const int64_t interp = std::stoll(cs.interp), half = interp > 1 ? interp / 2 : 0;
    const int64_t backOff = std::min(half, start);
    int64_t e;
    {
      dopfor::Params p;
      p.rngCurvInterpSize = interp;
      dopfor::Derived d;
      // Far-swath curvature from the report line.
      const std::string curv = dopfortest::lineAfter(res.out, "Range curv at mid / far swath  : ");
      ASSERT_NE(curv.find(" / "), std::string::npos) << res.out;
      d.curvFarBins = std::stod(curv.substr(curv.find(" / ") + 3));
      e = dopfor::curvExtraRows(p, d);
    }
    const int64_t batches = (bins + 7) / 8;
    const int64_t filled = e + 8 * batches - (half - backOff);
    const int64_t expected = std::max<int64_t>(0, start - backOff + filled - kRows);
    EXPECT_EQ(extraZeros(res.out), expected) << cs.interp << " " << cs.start;
    EXPECT_GT(expected, 0);
  }
}

TEST(DopforRngCurv, NearAndFarEdgesUseTheFileRowsThatExist) {
  // Random data; one range focus segment per bin so that equal absolute
  // bins are focused alike in runs that start at different bins.
  std::mt19937 rng(3);
  std::normal_distribution<double> g(0, 1);
  const std::string input = dopfortest::floatRows(kRows, kPts, [&](int64_t, int64_t) {
    return std::complex<double>(g(rng), g(rng));
  });
  auto cmd = migratingCmd("8");
  cmd["$DetectMethod"] = "0";
  const auto whole = dopfortest::runDopfor(cmd, input);
  ASSERT_EQ(whole.status, 0) << whole.out;
  const std::vector<double> ref = dopfortest::asDoubles(whole.file("out.dpf"));
  // Starting at bin 2, less than half a kernel in: the rows before it are
  // read from the file, not replaced by zeros.
  cmd["$StartProcessRngBin"] = "2";
  cmd["$RngBinsToProcess"] = "30";
  const auto late = dopfortest::runDopfor(cmd, input);
  ASSERT_EQ(late.status, 0) << late.out;
  const std::vector<double> v = dopfortest::asDoubles(late.file("out.dpf"));
  ASSERT_EQ(v.size(), static_cast<size_t>(30 * 2 * kPts));
  double worst = 0, scale = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    worst = std::max(worst, std::fabs(v[i] - ref[i + 2 * 2 * kPts]));
    scale = std::max(scale, std::fabs(ref[i + 2 * 2 * kPts]));
  }
  EXPECT_LT(worst, 1e-5 * scale);
  // A file with empty rows beyond the far edge gives the same image as the
  // far-edge zeros: the last rows of the file are all used.
  std::string padded = input + std::string(static_cast<size_t>(16 * kPts * 8), '\0');
  auto far = migratingCmd("8");
  far["$DetectMethod"] = "0";
  far["$StartProcessRngBin"] = "8";
  far["$RngBinsToProcess"] = "24";
  const auto edge = dopfortest::runDopfor(far, input);
  far["$InputFileRngBins"] = "48";
  const auto inner = dopfortest::runDopfor(far, padded);
  ASSERT_EQ(edge.status, 0);
  ASSERT_EQ(inner.status, 0);
  EXPECT_EQ(dopfortest::asDoubles(edge.file("out.dpf")), dopfortest::asDoubles(inner.file("out.dpf")));
}

}  // namespace
