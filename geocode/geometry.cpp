// Where the pixels of an image lie: trakel's log, the straight reference
// track, the slant range of every row and flat terrain at one height.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "gdalio.h"
#include "geocode.h"
#include "geodesy/geodesy.h"
#include "progrun.h"

namespace geocode {

namespace {

// Turns a two-way delay into slant range; with an A/D frequency of 100 MHz one bin is 1.49896e8 /
// 1e8 = 1.49896 m.
constexpr double kHalfLight = 1.49896e8;  // m/s, half the speed of light as trakel uses it
constexpr double kRad = M_PI / 180.0;

// The text after "label<blanks>:" when line starts so, else nullptr.
const char* afterLabel(const std::string& line, const char* label) {
  // The label must open the line and be followed only by blanks and then the colon. This stops a
  // shorter label from matching a longer one that merely starts with it. The returned pointer lies
  // in line's buffer and holds only while line is unchanged; "PRF   : 1000" with "PRF" gives "
  // 1000".
  const size_t n = std::strlen(label);
  if (line.compare(0, n, label) != 0) return nullptr;
  size_t k = n;
  while (k < line.size() && line[k] == ' ') ++k;
  if (k >= line.size() || line[k] != ':') return nullptr;
  return line.c_str() + k + 1;
}

// a and b are the sscanf targets of the format; b is nullptr for one-value lines. found records
// that at least one line parsed in full.
struct LogField {
  const char* label;
  const char* format;  // sscanf format after the colon
  void* a;
  void* b;
  bool found = false;
};

// The log gives latitude and longitude in degrees; they are turned into radians before the ECEF
// conversion.
Vec3 ecefOf(const double llh[3]) {
  Vec3 p{};
  ConvToCartesECEF(p.data(), llh[0] * kRad, llh[1] * kRad, llh[2]);
  return p;
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b, double s) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector gives NaN components.
Vec3 unit(const Vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}

// Ellipsoid normal (up) and height of an ECEF point.
Vec3 upAt(const Vec3& p, double& height) {
  double llh[3];
  ConvToGeodetic(llh, p[0], p[1], p[2]);
  height = llh[2];
  return {std::cos(llh[0]) * std::cos(llh[1]), std::cos(llh[0]) * std::sin(llh[1]), std::sin(llh[0])};
}

double heightOf(const Vec3& p) {
  double llh[3];
  ConvToGeodetic(llh, p[0], p[1], p[2]);
  return llh[2];
}

}  // namespace

// Every line is tried against every label, so the table's order does not matter. Both PRI lines
// write their ZOV value into zov, which is then dropped.
TrakelLog readTrakelLog(const std::string& path) {
  std::ifstream in(path);
  if (!in) sig::fail("ERROR - trakel log file %s not found/opened!\n", path.c_str());
  TrakelLog t;
  long q5a = 0, q5b = 0, zov = 0, nearBin = 0, farBin = 0;
  char ant = 0;
  LogField fields[] = {
      {"Delay0", " %lf", &t.delay0, nullptr},
      {"A/D freq", " %lf", &t.a2d, nullptr},
      {"PRF", " %lf", &t.prf, nullptr},
      {"Antenna direction", " %c", &ant, nullptr},
      {"Terrain altitude", " %lf", &t.terrain, nullptr},
      {"Proc Q5 / ZOV start PRI", " %ld / %ld", &q5a, &zov},
      {"Proc Q5 / ZOV end PRI", " %ld / %ld", &q5b, &zov},
      {"Image range bins processed", " %ld - %ld", &nearBin, &farBin},
      {"Image platform ref track start lat", " %lf", &t.trackStart[0], nullptr},
      {"Image platform ref track start long", " %lf", &t.trackStart[1], nullptr},
      {"Image platform ref track start alt", " %lf", &t.trackStart[2], nullptr},
      {"Image platform ref track end lat", " %lf", &t.trackEnd[0], nullptr},
      {"Image platform ref track end long", " %lf", &t.trackEnd[1], nullptr},
      {"Image platform ref track end alt", " %lf", &t.trackEnd[2], nullptr},
      {"Image near swath start latitude", " %lf", &t.cornerNearStart[0], nullptr},
      {"Image near swath start longitude", " %lf", &t.cornerNearStart[1], nullptr},
      {"Image near swath start altitude", " %lf", &t.cornerNearStart[2], nullptr},
      {"Image far swath start latitude", " %lf", &t.cornerFarStart[0], nullptr},
      {"Image far swath start longitude", " %lf", &t.cornerFarStart[1], nullptr},
      {"Image far swath start altitude", " %lf", &t.cornerFarStart[2], nullptr},
      {"Image near swath end latitude", " %lf", &t.cornerNearEnd[0], nullptr},
      {"Image near swath end longitude", " %lf", &t.cornerNearEnd[1], nullptr},
      {"Image near swath end altitude", " %lf", &t.cornerNearEnd[2], nullptr},
      {"Image far swath end latitude", " %lf", &t.cornerFarEnd[0], nullptr},
      {"Image far swath end longitude", " %lf", &t.cornerFarEnd[1], nullptr},
      {"Image far swath end altitude", " %lf", &t.cornerFarEnd[2], nullptr},
  };
  std::string line;
  while (std::getline(in, line)) {
    // Strips a carriage return so CRLF logs match the labels and formats.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (LogField& f : fields) {
      const char* rest = afterLabel(line, f.label);
      if (rest == nullptr) continue;
      // Number of values the format must convert for the line to count as found.
      const int want = f.b != nullptr ? 2 : 1;
      // A later run's report in the same file replaces an earlier one.
      if (std::sscanf(rest, f.format, f.a, f.b) == want) f.found = true;
    }
  }
  // bad() reports read errors only; reaching the end of the file is not one.
  if (in.bad()) sig::fail("ERROR - reading trakel log file %s failed!\n", path.c_str());
  // The first missing field in table order is named.
  for (const LogField& f : fields) {
    if (!f.found) sig::fail("ERROR - trakel log file %s lacks the line \"%s\"!\n", path.c_str(), f.label);
  }
  t.antenna = ant;
  t.q5Start = q5a;
  t.q5End = q5b;
  t.nearBin = nearBin;
  t.farBin = farBin;
  return t;
}

