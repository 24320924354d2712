// Geodesy and geometry helpers of the motion-compensation calculator, shared
// with navdump and the flight simulator: WGS-84 geodetic <-> earth-centred earth-fixed (ECEF)
// conversion, distances, look angles, the ground point seen broadside at a
// slant range, and the moving-average smoother of the range shifts.
//
// Geodetic positions are radians (latitude positive north, longitude positive
// east) and metres above the ellipsoid; cartesian points and vectors are ECEF
// metres, always three doubles X, Y, Z. No routine keeps state.
//
// Two faces of the same routines: the array form below (the routines the
// programs are described by), and geo::Vec3 with small wrappers for code that
// works on points and vectors as values.
#pragma once

#include <cmath>
#include <cstdint>

namespace geo {

// WGS-84 constants exactly as the suite stores them.
inline constexpr double kSemiMajor = 6378137.0;              // a (m)
inline constexpr double kSemiMinor = 6356752.314;            // b (m)
inline constexpr double kEcc2 = 0.006694380066;              // e^2
inline constexpr double kOneMinusEcc2 = 0.993305619934;      // 1 - e^2
inline constexpr double kEccPrime2B = 42841.31200534924;     // (a^2 - b^2) / b
inline constexpr double kEcc2A = 42697.67319101704;          // e^2 * a
inline constexpr double kPi = 3.141592654;                   // used for the look vector
inline constexpr double kDegToRad = 0.01745329252;           // degrees -> radians
inline constexpr double kRadToDeg = 57.29577951;             // radians -> degrees

}  // namespace geo

// Geodetic (radians, radians, metres) to ECEF. Returns 0.
int ConvToCartesECEF(double xyz[3], double latitude, double longitude, double height);

// ECEF to geodetic by Bowring's single-step closed form; llh receives
// latitude, longitude (radians) and height (m). Not defined on the polar axis
// (X = Y = 0). Returns 0.
int ConvToGeodetic(double llh[3], double x, double y, double z);

// Look angle from nadir (radians) of a slant range seen from `height` above
// the ground: 0 when height >= slantRange, else acos(height / slantRange).
double CalcLookAngleRad(double height, double slantRange);

// Distance between two ECEF points.
double CalcCartesDist(const double p1[3], const double p2[3]);

// Scalar triple product (A x B) . C into *value. Returns 0.
int CrossDot(double* value, const double a[3], const double b[3], const double c[3]);

// Roots of a*z^2 + b*z + c = 0: root1 = (sqrt(D) - b) / 2a, root2 =
// (-b - sqrt(D)) / 2a. Returns 0. Throws sig::FatalError (status 1,
// "ERROR - denom zero in QuadRoots routine!\n" when a == 0, checked first,
// "ERROR - sqrt of neg in QuadRoots routine!\n" when D < 0). NaN passes.
int QuadRoots(double* root1, double* root2, double a, double b, double c);

// Given the Z component z of a vector D, solves P.D = r and V.D = 0 for its X
// and Y by Cramer's rule; xyz receives (X, Y, z). Returns 0. Throws
// sig::FatalError ("ERROR - denom zero in CalcR routine!\n") when
// Px*Vy - Vx*Py == 0.
int CalcR(double xyz[3], double px, double py, double pz, double vx, double vy, double vz,
          double z, double r);

// The ground point seen from platform position P at slant range R and look
// angle theta (radians from nadir), broadside to the track vector V (any
// length), on the antenna's side: antDirn 'R' (right of the direction of
// flight) or 'L'. theta == 0 gives the point R straight below P.
// The look vector is built in an orthonormal basis across the track, so every
// heading works, flying due north or south included.
// Returns 0; returns 1 for any other antDirn (xyz untouched). Throws
// sig::FatalError with the QuadRoots messages when the geometry has no
// solution: "denom zero" when V is zero or parallel to P, "sqrt of neg" when
// the track climbs or dives so steeply that no point at range R qualifies.
int CalcGrndRefPt(char antDirn, double xyz[3], double slantRange, double theta, const double p[3],
                  const double v[3]);

// The same with theta measured from the ellipsoid's normal at P (the local
// vertical) instead of from the direction to the earth's centre: a point at
// slant range R and look angle acos(H / R) then lies on the plane H below P
// and square to the normal, where CalcGrndRefPt's lies metres above or below
// it at mid latitudes (the two directions differ by up to 0.19 degrees).
int CalcGrndRefPtEllNormal(char antDirn, double xyz[3], double slantRange, double theta, const double p[3],
                           const double v[3]);

// Centred moving average of n values with kernel k (an even k is raised by
// one, so 0 -> 1 and 2 -> 3); the series is extended at both ends by
// repeating its end values. in and out may be the same array. Returns 0;
// returns 1 (out untouched) when the work buffer cannot be had or k is
// negative. n <= 0 does nothing and returns 0. Kernels wider than 1024 are
// summed with a sliding window, so any k runs in time and memory of n.
int MovingAveSmooth(const double* in, double* out, int64_t n, int64_t k);

namespace geo {

// An ECEF point or vector, metres. v[0], v[1], v[2] are X, Y, Z, so that
// p.v can be handed to the array routines above.
struct Vec3 {
  double v[3] = {0.0, 0.0, 0.0};

  double& operator[](int i) { return v[i]; }
  double operator[](int i) const { return v[i]; }
  Vec3& operator+=(const Vec3& b) {
    for (int i = 0; i < 3; ++i) v[i] += b.v[i];
    return *this;
  }
  Vec3& operator-=(const Vec3& b) {
    for (int i = 0; i < 3; ++i) v[i] -= b.v[i];
    return *this;
  }
  Vec3& operator*=(double s) {
    for (double& c : v) c *= s;
    return *this;
  }
};

inline Vec3 operator+(Vec3 a, const Vec3& b) { return a += b; }
inline Vec3 operator-(Vec3 a, const Vec3& b) { return a -= b; }
inline Vec3 operator*(Vec3 a, double s) { return a *= s; }
inline Vec3 operator*(double s, Vec3 a) { return a *= s; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
// CalcCartesDist of two points.
double distance(const Vec3& a, const Vec3& b);

// A geodetic position: latitude and longitude in degrees, height in metres
// above the ellipsoid (degrees are what files and reports carry).
struct LatLonHeight {
  double latDeg = 0.0;
  double lonDeg = 0.0;
  double height = 0.0;
};

// ConvToCartesECEF / ConvToGeodetic with the suite's degree factors
// (kDegToRad, kRadToDeg).
Vec3 toEcef(double latDeg, double lonDeg, double height);
Vec3 toEcef(const LatLonHeight& g);
LatLonHeight toGeodetic(const Vec3& p);

// What a look angle is measured from.
enum class Vertical {
  Geocentric,      // the direction to the earth's centre (CalcGrndRefPt)
  EllipsoidNormal  // the local vertical (CalcGrndRefPtEllNormal)
};

// CalcGrndRefPt (or CalcGrndRefPtEllNormal) on values; throws
// sig::FatalError for an antenna direction other than 'L' or 'R' and, like
// them, for a geometry without a solution.
Vec3 groundRefPoint(char antDirn, double slantRange, double theta, const Vec3& platform, const Vec3& track,
                    Vertical vertical = Vertical::Geocentric);

}  // namespace geo
