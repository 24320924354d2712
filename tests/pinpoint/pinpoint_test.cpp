// The point-target analysis: ideal responses, a synthetic image, the program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pinpoint.h"
#include "runprog.h"

namespace {

// Pi to double precision, for the normalised sinc below.
constexpr double kPi = 3.14159265358979323846;

// Normalised sinc, sin(pi x)/(pi x). Near zero it returns 1 so the division 0/0 is never done.
double sinc(double x) { return std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// theoretical takes a list of window constants and a sampling factor. With {1.0}, the rectangular
// case, the expected sidelobe ratio is -13.26 dB and the width is 0.886 per unit of sampling. The
// {0.08} case is the Hamming window of the test name.
TEST(PinpointTheory, IdealSincAndHamming) {
  const auto rect = pinpoint::theoretical({1.0}, 1.0);
  EXPECT_NEAR(rect.pslrDb, -13.26, 0.02);
  EXPECT_NEAR(rect.irw, 0.886, 0.002);
  EXPECT_NEAR(rect.islrDb, -9.7, 0.6);  // over a 64-pixel cut
  const auto twice = pinpoint::theoretical({1.0}, 2.0);
  EXPECT_NEAR(twice.irw, 2 * 0.886, 0.004);  // width scales with the sampling
  const auto hamming = pinpoint::theoretical({0.08}, 1.0);
  EXPECT_NEAR(hamming.pslrDb, -42.7, 0.3);
  EXPECT_NEAR(hamming.irw, 1.30, 0.01);
}

// A complex 2-D sinc response at a fractional position, sampled at `os`
// pixels per resolution cell in both directions.
std::vector<float> sincImage(int64_t w, int64_t h, double r0, double c0, double os, bool complex) {
  // Samples are row-major. A complex image stores interleaved pairs with a fixed phase of 0.3 rad;
  // otherwise one power value a*a is stored per pixel, so the vector holds 2*w*h or w*h floats.
  std::vector<float> v;
  for (int64_t r = 0; r < h; ++r)
    for (int64_t c = 0; c < w; ++c) {
      // The response is separable, a product of a row sinc and a column sinc. Dividing by os
      // stretches each main lobe over os pixels.
      const double a = sinc((r - r0) / os) * sinc((c - c0) / os);
      if (complex) {
        v.push_back(static_cast<float>(a * std::cos(0.3)));
        v.push_back(static_cast<float>(a * std::sin(0.3)));
      } else {
        v.push_back(static_cast<float>(a * a));  // power
      }
    }
  return v;
}

// The peak sits at row 40.3, column 70.6, with 2 pixels per resolution cell. The descriptor's
// third field is 0 for the complex image and 2 for the power image. refinePeak starts from (41,71)
// and is expected to land on the nearest whole sample, (40,71). measureCut then recovers the
// fractional position, and the width comes to 0.886*2 = 1.772.
TEST(PinpointMeasure, SyntheticSincIsMeasuredAsIdeal) {
  const double os = 2.0;
  for (bool complex : {true, false}) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("img"), testsupport::bytesOf(sincImage(128, 96, 40.3, 70.6, os, complex)));
    pinpoint::ImageDesc desc{dir.file("img"), 3, complex ? 0 : 2, 128, 96};
    const auto img = pinpoint::loadImage(desc);
    const auto peak = pinpoint::refinePeak(img, {41, 71}, 3);
    EXPECT_EQ(peak.row, 40);
    EXPECT_EQ(peak.col, 71);
    const auto rq = pinpoint::measureCut(img, 40, 71, true, 64, 16);
    const auto aq = pinpoint::measureCut(img, 40, 71, false, 64, 16);
    ASSERT_TRUE(rq.valid && aq.valid);
    EXPECT_NEAR(rq.peakPos, 40.3, 0.02) << complex;
    EXPECT_NEAR(aq.peakPos, 70.6, 0.02) << complex;
    if (complex) {  // a detected image is no longer band-limited: widths only roughly
      EXPECT_NEAR(rq.irw, 0.886 * os, 0.01);
      EXPECT_NEAR(aq.irw, 0.886 * os, 0.01);
      EXPECT_NEAR(rq.pslrDb, -13.26, 0.1);
      EXPECT_NEAR(aq.pslrDb, -13.26, 0.1);
    } else {
      EXPECT_NEAR(rq.irw, 0.886 * os, 0.05);
      EXPECT_NEAR(aq.pslrDb, -13.26, 0.5);
    }
  }
}

