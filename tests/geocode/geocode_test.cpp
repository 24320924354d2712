// geocode's pieces (zones, power, interpolation, the ground geometry) and
// the program on a small synthetic image: its products and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "geocode.h"
#include "geodesy/geodesy.h"
#include "runprog.h"
#include "tiffread.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GeocodeZones, UtmZoneAndEpsgWithTheirExceptions) {
  struct Case {
    double lat, lon;
    int epsg;
  } cases[] = {
      {-34.0, 18.5, 32734}, {51.5, -0.1, 32630}, {0.0, 0.0, 32631},  {-0.001, -179.999, 32701},
      {60.0, 5.0, 32632},   {60.0, 2.9, 32631},  {78.0, 15.0, 32633}, {78.0, 40.0, 32637},
      {45.0, 179.9, 32660},
  };
  for (const Case& c : cases) EXPECT_EQ(geocode::utmEpsg(c.lat, c.lon), c.epsg) << c.lat << " " << c.lon;
}

TEST(GeocodePower, EveryTypeAndDetectionBecomesPower) {
  const unsigned char u8[2] = {130, 123};  // complex: 3, -4 about the DC level 127
  const unsigned short u16[2] = {32770, 32763};
  const int32_t i32[2] = {-3, 4};
  const float f32[2] = {-3.0f, 4.0f};
  const double f64[2] = {20.0, kNaN};
  float p[2] = {0, 0};
  geocode::pixelsToPower(u8, 1, 0, 0, p);
  EXPECT_FLOAT_EQ(p[0], 25.0f);
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(u16), 1, 1, 0, p);
  EXPECT_FLOAT_EQ(p[0], 25.0f);
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(i32), 1, 2, 0, p);
  EXPECT_FLOAT_EQ(p[0], 25.0f);
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(f32), 2, 3, 1, p);  // magnitudes
  EXPECT_FLOAT_EQ(p[0], 9.0f);
  EXPECT_FLOAT_EQ(p[1], 16.0f);
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(f64), 2, 4, 3, p);  // dB; NaN stays NaN
  EXPECT_FLOAT_EQ(p[0], 100.0f);
  EXPECT_TRUE(std::isnan(p[1]));
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(f32), 2, 3, 2, p);  // power as it is
  EXPECT_FLOAT_EQ(p[1], 4.0f);
}

TEST(GeocodeResample, BilinearInsideTheCentresOnlyAndHalvingIgnoresNoData) {
  const std::vector<float> img = {0, 10, 20, 30, 40, 50};  // 2 rows x 3 columns
  EXPECT_FLOAT_EQ(geocode::bilinear(img.data(), 2, 3, 0.5, 0.5), 20.0f);
  EXPECT_FLOAT_EQ(geocode::bilinear(img.data(), 2, 3, 1.0, 2.0), 50.0f);  // the last centre is inside
  EXPECT_TRUE(std::isnan(geocode::bilinear(img.data(), 2, 3, -0.01, 1.0)));
  EXPECT_TRUE(std::isnan(geocode::bilinear(img.data(), 2, 3, 0.0, 2.01)));

  const float n = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> strip = {1, 3, 5, n, n, 7,  // 3 rows x 3 columns
                                    n, n, 9};
  const std::vector<float> half = geocode::halve(strip, 3, 3);
  ASSERT_EQ(half.size(), 4u);
  EXPECT_FLOAT_EQ(half[0], 2.0f);  // 1 and 3, the NaNs left out
  EXPECT_FLOAT_EQ(half[1], 6.0f);  // 5 and 7 of the cut-short last column
  EXPECT_TRUE(std::isnan(half[2]));
  EXPECT_FLOAT_EQ(half[3], 9.0f);
}

