// Library routines of quiklook: pixel conversion, block averaging,
// percentiles and stretch, ENVI header fields, trakel log and KML corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "progrun.h"
#include "quiklook.h"
#include "runprog.h"
#include "sample_log.h"

using namespace quiklook;
using testsupport::bytesOf;
using testsupport::TempDir;

namespace {

// Builds an image description for one file; in the cases below, type 0 to 4 stands for uchar,
// ushort, int, float and double samples, and detection 0 to 3 for complex, magnitude, power and
// dB, as the case names show.
ImageDesc desc(int64_t type, int64_t detection, int64_t width, int64_t height, bool swapped = false) {
  ImageDesc d;
  d.file = "image.dat";
  d.type = type;
  d.detection = detection;
  d.width = width;
  d.height = height;
  d.swapped = swapped;
  return d;
}

template <typename T>
std::string swappedBytes(const std::vector<T>& v) {
  std::string s = bytesOf(v);
  // Reverses each sizeof(T)-byte group, so every sample ends up in the byte order opposite to the
  // host's, which the swapped flag must undo.
  for (size_t i = 0; i < s.size(); i += sizeof(T)) std::reverse(s.begin() + i, s.begin() + i + sizeof(T));
  return s;
}

double powerOf(const std::string& raw, const ImageDesc& d) {
  // Starts at -1, which is not NaN and matches no expected power, so a pixel that pixelsToPower
  // leaves unwritten fails every case.
  double p = -1.0;
  // Converts a single pixel; raw holds one sample for detected images and an I, Q pair for complex
  // ones.
  pixelsToPower(reinterpret_cast<const unsigned char*>(raw.data()), 1, d, &p);
  return p;
}

// A file holding bytes, opened for reading.
struct ReadFile {
  // Declared before f, so f is destroyed first and the file is closed while dir still exists.
  TempDir dir;
  sig::File f;
  explicit ReadFile(const std::string& bytes) {
    testsupport::writeFile(dir.file("img"), bytes);
    f = sig::File(dir.file("img"), "rb");
  }
};

}  // namespace

// One pixel of every kind of image, to its linear power.
TEST(QuiklookPower, EachTypeAndDetection) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked numbers: complex uchar 130, 123 less the DC of 127 gives I 3, Q -4 and power 9 + 16 =
  // 25; the swapped ushort pair reads back as 33023, 32767, so I 256, Q 0 and power 65536; 20 dB
  // gives 10^(20/10) = 100.
  struct Case {
    const char* what;
    ImageDesc d;
    std::string raw;
    double power;
  } cases[] = {
      {"complex uchar loses DC 127", desc(0, 0, 1, 1), bytesOf<uint8_t>({130, 123}), 25.0},
      {"complex ushort loses DC 32767", desc(1, 0, 1, 1), bytesOf<uint16_t>({32770, 32763}), 25.0},
      {"complex int has no DC", desc(2, 0, 1, 1), bytesOf<int32_t>({-3, 4}), 25.0},
      {"complex float", desc(3, 0, 1, 1), bytesOf<float>({3.0f, -4.0f}), 25.0},
      {"complex double", desc(4, 0, 1, 1), bytesOf<double>({-3.0, -4.0}), 25.0},
      {"magnitude is squared", desc(2, 1, 1, 1), bytesOf<int32_t>({-7}), 49.0},
      {"magnitude uchar has no DC", desc(0, 1, 1, 1), bytesOf<uint8_t>({10}), 100.0},
      {"power as stored", desc(4, 2, 1, 1), bytesOf<double>({123.5}), 123.5},
      {"dB raised to power", desc(3, 3, 1, 1), bytesOf<float>({20.0f}), 100.0},
      {"big-endian float with Swap", desc(3, 2, 1, 1, true), swappedBytes<float>({6.5f}), 6.5},
      {"big-endian complex ushort with Swap", desc(1, 0, 1, 1, true), swappedBytes<uint16_t>({32767 + 256, 32767}),
       65536.0},
      {"NaN sample", desc(3, 2, 1, 1), bytesOf<float>({std::numeric_limits<float>::quiet_NaN()}), nan},
      {"infinite sample", desc(4, 1, 1, 1), bytesOf<double>({std::numeric_limits<double>::infinity()}), nan},
  };
  for (const Case& c : cases) {
    const double p = powerOf(c.raw, c.d);
    // NaN never compares equal, so those cases check only that the result is NaN.
    if (std::isnan(c.power)) {
      EXPECT_TRUE(std::isnan(p)) << c.what;
    } else {
      // The tolerance is relative, 1e-9 of the expected power, since powers here run from 6.5 to
      // 65536.
      EXPECT_NEAR(p, c.power, 1e-9 * c.power) << c.what;
    }
  }
}

