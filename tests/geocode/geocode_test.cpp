// geocode's pieces (zones, power, interpolation, the ground geometry) and
// the program on a small synthetic image: its products and its refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "gdalio.h"
#include "geocode.h"
#include "geodesy/geodesy.h"
#include "progrun.h"
#include "runprog.h"
#include "tiffread.h"

namespace {

// Quiet NaN, used as the double test's second pixel to check that NaN passes through dB detection
// unchanged.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Besides plain cases, the table holds the known UTM exceptions: at 60 N, 5 E falls in zone 32
// while 2.9 E stays in zone 31, and at 78 N the Svalbard band gives zones 33 and 37. A point just
// south of the equator near -180 gives zone 1 south (327xx), and 179.9 E gives zone 60 north.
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

// As called here, pixelsToPower takes (bytes, pixel count, type code, detection code, output).
// Type codes 0 to 4 read unsigned char, unsigned short, int32, float and double. Detection 0
// treats each pixel as a complex pair, 1 squares a magnitude, 2 keeps power as it is, and 3 turns
// dB into power.
TEST(GeocodePower, EveryTypeAndDetectionBecomesPower) {
  // Worked: 130 - 127 = 3 and 123 - 127 = -4, so the power is 9 + 16 = 25. The other integer types
  // encode the same pair and must also give 25.
  const unsigned char u8[2] = {130, 123};  // complex: 3, -4 about the DC level 127
  const unsigned short u16[2] = {32770, 32763};
  const int32_t i32[2] = {-3, 4};
  const float f32[2] = {-3.0f, 4.0f};
  const double f64[2] = {20.0, kNaN};
  float p[2] = {0, 0};
  // A count of 1 with detection 0 reads one complex pixel, that is two stored values.
  geocode::pixelsToPower(u8, 1, 0, 0, p);
  EXPECT_FLOAT_EQ(p[0], 25.0f);
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(u16), 1, 1, 0, p);
  EXPECT_FLOAT_EQ(p[0], 25.0f);
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(i32), 1, 2, 0, p);
  EXPECT_FLOAT_EQ(p[0], 25.0f);
  // Two float magnitudes are squared on their own: -3 gives 9 and 4 gives 16.
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(f32), 2, 3, 1, p);  // magnitudes
  EXPECT_FLOAT_EQ(p[0], 9.0f);
  EXPECT_FLOAT_EQ(p[1], 16.0f);
  // 20 dB becomes 10^(20/10) = 100.
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(f64), 2, 4, 3, p);  // dB; NaN stays NaN
  EXPECT_FLOAT_EQ(p[0], 100.0f);
  EXPECT_TRUE(std::isnan(p[1]));
  geocode::pixelsToPower(reinterpret_cast<const unsigned char*>(f32), 2, 3, 2, p);  // power as it is
  EXPECT_FLOAT_EQ(p[1], 4.0f);
}

// bilinear takes (image, rows, columns, row, column) in pixel-centre coordinates. Positions
// outside [0, rows-1] x [0, columns-1] give NaN, even by a hundredth.
TEST(GeocodeResample, BilinearInsideTheCentresOnlyAndHalvingIgnoresNoData) {
  const std::vector<float> img = {0, 10, 20, 30, 40, 50};  // 2 rows x 3 columns
  // Worked: (0.5, 0.5) lies midway between 0, 10, 30 and 40, giving 20.
  EXPECT_FLOAT_EQ(geocode::bilinear(img.data(), 2, 3, 0.5, 0.5), 20.0f);
  EXPECT_FLOAT_EQ(geocode::bilinear(img.data(), 2, 3, 1.0, 2.0), 50.0f);  // the last centre is inside
  EXPECT_TRUE(std::isnan(geocode::bilinear(img.data(), 2, 3, -0.01, 1.0)));
  EXPECT_TRUE(std::isnan(geocode::bilinear(img.data(), 2, 3, 0.0, 2.01)));

  const float n = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> strip = {1, 3, 5, n, n, 7,  // 3 rows x 3 columns
                                    n, n, 9};
  // A 3 x 3 image halves to 2 x 2, rounding up. Each output pixel averages the non-NaN inputs of
  // its 2 x 2 block and is NaN only when all of them are NaN.
  const std::vector<float> half = geocode::halve(strip, 3, 3);
  ASSERT_EQ(half.size(), 4u);
  EXPECT_FLOAT_EQ(half[0], 2.0f);  // 1 and 3, the NaNs left out
  EXPECT_FLOAT_EQ(half[1], 6.0f);  // 5 and 7 of the cut-short last column
  EXPECT_TRUE(std::isnan(half[2]));
  EXPECT_FLOAT_EQ(half[3], 9.0f);
}