// The image is 64x64 complex, and put writes only the real part of pixel (r,c), at float index
// 2*(r*64+c). The expected result is the 2.0 peak first, then the 1.0 peak; the other two points
// are rejected.
TEST(PinpointMeasure, FindsSeparatePeaksStrongestFirst) {
  std::vector<float> v(static_cast<size_t>(2 * 64 * 64), 0.0f);
  auto put = [&](int r, int c, float a) { v[static_cast<size_t>(2 * (r * 64 + c))] = a; };
  put(10, 10, 1.0f);
  put(10, 12, 0.9f);  // too close to the first: not a separate peak
  put(40, 50, 2.0f);
  put(60, 5, 0.001f);  // 60 dB down: below the dynamic range
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("img"), testsupport::bytesOf(v));
  const auto img = pinpoint::loadImage({dir.file("img"), 3, 0, 64, 64});
  const auto peaks = pinpoint::findPeaks(img, 4, 25.0, 10);
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0].row, 40);
  EXPECT_EQ(peaks[0].col, 50);
  EXPECT_EQ(peaks[1].row, 10);
  EXPECT_EQ(peaks[1].col, 10);
}

// The target file's "#" line is skipped, leaving one target at (40.5, 70.5). CSV field 4 is the
// range width, 5 the range sidelobe ratio, and 10 and 11 the row and column offsets. The offsets
// are measured minus expected: 40.3 - 40.5 = -0.2 and 70.6 - 70.5 = 0.1. The theory line leaves
// its target fields empty before the width of 1.77.
TEST(PinpointProgram, ReportsTableAndCsv) {
  auto r = testsupport::runProgram(
      "pinpoint", {"img", "3", "0", "128", "96", "targets=t.txt", "csv=q.csv", "rngos=2", "azos=2", "rngwin=1.0"},
      {{"img", testsupport::bytesOf(sincImage(128, 96, 40.3, 70.6, 2.0, true))},
       {"t.txt", "# row col\n40.5 70.5\n"}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Prog: PINPOINT"), std::string::npos);
  std::istringstream csv(r.file("q.csv"));
  std::string header, target, theory;
  std::getline(csv, header);
  std::getline(csv, target);
  std::getline(csv, theory);
  EXPECT_EQ(header, "target,peak_db,row,col,rng_irw,rng_pslr,rng_islr,az_irw,az_pslr,az_islr,drow,dcol");
  std::vector<double> f;
  std::stringstream ss(target);
  std::string cell;
  while (std::getline(ss, cell, ',')) f.push_back(std::stod(cell));
  ASSERT_EQ(f.size(), 12u);
  EXPECT_NEAR(f[4], 1.772, 0.01);
  EXPECT_NEAR(f[5], -13.26, 0.1);
  EXPECT_NEAR(f[10], -0.2, 0.02);  // 40.3 measured against 40.5 expected
  EXPECT_NEAR(f[11], 0.1, 0.02);
  EXPECT_EQ(theory.rfind("theory,,,,1.77", 0), 0u) << theory;
}

// Each case runs in a fresh directory holding a 100-byte zero image, a target file "t", a target
// file "empty" with only a comment and a blank line, and a subdirectory "dir". Every refusal must
// exit with status 1, print its message, and leave img and t unchanged. The first case wants 400
// bytes for 10x10 samples of type 3. The last case passes the size check with 100 bytes, but the
// all-zero image has no peak.
TEST(PinpointProgram, Refusals) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string img(100, '\0');
  const Case cases[] = {
      {{"img", "3", "2", "10", "10"}, "ERROR - image file img holds 100 bytes, 400 needed!\n"},
      {{"img", "7", "2", "10", "10"}, "ERROR - Unknown data type 7!\n"},
      {{"img", "0", "2", "0", "10"}, "ERROR - image size 0 x 10 invalid!\n"},
      {{"img", "0", "2", "ten", "10"}, "ERROR - argument ten is not a valid number!\n"},
      {{"none", "0", "2", "10", "10"}, "ERROR: input image file none not found/opened!\n"},
      {{"img", "0", "2", "10", "10", "cut=48"}, "ERROR - cut=48 must be a power of two up to 4096!\n"},
      {{"img", "0", "2", "10", "10", "colour=red"}, "ERROR - unknown argument colour=red!\n"},
      {{"img", "0", "2", "10", "10", "rngos=inf"}, "ERROR - argument rngos=inf is not a valid number!\n"},
      {{"img", "0", "2", "10", "10", "dyn=nan"}, "ERROR - argument dyn=nan is not a valid number!\n"},
      {{"img", "0", "2", "10", "10", "refbin=nan"}, "ERROR - argument refbin=nan is not a valid number!\n"},
      {{"img", "0", "2", "10", "10", "azos=1e300"}, "ERROR - rngos and azos must not exceed 64"},
      {{"img", "0", "2", "10", "10", "rngwin=nan"}, "ERROR - argument rngwin=nan: window constants from 0 to 1"},
      {{"img", "0", "2", "10", "10", "rngchirp=inf,1e-6,1e7"}, "ERROR - argument rngchirp=inf,1e-6,1e7: rngchirp="},
      {{"img", "0", "2", "-9223372036854775808", "10"}, "ERROR - image size -9223372036854775808 x 10 invalid!\n"},
      {{"img", "0", "2", "10", "10", "csv=./img"}, "ERROR - csv file ./img is the same file as img!\n"},
      {{"img", "0", "2", "10", "10", "targets=t", "csv=t"}, "ERROR - csv file t is the same file as t!\n"},
      {{"img", "0", "2", "10", "10", "targets=dir"}, "ERROR - target file dir not found/opened!\n"},
      {{"img", "0", "2", "10", "10", "csv=" + std::string(150, 'c')}, "ERROR - csv file name longer than 149 characters!\n"},
      {{"img", "0", "2", "10", "10", "targets=empty"}, "ERROR - target file empty holds no \"row col\" line!\n"},
      {{"dir", "0", "2", "10", "10"}, "ERROR: input image file dir not found/opened!\n"},
      {{"/dev/zero", "0", "2", "10", "10"}, "ERROR - input image file /dev/zero is not a regular file!\n"},
      {{"img", "0", "2", "10", "10", "targets=/dev/null"}, "ERROR - target file /dev/null is not a regular file!\n"},
      {{"img", "0", "2", "10", "10"}, "ERROR - no peak found in image img: nothing to measure!\n"},
  };
  for (const auto& c : cases) {
    auto dir = std::make_shared<testsupport::TempDir>();
    testsupport::writeFile(dir->file("img"), img);
    testsupport::writeFile(dir->file("t"), "5 5\n");
    testsupport::writeFile(dir->file("empty"), "# no targets\n\n");
    std::filesystem::create_directory(dir->file("dir"));
    auto r = testsupport::runProgramIn(dir, "pinpoint", c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.message << "\n" << r.out;
    EXPECT_EQ(r.file("img"), img) << c.message;
    EXPECT_EQ(r.file("t"), "5 5\n") << c.message;
  }
  // With no arguments the usage text is printed with status 1, while --help, -h and --version exit
  // with 0.
  auto usage = testsupport::runProgram("pinpoint", {});
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.out.find("USAGE : pinpoint"), std::string::npos);
  for (const char* opt : {"--help", "-h"}) {
    auto help = testsupport::runProgram("pinpoint", {opt});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Point-target quality", 0), 0u) << help.out;
  }
  auto version = testsupport::runProgram("pinpoint", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "pinpoint 1.0\n");
}

// The appended comma keeps a trailing empty field, which getline would otherwise drop: "a,b,"
// becomes "a,b,," and yields a, b and "", so the count is always the number of commas plus one.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line + ",");
  std::string cell;
  while (std::getline(ss, cell, ',')) f.push_back(cell);
  return f;
}

