// Motion compensation across the swath: the same deviated flight processed
// with no compensation, with trakel's first-order shifts, with the
// full-swath residual and with submoc's squint-dependent residual after it,
// each target measured against the motion-free flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "chainrun.h"

namespace {

using chaintest::ChainResult;
using chaintest::runChain;

struct Comparison {
  ChainResult free, none, first, full, sub;
};

// `trakel`: trakel's further arguments for every compensated run.
Comparison compare(const std::string& flight, const std::string& deviations, const std::string& trakel) {
  Comparison c;
  const std::string moved = flight + " " + deviations + " trk=" + trakel;
  c.free = runChain(flight + " mocomp=N sim.cross=0 sim.vert=0");
  c.none = runChain(moved + " mocomp=N");
  c.first = runChain(moved + " mocomp=Y");
  c.full = runChain(moved + " mocomp=full");
  c.sub = runChain(moved + " mocomp=full submoc=Y");
  return c;
}

// The figures of the comparison, one line per target and processing.
void print(const char* name, const Comparison& c) {
  const struct {
    const char* what;
    const ChainResult* r;
  } rows[] = {{"motion-free", &c.free}, {"none", &c.none}, {"first-order", &c.first}, {"full-swath", &c.full},
               {"+submoc", &c.sub}};
  for (const auto& row : rows)
    for (size_t i = 0; i < row.r->targets.size(); ++i) {
      const auto& q = row.r->targets[i];
      std::printf("%s target %zu %-12s azimuth IRW %7.3f PSLR %7.2f ISLR %7.2f dCol %6.2f\n", name, i + 1, row.what,
                  q.azIrw, q.azPslr, q.azIslr, q.dCol);
    }
}

// Full swath with submoc: every target as wide as the motion-free one (2 %),
// its sidelobes within 1 dB of the motion-free ones, in its place. The
// line-by-line full-swath correction alone leaves up to `fullGap` dB (the
// squint-dependent residual); first order leaves the targets away from the
// reference bin (1 and 3) visibly worse.
void expectFullSwathFocus(const Comparison& c, double fullGap) {
  ASSERT_EQ(c.free.targets.size(), 3u) << c.free.log;
  ASSERT_EQ(c.first.targets.size(), 3u) << c.first.log;
  ASSERT_EQ(c.full.targets.size(), 3u) << c.full.log;
  ASSERT_EQ(c.sub.targets.size(), 3u) << c.sub.log;
  for (size_t i = 0; i < 3; ++i) {
    const auto &f = c.free.targets[i], &q = c.sub.targets[i], &full = c.full.targets[i];
    const std::string what = "target " + std::to_string(i + 1) + "\n" + c.sub.log;
    EXPECT_NEAR(q.azIrw / f.azIrw, 1.0, 0.02) << what;
    EXPECT_LT(q.azPslr, f.azPslr + 1.0) << what;
    EXPECT_LE(std::fabs(q.dCol), 0.5) << what;
    EXPECT_NEAR(full.azIrw / f.azIrw, 1.0, 0.02) << what;
    EXPECT_LT(full.azPslr, f.azPslr + fullGap) << what;
  }
  for (size_t i : {0u, 2u}) {
    const auto &first = c.first.targets[i], &full = c.full.targets[i];
    EXPECT_TRUE(first.azPslr > full.azPslr + 3.0 || first.azIrw > 1.04 * full.azIrw) << "target " << i + 1;
  }
}

// The demo's flight: 141 MHz, 4 m cross-track and 2 m vertical deviations,
// look angles from the ellipsoid normal. The wide aperture (+-6 degrees for
// 5 m) is what the line-by-line correction leaves: up to 3 dB of sidelobe,
// which submoc takes out.
TEST(ChainSwath, VhfDemoFlightFocusesAcrossTheSwath) {
  const Comparison c =
      compare("scene=vhf sim.noise=8", "sim.cross=4 sim.crosscycles=2 sim.vert=2 sim.vertcycles=3", "EllNormal=Y");
  print("vhf", c);
  expectFullSwathFocus(c, 4.0);
}

// 1.3 GHz, 10 m cross-track and 5 m vertical deviations, a 1.8 km swath with
// targets at near, mid and far range. A motion record per pulse, fitted by
// trakel over 641 of them: the recording's positions carry millimetres of
// rounding, tenths of a radian at 23 cm, which would otherwise set the
// sidelobe floor.
TEST(ChainSwath, LBandFlightFocusesAcrossTheSwath) {
  const Comparison c = compare("scene=lband sim.motionevery=1", "", "EllNormal=Y,FitS=641,FitDeg=5");
  print("lband", c);
  expectFullSwathFocus(c, 2.0);
}

}  // namespace
