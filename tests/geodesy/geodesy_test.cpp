// Geodesy helpers: conversions, look angle, broadside ground points, smoothing.
#include "geodesy/geodesy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "progrun.h"

namespace {

// Three doubles wrapped in a struct so the helpers can return by value and still pass `.v` to the
// array routines that take `double*`.
struct Xyz {
  double v[3];
};

// Converts degrees to radians before the call, because ConvToCartesECEF takes radians (KnownPoints
// passes `M_PI / 2`); the result is in metres.
Xyz ecef(double latDeg, double lonDeg, double h) {
  Xyz p;
  ConvToCartesECEF(p.v, latDeg * geo::kDegToRad, lonDeg * geo::kDegToRad, h);
  return p;
}

Xyz sub(const Xyz& a, const Xyz& b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}}; }
double dot(const Xyz& a, const Xyz& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }

// Local north and east unit vectors at a geodetic position.
Xyz north(double latDeg, double lonDeg) {
  // The local north unit vector is the derivative of the ellipsoid-normal direction with respect
  // to latitude. At latitude 0 and longitude 0 it is (0, 0, 1).
  const double la = latDeg * geo::kDegToRad, lo = lonDeg * geo::kDegToRad;
  return {{-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)}};
}
// East depends only on longitude and has no Z component. At longitude 0 it is +Y.
Xyz east(double lonDeg) {
  const double lo = lonDeg * geo::kDegToRad;
  return {{-std::sin(lo), std::cos(lo), 0.0}};
}

// A track vector of 1 km with the given heading (degrees from north), level.
Xyz trackFor(double latDeg, double lonDeg, double headingDeg) {
  // Combines north and east by the heading, so 0 degrees is due north and 90 is due east. Both
  // vectors lie in the local horizontal plane, so the track is level. With heading 90 the result
  // is exactly 1000 times `east(lon)`.
  const Xyz n = north(latDeg, lonDeg), e = east(lonDeg);
  const double c = std::cos(headingDeg * M_PI / 180.0), s = std::sin(headingDeg * M_PI / 180.0);
  return {{1000.0 * (c * n.v[0] + s * e.v[0]), 1000.0 * (c * n.v[1] + s * e.v[1]), 1000.0 * (c * n.v[2] + s * e.v[2])}};
}

// Records a test failure unless CalcGrndRefPt returns 0, so callers can use the point directly.
Xyz groundPoint(char dir, double range, double look, const Xyz& p, const Xyz& v) {
  Xyz g;
  EXPECT_EQ(CalcGrndRefPt(dir, g.v, range, look, p.v, v.v), 0);
  return g;
}

// The classic construction: a quadratic in the look vector's Z component,
// X and Y by Cramer's rule, the side chosen by the sign of (P x D) . V.
Xyz quadraticGroundPoint(char dir, double range, double look, const Xyz& p, const Xyz& v) {
  const double px = p.v[0], py = p.v[1], pz = p.v[2], vx = v.v[0], vy = v.v[1], vz = v.v[2];
  const double pLen = std::sqrt(dot(p, p));
  // D must make the angle `pi - look` with P, because look is measured from the downward radial.
  // So `P.D = |P| range cos(pi - look)`, which equals `-|P| range cos(look)`.
  const double r = std::cos(geo::kPi - look) * range * pLen;
  const double cx = py * vz - pz * vy, cy = pz * vx - px * vz, cz = px * vy - py * vx;
  // These coefficients make |D| = range once D has been constrained by `P.D = r` and `V.D = 0`.
  // `a` is `|P x V|^2`, so it is zero when the track is zero or parallel to P.
  const double a = cx * cx + cy * cy + cz * cz;
  const double b = 2.0 * r * (vz * (px * vx + py * vy) - pz * (vx * vx + vy * vy));
  const double c = r * r * (vx * vx + vy * vy) - range * range * (px * vy - py * vx) * (px * vy - py * vx);
  double z1, z2;
  QuadRoots(&z1, &z2, a, b, c);
  Xyz d1, d2;
  // CalcR turns each Z root into a full vector with `P.d = r` and `V.d = 0`. The two roots are the
  // two broadside points, one on each side of the track.
  CalcR(d1.v, px, py, pz, vx, vy, vz, z1, r);
  CalcR(d2.v, px, py, pz, vx, vy, vz, z2, r);
  double s1, s2;
  CrossDot(&s1, p.v, d1.v, v.v);
  CrossDot(&s2, p.v, d2.v, v.v);
  Xyz d = {{0.0, 0.0, 0.0}};
  // 'R' takes the first root with `(P x D).V >= 0`, and any other side takes the first root with a
  // negative product. If no root matches, d stays zero and the platform position itself is
  // returned.
  if (dir == 'R') {
    if (s1 >= 0) d = d1;
    else if (s2 >= 0) d = d2;
  } else {
    if (s1 < 0) d = d1;
    else if (s2 < 0) d = d2;
  }
  return {{px + d.v[0], py + d.v[1], pz + d.v[2]}};
}