namespace {

// Comparisons are written as !(x > 0) so that NaN values are refused too.
void checkLog(const TrakelLog& log, const std::string& path) {
  if (log.antenna != 'L' && log.antenna != 'R')
    sig::fail("ERROR - trakel log file %s: antenna direction %c is not L or R!\n", path.c_str(), log.antenna);
  if (!(log.a2d > 0) || !(log.prf > 0) || !std::isfinite(log.a2d) || !std::isfinite(log.prf) ||
      !std::isfinite(log.delay0) || !std::isfinite(log.terrain))
    sig::fail("ERROR - trakel log file %s: Delay0, A/D freq, PRF or terrain altitude not usable!\n", path.c_str());
  const double* points[] = {log.trackStart, log.trackEnd};
  for (const double* p : points) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || std::fabs(p[0]) > 90 ||
        std::fabs(p[1]) > 360 || std::fabs(p[2]) > 1e6)
      sig::fail("ERROR - trakel log file %s: platform track off the globe!\n", path.c_str());
  }
  // 2^50 leaves room for the farBin - nearBin + 1 and q5End - q5Start + 1 differences in int64_t.
  constexpr int64_t kLimit = int64_t{1} << 50;  // keeps the counts below free of overflow
  if (std::llabs(log.q5Start) > kLimit || std::llabs(log.q5End) > kLimit || std::llabs(log.nearBin) > kLimit ||
      std::llabs(log.farBin) > kLimit)
    sig::fail("ERROR - trakel log file %s: pulse or range bin numbers out of range!\n", path.c_str());
  // One range bin is accepted. At least two stored pulses are needed, because Placement divides by
  // endPulse - startPulse.
  if (log.q5End <= log.q5Start || log.farBin < log.nearBin)
    sig::fail("ERROR - trakel log file %s: no pulses or no range bins in the processed interval!\n", path.c_str());
}

}  // namespace