TEST(QuiklookReduce, BlockFactorFitsTheLongerSide) {
  struct Case {
    int64_t w, h, max, factor;
  } cases[] = {{100, 50, 2048, 1}, {2048, 2048, 2048, 1}, {4096, 10, 2048, 2}, {4097, 1, 2048, 3},
               {10, 5000, 2048, 3}, {5000, 10, 0, 1},     {7, 3, 1, 7}};
  for (const Case& c : cases) {
    // The smallest factor that brings the longer side within max: 4097 needs 3, since 2 leaves
    // ceil(4097 / 2) = 2049; max 0 keeps factor 1.
    const int64_t f = blockFactor(c.w, c.h, c.max);
    EXPECT_EQ(f, c.factor) << c.w << "x" << c.h << " max " << c.max;
    if (c.max > 0) {
      // Ceiling division, as a partial edge block still makes one output pixel; skipped for max 0,
      // which sets no limit.
      EXPECT_LE((std::max(c.w, c.h) + f - 1) / f, c.max);
    }
  }
}

// 5 x 3 power image in 2 x 2 blocks: full blocks, partial edge blocks, a
// block of zeros (no signal) and NaN samples that are left out of the mean.
TEST(QuiklookReduce, AveragesPowerInBlocksWithPartialEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> img = {
      1, 3, 0, 0, 2,    //
      5, 7, 0, 0, nan,  //
      4, nan, 8, 8, 0,  //
  };
  ReadFile f(bytesOf(img));
  // Blocks of 2 rows x 2 columns turn 3 x 5 pixels into ceil(3 / 2) = 2 rows and ceil(5 / 2) = 3
  // columns of dB values, stored row by row.
  const Reduced r = reduceImage(f.f, desc(3, 2, 5, 3), 2, 2);
  ASSERT_EQ(r.rows, 2);
  ASSERT_EQ(r.cols, 3);
  // rowsRead counts source rows, not output rows.
  EXPECT_EQ(r.rowsRead, 3);
  EXPECT_NEAR(r.db[0], 10 * std::log10(4.0), 1e-5);  // (1+3+5+7)/4
  // A block mean of zero power has no signal and comes out NaN, not minus infinity.
  EXPECT_TRUE(std::isnan(r.db[1]));                   // zero power
  EXPECT_NEAR(r.db[2], 10 * std::log10(2.0), 1e-5);  // 2 alone, NaN left out
  EXPECT_NEAR(r.db[3], 10 * std::log10(4.0), 1e-5);  // 4 alone
  EXPECT_NEAR(r.db[4], 10 * std::log10(8.0), 1e-5);
  EXPECT_TRUE(std::isnan(r.db[5]));

  // Blocks of 1 row x 3 columns.
  ASSERT_EQ(std::fseek(f.f, 0, SEEK_SET), 0);
  const Reduced a = reduceImage(f.f, desc(3, 2, 5, 3), 1, 3);
  ASSERT_EQ(a.rows, 3);
  ASSERT_EQ(a.cols, 2);
  EXPECT_NEAR(a.db[0], 10 * std::log10(4.0 / 3), 1e-5);  // (1+3+0)/3
  EXPECT_NEAR(a.db[1], 10 * std::log10(1.0), 1e-5);      // (0+2)/2
  EXPECT_NEAR(a.db[2], 10 * std::log10(4.0), 1e-5);      // (5+7+0)/3
  // The NaN is left out and the remaining 0 gives zero power, so no signal.
  EXPECT_TRUE(std::isnan(a.db[3]));                       // 0 and NaN
  EXPECT_NEAR(a.db[4], 10 * std::log10(6.0), 1e-5);      // (4+8)/2
  EXPECT_NEAR(a.db[5], 10 * std::log10(4.0), 1e-5);      // (8+0)/2
}

