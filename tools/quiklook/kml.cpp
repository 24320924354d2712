// trakel log reading and the KML ground overlay.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "progrun.h"
#include "quiklook.h"

namespace quiklook {

namespace {

// Compared with the whole line after a trailing CR is removed, so the line must match exactly,
// with nothing before or after the text.
constexpr const char* kSection = "IMAGE GEOCODING:";

// When line is label, blanks, a colon and a number, stores the number.
bool labelledValue(const std::string& line, const char* label, double& value) {
  // The label must start the line, followed only by spaces and then a colon. strtod skips blanks
  // after the colon and ignores any trailing units. For example, "Image near swath start latitude
  // : 61.5 deg" yields 61.5. When it returns false, value is left unchanged.
  const size_t n = std::strlen(label);
  if (line.compare(0, n, label) != 0) return false;
  size_t k = n;
  while (k < line.size() && line[k] == ' ') ++k;
  if (k >= line.size() || line[k] != ':') return false;
  const char* start = line.c_str() + k + 1;
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start) return false;
  value = v;
  return true;
}

// isLat selects the range limit: 90 for latitudes and 180 for longitudes. found is reset at each
// section header.
struct Field {
  const char* label;
  double* value;
  bool isLat;
  bool found;
};

std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Each section header clears every found flag and haveBins, so only values seen after the last
// header can pass the checks. A missing or malformed bins line only leaves haveBins false. A
// missing field, or one out of range or not finite, fails after the whole file has been read.
Geocoding readGeocoding(const std::string& logPath) {
  std::ifstream in(logPath);
  if (!in) sig::fail("ERROR - log file %s not found/opened!\n", logPath.c_str());

  Geocoding geo;
  Field fields[] = {
      {"Image near swath start latitude", &geo.nearStart.lat, true, false},
      {"Image near swath start longitude", &geo.nearStart.lon, false, false},
      {"Image far swath start latitude", &geo.farStart.lat, true, false},
      {"Image far swath start longitude", &geo.farStart.lon, false, false},
      {"Image near swath end latitude", &geo.nearEnd.lat, true, false},
      {"Image near swath end longitude", &geo.nearEnd.lon, false, false},
      {"Image far swath end latitude", &geo.farEnd.lat, true, false},
      {"Image far swath end longitude", &geo.farEnd.lon, false, false},
  };

  // A log written twice over holds more than one section: the last counts.
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    // Removes the CR of logs with CRLF line ends, so that the header comparison and number parsing
    // see the same text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == kSection) {
      inSection = true;
      geo.haveBins = false;
      for (Field& f : fields) f.found = false;
      continue;
    }
    if (!inSection) continue;
    for (Field& f : fields) {
      if (labelledValue(line, f.label, *f.value)) f.found = true;
    }
    const char* binsLabel = "Image range bins processed";
    if (line.compare(0, std::strlen(binsLabel), binsLabel) == 0) {
      const size_t colon = line.find(':');
      long nearBin = 0, farBin = 0;
      // Expects "near - far" after the colon; for example, ": 120 - 880" gives bins 120 and 880.
      if (colon != std::string::npos && std::sscanf(line.c_str() + colon + 1, " %ld - %ld", &nearBin, &farBin) == 2) {
        geo.haveBins = true;
        geo.nearBin = nearBin;
        geo.farBin = farBin;
      }
    }
  }
  // Only bad() counts as an error; reaching the end of the file is the normal way out of the loop.
  if (in.bad()) sig::fail("ERROR - reading log file %s failed!\n", logPath.c_str());
  if (!inSection) sig::fail("ERROR - log file %s has no IMAGE GEOCODING section!\n", logPath.c_str());
  for (const Field& f : fields) {
    if (!f.found) sig::fail("ERROR - log file %s lacks the line \"%s\"!\n", logPath.c_str(), f.label);
    const double limit = f.isLat ? 90.0 : 180.0;
    if (!std::isfinite(*f.value) || std::fabs(*f.value) > limit)
      sig::fail("ERROR - log file %s: %s %f out of range!\n", logPath.c_str(), f.label, *f.value);
  }
  return geo;
}

