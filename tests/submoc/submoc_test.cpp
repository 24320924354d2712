// submoc: the squint-dependent residual, its block-wise application and the program.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "runprog.h"
#include "submoc.h"

namespace {

using submoc::Deviation;
using submoc::Geometry;

// The vhf demo flight's geometry: 141 MHz, 72 m/s, 3000 m above the terrain.
Geometry vhf() {
  Geometry g;
  g.prf = 136.364;
  g.speed = 72.0;
  g.wavelength = 299792000.0 / 141e6;
  g.nearRange = 4000.0;
  g.rangeSpacing = 12.49;
  g.height = 3000.0;
  g.phaseSign = -1;
  return g;
}

// Doppler of squint phi.
double doppler(const Geometry& g, double phiDeg) { return 2 * g.speed * std::sin(phiDeg * M_PI / 180) / g.wavelength; }

// The residual is what the line-by-line correction misses off the beam's
// centre line: nothing there or without deviation; for a vertical deviation
// only second-order terms (the echo at squint phi comes from a nearer target
// whose steeper look sees it just as the range bin's look angle does); for a
// cross-track one the difference of the two look angles' sines.
TEST(SubmocResidual, FollowsTheSquintedLookAngle) {
  const Geometry g = vhf();
  const double R = 5400.0;
  auto crossTerm = [&](double phiDeg) {
    const double c = std::cos(phiDeg * M_PI / 180), h = g.height / R;
    return std::sqrt(1 - h * h) - std::sqrt(c * c - h * h);
  };
  const struct {
    double phi, cross, vert, want, tol;
  } cases[] = {
      {0.0, 4.0, 2.0, 0.0, 1e-12},           // beam centre
      {6.0, 0.0, 0.0, 0.0, 1e-12},           // no deviation
      {6.0, 0.0, 2.0, 0.0, 2e-5},            // vertical: second order only
      {-6.0, 0.0, -2.0, 0.0, 2e-5},
      {6.0, 4.0, 0.0, 4.0 * crossTerm(6.0), 2e-4},
      {-6.0, 4.0, 0.0, 4.0 * crossTerm(6.0), 2e-4},   // even in the squint
      {3.0, -4.0, 0.0, -4.0 * crossTerm(3.0), 2e-4},
      {6.0, 4.0, 2.0, 4.0 * crossTerm(6.0), 3e-4},
  };
  for (const auto& c : cases) {
    const double got = submoc::residual(g, R, doppler(g, c.phi), {c.cross, c.vert});
    EXPECT_NEAR(got, c.want, c.tol) << "phi " << c.phi << " cross " << c.cross << " vert " << c.vert;
  }
  EXPECT_GT(crossTerm(6.0) * 4.0, 0.02);  // a fifth of a radian at 2 m: worth the correction
  EXPECT_EQ(submoc::residual(g, R, g.prf * 10, {4.0, 2.0}), 0.0);  // beyond any squint
}

std::vector<double> toneRow(int64_t cols, double cyclesPerPulse) {
  std::vector<double> row(2 * cols);
  for (int64_t c = 0; c < cols; ++c) {
    row[2 * c] = std::cos(2 * M_PI * cyclesPerPulse * c);
    row[2 * c + 1] = std::sin(2 * M_PI * cyclesPerPulse * c);
  }
  return row;
}

// Without deviation the blocks add back to the row exactly, ends included;
// with a constant one a Doppler tone takes the residual's phase at its
// frequency (with the line-by-line correction's sign), whatever the block.
TEST(SubmocRows, BlocksRebuildTheRowAndPhaseEachDoppler) {
  const Geometry g = vhf();
  const int64_t cols = 1000;
  const double range = 5400.0;
  for (int64_t block : {8, 64, 100}) {
    SCOPED_TRACE(block);
    submoc::RowCorrector rc(g, cols, block);
    std::vector<double> row = toneRow(cols, 0.013), in = row;
    rc.correct(row.data(), range, std::vector<Deviation>(cols));
    for (int64_t i = 0; i < 2 * cols; ++i) ASSERT_NEAR(row[i], in[i], 1e-9) << i;
  }
  const Deviation d{4.0, 2.0};
  // Lines whose centroid was taken out: their tone lies that much lower.
  Geometry derotated = g;
  derotated.dopCentroid = derotated.dopRemoved = doppler(g, 4.0);
  for (double phiDeg : {-5.0, 2.0, 6.0, 9.0}) {
    const Geometry& used = phiDeg > 8 ? derotated : g;
    const double f = doppler(g, phiDeg);
    std::vector<double> row = toneRow(cols, (f - used.dopRemoved) / g.prf), in = row;
    submoc::RowCorrector rc(used, cols, 64);
    rc.correct(row.data(), range, std::vector<Deviation>(cols, d));
    const double want = 4 * M_PI / g.wavelength * submoc::residual(g, range, f, d);  // PhaseSign -1
    for (int64_t c = 100; c < cols - 100; c += 37) {
      const std::complex<double> ratio =
          std::complex<double>(row[2 * c], row[2 * c + 1]) / std::complex<double>(in[2 * c], in[2 * c + 1]);
      EXPECT_NEAR(std::abs(ratio), 1.0, 0.01) << phiDeg << " at " << c;
      EXPECT_NEAR(std::arg(ratio), want, 0.01) << phiDeg << " at " << c;
    }
  }
}

std::string deviationFile(int32_t firstPri, int count, float cross, float vert) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    char rec[12];
    const int32_t pri = firstPri + i;
    std::memcpy(rec, &pri, 4);
    std::memcpy(rec + 4, &cross, 4);
    std::memcpy(rec + 8, &vert, 4);
    bytes.append(rec, 12);
  }
  return bytes;
}

