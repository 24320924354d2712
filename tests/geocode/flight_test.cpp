// Simulated flights of every heading and both antenna sides, focused by the
// chain and geocoded: the targets and the swath must land where the
// simulator put them and where trakel says the swath lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "runprog.h"
#include "tiffread.h"

namespace {

using Env = std::map<std::string, std::string>;

Env readEnv(const std::string& path) {
  Env env;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string v = line.substr(eq + 1);
    if (!v.empty() && v[0] == '"') v = v.substr(1, v.find('"', 1) - 1);
    env[line.substr(0, eq)] = v;
  }
  return env;
}

double envNum(const Env& env, const std::string& key) {
  const auto it = env.find(key);
  if (it == env.end()) ADD_FAILURE() << "truth.env lacks " << key;
  return it == env.end() ? 0.0 : std::atof(it->second.c_str());
}

// The value of a trakel log line "label<blanks>: value ...".
double logValue(const std::string& log, const std::string& label) {
  const size_t at = log.find("\n" + label);
  if (at == std::string::npos) ADD_FAILURE() << "log lacks " << label;
  const size_t colon = log.find(':', at);
  return std::atof(log.c_str() + colon + 1);
}

// Targets whose echoes peak on a row centre (the vhf scene's range bins
// are 12.49 m from 4000 m; its even-length reference puts the peak of true
// bin k + 0.5 on row k): the brightest pixel of the map then shows where the
// geometry puts them, not where the range sampling falls.
const char* const kTargets =
    " notargets target=5005.5525,1700 target=5405.2750,2050 target=5804.9975,2400";

struct Flight {
  const char* name;
  double heading;
  char antenna;
};

class GeocodeFlight : public ::testing::TestWithParam<Flight> {
 protected:
  // Flies and focuses once per flight; geocodes with the given options.
  void SetUp() override {
    const Flight& f = GetParam();
    dir_ = std::make_shared<testsupport::TempDir>();
    const std::string cmd = "bash " + std::string(TAMRE_SOURCE_DIR) + "/tests/geocode/flight.sh " +
                            dir_->path().string() + " " + testsupport::programPath("") +
                            " scene=vhf heading=" + std::to_string(f.heading) + " antenna=" + f.antenna + kTargets + " > " +
                            dir_->file("flight.txt") + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(dir_->file("flight.txt"));
    env_ = readEnv(dir_->file("truth.env"));
  }

  testsupport::RunResult geocode(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"image.dpf", "3", "0", env_["PULSES"], env_["RANGE_BINS"], "LogF=trakel.log"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testsupport::runProgramIn(dir_, "geocode", args);
  }

  std::shared_ptr<testsupport::TempDir> dir_;
  Env env_;
};

// The brightest pixel within `radius` pixels of (x, y), as pixel centre.
void brightest(const geotest::Tiff& t, double x, double y, int radius, double& bx, double& by) {
  float best = -1;
  bx = by = -1e9;
  for (int j = static_cast<int>(y) - radius; j <= static_cast<int>(y) + radius; ++j) {
    for (int i = static_cast<int>(x) - radius; i <= static_cast<int>(x) + radius; ++i) {
      if (i < 0 || j < 0 || i >= t.width || j >= t.height) continue;
      const float v = t.data[static_cast<size_t>(j) * t.width + i];
      if (v > best) {
        best = v;
        bx = i + 0.5;
        by = j + 0.5;
      }
    }
  }
}

struct MapPoint {
  double e = 0, n = 0;
};

MapPoint logPoint(const geotest::Tiff& t, const std::string& log, const std::string& base, const char* lat,
                  const char* lon) {
  MapPoint p;
  geotest::toMap(t.epsg, logValue(log, base + lat), logValue(log, base + lon), p.e, p.n);
  return p;
}

// trakel measures its look angle from the geocentric vertical, so its
// corners lie some metres above the terrain and, at the same slant range,
// farther out. Brought down to the terrain (height 0 here) along their
// slant range they are the swath's corners.
MapPoint cornerOnTerrain(const MapPoint& c, double cornerHeight, const MapPoint& a, const MapPoint& b,
                         double trackHeight) {
  const double ux = b.e - a.e, uy = b.n - a.n, len = std::hypot(ux, uy);
  const double along = ((c.e - a.e) * ux + (c.n - a.n) * uy) / len;
  const MapPoint foot{a.e + along * ux / len, a.n + along * uy / len};
  const double xt = std::hypot(c.e - foot.e, c.n - foot.n);
  const double r2 = xt * xt + (trackHeight - cornerHeight) * (trackHeight - cornerHeight);
  const double x = std::sqrt(r2 - trackHeight * trackHeight);
  return {foot.e + (c.e - foot.e) * x / xt, foot.n + (c.n - foot.n) * x / xt};
}

bool dataAt(const geotest::Tiff& t, double x, double y) {
  const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
  if (i < 0 || j < 0 || i >= t.width || j >= t.height) return false;
  return !std::isnan(t.data[static_cast<size_t>(j) * t.width + i]);
}