// Corners come out in KML LatLonQuad order: lower-left, lower-right, upper-right, upper-left.
// Untransposed, the far edge is at the bottom and the track start is on the left. Reversing the
// whole order keeps start on the left while moving near to the bottom.
std::array<Geocoding::Corner, 4> quadCorners(const Geocoding& geo, bool transpose, bool rowsReversed) {
  // Not transposed: PNG rows run near to far, columns start to end of track.
  // Transposed: PNG rows run start to end of track, columns near to far.
  std::array<Geocoding::Corner, 4> q = !transpose ? std::array{geo.farStart, geo.farEnd, geo.nearEnd, geo.nearStart}
                                                  : std::array{geo.nearEnd, geo.farEnd, geo.farStart, geo.nearStart};
  // Reversed rows swap the lower and the upper edge.
  if (rowsReversed) q = {q[3], q[2], q[1], q[0]};
  return q;
}

bool overlayMirrored(const Geocoding& geo, bool transpose) {
  // Shoelace area of the quad on a local east/north plane about its first
  // corner (longitudes across the date line taken the short way): negative
  // when the corners run clockwise.
  const std::array<Geocoding::Corner, 4> q = quadCorners(geo, transpose);
  // Scales longitude differences by the cosine of the mean latitude of two opposite corners, so
  // east and north distances are comparable.
  const double east = std::cos((q[0].lat + q[2].lat) * 0.5 * M_PI / 180.0);
  double x[4], y[4];
  for (size_t i = 0; i < 4; ++i) {
    // remainder maps the difference into -180 to 180. For example, 179.9 and -179.9 lie 0.2
    // degrees apart, not -359.8.
    x[i] = std::remainder(q[i].lon - q[0].lon, 360.0) * east;
    y[i] = q[i].lat - q[0].lat;
  }
  double area = 0.0;
  for (size_t i = 0; i < 4; ++i) area += x[i] * y[(i + 1) % 4] - x[(i + 1) % 4] * y[i];
  return area < 0.0;
}

// The coordinates are written as "lon,lat" pairs with 10 decimals, separated by single spaces. The
// name and href are XML-escaped; the numbers need no escaping.
std::string kmlDocument(const Geocoding& geo, bool transpose, const std::string& name, const std::string& pngHref,
                        bool rowsReversed) {
  std::string coords;
  char buf[80];
  for (const Geocoding::Corner& c : quadCorners(geo, transpose, rowsReversed)) {
    std::snprintf(buf, sizeof buf, "%s%.10f,%.10f", coords.empty() ? "" : " ", c.lon, c.lat);
    coords += buf;
  }
  std::string k;
  k += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  k += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n";
  k += "  <GroundOverlay>\n";
  k += "    <name>" + xmlEscape(name) + "</name>\n";
  k += "    <Icon>\n";
  k += "      <href>" + xmlEscape(pngHref) + "</href>\n";
  k += "    </Icon>\n";
  k += "    <gx:LatLonQuad>\n";
  k += "      <coordinates>" + coords + "</coordinates>\n";
  k += "    </gx:LatLonQuad>\n";
  k += "  </GroundOverlay>\n";
  k += "</kml>\n";
  return k;
}

// The path is relative to the KML file's directory, so the overlay still finds the PNG when both
// files move together. For example, /d/a/img.png seen from /d/b/x.kml becomes ../a/img.png. When
// no relative path exists, the absolute path is used.
std::string relativeHref(const std::string& target, const std::string& fromFile) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::absolute(fs::path(fromFile), ec).lexically_normal().parent_path();
  const fs::path tgt = fs::absolute(fs::path(target), ec).lexically_normal();
  const fs::path rel = tgt.lexically_relative(base);
  return rel.empty() ? tgt.generic_string() : rel.generic_string();
}

}  // namespace quiklook