// Two targets: one a sinc in both directions; the other a sinc in range on a
// row that stays bright along the whole azimuth cut, so its azimuth response
// never falls to half power. Row 20 is trakel's reference range bin.
TEST(PinpointProgram, FailedCutsAreDashesAndMoCompIsMarked) {
  // v holds the first target, a sinc at (20,40). The second target's sinc is taken from flat at
  // column 40 and added to every column of rows 50-69. Those rows are then constant along azimuth,
  // so the second target's azimuth cut never drops to half power, while its range cut is still a
  // sinc.
  const int64_t w = 128, h = 96;
  std::vector<float> v = sincImage(w, h, 20.0, 40.0, 2.0, true);
  const std::vector<float> flat = sincImage(w, h, 60.0, 40.0, 2.0, true);
  for (int64_t r = 50; r < 70; ++r)
    for (int64_t c = 0; c < w; ++c) {
      const double a = flat[static_cast<size_t>(2 * (r * w + 40))];
      v[static_cast<size_t>(2 * (r * w + c))] += static_cast<float>(a);
    }
  // With refbin=20.5, target 1 at row 20 lies 20 - 20.5 = -0.5 rows from the reference bin and is
  // marked "exact", while target 2 at row 60 is marked "first-order".
  auto r = testsupport::runProgram(
      "pinpoint", {"img", "3", "0", "128", "96", "targets=t.txt", "csv=q.csv", "refbin=20.5"},
      {{"img", testsupport::bytesOf(v)}, {"t.txt", "20 40\n60 40\n"}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("WARNING - target 2: no half-power points in its azimuth cut"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING - target 1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING - target 2: no half-power points in its range cut"), std::string::npos);
  EXPECT_NE(r.out.find("| RefRows MoComp\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exact only on its reference range bin (row 20.5)"), std::string::npos);

  // Parsing starts at the newline before the first table row; the first getline reads the empty
  // text before that newline, so the next two reads are the rows of targets 1 and 2.
  std::istringstream table(r.out.substr(r.out.find("\n1 ")));
  std::string blank, row1, row2;
  std::getline(table, blank);
  std::getline(table, row1);
  std::getline(table, row2);
  EXPECT_NE(row1.find("|    -0.5 exact"), std::string::npos) << row1;
  EXPECT_EQ(row1.find("\u2014"), std::string::npos) << row1;
  // The azimuth columns of target 2 are dashes, aligned as numbers would be.
  EXPECT_NE(row2.find("        \u2014 |   "), std::string::npos) << row2;  // the azimuth position
  EXPECT_NE(row2.find("|        \u2014        \u2014        \u2014 |"), std::string::npos) << row2;
  EXPECT_NE(row2.find("first-order"), std::string::npos) << row2;

  std::istringstream csv(r.file("q.csv"));
  std::string header, t1, t2;
  std::getline(csv, header);
  std::getline(csv, t1);
  std::getline(csv, t2);
  // Giving refbin adds the ref_rows and mocomp columns, which makes 14 fields. In target 2's line,
  // the column position (3), the three azimuth measures (7-9) and the column offset (11) are
  // empty, while its range fields stay filled.
  EXPECT_EQ(header, "target,peak_db,row,col,rng_irw,rng_pslr,rng_islr,az_irw,az_pslr,az_islr,drow,dcol,ref_rows,mocomp");
  const auto f1 = csvFields(t1), f2 = csvFields(t2);
  ASSERT_EQ(f1.size(), 14u);
  ASSERT_EQ(f2.size(), 14u);
  EXPECT_EQ(f1[13], "exact");
  EXPECT_NEAR(std::stod(f2[4]), 1.772, 0.02);  // the range cut of target 2 is measured
  for (int k : {3, 7, 8, 9, 11}) EXPECT_EQ(f2[static_cast<size_t>(k)], "") << k;
  EXPECT_EQ(f2[13], "first-order");
}

}  // namespace