// A track 1 km long (or `length`) at 3000 m, 100 pulses (or `cols`), range
// bins from 4000 m.
geocode::Geometry track(double headingDeg, char antenna, double length = 1000.0, int64_t cols = 100,
                        int64_t rows = 16) {
  // The track runs from (-34, 18.5) at 3000 m along the heading. Terrain lies 120 m up, range bins
  // of 12.5 m start at 4000 m, and there is one pulse per column.
  geocode::Geometry g;
  const double lat = -34.0 * M_PI / 180, lon = 18.5 * M_PI / 180, h = headingDeg * M_PI / 180;
  ConvToCartesECEF(g.trackStart.data(), lat, lon, 3000.0);
  // Distances become angles on a sphere of 6371 km. The east step is divided by cos(lat) because a
  // degree of longitude shrinks with latitude.
  const double north = std::cos(h) * length / 6371000.0,
               east = std::sin(h) * length / (6371000.0 * std::cos(lat));
  ConvToCartesECEF(g.trackEnd.data(), lat + north, lon + east, 3000.0);
  g.startPulse = 0;
  g.antenna = antenna;
  g.terrainHeight = 120.0;
  g.nearRange = 4000.0;
  g.rangeStep = 12.5;
  g.pulsesPerColumn = 1;
  // With one pulse per column starting at pulse 0, the columns map onto pulses 0 to cols-1.
  g.endPulse = static_cast<double>(cols - 1);
  g.rows = rows;
  g.cols = cols;
  return g;
}

TEST(GeocodeGeometry, GroundPointsLieOnTheTerrainOnTheAntennaSideAndMapBack) {
  for (double heading : {0.0, 90.0, 180.0, 225.0, 333.0}) {
    for (char side : {'L', 'R'}) {
      const geocode::Placement place(track(heading, side));
      for (double row : {0.0, 7.5, 15.0}) {
        geocode::Vec3 p{};
        // ground must find a point for every row from 0 to 15 at column 40, and that point must
        // map back through image to the same row and column.
        ASSERT_TRUE(place.ground(row, 40.0, p));
        double llh[3];
        ConvToGeodetic(llh, p[0], p[1], p[2]);
        // The found point lies at the geometry's terrain height of 120 m.
        EXPECT_NEAR(llh[2], 120.0, 1e-3);
        double r = 0, c = 0;
        place.image(p, r, c);
        EXPECT_NEAR(r, row, 1e-6) << heading << side;
        EXPECT_NEAR(c, 40.0, 1e-6) << heading << side;
        // The same range on the other side of the track is not imaged.
        const geocode::Placement other(track(heading, side == 'L' ? 'R' : 'L'));
        // Seen from the opposite antenna side, image marks the point as not imaged with a negative
        // row.
        other.image(p, r, c);
        EXPECT_LT(r, 0.0);
      }
    }
  }
  // Right of a flight due north is east.
  const geocode::Placement place(track(0.0, 'R'));
  geocode::Vec3 p{};
  ASSERT_TRUE(place.ground(0.0, 0.0, p));
  // atan2 of the ECEF y and x is the longitude. East of 18.5 means the near swath lies east of the
  // track start.
  EXPECT_GT(std::atan2(p[1], p[0]) * 180 / M_PI, 18.5);
}

