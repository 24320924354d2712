// Simulated flights of every heading and both antenna sides, focused by the
// chain and geocoded: the targets and the swath must land where the
// simulator put them and where trakel says the swath lies.
#include <gtest/gtest.h>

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
                            " scene=vhf heading=" + std::to_string(f.heading) + " antenna=" + f.antenna + " > " +
                            dir_->file("flight.txt") + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::readFile(dir_->file("flight.txt"));
    env_ = readEnv(dir_->file("truth.env"));
  }

  testsupport::RunResult geocode(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"image.dpf", "3", "0", env_["PULSES"], env_["RANGE_BINS"], "LogF=trakel.log",
                                     "RngOffset=0.5"};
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

TEST_P(GeocodeFlight, TargetsAndSwathLandOnTheirTruePositions) {
  const double pixel = 5.0;
  const testsupport::RunResult r = geocode({"PixelSize=5", "OutF=image.tif", "KmlF=image.kml"});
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

  // Each of trakel's corners against the data pixel farthest out towards it.
  const std::string log = testsupport::readFile(r.path("trakel.log"));
  const char* names[] = {"near swath start", "far swath start", "near swath end", "far swath end"};
  double cx[4], cy[4], mx = 0, my = 0;
  for (int c = 0; c < 4; ++c) {
    const std::string base = std::string("Image ") + names[c];
    double e = 0, n = 0;
    geotest::toMap(t.epsg, logValue(log, base + " latitude"), logValue(log, base + " longitude"), e, n);
    cx[c] = (e - t.gt[0]) / t.gt[1];
    cy[c] = (n - t.gt[3]) / t.gt[5];
    mx += cx[c] / 4;
    my += cy[c] / 4;
  }
  for (int c = 0; c < 4; ++c) {
    double best = -1e300, bx = 0, by = 0;
    for (int j = 0; j < t.height; ++j) {
      for (int i = 0; i < t.width; ++i) {
        if (std::isnan(t.data[static_cast<size_t>(j) * t.width + i])) continue;
        const double d = (i + 0.5 - mx) * (cx[c] - mx) + (j + 0.5 - my) * (cy[c] - my);
        if (d > best) {
          best = d;
          bx = i + 0.5;
          by = j + 0.5;
        }
      }
    }
    EXPECT_LE(std::hypot(bx - cx[c], by - cy[c]), 1.0)
        << names[c] << ": outline " << bx << "," << by << " trakel " << cx[c] << "," << cy[c];
  }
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