// An `auto&&` parameter makes this a function template. It expects `sig::FatalError` with status 1
// and returns its text, and "(no error)" makes a missing throw show up as a mismatched string.
std::string fatalMessage(auto&& fn) {
  try {
    fn();
  } catch (const sig::FatalError& e) {
    EXPECT_EQ(e.status(), 1);
    return e.what();
  }
  return "(no error)";
}

// Covers 6 x 5 x 5 = 150 positions, including near-pole and near-antimeridian ones. The horizontal
// error is measured by rebuilding ECEF at the original height from the returned lat/lon, so an
// angular error shows up as metres on the ground (1e-3 = 1 mm).
TEST(TrakelGeodesy, RoundTripWithinAMillimetre) {
  for (double lat : {-89.0, -34.0, 0.0, 18.5, 45.0, 71.3}) {
    for (double lon : {-179.5, -60.0, 0.0, 18.5, 135.25}) {
      for (double h : {0.0, 250.0, 3000.0, 7777.7, 10000.0}) {
        const double la = lat * M_PI / 180.0, lo = lon * M_PI / 180.0;
        double p[3], llh[3], back[3];
        ConvToCartesECEF(p, la, lo, h);
        ConvToGeodetic(llh, p[0], p[1], p[2]);
        EXPECT_NEAR(llh[2], h, 1e-3) << lat << " " << lon << " " << h;
        // Ground distance between input and output positions, at the same height.
        ConvToCartesECEF(back, llh[0], llh[1], h);
        EXPECT_LT(CalcCartesDist(p, back), 1e-3) << lat << " " << lon << " " << h;
      }
    }
  }
}