// ---------------------------------------------------------------------------
// The map grid's nodes and their interpolation
// ---------------------------------------------------------------------------

// The exact image position of a grid pixel centre (PROJ, then the geometry).
void exactPosition(const geocode::Placement& place, const geocode::Projection& proj, const geocode::MapGrid& grid,
                   std::vector<double> x, std::vector<double> y, std::vector<double>& row,
                   std::vector<double>& col) {
  for (size_t k = 0; k < x.size(); ++k) {
    // Turns pixel indices into map coordinates of pixel centres. y is subtracted because rows grow
    // southward from grid.north.
    x[k] = grid.west + (x[k] + 0.5) * grid.pixel;
    y[k] = grid.north - (y[k] + 0.5) * grid.pixel;
  }
  // toGeographic converts in place. As used below, x becomes longitude and y latitude, in degrees.
  proj.toGeographic(x, y);
  row.assign(x.size(), 0.0);
  col.assign(x.size(), 0.0);
  for (size_t k = 0; k < x.size(); ++k) {
    geocode::Vec3 p{};
    // The terrain point at that latitude and longitude is mapped by the geometry alone, which
    // gives the exact row and column to compare against.
    ConvToCartesECEF(p.data(), y[k] * M_PI / 180, x[k] * M_PI / 180, place.geometry().terrainHeight);
    place.image(p, row[k], col[k]);
  }
}

// Nodes are placed from a lattice of PROJ points and only near the swath.
// Against PROJ node by node they are off by less than a hundredth of a pixel
// (centimetres), and leaving out the nodes away from the swath changes no
// pixel.
TEST(GeocodeGrid, LatticeNodesMatchProjAndNodesOffTheSwathChangeNoPixel) {
  geocode::initGdal();
  for (double heading : {0.0, 45.0, 160.0, 300.0}) {
    for (char side : {'L', 'R'}) {
      const geocode::Placement place(track(heading, side, 20000.0, 400, 300));
      // A map grid of 20 m pixels over a 20 km track of 400 pulses and 300 range bins.
      const geocode::MapGrid grid = geocode::mapGrid(place, 20.0);
      geocode::MapGrid whole = grid;
      // With the outline cleared, nodes are placed over the whole grid. This is the reference that
      // the skipped nodes are checked against.
      whole.outlineX.clear();
      whole.outlineY.clear();
      const geocode::Projection proj(grid.epsg);
      std::vector<float> power(300 * 400);
      // Values from 0 to 999 that vary from pixel to pixel, so any change in interpolation shows
      // up in the byte comparison below.
      for (size_t k = 0; k < power.size(); ++k) power[k] = static_cast<float>((k * 2654435761u) % 1000);
      int64_t skipped = 0, inside = 0;
      double worst = 0;
      // The grid is processed in strips of up to 256 rows, and the last strip is shorter.
      for (int64_t y0 = 0; y0 < grid.height; y0 += 256) {
        const int64_t rows = std::min<int64_t>(256, grid.height - y0);
        const geocode::StripNodes near = geocode::stripNodes(place, proj, grid, y0, rows);
        const geocode::StripNodes all = geocode::stripNodes(place, proj, whole, y0, rows);
        ASSERT_EQ(near.row.size(), all.row.size());
        std::vector<double> x, y, r, c;
        std::vector<size_t> at;
        for (size_t k = 0; k < all.row.size(); ++k) {
          // A row below -1e29 marks a node left out as lying away from the swath.
          if (near.row[k] < -1e29) {
            ++skipped;
            continue;
          }
          ASSERT_EQ(near.row[k], all.row[k]);
          ASSERT_EQ(near.col[k], all.col[k]);
          // Node k of a strip sits at pixel ((k % nx) * kNodeStep, y0 + (k / nx) * kNodeStep).
          x.push_back(static_cast<double>(static_cast<int64_t>(k) % all.nx * geocode::kNodeStep));
          y.push_back(static_cast<double>(y0 + static_cast<int64_t>(k) / all.nx * geocode::kNodeStep));
          at.push_back(k);
        }
        exactPosition(place, proj, grid, x, y, r, c);
        for (size_t m = 0; m < at.size(); ++m)
          worst = std::max({worst, std::fabs(r[m] - all.row[at[m]]), std::fabs(c[m] - all.col[at[m]])});
        std::vector<float> a(static_cast<size_t>(rows * grid.width)), b(a.size());
        geocode::interpolateStrip(near, place.geometry(), grid, power, a.data());
        geocode::interpolateStrip(all, place.geometry(), whole, power, b.data());
        // memcmp compares bits, so the NaN pixels outside the swath must also match.
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << heading << side << " " << y0;
        for (float v : a) inside += !std::isnan(v);
      }
      EXPECT_LT(worst, 0.01) << heading << side;
      EXPECT_GT(inside, 100000) << heading << side;
      if (heading == 45.0) {
        // At 45 degrees the swath crosses the north-up grid diagonally, so most nodes are skipped.
        EXPECT_GT(skipped, 1000) << "a diagonal swath leaves most of its grid out";
      }
    }
  }
}

