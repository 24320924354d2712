// The image and its geometry from the driver's report.json ("image" object):
// rows, columns, data type and detection, slant range of the first row (the
// half-bin peak offset of an even-length chirp already in it), range
// spacing, first pulse and pulses per column.
#include <cmath>
#include <map>

#include "gdalio.h"
#include "geocode.h"
#include "progrun.h"

namespace geocode {

namespace {

double need(const std::map<std::string, double>& n, const std::string& path, const char* key) {
  const auto it = n.find(key);
  if (it == n.end() || !std::isfinite(it->second))
    sig::fail("ERROR - report file %s lacks the number image.%s!\n", path.c_str(), key);
  return it->second;
}

int64_t whole(const std::map<std::string, double>& n, const std::string& path, const char* key) {
  const double v = need(n, path, key);
  if (v != std::floor(v) || std::fabs(v) > 9e15)
    sig::fail("ERROR - report file %s: image.%s is not a whole number!\n", path.c_str(), key);
  return static_cast<int64_t>(v);
}

}  // namespace

ImageReport readImageReport(const std::string& path) {
  const std::map<std::string, double> n = readJsonNumbers(path, "image");
  ImageReport r;
  r.image.type = whole(n, path, "data_type");
  r.image.detection = whole(n, path, "detection_code");
  r.image.width = whole(n, path, "columns");
  r.image.height = whole(n, path, "rows");
  r.nearRange = need(n, path, "first_range_m");
  r.rangeStep = need(n, path, "range_spacing_m");
  r.firstPulse = whole(n, path, "first_pulse");
  r.pulsesPerColumn = need(n, path, "azimuth_spacing_pulses");
  if (!(r.nearRange > 0) || !(r.rangeStep > 0) || !(r.pulsesPerColumn > 0))
    sig::fail("ERROR - report file %s: first range, range spacing or azimuth spacing not positive!\n", path.c_str());
  return r;
}

}  // namespace geocode
