// Motion compensation across the swath: the same deviated flight processed
// with no compensation, with trakel's first-order shifts and with the
// full-swath residual, each target measured against the motion-free flight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "chainrun.h"

namespace {

using chaintest::ChainResult;
using chaintest::runChain;

struct Comparison {
  ChainResult free, none, first, full;
};

Comparison compare(const std::string& flight, const std::string& deviations) {
  Comparison c;
  c.free = runChain(flight + " mocomp=N sim.cross=0 sim.vert=0");
  c.none = runChain(flight + " " + deviations + " mocomp=N");
  c.first = runChain(flight + " " + deviations + " mocomp=Y");
  c.full = runChain(flight + " " + deviations + " mocomp=full");
  return c;
}

// The figures of the comparison, one line per target and processing.
void print(const char* name, const Comparison& c) {
  const struct {
    const char* what;
    const ChainResult* r;
  } rows[] = {{"motion-free", &c.free}, {"none", &c.none}, {"first-order", &c.first}, {"full-swath", &c.full}};
  for (const auto& row : rows)
    for (size_t i = 0; i < row.r->targets.size(); ++i) {
      const auto& q = row.r->targets[i];
      std::printf("%s target %zu %-12s azimuth IRW %7.3f PSLR %7.2f ISLR %7.2f dCol %6.2f\n", name, i + 1, row.what,
                  q.azIrw, q.azPslr, q.azIslr, q.dCol);
    }
}

// Full swath: every target as wide as the motion-free one (2 %), in its
// place and with low sidelobes; first order leaves the targets away from the
// reference bin (1 and 3) visibly worse.
void expectFullSwathFocus(const Comparison& c, double pslrBound) {
  ASSERT_EQ(c.free.targets.size(), 3u) << c.free.log;
  ASSERT_EQ(c.first.targets.size(), 3u) << c.first.log;
  ASSERT_EQ(c.full.targets.size(), 3u) << c.full.log;
  for (size_t i = 0; i < 3; ++i) {
    const auto &f = c.free.targets[i], &q = c.full.targets[i];
    const std::string what = "target " + std::to_string(i + 1) + "\n" + c.full.log;
    EXPECT_NEAR(q.azIrw / f.azIrw, 1.0, 0.02) << what;
    EXPECT_LT(q.azPslr, pslrBound) << what;
    EXPECT_LE(std::fabs(q.dCol), 0.5) << what;
  }
  for (size_t i : {0u, 2u}) {
    const auto &first = c.first.targets[i], &full = c.full.targets[i];
    EXPECT_TRUE(first.azPslr > full.azPslr + 3.0 || first.azIrw > 1.04 * full.azIrw) << "target " << i + 1;
  }
}

// The demo's flight: 141 MHz, 4 m cross-track and 2 m vertical deviations.
// The figures left above the motion-free ones (a few dB of sidelobe) come
// from the wide aperture: the correction is exact only on the beam's centre line.
TEST(ChainSwath, VhfDemoFlightFocusesAcrossTheSwath) {
  const Comparison c = compare("scene=vhf sim.noise=8", "sim.cross=4 sim.crosscycles=2 sim.vert=2 sim.vertcycles=3");
  print("vhf", c);
  expectFullSwathFocus(c, -33.0);
}

// 1.3 GHz, 10 m cross-track and 5 m vertical deviations, a 1.8 km swath with
// targets at near, mid and far range. A motion record per pulse, smoothed by
// trakel over 17 of them: the recording's positions carry millimetres of
// quantisation, tenths of a radian at 23 cm, which set the sidelobe floor.
TEST(ChainSwath, LBandFlightFocusesAcrossTheSwath) {
  const Comparison c = compare("scene=lband sim.motionevery=1 kerns=17", "");
  print("lband", c);
  expectFullSwathFocus(c, -31.0);
}

}  // namespace