// Between the nodes every pixel's image position is interpolated: on images
// that hold their own row and column, the power read at each pixel is its
// position. The worst place is the steep near range (4 km at 2.9 km).
TEST(GeocodeGrid, PixelsSitWithinATwentiethOfARangeBinOfTheirPlace) {
  geocode::initGdal();
  const geocode::Placement place(track(45.0, 'R', 20000.0, 400, 300));
  const geocode::MapGrid grid = geocode::mapGrid(place, 12.0);
  const geocode::Projection proj(grid.epsg);
  // Images of 300 rows x 400 columns whose pixels hold their own row or column. Interpolating them
  // gives each map pixel's interpolated image position directly.
  std::vector<float> rowImage(300 * 400), colImage(rowImage.size());
  for (size_t k = 0; k < rowImage.size(); ++k) {
    rowImage[k] = static_cast<float>(k / 400);
    colImage[k] = static_cast<float>(k % 400);
  }
  double worstRow = 0, worstCol = 0;
  for (int64_t y0 = 0; y0 < grid.height; y0 += 256) {
    const int64_t rows = std::min<int64_t>(256, grid.height - y0);
    const geocode::StripNodes nodes = geocode::stripNodes(place, proj, grid, y0, rows);
    std::vector<float> r(static_cast<size_t>(rows * grid.width)), c(r.size());
    geocode::interpolateStrip(nodes, place.geometry(), grid, rowImage, r.data());
    geocode::interpolateStrip(nodes, place.geometry(), grid, colImage, c.data());
    std::vector<double> x, y, er, ec;
    std::vector<size_t> at;
    // Every 5th row and 7th column is sampled to keep the PROJ calls few. Pixels outside the swath
    // come out NaN and are skipped.
    for (int64_t j = 0; j < rows; j += 5) {
      for (int64_t i = 0; i < grid.width; i += 7) {
        const size_t k = static_cast<size_t>(j * grid.width + i);
        if (std::isnan(r[k])) continue;
        x.push_back(static_cast<double>(i));
        y.push_back(static_cast<double>(y0 + j));
        at.push_back(k);
      }
    }
    exactPosition(place, proj, grid, x, y, er, ec);
    for (size_t m = 0; m < at.size(); ++m) {
      worstRow = std::max(worstRow, std::fabs(r[at[m]] - er[m]));
      worstCol = std::max(worstCol, std::fabs(c[at[m]] - ec[m]));
    }
  }
  EXPECT_LT(worstRow, 0.05);
  EXPECT_LT(worstCol, 0.01);
  std::printf("worst interpolated position: %.4f range bins, %.4f columns\n", worstRow, worstCol);
}

