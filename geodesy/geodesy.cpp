/*
 * Converts between geodetic coordinates (latitude and longitude in radians, height in metres) and
 * earth-centred Cartesian coordinates on the ellipsoid set by the geo:: constants. It also finds
 * the ground point a side-looking antenna sees, given the platform position, track vector, slant
 * range and look angle. The C-style routines fill plain three-element arrays. Those returning int
 * give 0 on success, and report bad input either by a nonzero return or through sig::fail. Both
 * ground-point routines end in pointAcrossTrack and differ only in the downward direction they
 * hand it: towards the earth's centre, or along the ellipsoid normal. The geo namespace wraps them
 * for Vec3 and degrees.
 */
#include "geodesy/geodesy.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "progrun.h"

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result goes through temporaries, so out may be the same array as a or b.
void cross(double out[3], const double a[3], const double b[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Point straight below p at distance `drop`, along the local vertical.
void pointBelow(double xyz[3], const double p[3], double drop) {
  // Keeps latitude and longitude and lowers only the geodetic height, so "below" here follows the
  // ellipsoid normal whichever caller uses it.
  double llh[3];
  ConvToGeodetic(llh, p[0], p[1], p[2]);
  ConvToCartesECEF(xyz, llh[0], llh[1], llh[2] - drop);
}

}  // namespace

// Uses the prime-vertical radius n = a / sqrt(1 - e2 sin^2 lat); the z term shrinks n by (1 - e2)
// because the ellipsoid is flattened at the poles.
int ConvToCartesECEF(double xyz[3], double latitude, double longitude, double height) {
  const double sinLat = std::sin(latitude);
  const double n = geo::kSemiMajor / std::sqrt(1.0 - geo::kEcc2 * sinLat * sinLat);
  xyz[0] = (n + height) * std::cos(latitude) * std::cos(longitude);
  xyz[1] = (n + height) * std::cos(latitude) * std::sin(longitude);
  xyz[2] = (n * geo::kOneMinusEcc2 + height) * sinLat;
  return 0;
}

int ConvToGeodetic(double llh[3], double x, double y, double z) {
  const double p = std::sqrt(x * x + y * y);
  // Closed-form (Bowring) latitude from the parametric angle theta. It needs no iteration; height
  // follows from p / cos(lat) minus the prime-vertical radius.
  const double theta = std::atan(geo::kSemiMajor * z / (p * geo::kSemiMinor));
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double lat = std::atan((z + geo::kEccPrime2B * s * s * s) / (p - geo::kEcc2A * c * c * c));
  const double sinLat = std::sin(lat);
  llh[0] = lat;
  llh[1] = std::atan2(y, x);
  llh[2] = p / std::cos(lat) - geo::kSemiMajor / std::sqrt(1.0 - geo::kEcc2 * sinLat * sinLat);
  return 0;
}

// Angle from the vertical whose cosine is height / range. For example, height 3000 and range 6000
// give acos(0.5) = 1.047 rad. A range shorter than the height cannot reach the ground, so 0
// (straight down) is returned instead of a NaN from acos.
double CalcLookAngleRad(double height, double slantRange) {
  if (height > slantRange) return 0.0;
  return std::acos(height / slantRange);
}

double CalcCartesDist(const double p1[3], const double p2[3]) {
  const double dx = p2[0] - p1[0];
  const double dy = p2[1] - p1[1];
  const double dz = p2[2] - p1[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Scalar triple product (a x b) . c.
int CrossDot(double* value, const double a[3], const double b[3], const double c[3]) {
  *value = (a[1] * b[2] - a[2] * b[1]) * c[0] + (a[2] * b[0] - a[0] * b[2]) * c[1] +
           (a[0] * b[1] - a[1] * b[0]) * c[2];
  return 0;
}

// root1 takes +sqrt, so for a > 0 it is the larger root. A zero a or a negative discriminant stops
// the run rather than returning.
int QuadRoots(double* root1, double* root2, double a, double b, double c) {
  if (a == 0.0) sig::fail("ERROR - denom zero in QuadRoots routine!\n");
  const double d = b * b - 4.0 * a * c;
  if (d < 0.0) sig::fail("ERROR - sqrt of neg in QuadRoots routine!\n");
  const double sq = std::sqrt(d);
  *root1 = (sq - b) / (2.0 * a);
  *root2 = (-b - sq) / (2.0 * a);
  return 0;
}

// Solves for x and y, with z fixed, so that P . X = r and V . X = 0. Substituting back gives r -
// pz z + pz z and -vz z + vz z. A zero den means the horizontal parts of P and V are parallel and
// x, y are undetermined.
int CalcR(double xyz[3], double px, double py, double pz, double vx, double vy, double vz,
          double z, double r) {
  const double den = px * vy - vx * py;
  if (den == 0.0) sig::fail("ERROR - denom zero in CalcR routine!\n");
  xyz[0] = (vy * r - vy * pz * z + py * vz * z) / den;
  xyz[1] = (vx * pz * z - px * vz * z - vx * r) / den;
  xyz[2] = z;
  return 0;
}

namespace {

// The point D from p with |D| = R, V.D = 0 and D.down = dDown / scale, on the
// antenna's side. D lies in the plane across the track, spanned by e1 (`down`
// with its along-track part removed) and e2 = v x e1 (horizontal, to the left
// of the track); its part along e1 is fixed by D.down. No heading is special.
int pointAcrossTrack(char antDirn, double xyz[3], double slantRange, const double p[3], const double v[3],
                     const double down[3], double dDown, double scale) {
  // p x v is zero when the position and track are parallel or one is zero; then no plane across
  // the track exists.
  double pxv[3];
  cross(pxv, p, v);
  if (dot(pxv, pxv) == 0.0) sig::fail("ERROR - denom zero in QuadRoots routine!\n");

  const double vLen = std::sqrt(dot(v, v));
  const double vHat[3] = {v[0] / vLen, v[1] / vLen, v[2] / vLen};
  const double along = dot(down, vHat);
  // Removes the along-track part of down, so e1 lies in the plane perpendicular to V. Every point
  // a1 e1 + a2 e2 from p then keeps V . D = 0.
  double e1[3] = {down[0] - along * vHat[0], down[1] - along * vHat[1], down[2] - along * vHat[2]};
  const double e1Len = std::sqrt(dot(e1, e1));
  for (double& c : e1) c /= e1Len;
  double e2[3];
  cross(e2, vHat, e1);

  // down.e1 = e1Len and down.e2 = 0.
  const double a1 = dDown / (scale * e1Len);
  const double rest = slantRange * slantRange - a1 * a1;
  if (rest < 0.0) sig::fail("ERROR - sqrt of neg in QuadRoots routine!\n");
  // (P x e2).V < 0 for a downward e1: the right-hand side takes -e2.
  const double a2 = (antDirn == 'R' ? -1.0 : 1.0) * std::sqrt(rest);
  for (int i = 0; i < 3; ++i) xyz[i] = p[i] + a1 * e1[i] + a2 * e2[i];
  return 0;
}

}  // namespace

// Returns 1 for an antenna direction other than L or R. A look angle of exactly 0 takes the point
// one slant range straight below.
int CalcGrndRefPt(char antDirn, double xyz[3], double slantRange, double theta, const double p[3],
                  const double v[3]) {
  if (antDirn != 'L' && antDirn != 'R') return 1;
  if (theta == 0.0) {
    pointBelow(xyz, p, slantRange);
    return 0;
  }
  // P.D = r with r = cos(pi - theta) R |P|: theta is measured from the
  // direction to the earth's centre.
  const double pLen = std::sqrt(dot(p, p));
  const double down[3] = {-p[0] / pLen, -p[1] / pLen, -p[2] / pLen};
  // cos(pi - theta) = -cos(theta), so -r passed with scale |P| asks for D . down = R cos(theta).
  // For example, theta = 60 degrees and R = 6000 m give 3000 m down and about 5196 m across.
  const double r = std::cos(geo::kPi - theta) * slantRange * pLen;
  return pointAcrossTrack(antDirn, xyz, slantRange, p, v, down, -r, pLen);
}

int CalcGrndRefPtEllNormal(char antDirn, double xyz[3], double slantRange, double theta, const double p[3],
                           const double v[3]) {
  if (antDirn != 'L' && antDirn != 'R') return 1;
  if (theta == 0.0) {
    pointBelow(xyz, p, slantRange);
    return 0;
  }
  double llh[3];
  ConvToGeodetic(llh, p[0], p[1], p[2]);
  // Unit ellipsoid normal at the platform's geodetic latitude and longitude, pointing down. Scale
  // 1 then gives D . down = R cos(theta) directly.
  const double down[3] = {-std::cos(llh[0]) * std::cos(llh[1]), -std::cos(llh[0]) * std::sin(llh[1]), -std::sin(llh[0])};
  return pointAcrossTrack(antDirn, xyz, slantRange, p, v, down, std::cos(theta) * slantRange, 1.0);
}

// Centred moving average of width k. An even k is widened to the next odd one, so k = 0 copies the
// input. Both ends are padded with h copies of the end value: for k = 4 (made 5, h = 2), out[0] =
// (3 in[0] + in[1] + in[2]) / 5. A negative k or a failed allocation returns 1; n <= 0 writes
// nothing and returns 0.
int MovingAveSmooth(const double* in, double* out, int64_t n, int64_t k) {
  if (k < 0) return 1;
  if (n <= 0) return 0;
  if (k % 2 == 0) ++k;
  const int64_t h = k / 2;
  const double kd = static_cast<double>(k);

  constexpr int64_t kDirectLimit = 1024;
  if (k <= kDirectLimit) {
    // The series with h copies of each end value around it, summed in order.
    std::vector<double> buf;
    try {
      buf.resize(static_cast<size_t>(n + 2 * h));
    } catch (const std::exception&) {
      return 1;
    }
    for (int64_t i = 0; i < h; ++i) buf[i] = in[0];
    for (int64_t i = 0; i < n; ++i) buf[h + i] = in[i];
    for (int64_t i = 0; i < h; ++i) buf[h + n + i] = in[n - 1];
    // Each output sums its whole window afresh, costing n times k additions but never mixing
    // rounding errors between outputs.
    for (int64_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int64_t j = 0; j < k; ++j) sum += buf[i + j];
      out[i] = sum / kd;
    }
    return 0;
  }

  // Wide kernels: a compensated sliding sum over the extended series, read
  // through clamped indices, so neither time nor memory grows with k.
  std::vector<double> src;
  try {
    src.assign(in, in + n);
  } catch (const std::exception&) {
    return 1;
  }
  auto at = [&](int64_t j) { return src[static_cast<size_t>(j < 0 ? 0 : (j >= n ? n - 1 : j))]; };
  double sum = 0.0;
  double comp = 0.0;
  auto add = [&](double x) {
    const double t = sum + x;
    // Neumaier compensation keeps the low-order bits lost when a small term meets a large sum.
    // Without it, many add/remove steps drift away from the direct sum.
    comp += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  };
  // Window of output 0: j = -h .. h.
  add(static_cast<double>(h) * src[0]);
  const int64_t top = std::min(h, n - 1);
  for (int64_t j = 0; j <= top; ++j) add(src[static_cast<size_t>(j)]);
  if (h > n - 1) add(static_cast<double>(h - (n - 1)) * src[static_cast<size_t>(n - 1)]);
  for (int64_t i = 0; i < n; ++i) {
    out[i] = (sum + comp) / kd;
    if (i + 1 < n) {
      // Sliding by one drops the window's left value and adds the new right one. at() clamps the
      // indices, so padding values come out without a padded copy.
      add(-at(i - h));
      add(at(i + h + 1));
    }
  }
  return 0;
}

namespace geo {

double distance(const Vec3& a, const Vec3& b) { return CalcCartesDist(a.v, b.v); }

Vec3 toEcef(double latDeg, double lonDeg, double height) {
  Vec3 out;
  // The wrappers take degrees and convert to the radians the C routines use.
  ConvToCartesECEF(out.v, latDeg * kDegToRad, lonDeg * kDegToRad, height);
  return out;
}

Vec3 toEcef(const LatLonHeight& g) { return toEcef(g.latDeg, g.lonDeg, g.height); }

LatLonHeight toGeodetic(const Vec3& p) {
  double llh[3];
  ConvToGeodetic(llh, p[0], p[1], p[2]);
  return {llh[0] * kRadToDeg, llh[1] * kRadToDeg, llh[2]};
}

Vec3 groundRefPoint(char antDirn, double slantRange, double theta, const Vec3& platform, const Vec3& track,
                    Vertical vertical) {
  Vec3 out;
  const int status = vertical == Vertical::Geocentric
                         ? CalcGrndRefPt(antDirn, out.v, slantRange, theta, platform.v, track.v)
                         : CalcGrndRefPtEllNormal(antDirn, out.v, slantRange, theta, platform.v, track.v);
  // The only nonzero status either routine returns is for an antenna direction other than L or R,
  // hence this message.
  if (status != 0)
    sig::fail("ERROR - antenna direction %c unknown (L or R)!\n", antDirn);
  return out;
}

}  // namespace geo
