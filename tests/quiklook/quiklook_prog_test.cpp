// The quiklook program end to end: files written, report, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pngread.h"
#include "runprog.h"
#include "sample_log.h"

using testsupport::bytesOf;
using testsupport::runProgram;

namespace {

// A power image 4 pixels wide and 3 rows high: pixel (row r, col c) holds
// 10 * (4r + c) dB, 0 to 110 dB.
std::string rampPowerImage() {
  std::vector<float> v;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) v.push_back(static_cast<float>(std::pow(10.0, (4 * r + c) / 1.0)));
  // The 12 floats become the image file's 48 bytes. Later tests cut this content short, or double
  // it and cut it to size.
  return bytesOf(v);
}

// This is a substring search, not a whole-line match. An expected text may therefore span several
// lines or be only the start of one, which is how the refusal messages are checked by prefix.
bool hasLine(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

}  // namespace

// Four arguments are one short of the five required, since the height is missing. The program
// prints its banner and usage and exits with status 1, yet reports no ERROR.
TEST(QuiklookProgram, UsageWithTooFewArguments) {
  const auto r = runProgram("quiklook", {"img.dat", "3", "2", "4"});
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 can only match at the start, so this checks that the output begins with
  // the banner.
  EXPECT_EQ(r.out.rfind("\n------------\nProg: QUIKLOOK (Ver. 1.0)\n", 0), 0u);
  EXPECT_TRUE(hasLine(r.out, "USAGE : quiklook [InFile] [Type] [Detection] [Width] [Height] <opt params>\n"));
  EXPECT_FALSE(hasLine(r.out, "ERROR"));
}