// ---------------------------------------------------------------------------
// The GeoTIFF writer
// ---------------------------------------------------------------------------

// Level k of a 700 x 600 test image: distinct values everywhere, nodata over
// the whole first tile and a ragged patch beyond it.
std::vector<float> levelPixels(int level, int64_t w, int64_t h) {
  std::vector<float> v(static_cast<size_t>(w * h));
  for (int64_t r = 0; r < h; ++r) {
    for (int64_t c = 0; c < w; ++c) {
      // Holes are the top-left square of side 256 >> level and a lower-left triangle below
      // mid-height. At level 0 the square is the whole first tile. Values level*1e6 + r*1000 + c
      // are distinct because r and c stay under 1000.
      const bool hole = (r < (256 >> level) && c < (256 >> level)) || (r > h / 2 && c < r - h / 2);
      v[static_cast<size_t>(r * w + c)] =
          hole ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(level * 1000000 + r * 1000 + c);
    }
  }
  return v;
}

bool samePixels(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
  return true;
}

// Rows come in strips of any height (here 100, all at once, and 37): every
// codec, classic and BigTIFF, holds them as given in the image and both
// overviews, partial edge tiles included, and a tile of nodata only is not
// stored.
TEST(GeocodeTiff, EveryCodecHoldsTheRowsGivenAndLeavesEmptyTilesOut) {
  geocode::initGdal();
  const int64_t w = 700, h = 600;
  // Level 0 is written in 100-row strips. Level 1 goes in one call, because 1 << 20 is clipped to
  // its 300 rows. Level 2 uses 37-row strips and ends with a short one of 2 rows (150 = 4*37 + 2).
  const int stripOf[3] = {100, 1 << 20, 37};
  for (const char* codec : {"DEFLATE", "ZSTD", "NONE"}) {
    for (bool big : {false, true}) {
      testsupport::TempDir dir;
      const std::string path = dir.file("t.tif");
      {
        geocode::GeoTiffWriter tif(path, w, h, codec, big);
        tif.setDescription("power", "test");
        tif.createOverviews(2);
        for (int level = 0; level <= 2; ++level) {
          // This is ceil(size / 2^level): widths 700, 350, 175 and heights 600, 300, 150.
          const int64_t lw = ((w - 1) >> level) + 1, lh = ((h - 1) >> level) + 1;
          const std::vector<float> v = levelPixels(level, lw, lh);
          for (int64_t y0 = 0; y0 < lh; y0 += stripOf[level])
            tif.writeRows(level, y0, std::min<int64_t>(stripOf[level], lh - y0), v.data() + y0 * lw);
        }
        // The file is closed within the scope so that it is complete before it is read back.
        tif.close();
      }
      const geotest::Tiff t = geotest::readTiff(path);
      ASSERT_TRUE(t.opened) << codec << big;
      // NONE writes no compression tag, which the reader reports as an empty string.
      EXPECT_EQ(t.compression, std::string(codec) == "NONE" ? "" : codec);
      EXPECT_EQ(t.bigTiff, big) << codec;
      EXPECT_EQ(t.blockX, 256);
      // The first tile holds nodata only, so the writer must leave it out of the file.
      EXPECT_FALSE(t.firstTileStored) << codec << big;
      EXPECT_TRUE(samePixels(t.data, levelPixels(0, w, h))) << codec << big;
      ASSERT_EQ(t.overviewData.size(), 2u) << codec << big;
      EXPECT_TRUE(samePixels(t.overviewData[0], levelPixels(1, 350, 300))) << codec << big;
      EXPECT_TRUE(samePixels(t.overviewData[1], levelPixels(2, 175, 150))) << codec << big;
    }
  }
}