// A track 1 km long at 3000 m, 100 pulses, range bins from 4000 m.
geocode::Geometry track(double headingDeg, char antenna) {
  geocode::Geometry g;
  const double lat = -34.0 * M_PI / 180, lon = 18.5 * M_PI / 180, h = headingDeg * M_PI / 180;
  ConvToCartesECEF(g.trackStart.data(), lat, lon, 3000.0);
  const double north = std::cos(h) * 1000.0 / 6371000.0, east = std::sin(h) * 1000.0 / (6371000.0 * std::cos(lat));
  ConvToCartesECEF(g.trackEnd.data(), lat + north, lon + east, 3000.0);
  g.startPulse = 0;
  g.endPulse = 99;
  g.antenna = antenna;
  g.terrainHeight = 120.0;
  g.nearRange = 4000.0;
  g.rangeStep = 12.5;
  g.pulsesPerColumn = 1;
  g.rows = 16;
  g.cols = 100;
  return g;
}

TEST(GeocodeGeometry, GroundPointsLieOnTheTerrainOnTheAntennaSideAndMapBack) {
  for (double heading : {0.0, 90.0, 180.0, 225.0, 333.0}) {
    for (char side : {'L', 'R'}) {
      const geocode::Placement place(track(heading, side));
      for (double row : {0.0, 7.5, 15.0}) {
        geocode::Vec3 p{};
        ASSERT_TRUE(place.ground(row, 40.0, p));
        double llh[3];
        ConvToGeodetic(llh, p[0], p[1], p[2]);
        EXPECT_NEAR(llh[2], 120.0, 1e-3);
        double r = 0, c = 0;
        place.image(p, r, c);
        EXPECT_NEAR(r, row, 1e-6) << heading << side;
        EXPECT_NEAR(c, 40.0, 1e-6) << heading << side;
        // The same range on the other side of the track is not imaged.
        const geocode::Placement other(track(heading, side == 'L' ? 'R' : 'L'));
        other.image(p, r, c);
        EXPECT_LT(r, 0.0);
      }
    }
  }
  // Right of a flight due north is east.
  const geocode::Placement place(track(0.0, 'R'));
  geocode::Vec3 p{};
  ASSERT_TRUE(place.ground(0.0, 0.0, p));
  EXPECT_GT(std::atan2(p[1], p[0]) * 180 / M_PI, 18.5);
}

// ---------------------------------------------------------------------------
// The program on a 100 x 16 image and a log that goes with it
// ---------------------------------------------------------------------------

std::string trakelLog(char antenna, int nearBin = 0, int farBin = 15, bool trackEndAlt = true) {
  char buf[4096];
  std::snprintf(buf, sizeof buf,
                "Prog: TRAKEL (Ver. 0.6)\n\nMESSAGES:\n"
                "Antenna direction             : %c\n"
                "Delay0                        : 2.66852e-05 sec\n"
                "A/D freq                      : 1.20000e+07 Hz\n"
                "PRF                           : 1.00000e+02 Hz\n"
                "Terrain altitude              : 0.000000 m\n"
                "Proc Q5 / ZOV start PRI                : 0 / 1000\n"
                "Proc Q5 / ZOV end PRI                  : 99 / 1099\n"
                "\nIMAGE GEOCODING:\n"
                "Image range bins processed          : %d - %d\n"
                "Image near swath start latitude     : -34.0 deg\nImage near swath start longitude    : 18.5 deg\n"
                "Image near swath start altitude     : 0 m (AMSL)\n"
                "Image far swath start latitude      : -34.0 deg\nImage far swath start longitude    : 18.5 deg\n"
                "Image far swath start altitude      : 0 m (AMSL)\n"
                "Image near swath end latitude       : -34.0 deg\nImage near swath end longitude      : 18.5 deg\n"
                "Image near swath end altitude       : 0 m (AMSL)\n"
                "Image far swath end latitude        : -34.0 deg\nImage far swath end longitude       : 18.5 deg\n"
                "Image far swath end altitude        : 0 m (AMSL)\n"
                "Image platform ref track start lat  : -34.0000000000 deg\n"
                "Image platform ref track start long : 18.5000000000 deg\n"
                "Image platform ref track start alt  : 3000.00 m (AMSL)\n"
                "Image platform ref track end lat    : -33.9910000000 deg\n"
                "Image platform ref track end long   : 18.5000000000 deg\n%s",
                antenna, nearBin, farBin, trackEndAlt ? "Image platform ref track end alt    : 3000.00 m (AMSL)\n" : "");
  return buf;
}