TEST(QuiklookReduce, AzimuthAveragingBeforeTheSizeFit) {
  struct Case {
    int64_t w, h, max, az;
    Blocks want;
  } cases[] = {
      {4096, 256, 2048, 1, {2, 2, 128, 2048}},  // square blocks only
      {4096, 256, 2048, 16, {1, 16, 256, 256}},  // azimuth looks, then it fits
      {4096, 256, 128, 16, {2, 32, 128, 128}},   // azimuth looks, then halved
      {10, 3, 0, 3, {1, 3, 3, 4}},               // full size apart from the looks
  };
  for (const Case& c : cases) {
    // Azimuth looks multiply the column factor first and the square size fit applies to what is
    // left: 4096 x 256 with 16 looks leaves 256 x 256, within 2048, and a limit of 128 doubles
    // both factors, to 2 and 32.
    const Blocks b = averagingBlocks(c.w, c.h, c.max, c.az);
    EXPECT_EQ(b.rowFactor, c.want.rowFactor) << c.w << " " << c.az;
    EXPECT_EQ(b.colFactor, c.want.colFactor) << c.w << " " << c.az;
    EXPECT_EQ(b.rows, c.want.rows) << c.w << " " << c.az;
    EXPECT_EQ(b.cols, c.want.cols) << c.w << " " << c.az;
  }
}

TEST(QuiklookReduce, ShortFileLeavesTheRestWithoutSignal) {
  // 4 x 4 image of power 10, file ends in the middle of row 2.
  const std::vector<float> img(4 * 2 + 2, 10.0f);
  ReadFile f(bytesOf(img));
  // With 1 x 1 blocks the 2 pixels of the partial row 2 still reach db[8] and db[9], but rowsRead
  // counts only the 2 complete rows; power 10 shows as 10 dB.
  const Reduced r = reduceImage(f.f, desc(3, 2, 4, 4), 1, 1);
  EXPECT_EQ(r.rowsRead, 2);
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(r.db[k], 10.0, 1e-5) << k;
  for (int k = 10; k < 16; ++k) EXPECT_TRUE(std::isnan(r.db[k])) << k;
}

TEST(QuiklookReduce, WideRowsAreReadInChunks) {
  // Rows wider than one read chunk (1 MiB of complex doubles = 65536 pixels):
  // every pixel still lands in its own column block.
  const int64_t w = 70000;
  std::vector<double> img(static_cast<size_t>(2 * w), 0.0);
  // Only the real part is set, so power is 1 (0 dB) up to column 65535 and 100 (20 dB) from column
  // 65536, the first pixel of the second chunk.
  for (int64_t c = 0; c < w; ++c) img[static_cast<size_t>(2 * c)] = (c < 65536) ? 1.0 : 10.0;
  ReadFile f(bytesOf(img));
  // Blocks of 1 x 1000 give ceil(70000 / 1000) = 70 columns; block 65 covers columns 65000 to
  // 65999, across the chunk boundary.
  const Reduced r = reduceImage(f.f, desc(4, 0, w, 1), 1, 1000);
  ASSERT_EQ(r.cols, 70);
  EXPECT_NEAR(r.db[0], 0.0, 1e-6);
  EXPECT_NEAR(r.db[69], 20.0, 1e-6);
  // Block 65 holds 536 pixels of power 1 and 464 of power 100.
  EXPECT_NEAR(r.db[65], 10 * std::log10((536 * 1.0 + 464 * 100.0) / 1000), 1e-5);
}