// The percentile stretch (2 and 99.5 percentiles of 0 ... 110 dB: 2.2 and
// 109.45 dB), forced: by default percentiles 107 dB apart (no noise floor)
// give way to the peak and 60 dB below it.
TEST(QuiklookProgram, PowerImageQuicklookAndHeader) {
  // Stretch=pct forces percentiles over the 12 values, which are 11 steps of 10 dB apart. 2% of 11
  // steps is 0.22 of a step, giving 2.2 dB, and 99.5% is 10.945 steps, giving 109.45 dB.
  const auto r = runProgram("quiklook", {"img.dat", "3", "2", "4", "3", "Stretch=pct"}, {{"img.dat", rampPowerImage()}});
  ASSERT_EQ(r.status, 0) << r.out;
  const DecodedPng png = decodePng(r.file("img.dat.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_TRUE(png.grey8);
  EXPECT_EQ(png.width, 4u);
  EXPECT_EQ(png.height, 3u);
  EXPECT_EQ(png.at(0, 0), 0);                                         // 0 dB, below the low limit
  // at() takes the column, then the row. Row 0, col 2 is 20 dB, and 255 * 17.8 / 107.25 = 42.3, so
  // 42.
  EXPECT_EQ(png.at(2, 0), std::lround(255 * (20 - 2.2) / (109.45 - 2.2)));  // 20 dB
  // Row 2, col 1 is step 4 * 2 + 1 = 9, which is 90 dB. 255 * 87.8 / 107.25 = 208.8, so 209.
  EXPECT_EQ(png.at(1, 2), std::lround(255 * (90 - 2.2) / (109.45 - 2.2)));  // row 2, col 1
  EXPECT_EQ(png.at(3, 2), 255);                                       // 110 dB
  EXPECT_TRUE(hasLine(r.out, "Stretch black / white           : 2.20 / 109.45 dB\n"));
  EXPECT_TRUE(hasLine(r.out, "Quicklook width / height        : 4 / 3 pixels\n"));
  // The header's samples and lines are the width and height given on the command line.
  EXPECT_TRUE(hasLine(r.file("img.dat.hdr"), "\nsamples = 4\nlines = 3\nbands = 1\n"));
  EXPECT_TRUE(hasLine(r.out, "\nQUICKLOOK written - in "));
  // Without LogF, no KML overlay is written.
  EXPECT_FALSE(r.has("img.dat.kml"));

  // The same image without Stretch takes the default: the 110 dB peak is white and 50 dB is black.
  const auto a = runProgram("quiklook", {"img.dat", "3", "2", "4", "3"}, {{"img.dat", rampPowerImage()}});
  ASSERT_EQ(a.status, 0) << a.out;
  const DecodedPng pa = decodePng(a.file("img.dat.png"));
  EXPECT_EQ(pa.at(2, 0), 0);                             // 20 dB, more than 60 dB below the peak
  // 90 dB lies 40 dB above the 50 dB black, and 255 * 40 / 60 = 170.
  EXPECT_EQ(pa.at(1, 2), std::lround(255 * 40 / 60.0));  // 90 dB
  EXPECT_EQ(pa.at(3, 2), 255);
  EXPECT_TRUE(hasLine(a.out, "Stretch black / white           : 50.00 / 110.00 dB (the peak and 60 dB below it)\n"));
}

TEST(QuiklookProgram, TransposedAveragedWithOwnNamesAndPercentiles) {
  // 300 azimuth pixels x 120 range bins of complex floats: the power rises
  // along azimuth only, so each PNG row (one azimuth block) is uniform.
  std::vector<float> v;
  for (int r = 0; r < 120; ++r)
    for (int c = 0; c < 300; ++c) {
      // Each pixel is the complex float pair (c + 1, 0), with power (c + 1)^2, the same in all 120
      // rows.
      v.push_back(static_cast<float>(c + 1));
      v.push_back(0.0f);
    }
  // Width 300 is azimuth and height 120 is range. MaxSize=100 with Transpose=Y gives 3 x 3 blocks:
  // 300 / 3 = 100 PNG rows and 120 / 3 = 40 columns. PctLo=0 and PctHi=100 map the lowest block
  // mean to black and the highest to white.
  const auto r = runProgram("quiklook",
                            {"img.dat", "3", "0", "300", "120", "MaxSize=100", "Transpose=Y", "PctLo=0", "PctHi=100",
                             "PngF=ql.png", "HdrF=img.hdr"},
                            {{"img.dat", bytesOf(v)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const DecodedPng png = decodePng(r.file("ql.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 40u);   // range: 120 / 3
  EXPECT_EQ(png.height, 100u);  // azimuth: 300 / 3
  EXPECT_EQ(png.at(0, 0), 0);
  EXPECT_EQ(png.at(39, 99), 255);
  // Block of azimuth pixels 150-152 (values 151-153): mean power 151^2+..
  const double lo = 10 * std::log10((1 + 4 + 9) / 3.0);
  const double hi = 10 * std::log10((298.0 * 298 + 299 * 299 + 300 * 300) / 3.0);
  const double mid = 10 * std::log10((151.0 * 151 + 152 * 152 + 153 * 153) / 3.0);
  // Any column of PNG row 50 would do, since the row is uniform.
  EXPECT_EQ(png.at(17, 50), std::lround(255 * (mid - lo) / (hi - lo)));
  EXPECT_EQ(png.at(0, 50), png.at(39, 50));
  // ENVI data type 6 is complex float, matching the input as stored.
  EXPECT_TRUE(hasLine(r.file("img.hdr"), "\ndata type = 6\ninterleave = bsq\n"));
  EXPECT_TRUE(hasLine(r.out, "Pixels averaged az x rng        : 3 x 3\n"));

  // Three azimuth looks first (100 x 120), then blocks of 2 to fit 100.
  const auto a = runProgram("quiklook", {"img.dat", "3", "0", "300", "120", "MaxSize=100", "AzAvg=3"},
                            {{"img.dat", bytesOf(v)}});
  ASSERT_EQ(a.status, 0) << a.out;
  const DecodedPng pa = decodePng(a.file("img.dat.png"));
  EXPECT_EQ(pa.width, 50u);
  EXPECT_EQ(pa.height, 60u);
  EXPECT_TRUE(hasLine(a.out, "Pixels averaged az x rng        : 6 x 2\n"));
}

TEST(QuiklookProgram, ComplexByteImageAroundItsDcLevel) {
  // Complex bytes around 127: no signal, power 1 (0 dB), 25 and 100 (20 dB).
  const auto r = runProgram("quiklook", {"img.dat", "0", "0", "4", "1", "PctLo=0", "PctHi=100"},
                            {{"img.dat", bytesOf<uint8_t>({127, 127, 128, 127, 130, 131, 137, 127})}});
  ASSERT_EQ(r.status, 0) << r.out;
  const DecodedPng png = decodePng(r.file("img.dat.png"));
  ASSERT_TRUE(png.ok);
  // Power 25 is about 14 dB: 255 * 1.398 / 2 = 178.2, so 178.
  EXPECT_EQ(png.pixels, (std::vector<uint8_t>{0, 0, static_cast<uint8_t>(std::lround(255 * std::log10(25.0) / 2)), 255}));
  // The header has readers subtract the 127 level from both the real and imaginary parts.
  EXPECT_TRUE(hasLine(r.file("img.dat.hdr"), "data offset values = {-127, -127}\n"));

  // One level of signal only: mid grey, apart from the pixel without signal.
  const auto one = runProgram("quiklook", {"img.dat", "0", "0", "2", "1"},
                              {{"img.dat", bytesOf<uint8_t>({127, 127, 137, 127})}});
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(decodePng(one.file("img.dat.png")).pixels, (std::vector<uint8_t>{0, 128}));
}

TEST(QuiklookProgram, KmlOverlayFromTrakelLog) {
  // The image height is 3, but the log's geocoding covers bins 0 - 3. The overlay is still
  // written, along with a warning.
  const auto r = runProgram("quiklook", {"img.dat", "3", "2", "4", "3", "LogF=mot.txt_tlog"},
                            {{"img.dat", rampPowerImage()}, {"mot.txt_tlog", sampleTrakelLog()}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string kml = r.file("img.dat.kml");
  // The expected corners run far start, far end, near end, near start, taken from the log's
  // geocoding.
  EXPECT_TRUE(hasLine(kml, std::string("<coordinates>") + kSampleQuad + "</coordinates>")) << kml;
  // The overlay refers to the PNG by its bare file name.
  EXPECT_TRUE(hasLine(kml, "<href>img.dat.png</href>"));
  // The log geocodes bins 0 - 3 (four rows), the image has three.
  EXPECT_TRUE(hasLine(r.out, "WARNING - log geocodes range bins 0 - 3, the image has 3 rows!\n"));
  EXPECT_TRUE(hasLine(r.out, "KML overlay file                : img.dat.kml (from mot.txt_tlog)\n"));

  // Two ramps cut to 16 floats give a 4 x 4 image, matching the log's four range bins, so no
  // warning is expected. KmlF only renames the overlay.
  const auto t = runProgram("quiklook", {"img.dat", "3", "2", "4", "4", "LogF=log", "Transpose=Y", "KmlF=o.kml"},
                            {{"img.dat", (rampPowerImage() + rampPowerImage()).substr(0, 16 * 4)}, {"log", sampleTrakelLog()}});
  ASSERT_EQ(t.status, 0) << t.out;
  // Transposed, the right-looking image would lie mirrored (its corners
  // clockwise): the PNG's rows are reversed and the quad runs with them,
  // counter-clockwise, as overlay viewers take it.
  EXPECT_TRUE(hasLine(t.file("o.kml"),
                      "<coordinates>138.5000000000,-35.1000000000 138.6000000000,-35.1000000000 "
                      "138.6000000000,-35.0000000000 138.5000000000,-35.0000000000</coordinates>"))
      << t.file("o.kml");
  EXPECT_TRUE(hasLine(t.out, "Quicklook rows                  : reversed, so that the overlay is not mirrored\n"));
  EXPECT_FALSE(hasLine(t.out, "WARNING"));
  // This runs the same transposed image without a log, so its PNG rows can be compared with those
  // above.
  const auto plain = runProgram("quiklook", {"img.dat", "3", "2", "4", "4", "Transpose=Y"},
                                {{"img.dat", (rampPowerImage() + rampPowerImage()).substr(0, 16 * 4)}});
  ASSERT_EQ(plain.status, 0) << plain.out;
  // The overlay run set only KmlF, so its PNG keeps the default name.
  const DecodedPng flipped = decodePng(t.file("img.dat.png")), asStored = decodePng(plain.file("img.dat.png"));
  ASSERT_TRUE(flipped.ok && asStored.ok);
  ASSERT_EQ(flipped.height, asStored.height);
  // Row y of the overlay run's PNG must equal row height - 1 - y of the plain run's PNG.
  for (uint32_t y = 0; y < flipped.height; ++y)
    for (uint32_t x = 0; x < flipped.width; ++x)
      EXPECT_EQ(flipped.at(x, y), asStored.at(x, asStored.height - 1 - y)) << x << "," << y;
  // Without LogF, the rows stay as stored and the report says nothing about them.
  EXPECT_FALSE(hasLine(plain.out, "Quicklook rows"));
}

TEST(QuiklookProgram, ShortFileWarnsAndShowsMissingRowsBlack) {
  const std::string img = rampPowerImage();
  const auto r = runProgram("quiklook", {"img.dat", "3", "2", "4", "3", "PctLo=0", "PctHi=100"},
                            {{"img.dat", img.substr(0, 4 * 4 + 8)}});  // row 0 and half of row 1
  ASSERT_EQ(r.status, 0) << r.out;
  // The warning counts only complete rows, yet the two values in row 1 are still read and used.
  EXPECT_TRUE(hasLine(r.out, "WARNING - image file ends after 1 of 3 rows: the rest of the quicklook is black!\n"));
  const DecodedPng png = decodePng(r.file("img.dat.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.height, 3u);
  EXPECT_EQ(png.at(1, 1), 255);  // 50 dB, the largest value read
  // Row 2 lies wholly past the end of the file and stays black.
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(png.at(x, 2), 0);
  // The header still gives the declared height, not the rows actually read.
  EXPECT_TRUE(hasLine(r.file("img.dat.hdr"), "lines = 3\n"));
}

TEST(QuiklookProgram, AllZeroImageIsBlackWithAWarning) {
  // Type 1 at 3 x 2 pixels takes 12 bytes, so 2 bytes per pixel, all of them zero.
  const auto r = runProgram("quiklook", {"img.dat", "1", "1", "3", "2"}, {{"img.dat", std::string(12, '\0')}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(hasLine(r.out, "WARNING - no pixel holds any signal: the quicklook is black!\n"));
  const DecodedPng png = decodePng(r.file("img.dat.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.pixels, std::vector<uint8_t>(6, 0));
}

// Each refusal: status 1, its ERROR line, no "written" line and no PNG.
TEST(QuiklookProgram, RefusesBadArguments) {
  // Each case holds its arguments and the start of its expected ERROR text. Among them, 3000000000
  // is beyond int range. The default PNG name adds .png to the input name, so 147 characters
  // become 151, over the 149 limit. /dev/zero with the largest dimensions is refused for its file
  // kind before any read.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"img.dat", "5", "2", "4", "3"}, "ERROR - Unknown data type 5!\n"},
      {{"img.dat", "-1", "2", "4", "3"}, "ERROR - Unknown data type -1!\n"},
      {{"img.dat", "3", "4", "4", "3"}, "ERROR - Unknown detection 4"},
      {{"img.dat", "3", "2", "0", "3"}, "ERROR - image width / height 0 / 3 pixels out of range"},
      {{"img.dat", "3", "2", "4", "-3"}, "ERROR - image width / height 4 / -3 pixels out of range"},
      {{"img.dat", "3", "2", "4", "3000000000"}, "ERROR - image width / height 4 / 3000000000 pixels out of range"},
      {{"img.dat", "3", "2", "4x", "3"}, "ERROR - Width value 4x is not a whole number!\n"},
      {{"img.dat", "3", "2", "4", "3", "Colour=Y"}, "ERROR - parameter Colour=Y unknown!\n"},
      {{"img.dat", "3", "2", "4", "3", "PctLo=50", "PctHi=50"}, "ERROR - stretch percentiles 50 / 50 must satisfy"},
      {{"img.dat", "3", "2", "4", "3", "PctHi=101"}, "ERROR - stretch percentiles 2 / 101 must satisfy"},
      {{"img.dat", "3", "2", "4", "3", "PctLo=abc"}, "ERROR - PctLo value abc is not a number!\n"},
      {{"img.dat", "3", "2", "4", "3", "MaxSize=-1"}, "ERROR - MaxSize -1 is negative!\n"},
      {{"img.dat", "3", "2", "4", "3", "AzAvg=0"}, "ERROR - AzAvg 0 out of range (1 to 2147483647)!\n"},
      {{"img.dat", "3", "2", "20000", "20000", "MaxSize=0"}, "ERROR - quicklook of 20000 x 20000 pixels is too large"},
      {{"img.dat", "3", "2", "4", "3", "Transpose=yes"}, "ERROR - Transpose value yes is not Y or N!\n"},
      {{"img.dat", "3", "2", "4", "3", "Stretch=log"}, "ERROR - Stretch value log is not auto, pct or peak!\n"},
      {{"img.dat", "3", "2", "4", "3", "KmlF=a.kml"}, "ERROR - KmlF given without LogF!\n"},
      {{"img.dat", "3", "2", "4", "3", "PngF=img.dat"}, "ERROR - quicklook PNG file img.dat is the same file as img.dat!\n"},
      {{"img.dat", "3", "2", "4", "3", "HdrF=x", "PngF=x"}, "ERROR - output files must have different names!\n"},
      {{"img.dat", "3", "2", "4", "3", "HdrF=./img.dat"}, "ERROR - ENVI header file ./img.dat is the same file as img.dat!\n"},
      {{"img.dat", "3", "2", "4", "3", "LogF=log", "KmlF=./log"}, "ERROR - KML overlay file ./log is the same file as log!\n"},
      {{"absent.dat", "3", "2", "4", "3"}, "ERROR: input image file absent.dat not found/opened!\n"},
      {{"/dev/zero", "3", "2", "2147483647", "2147483647", "PngF=z.png", "HdrF=z.hdr"},
       "ERROR - input image file /dev/zero is not a regular file!\n"},
      {{std::string(147, 'i'), "3", "2", "4", "3"}, "ERROR - PngF file name longer than 149 characters!\n"},
      {{"img.dat", "3", "2", "4", "3", "HdrF=" + std::string(150, 'h')}, "ERROR - HdrF file name longer than 149"},
      {{"img.dat", "3", "2", "4", "3", "PngF=nodir/q.png"}, "ERROR - quicklook PNG file nodir/q.png not opened!\n"},
      {{"img.dat", "3", "2", "4", "3", "LogF=absent"}, "ERROR - log file absent not found/opened!\n"},
      {{"img.dat", "3", "2", "4", "3", "LogF=img.dat"}, "ERROR - log file img.dat has no IMAGE GEOCODING section!\n"},
  };
  // Every case starts from fresh copies of the image and the log.
  for (const Case& c : cases) {
    const auto r = runProgram("quiklook", c.args, {{"img.dat", rampPowerImage()}, {"log", sampleTrakelLog()}});
    EXPECT_EQ(r.status, 1) << c.error;
    // A refused run must leave both inputs byte for byte as they were.
    EXPECT_EQ(r.file("img.dat"), rampPowerImage()) << c.error;
    EXPECT_EQ(r.file("log"), sampleTrakelLog()) << c.error;
    EXPECT_TRUE(hasLine(r.out, c.error)) << r.out;
    EXPECT_FALSE(hasLine(r.out, "QUICKLOOK written"));
    // The default PNG must not appear, even in cases that asked for another PngF.
    EXPECT_FALSE(r.has("img.dat.png")) << c.error;
  }
}

// A full disk under each output: an ERROR line, status 1, no "written" line.
TEST(QuiklookProgram, FullDiskIsAnError) {
  // On Linux, /dev/full opens but fails every write with no space left, so each output's write
  // error is reached.
  struct Case {
    const char* option;
    const char* error;
  } cases[] = {
      {"PngF=/dev/full", "ERROR - quicklook PNG file /dev/full not written"},
      {"HdrF=/dev/full", "ERROR - ENVI header file /dev/full not written"},
      {"KmlF=/dev/full", "ERROR - KML overlay file /dev/full not written"},
  };
  for (const Case& c : cases) {
    // LogF is given so that the KML is also written and its failure can be reached.
    const auto r = runProgram("quiklook", {"img.dat", "3", "2", "4", "3", "LogF=log", c.option},
                              {{"img.dat", rampPowerImage()}, {"log", sampleTrakelLog()}});
    EXPECT_EQ(r.status, 1) << c.option;
    EXPECT_TRUE(hasLine(r.out, c.error)) << r.out;
    EXPECT_FALSE(hasLine(r.out, "QUICKLOOK written"));
  }
}

// An output reached through a link is still the input; a refused run leaves
// the outputs of an earlier run as they were, even when the refusal concerns
// an output opened late (the KML, after the PNG and the header).
TEST(QuiklookProgram, RefusedRunsTouchNoFile) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"img.dat", "3", "2", "4", "3", "PngF=sym"}, "ERROR - quicklook PNG file sym is the same file as img.dat!\n"},
      {{"img.dat", "3", "2", "4", "3", "HdrF=hard"}, "ERROR - ENVI header file hard is the same file as img.dat!\n"},
      {{"img.dat", "3", "2", "4", "3", "LogF=log", "KmlF=logsym"},
       "ERROR - KML overlay file logsym is the same file as log!\n"},
      {{"img.dat", "3", "2", "4", "3", "LogF=log", "KmlF=nodir/o.kml"},
       "ERROR - KML overlay file nodir/o.kml not opened!\n"},
      {{"img.dat", "3", "2", "4", "3", "HdrF=folder"}, "ERROR - ENVI header file folder not opened!\n"},
      {{"img.dat", "3", "2", "4", "3", "HdrF=img.dat.png"}, "ERROR - output files must have different names!\n"},
      {{"img.dat", "3", "2", "4", "3", "HdrF=pnglink"}, "ERROR - output files must have different names!\n"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps the links and earlier outputs of one case from
    // affecting the next.
    auto dir = std::make_shared<testsupport::TempDir>();
    testsupport::writeFile(dir->file("img.dat"), rampPowerImage());
    testsupport::writeFile(dir->file("log"), sampleTrakelLog());
    // These are the outputs as an earlier run left them. The refused run must not replace or
    // truncate them.
    testsupport::writeFile(dir->file("img.dat.png"), "earlier quicklook");
    testsupport::writeFile(dir->file("img.dat.hdr"), "earlier header");
    // Relative link targets resolve inside the directory: sym and hard reach img.dat, logsym
    // reaches log, and pnglink reaches the default PNG name. folder is a directory, which cannot
    // be opened as a header.
    std::filesystem::create_symlink("img.dat", dir->file("sym"));
    std::filesystem::create_hard_link(dir->file("img.dat"), dir->file("hard"));
    std::filesystem::create_symlink("log", dir->file("logsym"));
    // HdrF=pnglink names the default PNG through a link. The names differ but the file is the
    // same, so the run is refused.
    std::filesystem::create_symlink("img.dat.png", dir->file("pnglink"));
    std::filesystem::create_directory(dir->file("folder"));
    const auto r = testsupport::runProgramIn(dir, "quiklook", c.args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_TRUE(hasLine(r.out, c.error)) << r.out;
    EXPECT_EQ(r.file("img.dat"), rampPowerImage()) << c.error;
    EXPECT_EQ(r.file("log"), sampleTrakelLog()) << c.error;
    // This includes the HdrF=folder and KML cases, whose failures come after the PNG name is
    // settled.
    EXPECT_EQ(r.file("img.dat.png"), "earlier quicklook") << c.error;
    EXPECT_EQ(r.file("img.dat.hdr"), "earlier header") << c.error;
  }
}

TEST(QuiklookProgram, HelpAndVersion) {
  // Both spellings of the help option give the description and usage with status 0.
  for (const char* opt : {"--help", "-h"}) {
    const auto r = runProgram("quiklook", {opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Writes a PNG quicklook", 0), 0u) << r.out;
    EXPECT_TRUE(hasLine(r.out, "USAGE : quiklook [InFile]"));
  }
  const auto v = runProgram("quiklook", {"--version"});
  EXPECT_EQ(v.status, 0);
  // --version prints the program name and version and nothing else.
  EXPECT_EQ(v.out, "quiklook 1.0\n");
}