// 100 x 16 float power, 1 everywhere and 100 at row 8, column 50.
std::string floatImage(size_t pixels = 1600) {
  std::vector<float> v(pixels, 1.0f);
  if (pixels > 850) v[8 * 100 + 50] = 100.0f;
  return testsupport::bytesOf(v);
}

testsupport::RunResult geocodeRun(const std::vector<std::string>& extra, const std::string& log,
                                  const std::string& image = floatImage()) {
  std::vector<std::string> args = {"image.dat", "3", "2", "100", "16", "LogF=trakel.log"};
  args.insert(args.end(), extra.begin(), extra.end());
  return testsupport::runProgram("geocode", args, {{"image.dat", image}, {"trakel.log", log}});
}

TEST(GeocodeProgram, MapGridDefaultsToTheFinerSpacingAndCarriesItsZone) {
  const testsupport::RunResult r = geocodeRun({}, trakelLog('R'));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("GEOCODING done - in "), std::string::npos);
  const geotest::Tiff t = geotest::readTiff(r.path("image.dat.tif"));
  ASSERT_TRUE(t.opened);
  EXPECT_EQ(t.epsg, "32734");
  // 1 km / 99 pulses of azimuth is finer than the ground range spacing.
  EXPECT_NEAR(t.gt[1], 1000.8 / 99.0, 0.05);
  // The bright pixel is there, east of the track (right of a flight north).
  float peak = 0;
  for (float v : t.data)
    if (v > peak) peak = v;
  EXPECT_GT(peak, 50.0f);
  EXPECT_EQ(t.overviews, 0);  // one tile: no overview needed
}

// Each codec holds the same pixels and names itself in the file. The small
// pixel size makes a grid of several strips, each made on a second thread
// while the one before is written: the strips must land in order.
TEST(GeocodeProgram, EveryCompressionHoldsTheSamePixelsInOrder) {
  std::vector<float> deflate;
  for (const char* codec : {"DEFLATE", "ZSTD", "NONE"}) {
    const testsupport::RunResult r = geocodeRun({std::string("Compress=") + codec, "PixelSize=1"}, trakelLog('R'));
    ASSERT_EQ(r.status, 0) << codec << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("GeoTIFF compression            : ") + codec + "\n"), std::string::npos)
        << r.out;
    const geotest::Tiff t = geotest::readTiff(r.path("image.dat.tif"));
    ASSERT_TRUE(t.opened) << codec;
    ASSERT_GT(t.height, 512) << "a grid of one strip shows nothing of the order";
    EXPECT_EQ(t.compression, std::string(codec) == "NONE" ? "" : codec);
    if (deflate.empty()) {
      deflate = t.data;
      continue;
    }
    ASSERT_EQ(t.data.size(), deflate.size()) << codec;
    EXPECT_EQ(std::memcmp(t.data.data(), deflate.data(), deflate.size() * sizeof(float)), 0) << codec;
  }
  const testsupport::RunResult r = geocodeRun({"Compress=ZSTD", "Compress=LZMA"}, trakelLog('R'));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR - Compress value LZMA is not DEFLATE, ZSTD or NONE!\n"), std::string::npos) << r.out;
  EXPECT_FALSE(r.has("image.dat.tif"));
}