// On the axes the results are exact. Lat/lon 0 gives x = semi-major, longitude 90 degrees puts the
// height on +Y, and the pole gives z = semi-minor.
TEST(TrakelGeodesy, KnownPoints) {
  double p[3];
  ConvToCartesECEF(p, 0.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(p[0], geo::kSemiMajor);
  EXPECT_DOUBLE_EQ(p[1], 0.0);
  EXPECT_DOUBLE_EQ(p[2], 0.0);
  ConvToCartesECEF(p, 0.0, M_PI / 2, 100.0);
  EXPECT_NEAR(p[1], geo::kSemiMajor + 100.0, 1e-6);
  ConvToCartesECEF(p, M_PI / 2, 0.0, 0.0);
  EXPECT_NEAR(p[2], geo::kSemiMinor, 1e-3);
  double llh[3];
  // A point 50 m outside the surface on -X must come back with longitude +pi, not -pi, and a
  // height of 50 m.
  ConvToGeodetic(llh, -geo::kSemiMajor - 50.0, 0.0, 0.0);
  EXPECT_NEAR(llh[0], 0.0, 1e-15);
  EXPECT_NEAR(llh[1], M_PI, 1e-15);
  EXPECT_NEAR(llh[2], 50.0, 1e-9);
}

TEST(TrakelGeometry, LookAngleAndTripleProduct) {
  struct Case {
    double height, range, expected;
  } cases[] = {{3000.0, 6000.0, std::acos(0.5)}, {3000.0, 3000.0, 0.0}, {5000.0, 3000.0, 0.0}, {0.0, 10.0, M_PI / 2}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CalcLookAngleRad(c.height, c.range), c.expected) << c.height << " " << c.range;

  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, w[3] = {2, 3, 4};
  double v = 0;
  // CrossDot computes `(a x b).c` and returns 0. `(x x y).z` = 1, and `(y x x).w` = (0, 0, -1).(2,
  // 3, 4) = -4.
  EXPECT_EQ(CrossDot(&v, x, y, z), 0);
  EXPECT_DOUBLE_EQ(v, 1.0);
  CrossDot(&v, y, x, w);
  EXPECT_DOUBLE_EQ(v, -4.0);
  const double p[3] = {1, 2, 3}, q[3] = {4, 6, 15};
  // The difference (3, 4, 12) has length 13.
  EXPECT_DOUBLE_EQ(CalcCartesDist(p, q), 13.0);
}

TEST(TrakelGeometry, QuadRootsOrderAndFailures) {
  double r1 = 0, r2 = 0;
  // x^2 - 3x + 2: r1 is the `+sqrt` root, (3 + 1) / 2 = 2, and r2 is 1.
  EXPECT_EQ(QuadRoots(&r1, &r2, 1, -3, 2), 0);
  EXPECT_DOUBLE_EQ(r1, 2.0);
  EXPECT_DOUBLE_EQ(r2, 1.0);
  // Discriminant 0 + 64 gives sqrt 8. r1 = 8 / -4 = -2 and r2 = -8 / -4 = 2.
  QuadRoots(&r1, &r2, -2, 0, 8);  // a < 0: the +sqrt root is the smaller one
  EXPECT_DOUBLE_EQ(r1, -2.0);
  EXPECT_DOUBLE_EQ(r2, 2.0);

  // a = 0 is refused even though the equation is linear, and x^2 + 1 has a negative discriminant.
  EXPECT_EQ(fatalMessage([&] { QuadRoots(&r1, &r2, 0, -1, -5); }), "ERROR - denom zero in QuadRoots routine!\n");
  EXPECT_EQ(fatalMessage([&] { QuadRoots(&r1, &r2, 1, 0, 1); }), "ERROR - sqrt of neg in QuadRoots routine!\n");
  double xyz[3];
  // `px*vy - py*vx` = 1*4 - 2*2 = 0, which is the determinant CalcR divides by when it solves for
  // X and Y.
  EXPECT_EQ(fatalMessage([&] { CalcR(xyz, 1, 2, 3, 2, 4, 1, 0.5, 7); }), "ERROR - denom zero in CalcR routine!\n");
}

TEST(TrakelGeometry, CalcRSolvesBothConditions) {
  const double px = 3, py = -1, pz = 2, vx = 1, vy = 4, vz = -2, z = 0.75, r = 5;
  double d[3];
  EXPECT_EQ(CalcR(d, px, py, pz, vx, vy, vz, z, r), 0);
  // The returned vector meets both constraints, and the Z it was given is passed through exactly.
  EXPECT_NEAR(px * d[0] + py * d[1] + pz * d[2], r, 1e-12);
  EXPECT_NEAR(vx * d[0] + vy * d[1] + vz * d[2], 0.0, 1e-12);
  EXPECT_EQ(d[2], z);
}

TEST(TrakelGroundPoint, ZeroLookAngleIsStraightBelow) {
  const Xyz p = ecef(-34.0, 18.5, 3000.0);
  const Xyz v = trackFor(-34.0, 18.5, 90.0);
  for (char dir : {'L', 'R'}) {
    // With look 0 both sides give the same point: it keeps the platform's latitude and longitude
    // and lies 2500 m below it, at 3000 - 2500 = 500 m.
    const Xyz g = groundPoint(dir, 2500.0, 0.0, p, v);
    double llh[3];
    ConvToGeodetic(llh, g.v[0], g.v[1], g.v[2]);
    EXPECT_NEAR(llh[0], -34.0 * geo::kDegToRad, 1e-12);
    EXPECT_NEAR(llh[1], 18.5 * geo::kDegToRad, 1e-12);
    EXPECT_NEAR(llh[2], 500.0, 1e-3);
  }
}

// Platform at -34 deg, 18.5 deg, 3000 m, slant range 6000 m at acos(3000/6000).
TEST(TrakelGroundPoint, SidesOfAnEastAndNorthEastTrack) {
  const double lat = -34.0, lon = 18.5, range = 6000.0, look = std::acos(3000.0 / 6000.0);
  const Xyz p = ecef(lat, lon, 3000.0);
  const Xyz n = north(lat, lon), e = east(lon);
  struct Case {
    double heading;
    char dir;
    double northSign, eastSign;  // expected signs of the offset (0: about none)
  } cases[] = {{90.0, 'R', -1, 0}, {90.0, 'L', 1, 0}, {45.0, 'R', -1, 1}, {45.0, 'L', 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.heading) + c.dir);
    const Xyz v = trackFor(lat, lon, c.heading);
    const Xyz g = groundPoint(c.dir, range, look, p, v);
    const Xyz d = sub(g, p);
    // Every result must be exactly one slant range away from the platform and perpendicular to the
    // track.
    EXPECT_NEAR(std::sqrt(dot(d, d)), range, 1e-6);
    EXPECT_NEAR(dot(d, v), 0.0, 1e-6);
    const double dn = dot(d, n), de = dot(d, e);
    EXPECT_GT(dn * c.northSign, 3000.0);
    if (c.eastSign == 0) EXPECT_NEAR(de, 0.0, 1e-6);
    else EXPECT_GT(de * c.eastSign, 3000.0);
  }
}