std::string floatRows(int rows, int cols) {
  std::vector<float> v(2 * rows * cols);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(std::sin(0.37 * i));
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

std::vector<std::string> args(std::vector<std::string> extra) {
  std::vector<std::string> a = {"in.cor", "out.cor", "DevF=d.dev", "Rows=3", "Cols=200", "PRF=136.364",
                                "Speed=72", "Carrier=141e6", "NearRange=4000", "RangeSpacing=12.49",
                                "TrackHeight=3000", "PhaseSign=-1"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// A run with zero deviations gives the input back (float rounding aside);
// the deviations are taken from DevStartPRI on, column by column.
TEST(SubmocProgram, RunsOnCornerTurnedRows) {
  const std::string in = floatRows(3, 200);
  const auto zero = testsupport::runProgram("submoc", args({}), {{"in.cor", in}, {"d.dev", deviationFile(7, 200, 0, 0)}});
  ASSERT_EQ(zero.status, 0) << zero.out;
  EXPECT_NE(zero.out.find("SUBMOC done"), std::string::npos);
  const std::string out = zero.file("out.cor");
  ASSERT_EQ(out.size(), in.size());
  std::vector<float> a(in.size() / 4), b(out.size() / 4);
  std::memcpy(a.data(), in.data(), in.size());
  std::memcpy(b.data(), out.data(), out.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << i;

  const auto moved = testsupport::runProgram("submoc", args({"DevStartPRI=17"}),
                                             {{"in.cor", in}, {"d.dev", deviationFile(7, 210, 4, 2)}});
  ASSERT_EQ(moved.status, 0) << moved.out;
  EXPECT_NE(moved.file("out.cor"), out);
  EXPECT_EQ(testsupport::runProgram("submoc", {"--version"}).out, "submoc 1.0\n");
  const auto help = testsupport::runProgram("submoc", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("USAGE: submoc InFile OutFile"), std::string::npos);
}

// Rows are shared among threads in batches: any number of threads, whether
// or not it divides the rows, gives the same bytes in the same order.
TEST(SubmocProgram, ThreadsDoNotChangeTheOutput) {
  const std::string in = floatRows(23, 200), dev = deviationFile(7, 200, 4, 2);
  std::string one;
  for (const char* threads : {"Threads=1", "Threads=3", "Threads=0", "Threads=16"}) {
    const auto r = testsupport::runProgram("submoc", args({"Rows=23", threads}), {{"in.cor", in}, {"d.dev", dev}});
    ASSERT_EQ(r.status, 0) << threads << "\n" << r.out;
    if (one.empty()) {
      one = r.file("out.cor");
      EXPECT_NE(one, in);
    } else {
      EXPECT_EQ(r.file("out.cor"), one) << threads;
    }
  }
}

TEST(SubmocProgram, RefusesWhatCannotGiveASoundRun) {
  const std::string in = floatRows(3, 200), dev = deviationFile(7, 200, 1, 1);
  const struct {
    std::vector<std::string> args;
    std::string dev, message;
  } cases[] = {
      {{"in.cor", "out.cor", "Rows=3", "Cols=200"}, dev, "ERROR - DevF (the deviation file) must be given!"},
      {args({"PhaseSign=0"}), dev, "ERROR - PhaseSign must be given, 1 or -1!"},
      {args({"Block=30"}), dev, "ERROR - Block must be a multiple of 4 from 8 to 65536!"},
      {args({"TerrainHeight=3000"}), dev, "ERROR - TrackHeight must be given and lie above TerrainHeight!"},
      {args({"Speed=nan"}), dev, "Speed"},
      {args({"Rows=4"}), dev, "ERROR - input file in.cor holds fewer than 4 x 200 float IQ samples!"},
      {args({"Cols=0"}), dev, "ERROR - Rows must be at least 1 and Cols 1 to"},
      {args({}), deviationFile(7, 199, 1, 1), "not the 200 columns from PRI 7!"},
      {args({"DevStartPRI=6"}), dev, "not the 200 columns from PRI 6!"},
      {args({"DevStartPRI=9223372036854775807"}), dev, "does not fit the deviation file's 32-bit PRI!"},
      {args({"DevStep=0"}), dev, "ERROR - DevStep must be 1 to 2147483647!"},
      {args({"Threads=-1"}), dev, "ERROR - Threads must be 0 (one per core) to 256!"},
      {args({}), dev.substr(0, 12) + deviationFile(9, 199, 1, 1), "holds PRI 9 where 8 was expected!"},
      {args({}), deviationFile(7, 200, NAN, 1), "is not a finite number!"},
      {args({}), "", "ERROR - deviation file d.dev holds no record!"},
      {args({"OutFile"}), dev, "ERROR - unknown argument OutFile!"},
      {{"in.cor", "in.cor", "DevF=d.dev", "Rows=3", "Cols=200", "PRF=136.364", "Speed=72", "Carrier=141e6",
        "NearRange=4000", "RangeSpacing=12.49", "TrackHeight=3000", "PhaseSign=-1"},
       dev, "same file"},
  };
  for (const auto& c : cases) {
    const auto r = testsupport::runProgram("submoc", c.args, {{"in.cor", in}, {"d.dev", c.dev}});
    EXPECT_NE(r.status, 0) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(r.has("out.cor")) << c.message;
    EXPECT_EQ(r.file("in.cor"), in) << c.message;
  }
  const auto full = testsupport::runProgram("submoc", {"in.cor", "/dev/full", "DevF=d.dev", "Rows=3", "Cols=200",
                                                       "PRF=136.364", "Speed=72", "Carrier=141e6", "NearRange=4000",
                                                       "RangeSpacing=12.49", "TrackHeight=3000", "PhaseSign=-1"},
                                            {{"in.cor", in}, {"d.dev", dev}});
  EXPECT_NE(full.status, 0);
  EXPECT_NE(full.out.find("ERROR - in writing output file /dev/full!"), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("SUBMOC done"), std::string::npos);
}

}  // namespace