TEST(GeocodeProgram, RadarGridKeepsThePowerAndCarriesControlPoints) {
  // Complex unsigned char (DC level 127): pixel (re 130, im 123) has power 25.
  std::string img(1600 * 2, static_cast<char>(127));
  img[2 * 70] = static_cast<char>(130);
  img[2 * 70 + 1] = static_cast<char>(123);
  std::vector<std::string> args = {"image.dat", "0", "0", "100", "16", "LogF=trakel.log", "Grid=radar"};
  const testsupport::RunResult r =
      testsupport::runProgram("geocode", args, {{"image.dat", img}, {"trakel.log", trakelLog('L')}});
  ASSERT_EQ(r.status, 0) << r.out;
  const geotest::Tiff t = geotest::readTiff(r.path("image.dat.tif"));
  ASSERT_TRUE(t.opened);
  EXPECT_EQ(t.width, 100);
  EXPECT_EQ(t.height, 16);
  ASSERT_EQ(t.data.size(), 1600u);
  EXPECT_FLOAT_EQ(t.data[70], 25.0f);
  EXPECT_FLOAT_EQ(t.data[71], 0.0f);
  ASSERT_EQ(t.gcps.size(), 64u);
  EXPECT_EQ(t.gcpEpsg, "4326");
  // Left of a flight north is west: the far corner lies west of the near one.
  EXPECT_DOUBLE_EQ(t.gcps.front().pixel, 0.5);
  EXPECT_DOUBLE_EQ(t.gcps.back().line, 15.5);
  EXPECT_LT(t.gcps.back().x, t.gcps.front().x);
  EXPECT_LT(t.gcps.front().x, 18.5);
}

// Signed area of a ring of lon/lat points: positive when counter-clockwise.
double ringArea(const std::string& kml) {
  const size_t a = kml.find("<coordinates>") + 13, b = kml.find("</coordinates>");
  std::vector<double> x, y;
  std::string s = kml.substr(a, b - a);
  for (size_t p = 0; p < s.size();) {
    double lon = 0, lat = 0;
    int used = 0;
    if (std::sscanf(s.c_str() + p, " %lf,%lf%n", &lon, &lat, &used) != 2) break;
    x.push_back(lon);
    y.push_back(lat);
    p += used;
  }
  double area = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t j = (i + 1) % x.size();
    area += x[i] * y[j] - x[j] * y[i];
  }
  return x.size() == 4 ? area / 2 : 0.0;
}

TEST(GeocodeProgram, KmlOverlayRunsCounterClockwiseForBothSides) {
  for (char side : {'L', 'R'}) {
    const testsupport::RunResult r = geocodeRun({"KmlF=over.kml", "PixelSize=20"}, trakelLog(side));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string kml = r.file("over.kml");
    EXPECT_NE(kml.find("<href>over.png</href>"), std::string::npos);
    EXPECT_GT(ringArea(kml), 0.0) << side;
    EXPECT_EQ(r.file("over.png").compare(1, 3, "PNG"), 0);
  }
}

TEST(GeocodeProgram, BadInputsAreRefusedBeforeAnyOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string log;
    std::string image;
    const char* message;
  } cases[] = {
      {"missing log", {"LogF=none.log"}, trakelLog('R'), floatImage(), "not found"},
      {"log lacks a line", {}, trakelLog('R', 0, 15, false), floatImage(), "Image platform ref track end alt"},
      {"rows disagree", {}, trakelLog('R', 0, 14), floatImage(), "the image has 16 rows"},
      {"short image", {}, trakelLog('R'), floatImage(1599), "holds 6396 bytes"},
      {"output is the input", {"OutF=./image.dat"}, trakelLog('R'), floatImage(), "same file"},
      {"unknown grid", {"Grid=polar"}, trakelLog('R'), floatImage(), "not map or radar"},
      {"overlay of radar grid", {"Grid=radar", "KmlF=a.kml"}, trakelLog('R'), floatImage(), "KmlF"},
      {"antenna side", {}, trakelLog('X'), floatImage(), "not L or R"},
      {"grid too large", {"PixelSize=0.001"}, trakelLog('R'), floatImage(), "set a larger PixelSize"},
      {"swath short of the terrain", {"TerAlt=-2000"}, trakelLog('R'), floatImage(), "does not reach the terrain"},
  };
  for (const Case& c : cases) {
    const testsupport::RunResult r = geocodeRun(c.args, c.log, c.image);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find("ERROR"), std::string::npos) << c.name;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_FALSE(r.has("image.dat.tif")) << c.name;
  }
  // Columns that do not divide the 100 pulses of the log.
  const testsupport::RunResult r = testsupport::runProgram(
      "geocode", {"image.dat", "3", "2", "30", "16", "LogF=trakel.log"},
      {{"image.dat", floatImage(30 * 16)}, {"trakel.log", trakelLog('R')}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("the image has 30 columns"), std::string::npos) << r.out;
}