// Each corner lies within one pixel of a pixel holding data, and there is
// no data 1.5 pixels beyond it (away from the swath centre).
void checkOutline(const geotest::Tiff& t, const std::string& log) {
  const MapPoint ta = logPoint(t, log, "Image platform ref track start", " lat", " long");
  const MapPoint tb = logPoint(t, log, "Image platform ref track end", " lat", " long");
  const double trackHeight = logValue(log, "Image platform ref track start alt");
  const char* names[] = {"near swath start", "far swath start", "near swath end", "far swath end"};
  double cx[4], cy[4], mx = 0, my = 0;
  for (int c = 0; c < 4; ++c) {
    const std::string base = std::string("Image ") + names[c];
    const MapPoint p = cornerOnTerrain(logPoint(t, log, base, " latitude", " longitude"),
                                       logValue(log, base + " altitude"), ta, tb, trackHeight);
    cx[c] = (p.e - t.gt[0]) / t.gt[1];
    cy[c] = (p.n - t.gt[3]) / t.gt[5];
    mx += cx[c] / 4;
    my += cy[c] / 4;
  }
  for (int c = 0; c < 4; ++c) {
    double nearest = 1e300;
    for (int j = static_cast<int>(cy[c]) - 3; j <= static_cast<int>(cy[c]) + 3; ++j) {
      for (int i = static_cast<int>(cx[c]) - 3; i <= static_cast<int>(cx[c]) + 3; ++i) {
        if (!dataAt(t, i + 0.5, j + 0.5)) continue;
        const double dx = std::max({i - cx[c], 0.0, cx[c] - i - 1}), dy = std::max({j - cy[c], 0.0, cy[c] - j - 1});
        nearest = std::min(nearest, std::hypot(dx, dy));
      }
    }
    EXPECT_LE(nearest, 1.0) << names[c] << " nearest " << nearest << " at pixel " << cx[c] << "," << cy[c];
    const double d = std::hypot(cx[c] - mx, cy[c] - my);
    EXPECT_FALSE(dataAt(t, cx[c] + 1.5 * (cx[c] - mx) / d, cy[c] + 1.5 * (cy[c] - my) / d)) << names[c];
  }
}

TEST_P(GeocodeFlight, TargetsAndSwathLandOnTheirTruePositions) {
  const double pixel = 5.0;
  // The chain's even-length range reference shows bin k + 0.5 on row k.
  const testsupport::RunResult r = geocode({"PixelSize=5", "OutF=image.tif", "RngOffset=0.5"});
  ASSERT_EQ(r.status, 0) << r.out;
  const geotest::Tiff t = geotest::readTiff(r.path("image.tif"));
  ASSERT_TRUE(t.opened);
  EXPECT_EQ(t.epsg, "32734");  // the scene lies at 34 S, 18.5 E
  EXPECT_EQ(t.compression, "DEFLATE");
  EXPECT_EQ(t.blockX, 256);
  EXPECT_GE(t.overviews, 1);
  EXPECT_TRUE(t.hasNoData && std::isnan(t.noData));
  EXPECT_DOUBLE_EQ(t.gt[1], pixel);
  EXPECT_DOUBLE_EQ(t.gt[5], -pixel);
  EXPECT_EQ(t.gt[2], 0.0);
  ASSERT_EQ(t.data.size(), static_cast<size_t>(t.width) * t.height);

  const int targets = static_cast<int>(envNum(env_, "TARGETS"));
  ASSERT_GE(targets, 1);
  for (int k = 1; k <= targets; ++k) {
    const std::string key = "TARGET_" + std::to_string(k);
    double e = 0, n = 0;
    geotest::toMap(t.epsg, envNum(env_, key + "_LAT"), envNum(env_, key + "_LON"), e, n);
    const double x = (e - t.gt[0]) / t.gt[1], y = (n - t.gt[3]) / t.gt[5];
    double bx = 0, by = 0;
    brightest(t, x, y, 8, bx, by);
    EXPECT_LE(std::fabs(bx - x), 1.0) << key << " brightest pixel " << bx << "," << by << " truth " << x << "," << y;
    EXPECT_LE(std::fabs(by - y), 1.0) << key << " brightest pixel " << bx << "," << by << " truth " << x << "," << y;
  }


  // The outline of rows 0 and 255, the range bins trakel geocodes.
  const testsupport::RunResult o = geocode({"PixelSize=5", "OutF=outline.tif"});
  ASSERT_EQ(o.status, 0) << o.out;
  checkOutline(geotest::readTiff(o.path("outline.tif")), testsupport::readFile(r.path("trakel.log")));
}

const Flight kFlights[] = {
    {"north_right", 0.0, 'R'},
    {"east_left", 90.0, 'L'},
    {"southwest_right", 225.0, 'R'},
    {"southwest_left", 225.0, 'L'},
};

INSTANTIATE_TEST_SUITE_P(Headings, GeocodeFlight, ::testing::ValuesIn(kFlights),
                         [](const ::testing::TestParamInfo<Flight>& info) { return std::string(info.param.name); });

}  // namespace
