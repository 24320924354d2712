// quiklook's KML overlay: the PNG as oriented lies mirrored on the map
// exactly when its corners would run clockwise, and reversing its rows puts
// it the right way round, for both antenna sides and a transposed PNG.
#include <gtest/gtest.h>

#include <cmath>

#include "quiklook.h"

namespace {

using quiklook::Geocoding;

// A flight north at 35 S, 138.5 E, 11 km long; the swath 9 km to the side.
Geocoding flightNorth(char antenna, double lon0 = 138.5) {
  const double side = antenna == 'R' ? 0.1 : -0.1;
  Geocoding g;
  g.nearStart = {-35.1, lon0};
  g.farStart = {-35.1, lon0 + side};
  g.nearEnd = {-35.0, lon0};
  g.farEnd = {-35.0, lon0 + side};
  return g;
}

double signedArea(const std::array<Geocoding::Corner, 4>& q) {
  double a = 0;
  for (size_t i = 0; i < 4; ++i) {
    const auto& p = q[i];
    const auto& n = q[(i + 1) % 4];
    a += std::remainder(p.lon - q[0].lon, 360.0) * (n.lat - q[0].lat) -
         std::remainder(n.lon - q[0].lon, 360.0) * (p.lat - q[0].lat);
  }
  return a;
}

TEST(QuiklookOverlay, MirroredExactlyWhenClockwiseAndReversedRowsMendIt) {
  struct Case {
    char antenna;
    bool transpose;
    double lon0;
    bool mirrored;
  } cases[] = {
      {'R', false, 138.5, false}, {'R', true, 138.5, true}, {'L', false, 138.5, true}, {'L', true, 138.5, false},
      {'L', false, 179.95, true},  // the swath reaches across the date line
  };
  for (const Case& c : cases) {
    const Geocoding g = flightNorth(c.antenna, c.lon0);
    EXPECT_EQ(quiklook::overlayMirrored(g, c.transpose), c.mirrored) << c.antenna << c.transpose;
    const auto q = quiklook::quadCorners(g, c.transpose, c.mirrored);
    EXPECT_GT(signedArea(q), 0.0) << c.antenna << c.transpose;
  }
  // Reversed rows: the PNG's upper-left corner is the image's last row.
  const Geocoding g = flightNorth('L');
  const auto q = quiklook::quadCorners(g, false, true);
  EXPECT_EQ(q[3].lon, g.farStart.lon);
  EXPECT_EQ(q[0].lon, g.nearStart.lon);
  const std::string kml = quiklook::kmlDocument(g, false, "img", "img.png", true);
  EXPECT_NE(kml.find("138.5000000000,-35.1000000000 138.5000000000,-35.0000000000 138.4000000000,-35.0000000000 "
                     "138.4000000000,-35.1000000000"),
            std::string::npos)
      << kml;
}

}  // namespace