// With a report, rows, columns and spacing come from it, and the log gives only the track, side
// and terrain. Without one, they are derived from the log and checked against the image size.
Geometry makeGeometry(const TrakelLog& log, const ImageReport* report, const Options& opt) {
  checkLog(log, opt.logFile);
  Geometry g;
  g.trackStart = ecefOf(log.trackStart);
  g.trackEnd = ecefOf(log.trackEnd);
  g.startPulse = static_cast<double>(log.q5Start);
  g.endPulse = static_cast<double>(log.q5End);
  g.antenna = log.antenna;
  g.terrainHeight = opt.haveTerrain ? opt.terrainHeight : log.terrain;
  g.rows = opt.image.height;
  g.cols = opt.image.width;
  g.nearBin = log.nearBin;
  g.farBin = log.farBin;
  const Vec3 d = sub(g.trackEnd, g.trackStart);
  // Tracks shorter than 1 m and NaN coordinates both fail here. Placement divides by the track
  // length.
  if (!(dot(d, d) > 1.0)) sig::fail("ERROR - trakel log file %s: the reference track has no length!\n", opt.logFile.c_str());

  if (report != nullptr) {
    // rngOffset counts bins, so it is scaled by the range step. azOffset counts pulses and is
    // added directly.
    g.nearRange = report->nearRange + opt.rngOffset * report->rangeStep;
    g.rangeStep = report->rangeStep;
    g.firstPulse = static_cast<double>(report->firstPulse) + opt.azOffset;
    g.pulsesPerColumn = report->pulsesPerColumn;
    return g;
  }
  // Bins are inclusive: bins 100 - 1099 give 1000 rows.
  const int64_t bins = log.farBin - log.nearBin + 1;
  if (g.rows != bins)
    sig::fail("ERROR - the image has %ld rows, trakel's log geocodes range bins %ld - %ld (%ld rows)!\n",
              static_cast<long>(g.rows), static_cast<long>(log.nearBin), static_cast<long>(log.farBin),
              static_cast<long>(bins));
  const int64_t pulses = log.q5End - log.q5Start + 1;
  // 8000 pulses and 2000 columns give 4 pulses per column. 3000 columns would be refused.
  if (g.cols > pulses || pulses % g.cols != 0)
    sig::fail("ERROR - the image has %ld columns, trakel's log covers %ld pulses: not a whole number of pulses "
              "per column!\n",
              static_cast<long>(g.cols), static_cast<long>(pulses));
  g.rangeStep = kHalfLight / log.a2d;
  // Example: delay0 10 µs, nearBin 100 and a2d 100 MHz give 1.49896e8 × 11e-6 = 1648.856 m.
  g.nearRange = kHalfLight * (log.delay0 + (static_cast<double>(log.nearBin) + opt.rngOffset) / log.a2d);
  g.firstPulse = g.startPulse + opt.azOffset;
  // Exact, since the check above made pulses a multiple of cols.
  g.pulsesPerColumn = static_cast<double>(pulses / g.cols);
  return g;
}

// Pulses map linearly onto the straight track: pulse startPulse lies at trackStart and pulse
// endPulse at trackEnd.
Placement::Placement(const Geometry& g) : g_(g) {
  const Vec3 d = sub(g.trackEnd, g.trackStart);
  const double len = std::sqrt(dot(d, d));
  unitAlong_ = {d[0] / len, d[1] / len, d[2] / len};
  metresPerPulse_ = len / (g.endPulse - g.startPulse);
  sideSign_ = g.antenna == 'L' ? -1.0 : 1.0;
}

