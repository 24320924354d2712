// End to end: a simulated flight through navdump, trakel, pulsor, corner and
// dopfor, the focused point targets measured against their theoretical
// resolution, sidelobes and positions.
#include <gtest/gtest.h>

#include <cmath>

#include "chainrun.h"

namespace {

using chaintest::Quality;
using chaintest::runChain;

// Width within 5 % and peak sidelobe within 1 dB of the theory; position
// within half a pixel of the prediction.
void expectRangeBounds(const Quality& q, const Quality& t, const std::string& what) {
  EXPECT_NEAR(q.rngIrw / t.rngIrw, 1.0, 0.05) << what;
  EXPECT_NEAR(q.rngPslr, t.rngPslr, 1.0) << what;
  EXPECT_LE(std::fabs(q.dRow), 0.5) << what;
}

void expectAzimuthBounds(const Quality& q, const Quality& t, const std::string& what) {
  EXPECT_NEAR(q.azIrw / t.azIrw, 1.0, 0.05) << what;
  EXPECT_NEAR(q.azPslr, t.azPslr, 1.0) << what;
  EXPECT_LE(std::fabs(q.dCol), 0.5) << what;
}

TEST(Chain, RectangularWindowsFocusToTheTheory) {
  const auto r = runChain("scene=vhf mocomp=N rngwin=1.0 azwin=1.0");
  ASSERT_EQ(r.targets.size(), 3u) << r.log;
  EXPECT_NEAR(r.theory.azPslr, -13.26, 0.05);
  for (size_t i = 0; i < r.targets.size(); ++i) {
    expectRangeBounds(r.targets[i], r.theory, "target " + std::to_string(i + 1) + "\n" + r.log);
    expectAzimuthBounds(r.targets[i], r.theory, "target " + std::to_string(i + 1) + "\n" + r.log);
  }
}

TEST(Chain, DefaultWindowsKeepSidelobesBelow30dB) {
  const auto r = runChain("scene=vhf mocomp=Y");
  ASSERT_EQ(r.targets.size(), 3u) << r.log;
  for (const auto& q : r.targets) {
    EXPECT_LT(q.rngPslr, -30.0) << r.log;
    EXPECT_LT(q.azPslr, -30.0) << r.log;
  }
}

TEST(Chain, RangeCurvatureCorrectionKeepsTheAzimuthFocus) {
  const auto with = runChain("scene=curv mocomp=N rngwin=1.0 azwin=1.0 rcc=8");
  ASSERT_EQ(with.targets.size(), 2u) << with.log;
  for (const auto& q : with.targets) expectAzimuthBounds(q, with.theory, with.log);

  const auto without = runChain("scene=curv mocomp=N rngwin=1.0 azwin=1.0 rcc=0");
  ASSERT_EQ(without.targets.size(), 2u) << without.log;
  // The far-range target migrates over several bins: without correction its
  // azimuth response is far wider than the theory.
  EXPECT_GT(without.targets[1].azIrw, 1.3 * without.theory.azIrw) << without.log;
}

TEST(Chain, MotionCompensationRefocusesDeviatedFlight) {
  const std::string flight = "scene=vhf rngwin=1.0 azwin=1.0 sim.cross=4 sim.crosscycles=2 sim.vert=2 sim.vertcycles=3";
  const auto off = runChain(flight + " mocomp=N");
  ASSERT_EQ(off.targets.size(), 3u) << off.log;
  // Target 2 lies on trakel's reference range bin.
  const Quality& blurred = off.targets[1];
  EXPECT_TRUE(blurred.azPslr > -10.0 || blurred.azIrw > 1.5 * off.theory.azIrw) << off.log;

  const auto on = runChain(flight + " mocomp=Y");
  ASSERT_EQ(on.targets.size(), 3u) << on.log;
  expectRangeBounds(on.targets[1], on.theory, on.log);
  expectAzimuthBounds(on.targets[1], on.theory, on.log);
}

}  // namespace