// Rows out of order, or a level left short, are refused (a fault of the
// caller, never a file with holes reported as written).
TEST(GeocodeTiff, RowsOutOfOrderOrMissingAreRefused) {
  geocode::initGdal();
  testsupport::TempDir dir;
  const std::vector<float> v = levelPixels(0, 300, 300);
  // Writes rowsWritten rows from row 0, then optionally 10 rows at nextY0, and closes. It returns
  // the FatalError text, or "no error" if nothing is thrown.
  auto message = [&](int rowsWritten, int64_t nextY0) {
    try {
      geocode::GeoTiffWriter tif(dir.file("t.tif"), 300, 300, "DEFLATE");
      tif.writeRows(0, 0, rowsWritten, v.data());
      if (nextY0 >= 0) tif.writeRows(0, nextY0, 10, v.data());
      tif.close();
    } catch (const sig::FatalError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Starting at 120 after 100 rows would leave rows 100 to 119 unwritten.
  EXPECT_NE(message(100, 120).find("come out of order"), std::string::npos);
  // 295 + 10 runs past the last of the 300 rows.
  EXPECT_NE(message(100, 295).find("come out of order"), std::string::npos);  // past the last row
  // Closing after 100 rows leaves the level short.
  EXPECT_NE(message(100, -1).find("got 100 of its 300 rows"), std::string::npos);
  EXPECT_EQ(message(300, -1), "no error");
}

// ---------------------------------------------------------------------------
// The program on a 100 x 16 image and a log that goes with it
// ---------------------------------------------------------------------------

std::string trakelLog(char antenna, int nearBin = 0, int farBin = 15, bool trackEndAlt = true) {
  char buf[4096];
  // Builds a log in trakel's layout. nearBin and farBin give the processed rows, so 0 to 14 means
  // 15 rows. The track end lies 0.009 degrees north of the start, about 1 km. trackEndAlt false
  // drops the last line.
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
  // Index 850 is row 8, column 50. The guard lets shorter images such as 480 pixels be built
  // without that pixel, while 1599 still holds it.
  if (pixels > 850) v[8 * 100 + 50] = 100.0f;
  return testsupport::bytesOf(v);
}

testsupport::RunResult geocodeRun(const std::vector<std::string>& extra, const std::string& log,
                                  const std::string& image = floatImage()) {
  // The arguments are the file, data type 3 (float), detection 2 (power), 100 columns and 16 rows,
  // the same values reportJson describes.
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
  // 100 x 16 pixels fit in one 256-pixel tile.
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
    // PixelSize=1 is needed to get more than 512 rows, so that the output spans several strips.
    ASSERT_GT(t.height, 512) << "a grid of one strip shows nothing of the order";
    EXPECT_EQ(t.compression, std::string(codec) == "NONE" ? "" : codec);
    if (deflate.empty()) {
      deflate = t.data;
      continue;
    }
    ASSERT_EQ(t.data.size(), deflate.size()) << codec;
    EXPECT_EQ(std::memcmp(t.data.data(), deflate.data(), deflate.size() * sizeof(float)), 0) << codec;
  }
  // Of two Compress keys, the error names LZMA, the later one. No output file may be left behind.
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
  // gcpEpsg 4326 means x is longitude. The far corner west of the near one, and west of 18.5, is
  // what a left-looking flight north gives.
  EXPECT_LT(t.gcps.back().x, t.gcps.front().x);
  EXPECT_LT(t.gcps.front().x, 18.5);
}

// Signed area of a ring of lon/lat points: positive when counter-clockwise.
double ringArea(const std::string& kml) {
  // Adding 13 skips the 13 characters of "<coordinates>".
  const size_t a = kml.find("<coordinates>") + 13, b = kml.find("</coordinates>");
  std::vector<double> x, y;
  std::string s = kml.substr(a, b - a);
  for (size_t p = 0; p < s.size();) {
    double lon = 0, lat = 0;
    int used = 0;
    // %n records how many characters were consumed, so p moves past each pair.
    if (std::sscanf(s.c_str() + p, " %lf,%lf%n", &lon, &lat, &used) != 2) break;
    x.push_back(lon);
    y.push_back(lat);
    p += used;
  }
  double area = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t j = (i + 1) % x.size();
    // Shoelace sum. It is positive for a counter-clockwise ring of longitude-latitude points.
    area += x[i] * y[j] - x[j] * y[i];
  }
  // Only a ring of exactly 4 points gives an area. Any other count gives 0, which fails the
  // positive check.
  return x.size() == 4 ? area / 2 : 0.0;
}