// Column gives the pulse and so the platform point on the track. Row gives the slant range. The
// look angle from the local vertical is then solved so that the range sphere meets the terrain
// height.
bool Placement::ground(double row, double col, Vec3& ecef) const {
  const double pulse = g_.firstPulse + col * g_.pulsesPerColumn;
  const Vec3 p = add(g_.trackStart, unitAlong_, (pulse - g_.startPulse) * metresPerPulse_);
  const double range = g_.nearRange + row * g_.rangeStep;
  double hp = 0;
  const Vec3 upRaw = upAt(p, hp);
  // Basis across the track: down (the vertical without its along-track
  // part) and the antenna's side (right = along x up).
  const Vec3 up = unit(add(upRaw, unitAlong_, -dot(upRaw, unitAlong_)));
  const Vec3 right = cross(unitAlong_, up);
  // h is the platform's height above the terrain. A range not longer than h cannot reach the
  // terrain.
  const double h = hp - g_.terrainHeight;
  if (!(range > 0) || range <= h) return false;
  // Flat-earth start: h 3000 m and range 6000 m give 60°.
  double theta = std::acos(h / range);
  // Newton steps on the look angle for the terrain height above the
  // ellipsoid (the flat-earth angle is within the earth's curvature).
  for (int i = 0; i < 8; ++i) {
    const double s = std::sin(theta), c = std::cos(theta);
    Vec3 q = add(p, up, -range * c);
    q = add(q, right, sideSign_ * range * s);
    const double err = heightOf(q) - g_.terrainHeight;
    ecef = q;
    if (std::fabs(err) < 1e-5) return true;
    if (!(s > 1e-9)) return false;
    // The point's height is about hp - range·cos θ, so its slope in θ is range·sin θ. That slope
    // gives the Newton step.
    theta -= err / (range * s);
    // Angles at or past nadir, or at or beyond the horizontal, give no point.
    if (!(theta > 0) || theta >= M_PI / 2) return false;
  }
  // After eight steps the last point is returned even when it has not met the 1e-5 m tolerance.
  return true;
}

// On a straight track the slant range is the distance from the track line. The along-track
// distance gives the pulse, and the two invert the row and column mapping of ground.
void Placement::image(const Vec3& ecef, double& row, double& col) const {
  const Vec3 rel = sub(ecef, g_.trackStart);
  const double along = dot(rel, unitAlong_);
  const Vec3 across = add(rel, unitAlong_, -along);
  double range = std::sqrt(dot(across, across));
  // The side: the across vector against along x (geocentric) up.
  const Vec3 right = cross(unitAlong_, unit(ecef));
  // A negative range puts the row below -nearRange / rangeStep, outside the image.
  if (dot(across, right) * sideSign_ < 0) range = -range;
  const double pulse = g_.startPulse + along / metresPerPulse_;
  col = (pulse - g_.firstPulse) / g_.pulsesPerColumn;
  row = (range - g_.nearRange) / g_.rangeStep;
}

// Flat-earth ground spacing at the track's midpoint height: dground/dslant = r / sqrt(r² - h²).
// With h 3000 m and r 5000 m that is 5000/4000 = 1.25, so a 1.5 m step covers 1.875 m. At or
// inside nadir the result is INFINITY.
double Placement::groundRangeStep(double row) const {
  const Vec3 mid = add(g_.trackStart, sub(g_.trackEnd, g_.trackStart), 0.5);
  const double h = heightOf(mid) - g_.terrainHeight;
  const double r = g_.nearRange + row * g_.rangeStep;
  if (r <= h) return INFINITY;
  return g_.rangeStep * r / std::sqrt(r * r - h * h);
}

// 0.5 m per pulse at 4 pulses per column gives 2 m.
double Placement::azimuthStep() const { return metresPerPulse_ * g_.pulsesPerColumn; }

int utmZone(double lat, double lon) {
  // Shifts longitude into [0, 360) counted from 180° W. Zone 1 covers l in [0, 6).
  double l = std::fmod(lon + 180.0, 360.0);
  if (l < 0) l += 360.0;
  int zone = static_cast<int>(l / 6.0) + 1;
  // A tiny negative fmod result plus 360 can round to exactly 360, which would give zone 61.
  if (zone > 60) zone = 60;
  const double e = l - 180.0;
  // Western Norway widens zone 32: latitude 60 and longitude 4 give zone 31, moved to 32.
  if (lat >= 56.0 && lat < 64.0 && e >= 3.0 && e < 12.0) zone = 32;
  // On Svalbard, zones 32, 34 and 36 are not used; their longitudes go to the odd zones around
  // them.
  if (lat >= 72.0 && lat < 84.0 && e >= 0.0 && e < 42.0) {
    if (e < 9.0) zone = 31;
    else if (e < 21.0) zone = 33;
    else if (e < 33.0) zone = 35;
    else zone = 37;
  }
  return zone;
}

// The equator counts as north. Latitude -33 and longitude 151 give l 331, zone 56 and EPSG 32756.
int utmEpsg(double lat, double lon) { return (lat >= 0 ? 32600 : 32700) + utmZone(lat, lon); }

}  // namespace geocode