TEST(QuiklookReduce, RefusesAQuicklookTooLargeForMemory) {
  ReadFile f("");
  // 2^20 x 2^20 one-pixel blocks would need 2^40 output values; the file is empty, and a short
  // file otherwise gives NaN, so the throw comes from the size alone.
  EXPECT_THROW(reduceImage(f.f, desc(0, 2, 1 << 20, 1 << 20), 1, 1), sig::FatalError);
}

TEST(QuiklookStretch, PercentilesInterpolateAndSkipNoSignal) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> v = {10, nan, 0, 5, 3, 1, 2, nan, 4, 6, 7, 9, 8};  // 0..10 and two NaN
  // Linear interpolation over the 11 sorted finite values 0 to 10: the 25th percentile sits at
  // position 0.25 x 10 = 2.5, halfway between 2 and 3.
  EXPECT_DOUBLE_EQ(percentile(v, 0), 0.0);
  EXPECT_DOUBLE_EQ(percentile(v, 100), 10.0);
  EXPECT_DOUBLE_EQ(percentile(v, 25), 2.5);
  EXPECT_NEAR(percentile(v, 99.5), 9.95, 1e-12);
  // With no finite value, or no value at all, the percentile is NaN.
  EXPECT_TRUE(std::isnan(percentile({nan, nan}, 50)));
  EXPECT_TRUE(std::isnan(percentile({}, 50)));
}

TEST(QuiklookStretch, GreyLevels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Grey level is the rounded share of 255 across lo to hi, clamped: 20 gives 255 x 20 / 110 =
  // 46.4, so 46; 55 gives 127.5, so 128; NaN gives 0.
  const std::vector<uint8_t> g = stretch({-5, 0, 20, 55, 100, 130, nan}, 0, 110);
  EXPECT_EQ(g, (std::vector<uint8_t>{0, 0, 46, 128, 232, 255, 0}));
  // Equal limits: below black, above white, the level itself mid grey.
  EXPECT_EQ(stretch({2, 3, 4, nan}, 3, 3), (std::vector<uint8_t>{0, 128, 255, 0}));
}

// A noisy image keeps its percentiles; an image without noise (percentiles
// over 60 dB apart) is shown from its peak down; the mode can force either.
TEST(QuiklookStretch, PercentilesOrPeak) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> noisy, clean;
  // Noisy ends with 102 finite values, so its 1st and 99th percentiles sit 1.01 and 99.99 places
  // in, about 20.30 and 50.00, with the 120 dB target beyond them; clean has 101, giving -39 and
  // 59.
  for (int i = 0; i <= 100; ++i) {
    noisy.push_back(static_cast<float>(20 + 0.3 * i));  // 20 ... 50 dB
    clean.push_back(static_cast<float>(-40 + i));        // -40 ... 60 dB: 98 dB between 1 and 99
  }
  noisy.push_back(120.0f);  // one bright target, 100 dB above the floor
  noisy.push_back(nan);
  clean.push_back(nan);
  struct Case {
    const std::vector<float>* db;
    StretchMode mode;
    double lo, hi;
    bool fromPeak;
  } cases[] = {
      {&noisy, StretchMode::Auto, 20.3, 50.0, false},
      {&clean, StretchMode::Auto, 0.0, 60.0, true},
      {&clean, StretchMode::Percentile, -39.0, 59.0, false},
      {&noisy, StretchMode::Peak, 60.0, 120.0, true},
  };
  for (const Case& c : cases) {
    // From the peak, hi is the largest finite value and lo lies 60 dB below it: clean spans 98 dB
    // between its percentiles, so Auto shows 0 to 60, and Peak on noisy gives 60 to 120.
    const Stretch s = chooseStretch(*c.db, 1, 99, c.mode);
    EXPECT_TRUE(s.signal);
    EXPECT_NEAR(s.lo, c.lo, 0.02) << static_cast<int>(c.mode);
    EXPECT_NEAR(s.hi, c.hi, 0.02) << static_cast<int>(c.mode);
    EXPECT_EQ(s.fromPeak, c.fromPeak) << static_cast<int>(c.mode);
  }
  // With only NaN values there is no signal to stretch.
  EXPECT_FALSE(chooseStretch({nan, nan}, 1, 99, StretchMode::Auto).signal);
}