// Covers 4 x 7 x 2 x 3 = 168 cases. Look is `acos(3000/range)`, so each case aims at the ground
// height below a 3000 m platform. Both constructions must agree to within 1 mm.
TEST(TrakelGroundPoint, SameAsQuadraticConstructionForGenericHeadings) {
  for (double lat : {-34.0, -5.0, 12.0, 52.5}) {
    for (double heading : {10.0, 45.0, 90.0, 135.0, 200.0, 270.0, 333.0}) {
      for (char dir : {'L', 'R'}) {
        for (double range : {3500.0, 6000.0, 20000.0}) {
          const Xyz p = ecef(lat, 18.5, 3000.0);
          const Xyz v = trackFor(lat, 18.5, heading);
          const double look = std::acos(3000.0 / range);
          const Xyz g = groundPoint(dir, range, look, p, v);
          const Xyz q = quadraticGroundPoint(dir, range, look, p, v);
          EXPECT_LT(CalcCartesDist(g.v, q.v), 1e-3) << lat << " " << heading << " " << dir << " " << range;
        }
      }
    }
  }
}

// For a track in the meridian plane, `px*vy - py*vx` is zero at any longitude, which is the
// determinant CalcR refuses. CalcGrndRefPt must still give a broadside point here.
TEST(TrakelGroundPoint, MeridianTracksAtRangeAcrossTrackOnTheAntennaSide) {
  for (double lat : {-34.0, 0.0, 60.0}) {
    for (double lon : {0.0, 18.5, 90.0, -120.0}) {
      for (double heading : {0.0, 180.0}) {
        for (char dir : {'L', 'R'}) {
          SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(lon) + " " + std::to_string(heading) + dir);
          const Xyz p = ecef(lat, lon, 3000.0);
          const Xyz v = trackFor(lat, lon, heading);
          const Xyz g = groundPoint(dir, 6000.0, std::acos(0.5), p, v);
          const Xyz d = sub(g, p);
          EXPECT_NEAR(std::sqrt(dot(d, d)), 6000.0, 1e-6);
          EXPECT_NEAR(dot(d, v), 0.0, 1e-6);
          double side;
          CrossDot(&side, p.v, d.v, v.v);
          EXPECT_TRUE(dir == 'R' ? side > 0 : side < 0);
          // Flying north the right side is east; flying south it is west.
          const double de = dot(d, east(lon));
          // The sign is +1 when heading north and looking right, and also when heading south and
          // looking left. The horizontal offset is about `6000 sin(60 deg)`, roughly 5196 m.
          const double expectEast = (heading == 0.0) == (dir == 'R') ? 1.0 : -1.0;
          EXPECT_GT(de * expectEast, 5000.0);
        }
      }
    }
  }
}