std::string reportJson(const char* extra) {
  char buf[1024];
  const double step = 1.49896e8 / 1.2e7;
  std::snprintf(buf, sizeof buf,
                "{\n  \"program\": \"tamreproc\",\n  \"image\": {\n    \"file\": \"image.dat\",\n"
                "    \"rows\": 16,\n    \"columns\": 100,\n    \"data_type\": 3,\n    \"detection\": \"power\",\n"
                "    \"detection_code\": 2,\n%s    \"first_range_m\": %.6f,\n    \"range_spacing_m\": %.9f,\n"
                "    \"first_pulse\": 0,\n    \"azimuth_spacing_pulses\": 1\n  }\n}\n",
                extra, 2.66852e-05 * 1.49896e8 + 0.5 * step, step);
  return buf;
}

TEST(GeocodeProgram, TheDriversReportDescribesTheImageAndItsRanges) {
  // The report's first range holds the half-bin peak offset: the same map
  // as the log alone with RngOffset=0.5.
  const testsupport::RunResult withReport = testsupport::runProgram(
      "geocode", {"image.dat", "Report=report.json", "LogF=trakel.log", "PixelSize=5"},
      {{"image.dat", floatImage()}, {"trakel.log", trakelLog('R')}, {"report.json", reportJson("")}});
  ASSERT_EQ(withReport.status, 0) << withReport.out;
  const testsupport::RunResult withLog = geocodeRun({"RngOffset=0.5", "PixelSize=5"}, trakelLog('R'));
  ASSERT_EQ(withLog.status, 0) << withLog.out;
  const geotest::Tiff a = geotest::readTiff(withReport.path("image.dat.tif"));
  const geotest::Tiff b = geotest::readTiff(withLog.path("image.dat.tif"));
  ASSERT_EQ(a.data.size(), b.data.size());
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(a.gt[k], b.gt[k]);
  for (size_t i = 0; i < a.data.size(); ++i) {
    if (std::isnan(b.data[i])) {
      EXPECT_TRUE(std::isnan(a.data[i])) << i;
    } else {
      EXPECT_NEAR(a.data[i], b.data[i], 1e-3) << i;
    }
  }
  // A report that disagrees with the image described, or lacks a number.
  const testsupport::RunResult other = testsupport::runProgram(
      "geocode", {"image.dat", "3", "2", "100", "15", "Report=report.json", "LogF=trakel.log"},
      {{"image.dat", floatImage()}, {"trakel.log", trakelLog('R')}, {"report.json", reportJson("")}});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find("is not the one of report.json"), std::string::npos) << other.out;
  std::string lacking = reportJson("");
  lacking.replace(lacking.find("first_pulse"), 11, "first_pulsar");
  const testsupport::RunResult broken = testsupport::runProgram(
      "geocode", {"image.dat", "Report=report.json", "LogF=trakel.log"},
      {{"image.dat", floatImage()}, {"trakel.log", trakelLog('R')}, {"report.json", lacking}});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("lacks the number image.first_pulse"), std::string::npos) << broken.out;
  EXPECT_FALSE(broken.has("image.dat.tif"));
}

TEST(GeocodeProgram, AFullDiskEndsWithAnError) {
  const testsupport::RunResult r = geocodeRun({"OutF=/dev/full"}, trakelLog('R'));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR"), std::string::npos);
  EXPECT_EQ(r.out.find("GEOCODING done"), std::string::npos);
}

}  // namespace