TEST(QuiklookStretch, OrientTransposes) {
  const std::vector<uint8_t> g = {1, 2, 3, 4, 5, 6};  // 2 rows x 3 cols
  EXPECT_EQ(orient(g, 2, 3, false), g);
  // Transposing sends row r, column c to row c, column r of the 3 x 2 result, so the first column
  // 1, 4 becomes the first row.
  EXPECT_EQ(orient(g, 2, 3, true), (std::vector<uint8_t>{1, 4, 2, 5, 3, 6}));
}

// The ENVI layout of every data type, detected and complex.
TEST(QuiklookEnvi, FieldsForEachDataType) {
  struct Case {
    int64_t type, detection;
    const char* fields;
  } cases[] = {
      {0, 2, "bands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 1\ninterleave = bsq\n"},
      {1, 1, "bands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 12\ninterleave = bsq\n"},
      {2, 3, "bands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 3\ninterleave = bsq\n"},
      {3, 2, "bands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"},
      {4, 1, "bands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 5\ninterleave = bsq\n"},
      {0, 0, "bands = 2\nheader offset = 0\nfile type = ENVI Standard\ndata type = 1\ninterleave = bip\n"},
      {1, 0, "bands = 2\nheader offset = 0\nfile type = ENVI Standard\ndata type = 12\ninterleave = bip\n"},
      {2, 0, "bands = 2\nheader offset = 0\nfile type = ENVI Standard\ndata type = 3\ninterleave = bip\n"},
      {3, 0, "bands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 6\ninterleave = bsq\n"},
      {4, 0, "bands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 9\ninterleave = bsq\n"},
  };
  for (const Case& c : cases) {
    const std::string h = enviHeader(desc(c.type, c.detection, 640, 480), false);
    SCOPED_TRACE("type " + std::to_string(c.type) + " detection " + std::to_string(c.detection));
    // rfind from position 0 can only match at the start, so this checks the header's prefix.
    EXPECT_EQ(h.rfind("ENVI\ndescription = {", 0), 0u);
    EXPECT_NE(h.find("\nsamples = 640\nlines = 480\n"), std::string::npos);
    EXPECT_NE(h.find(c.fields), std::string::npos) << h;
    EXPECT_NE(h.find("\nbyte order = 0\n"), std::string::npos);
    // Offset values appear only for complex uchar and ushort, the types whose DC of 127 or 32767
    // pixelsToPower removes, given here as negative offsets.
    const bool dc = c.detection == 0 && c.type <= 1;
    EXPECT_EQ(h.find("data offset values") != std::string::npos, dc);
  }
  EXPECT_NE(enviHeader(desc(0, 0, 1, 1), false).find("data offset values = {-127, -127}\n"), std::string::npos);
  EXPECT_NE(enviHeader(desc(1, 0, 1, 1), false).find("data offset values = {-32767, -32767}\n"), std::string::npos);
  EXPECT_NE(enviHeader(desc(0, 0, 1, 1), false).find("band names = {I, Q}\n"), std::string::npos);
}

TEST(QuiklookEnvi, ByteOrderFollowsHostAndSwap) {
  EXPECT_NE(enviHeader(desc(3, 2, 1, 1, false), false).find("byte order = 0\n"), std::string::npos);
  // byte order is 1 when exactly one of the swapped flag and the second argument is set, and 0
  // when both or neither are.
  EXPECT_NE(enviHeader(desc(3, 2, 1, 1, true), false).find("byte order = 1\n"), std::string::npos);
  EXPECT_NE(enviHeader(desc(3, 2, 1, 1, false), true).find("byte order = 1\n"), std::string::npos);
  EXPECT_NE(enviHeader(desc(3, 2, 1, 1, true), true).find("byte order = 0\n"), std::string::npos);
  // A brace in a file name would end the description field early.
  ImageDesc d = desc(3, 2, 1, 1);
  d.file = "dir/a{b}.dat";
  // The description keeps only the base name of the file, with braces turned into parentheses.
  EXPECT_NE(enviHeader(d, false).find("{TAMRE image a(b).dat: float, power,"), std::string::npos);
}