TEST(TrakelGroundPoint, RefusedGeometries) {
  const Xyz p = ecef(-34.0, 18.5, 3000.0);
  const Xyz zero = {{0.0, 0.0, 0.0}};
  double g[3] = {7, 7, 7};
  // A zero track makes `a = |P x V|^2` zero, so QuadRoots reports a zero denominator.
  EXPECT_EQ(fatalMessage([&] { CalcGrndRefPt('R', g, 6000.0, 1.0, p.v, zero.v); }),
            "ERROR - denom zero in QuadRoots routine!\n");
  // A track straight up: no point broadside at that look angle.
  const Xyz up = {{p.v[0] * 1e-3, p.v[1] * 1e-3, p.v[2] * 1e-3}};
  // A track parallel to P may fail with either QuadRoots message, so only the common suffix is
  // checked.
  EXPECT_NE(fatalMessage([&] { CalcGrndRefPt('L', g, 6000.0, 1.0, p.v, up.v); }).find("in QuadRoots routine!\n"),
            std::string::npos);
  // A steep climb: the across-track plane no longer reaches the ground at that angle.
  Xyz steep = trackFor(-34.0, 18.5, 90.0);
  // Adds a vertical component of roughly 3 km to the 1 km level track, a climb of about 3:1.
  for (int i = 0; i < 3; ++i) steep.v[i] += up.v[i] * 3.0 / 6.381e3 * 1000.0;
  EXPECT_EQ(fatalMessage([&] { CalcGrndRefPt('R', g, 6000.0, 1.0, p.v, steep.v); }),
            "ERROR - sqrt of neg in QuadRoots routine!\n");
  // Unknown antenna direction: refused, output untouched.
  const Xyz v = trackFor(-34.0, 18.5, 90.0);
  // An unknown side returns 1 before anything is written, so g keeps its 7s.
  EXPECT_EQ(CalcGrndRefPt('X', g, 6000.0, 1.0, p.v, v.v), 1);
  EXPECT_EQ(g[0], 7.0);
}

TEST(TrakelSmoothing, KernelsAndEnds) {
  // Each output is the mean of a window centred on the sample, with the end values repeated beyond
  // the edges. A kernel of 0 acts as 1 and an even kernel is raised to the next odd one.
  const std::vector<double> in = {0, 3, 6};
  struct Case {
    int64_t kernel;
    std::vector<double> expected;
  } cases[] = {
      {0, {0, 3, 6}},  // 0 -> 1: a copy
      {1, {0, 3, 6}},
      {2, {1, 3, 5}},  // 2 -> 3
      {3, {1, 3, 5}},
      {5, {(0 + 0 + 0 + 3 + 6) / 5.0, (0 + 0 + 3 + 6 + 6) / 5.0, (0 + 3 + 6 + 6 + 6) / 5.0}},
  };
  for (const Case& c : cases) {
    // The output is prefilled with -1 so that any sample left unwritten fails the comparison.
    std::vector<double> out(in.size(), -1.0);
    EXPECT_EQ(MovingAveSmooth(in.data(), out.data(), 3, c.kernel), 0);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_DOUBLE_EQ(out[i], c.expected[i]) << "kernel " << c.kernel << " i " << i;
  }
}

TEST(TrakelSmoothing, ConstantSeriesUnchangedForEveryKernel) {
  const std::vector<double> in(40, -1.75);
  // The kernels cover zero, even, odd, the series length of 40 and either side of it, and values
  // far beyond it. Since the ends are repeated, a constant input must stay constant.
  for (int64_t k : {0, 1, 2, 3, 4, 7, 39, 40, 41, 101, 1025, 4000}) {
    std::vector<double> out(in.size(), 0.0);
    ASSERT_EQ(MovingAveSmooth(in.data(), out.data(), static_cast<int64_t>(in.size()), k), 0);
    for (double v : out) EXPECT_NEAR(v, -1.75, 1e-12) << "kernel " << k;
  }
}