TEST(GeocodeProgram, KmlOverlayRunsCounterClockwiseForBothSides) {
  for (char side : {'L', 'R'}) {
    const testsupport::RunResult r = geocodeRun({"KmlF=over.kml", "PixelSize=20"}, trakelLog(side));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string kml = r.file("over.kml");
    EXPECT_NE(kml.find("<href>over.png</href>"), std::string::npos);
    EXPECT_GT(ringArea(kml), 0.0) << side;
    // Bytes 1 to 3 of a PNG signature spell "PNG".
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
  // The step, about 12.49 m, is range_spacing_m and divides by the log's A/D frequency of 1.2e7.
  // first_range_m applies the same factor to the log's Delay0 and adds half a step.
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
  // The report and the log with RngOffset=0.5 must give the same geotransform exactly and pixels
  // within 1e-3, with NaN where the other has NaN.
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
  // Renaming the 11 characters of "first_pulse" leaves the report without that number.
  lacking.replace(lacking.find("first_pulse"), 11, "first_pulsar");
  const testsupport::RunResult broken = testsupport::runProgram(
      "geocode", {"image.dat", "Report=report.json", "LogF=trakel.log"},
      {{"image.dat", floatImage()}, {"trakel.log", trakelLog('R')}, {"report.json", lacking}});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("lacks the number image.first_pulse"), std::string::npos) << broken.out;
  EXPECT_FALSE(broken.has("image.dat.tif"));
}

TEST(GeocodeProgram, AFullDiskEndsWithAnError) {
  // /dev/full rejects every write, so the run must fail without reporting success.
  const testsupport::RunResult r = geocodeRun({"OutF=/dev/full"}, trakelLog('R'));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR"), std::string::npos);
  EXPECT_EQ(r.out.find("GEOCODING done"), std::string::npos);
}

// A disk that fills once the tiles are being written (a file size limit,
// its signal ignored as a shell's `ulimit -f` leaves the write failing).
TEST(GeocodeProgram, ADiskFillingWhileTilesAreWrittenEndsWithAnError) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("image.dat"), floatImage());
  testsupport::writeFile(dir.file("trakel.log"), trakelLog('R'));
  const std::string program = testsupport::programPath("geocode");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child, output goes to out.txt and the working directory becomes the temp directory,
    // so that relative names resolve there. Files are then limited to 200000 bytes. SIGXFSZ is
    // ignored so an oversized write returns an error instead of killing the process.
    const int out = open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit codes 126 (setup) and 127 (exec failure) are kept apart from the expected status 1.
    if (chdir(dir.path().c_str()) != 0 || out < 0) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    rlimit size{200000, 200000};
    setrlimit(RLIMIT_FSIZE, &size);
    signal(SIGXFSZ, SIG_IGN);
    // Uncompressed output at PixelSize=1 makes the GeoTIFF larger than the size limit, so tile
    // writes fail partway.
    execl(program.c_str(), program.c_str(), "image.dat", "3", "2", "100", "16", "LogF=trakel.log", "PixelSize=1",
          "Compress=NONE", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string out = testsupport::readFile(dir.file("out.txt"));
  // A normal exit is required: being killed by a signal would not show that the program reported
  // the failed write.
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_NE(out.find("ERROR - GeoTIFF file image.dat.tif not written ("), std::string::npos) << out;
  EXPECT_EQ(out.find("GEOCODING done"), std::string::npos) << out;
}

}  // namespace
