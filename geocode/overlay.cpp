// The KML ground overlay: a north-up PNG of the map grid on its corners.
// The grid is a north-up rectangle, so its corners always run
// counter-clockwise from the lower left, whichever side the antenna looks:
// no viewer shows it mirrored.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "gdalio.h"
#include "geocode.h"
#include "progrun.h"

namespace geocode {

namespace {

// Linear interpolation between neighbouring sorted values at p percent of the index span. For
// example, five values and p = 50 give pos = 2.0 and exactly sorted[2]. An empty vector gives NaN,
// and the vector is only read.
double percentileOf(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double pos = p / 100.0 * static_cast<double>(sorted.size() - 1);
  const size_t k = static_cast<size_t>(pos);
  // Covers p = 100 and a single value, where sorted[k + 1] would be past the end.
  if (k + 1 >= sorted.size()) return sorted.back();
  return sorted[k] + (sorted[k + 1] - sorted[k]) * (pos - static_cast<double>(k));
}

// Replaces the four characters that would end or break XML element text, so a file name or path
// goes into name and href as plain text.
std::string xmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Pairs lon[i] with lat[i] as "lon,lat", separated by spaces, in the order given; gx:LatLonQuad
// reads them as the four image corners.
std::string kmlText(const std::string& name, const std::string& href, const std::vector<double>& lon,
                    const std::vector<double>& lat) {
  std::string coords;
  char buf[80];
  for (size_t i = 0; i < lon.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%.10f,%.10f", i == 0 ? "" : " ", lon[i], lat[i]);
    coords += buf;
  }
  std::string k;
  k += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  k += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n";
  k += "  <GroundOverlay>\n";
  k += "    <name>" + xmlEscape(name) + "</name>\n";
  k += "    <Icon>\n      <href>" + xmlEscape(href) + "</href>\n    </Icon>\n";
  k += "    <gx:LatLonQuad>\n      <coordinates>" + coords + "</coordinates>\n    </gx:LatLonQuad>\n";
  k += "  </GroundOverlay>\n</kml>\n";
  return k;
}

}  // namespace

// Path of target from the directory holding fromFile, with forward slashes. When no relative path
// exists (for example, on another root), the normalised absolute target is used instead.
std::string relativeHref(const std::string& target, const std::string& fromFile) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::absolute(fs::path(fromFile), ec).lexically_normal().parent_path();
  const fs::path tgt = fs::absolute(fs::path(target), ec).lexically_normal();
  const fs::path rel = tgt.lexically_relative(base);
  return rel.empty() ? tgt.generic_string() : rel.generic_string();
}

// Maps preview power to dB and stretches it from the 2nd to the 99.5th percentile onto 0 to 255.
// NaN power stays transparent, while zero or negative power is opaque black. Returns the two
// stretch limits in dB.
std::array<double, 2> writeOverlay(const Options& opt, const MapGrid& grid, const Preview& preview) {
  const size_t n = preview.power.size();
  std::vector<double> db(n, std::numeric_limits<double>::quiet_NaN());
  std::vector<double> sorted;
  for (size_t i = 0; i < n; ++i) {
    if (preview.power[i] > 0) sorted.push_back(db[i] = 10.0 * std::log10(preview.power[i]));
  }
  std::sort(sorted.begin(), sorted.end());
  const double lo = percentileOf(sorted, 2.0), hi = percentileOf(sorted, 99.5);
  std::vector<uint8_t> grey(n, 0), alpha(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(preview.power[i])) continue;
    alpha[i] = 255;
    if (std::isnan(db[i])) continue;
    // Equal limits (one value everywhere) give mid-grey. For example, lo = -20, hi = 10 and db =
    // -5 give 127.5, and the +0.5 rounds it to 128.
    const double g = hi > lo ? (db[i] - lo) / (hi - lo) * 255.0 : 128.0;
    grey[i] = static_cast<uint8_t>(std::clamp(g + 0.5, 0.0, 255.0));
  }
  writeGreyAlphaPng(opt.pngFile, preview.width, preview.height, grey, alpha);

  // Corners of the PNG: lower-left, lower-right, upper-right, upper-left.
  const double span = grid.pixel * static_cast<double>(preview.factor);
  const double east = grid.west + span * static_cast<double>(preview.width);
  const double south = grid.north - span * static_cast<double>(preview.height);
  std::vector<double> x = {grid.west, east, east, grid.west}, y = {south, south, grid.north, grid.north};
  // Converts the UTM corners in place, so x then holds longitudes and y latitudes, as kmlText
  // expects.
  Projection(grid.epsg).toGeographic(x, y);
  const std::string name = std::filesystem::path(opt.image.file).filename().string();
  const std::string kml = kmlText(name, relativeHref(opt.pngFile, opt.kmlFile), x, y);
  sig::File f(opt.kmlFile, "w");
  if (!f.is_open()) sig::fail("ERROR - KML overlay file %s not opened!\n", opt.kmlFile.c_str());
  // The close result is checked too, since buffered bytes that fail to reach the disk only show up
  // there.
  if (!sig::writeAll(f, kml.data(), kml.size()) || !f.close())
    sig::fail("ERROR - KML overlay file %s not written (disk full?)!\n", opt.kmlFile.c_str());
  return {lo, hi};
}

}  // namespace geocode