TEST(QuiklookKml, CornersFromTheLogInQuadOrder) {
  TempDir dir;
  testsupport::writeFile(dir.file("mot.txt_tlog"), sampleTrakelLog());
  // The sample log's IMAGE GEOCODING section yields near bin 0 and far bin 3.
  const Geocoding geo = readGeocoding(dir.file("mot.txt_tlog"));
  EXPECT_TRUE(geo.haveBins);
  EXPECT_EQ(geo.nearBin, 0);
  EXPECT_EQ(geo.farBin, 3);
  const std::string kml = kmlDocument(geo, false, "img.png", "img.png");
  EXPECT_NE(kml.find(std::string("<coordinates>") + kSampleQuad + "</coordinates>"), std::string::npos) << kml;
  EXPECT_NE(kml.find("<href>img.png</href>"), std::string::npos);
  EXPECT_NE(kml.find("<gx:LatLonQuad>"), std::string::npos);
  // The second argument transposes the corner order and the last names the href, whose & is
  // escaped as &amp;.
  const std::string kmlT = kmlDocument(geo, true, "img.png", "a&b.png");
  EXPECT_NE(kmlT.find(std::string("<coordinates>") + kSampleQuadTransposed + "</coordinates>"), std::string::npos);
  EXPECT_NE(kmlT.find("<href>a&amp;b.png</href>"), std::string::npos);
}

TEST(QuiklookKml, LastSectionOfALogWrittenTwiceCounts) {
  TempDir dir;
  std::string log = sampleTrakelLog();
  std::string second = log;
  const std::string from = "Image far swath end longitude       : 138.6000000000 deg\n";
  // This line also ends in CR LF, so the parse must accept a carriage return; the second section's
  // value must win.
  second.replace(second.find(from), from.size(), "Image far swath end longitude       : 139.2500000000 deg\r\n");
  testsupport::writeFile(dir.file("log"), log + second);
  EXPECT_DOUBLE_EQ(readGeocoding(dir.file("log")).farEnd.lon, 139.25);
}

TEST(QuiklookKml, RefusesLogsWithoutUsableCorners) {
  TempDir dir;
  const std::string log = sampleTrakelLog();
  auto without = [&](const std::string& line) {
    std::string s = log;
    s.erase(s.find(line), line.size());
    return s;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = log;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"no section", without("\nIMAGE GEOCODING:\n"), "has no IMAGE GEOCODING section"},
      {"corner line missing", without("Image near swath end latitude       : -35.0000000000 deg\n"),
       "lacks the line \"Image near swath end latitude\""},
      {"value not a number", replaced("138.5000000000 deg\nImage near swath start altitude", "nan deg\nX"),
       "Image near swath start longitude"},
      {"latitude beyond the pole", replaced("-35.1000000000 deg\nImage far", "-95.0 deg\nImage far"),
       "Image far swath start latitude -95.000000 out of range"},
      {"empty file", "", "has no IMAGE GEOCODING section"},
  };
  // Each case damages one part of the log and must throw a FatalError starting with "ERROR - log
  // file " and naming the bad section, line or value.
  for (const Case& c : cases) {
    testsupport::writeFile(dir.file("log"), c.text);
    try {
      readGeocoding(dir.file("log"));
      // ADD_FAILURE records the failure and lets the loop go on to the next case.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const sig::FatalError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("ERROR - log file ", 0), 0u) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // A log that does not exist throws too.
  EXPECT_THROW(readGeocoding(dir.file("absent")), sig::FatalError);
}

TEST(QuiklookKml, HrefRelativeToTheKmlFolder) {
  // The href is the image path relative to the KML file's folder, climbing with .. where the two
  // folders only share a parent.
  EXPECT_EQ(relativeHref("out/ql/img.png", "out/img.kml"), "ql/img.png");
  EXPECT_EQ(relativeHref("img.png", "img.kml"), "img.png");
  EXPECT_EQ(relativeHref("/data/a/img.png", "/data/b/img.kml"), "../a/img.png");
}