TEST(TrakelSmoothing, WideKernelsAgreeWithThePlainAverage) {
  std::vector<double> in(3000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01 * static_cast<double>(i)) * 40.0 + 0.001 * i;
  const int64_t n = static_cast<int64_t>(in.size()), k = 2001, h = k / 2;
  std::vector<double> out(in.size());
  ASSERT_EQ(MovingAveSmooth(in.data(), out.data(), n, k), 0);
  for (int64_t i : {int64_t{0}, int64_t{1}, h, n / 2, n - 2, n - 1}) {
    double sum = 0;
    // The reference clamps indices to the ends, which reproduces the edge padding. With h = 1000
    // the window at i = 0 holds 1001 copies of `in[0]`.
    for (int64_t j = i - h; j <= i + h; ++j) sum += in[static_cast<size_t>(std::clamp<int64_t>(j, 0, n - 1))];
    EXPECT_NEAR(out[static_cast<size_t>(i)], sum / k, 1e-9) << i;
  }
}

TEST(TrakelSmoothing, InPlaceAndRefusals) {
  std::vector<double> v = {0, 3, 6};
  EXPECT_EQ(MovingAveSmooth(v.data(), v.data(), 3, 3), 0);
  EXPECT_EQ(v, (std::vector<double>{1, 3, 5}));

  std::vector<double> out = {9, 9, 9};
  // A negative kernel returns 1 and leaves the output untouched.
  EXPECT_EQ(MovingAveSmooth(v.data(), out.data(), 3, -3), 1);
  EXPECT_EQ(out, (std::vector<double>{9, 9, 9}));

  // A kernel far wider than the series: the repeated ends dominate, in
  // constant time and memory.
  for (int64_t k : {int64_t{1} << 40, std::numeric_limits<int64_t>::max()}) {
    const std::vector<double> in = {0, 3, 6};
    ASSERT_EQ(MovingAveSmooth(in.data(), out.data(), 3, k), 0);
    // With {0, 3, 6}, the 0s repeated on the left and the 6s on the right come in nearly equal
    // numbers in a huge window, so every output tends to their midpoint, 3.
    for (double x : out) EXPECT_NEAR(x, 3.0, 1e-9) << k;
  }
  // In place on the wide path too.
  std::vector<double> w(50);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<double>(i);
  std::vector<double> ref(w.size());
  ASSERT_EQ(MovingAveSmooth(w.data(), ref.data(), 50, 1501), 0);
  // A kernel of 1501 is far wider than 50 samples, so this exercises in-place smoothing on the
  // wide path. It must give bit-for-bit the same result as the separate buffer.
  ASSERT_EQ(MovingAveSmooth(w.data(), w.data(), 50, 1501), 0);
  for (size_t i = 0; i < w.size(); ++i) EXPECT_DOUBLE_EQ(w[i], ref[i]);
}

// The value interface is the array routines with the degree factors: the
// same numbers bit for bit, and an unknown antenna side refused.
TEST(GeodesyVec3, SameNumbersAsTheArrayRoutines) {
  const geo::Vec3 p = geo::toEcef(-34.0, 18.5, 3000.0);
  double a[3];
  ConvToCartesECEF(a, -34.0 * geo::kDegToRad, 18.5 * geo::kDegToRad, 3000.0);
  // EXPECT_EQ rather than NEAR, because the degree interface must reproduce the array routine
  // exactly.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], a[i]);
  const geo::LatLonHeight g = geo::toGeodetic(p);
  double llh[3];
  ConvToGeodetic(llh, a[0], a[1], a[2]);
  EXPECT_EQ(g.latDeg, llh[0] * geo::kRadToDeg);
  EXPECT_EQ(g.lonDeg, llh[1] * geo::kRadToDeg);
  EXPECT_EQ(g.height, llh[2]);

  // The track is the chord to a point 0.01 degrees further east at the same height.
  const geo::Vec3 track = geo::toEcef(-34.0, 18.51, 3000.0) - p;
  const double look = CalcLookAngleRad(3000.0, 6000.0);
  for (char side : {'L', 'R'}) {
    const geo::Vec3 q = geo::groundRefPoint(side, 6000.0, look, p, track);
    double ref[3];
    ASSERT_EQ(CalcGrndRefPt(side, ref, 6000.0, look, p.v, track.v), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q[i], ref[i]);
    EXPECT_NEAR(geo::distance(p, q), 6000.0, 1e-6);
    // The broadside tolerance scales with the track length, because the dot product does too.
    EXPECT_NEAR(geo::dot(q - p, track), 0.0, 1e-3 * geo::norm(track));
  }
  // The value interface throws on an unknown side, where CalcGrndRefPt returns 1.
  EXPECT_THROW(geo::groundRefPoint('X', 6000.0, look, p, track), sig::FatalError);
  const geo::Vec3 c = geo::cross(geo::Vec3{{1, 0, 0}}, geo::Vec3{{0, 1, 0}});
  EXPECT_EQ(c[2], 1.0);
  // For c = (0, 0, 1), 2c - 0.5c has Z = 2 - 0.5 = 1.5.
  EXPECT_EQ((2.0 * c - c * 0.5)[2], 1.5);
}

// Measured from the ellipsoid normal, the look angle puts the point exactly
// R cos(theta) below the platform along the local vertical, broadside to the
// track and on the antenna's side; measured from the earth's centre (the
// classic construction) the same angle lands metres off that plane.
TEST(GeodesyGroundPoint, LookAngleFromTheEllipsoidNormal) {
  for (double lat : {-34.0, 0.0, 52.0}) {
    for (double heading : {0.0, 80.0, 215.0}) {
      const geo::Vec3 p = geo::toEcef(lat, 18.5, 3000.0);
      const double la = lat * geo::kDegToRad, lo = 18.5 * geo::kDegToRad;
      // Up, north and east are built from geodetic latitude, so `up` is the ellipsoid normal at
      // the platform.
      const geo::Vec3 up{{std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)}};
      const geo::Vec3 northV{{-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)}};
      const geo::Vec3 eastV{{-std::sin(lo), std::cos(lo), 0.0}};
      const double h = heading * geo::kDegToRad;
      const geo::Vec3 track = (northV * std::cos(h) + eastV * std::sin(h)) * 2000.0;
      const double range = 6000.0, look = CalcLookAngleRad(3000.0, range);
      for (char side : {'L', 'R'}) {
        SCOPED_TRACE(std::to_string(lat) + " " + std::to_string(heading) + " " + side);
        const geo::Vec3 q = geo::groundRefPoint(side, range, look, p, track, geo::Vertical::EllipsoidNormal);
        const geo::Vec3 d = q - p;
        EXPECT_NEAR(geo::norm(d), range, 1e-6);
        EXPECT_NEAR(geo::dot(d, track) / geo::norm(track), 0.0, 1e-6);
        // With look = `acos(3000/6000)`, the point sits `6000 cos(look)` = 3000 m below the
        // platform along that normal.
        EXPECT_NEAR(geo::dot(d, up), -3000.0, 1e-6);
        // `track x up` points to the right of the track. For example, north x up is east.
        const double rightOfTrack = geo::dot(geo::cross(track, up), d);
        EXPECT_GT(side == 'R' ? rightOfTrack : -rightOfTrack, 0.0);
        // At the equator the ellipsoid normal passes through the earth's centre, so the classic
        // construction is compared only off it, and only for non-zero headings.
        if (lat != 0.0 && heading != 0.0) {
          const geo::Vec3 classic = geo::groundRefPoint(side, range, look, p, track);
          EXPECT_GT(std::fabs(geo::dot(classic - p, up) + 3000.0), 1.0);  // off the plane by metres
        }
      }
    }
  }
}

}  // namespace
