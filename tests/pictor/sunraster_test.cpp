// The pictor program: raster header and rows for every sample type, the
// report, the refusals and exit statuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "runprog.h"
#include "testutil.h"

using pictortest::beWord;
using pictortest::bigEndianAll;
using pictortest::contains;
using testsupport::bytesOf;
using testsupport::runProgram;

namespace {

// The exact warning line, with two spaces after the dash. Of the raster cases, it is expected for
// all but detected 8-bit data.
const char* kWarning = "WARNING -  Rasterfile not standard type (may be of limited use)!\n";

// One raster expectation. type is the program's data type code, detection 0 means complex, depth
// is the header's bits per pixel, rasterType is header word 20, and warning says whether kWarning
// must appear.
struct RasterCase {
  const char* name;
  int type;
  int detection;
  long width;
  long height;
  std::string input;     // host-order samples
  std::string rows;      // expected rows after the header
  uint32_t depth;
  uint32_t rasterType;
  bool warning;
};

// Samples 1, 2, 3, ... of type T, n of them, with a sign change for the
// signed types so that byte reversal of negative values shows.
template <typename T>
std::vector<T> samples(size_t n) {
  std::vector<T> v(n);
  // For int32_t and n = 4 this gives 1, −2, 3, −4. Unsigned types stay positive.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<T>(i + 1) * (std::is_signed_v<T> && i % 2 ? -1 : 1);
  return v;
}

template <typename T>
RasterCase typedCase(const char* name, int type, int det, long width, long height, uint32_t depth,
                     uint32_t rtype) {
  // A complex pixel holds two samples, so the sample count doubles when det is 0. Expected rows
  // are every sample byte-reversed to big-endian, and every typed case expects the warning.
  const size_t n = static_cast<size_t>(width * height * (det == 0 ? 2 : 1));
  const auto v = samples<T>(n);
  return {name, type, det, width, height, bytesOf(v), bigEndianAll(v), depth, rtype, true};
}

std::vector<RasterCase> rasterCases() {
  std::vector<RasterCase> cases;
  // Detected 8-bit, odd width: each row gets one zero pad byte; standard type.
  cases.push_back({"uchar real w5", 0, 1, 5, 2, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a",
                   std::string("\x01\x02\x03\x04\x05\x00\x06\x07\x08\x09\x0a\x00", 12), 8, 1, false});
  // Complex 8-bit pixels are two bytes: never padded.
  cases.push_back({"uchar complex w3", 0, 0, 3, 1, "abcdef", "abcdef", 16, 88, true});
  // Samples of 16 bits or wider make every row an even number of bytes, so these rows carry no pad
  // byte.
  cases.push_back(typedCase<uint16_t>("ushort real", 1, 1, 3, 2, 16, 1));
  cases.push_back(typedCase<uint16_t>("ushort complex", 1, 0, 3, 2, 32, 97));
  cases.push_back(typedCase<int32_t>("int real", 2, 1, 3, 2, 32, 89));
  cases.push_back(typedCase<int32_t>("int complex", 2, 0, 2, 2, 64, 87));
  cases.push_back(typedCase<float>("float real", 3, 2, 3, 2, 32, 99));
  cases.push_back(typedCase<float>("float complex w100", 3, 0, 100, 2, 64, 96));
  cases.push_back(typedCase<double>("double real", 4, 3, 3, 2, 64, 98));
  cases.push_back(typedCase<double>("double complex", 4, 0, 2, 2, 128, 95));
  return cases;
}

TEST(PictorProgram, HeaderAndRowsForEveryTypeAndDetection) {
  for (const RasterCase& c : rasterCases()) {
    SCOPED_TRACE(c.name);
    // Arguments in order: input, output, type, detection, width, height.
    auto r = runProgram("pictor",
                        {"in.img", "out.ras", std::to_string(c.type), std::to_string(c.detection),
                         std::to_string(c.width), std::to_string(c.height)},
                        {{"in.img", c.input}});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string ras = r.file("out.ras");
    // A 32-byte header precedes the rows.
    ASSERT_EQ(ras.size(), 32 + c.rows.size());
    // The eight header words are read big-endian: a fixed first word, width, height, depth, data
    // length, raster type, then two zero words.
    EXPECT_EQ(beWord(ras, 0), 0x59a66a95u);
    EXPECT_EQ(beWord(ras, 4), static_cast<uint32_t>(c.width));
    EXPECT_EQ(beWord(ras, 8), static_cast<uint32_t>(c.height));
    EXPECT_EQ(beWord(ras, 12), c.depth);
    EXPECT_EQ(beWord(ras, 16), static_cast<uint32_t>(c.width * c.height * c.depth / 8));  // no padding counted
    EXPECT_EQ(beWord(ras, 20), c.rasterType);
    EXPECT_EQ(beWord(ras, 24), 0u);
    EXPECT_EQ(beWord(ras, 28), 0u);
    // For uchar w5 the length word is 5 · 2 · 8 / 8 = 10, while 12 row bytes follow the header.
    EXPECT_EQ(ras.substr(32), c.rows);
    EXPECT_EQ(contains(r.out, kWarning), c.warning);
    EXPECT_TRUE(contains(r.out, "SUN RASTER FILE written - in ")) << r.out;
    EXPECT_FALSE(contains(r.out, "ERROR"));
  }
}

TEST(PictorProgram, SignedIntegersAreFourByteSamples) {
  // Rows of 12 input bytes for width 3: the suite's integer images hold 4-byte samples.
  const std::vector<int32_t> v = {1, -2, 4, 2147483647, -2147483647 - 1, 0};
  auto r = runProgram("pictor", {"in", "out", "2", "1", "3", "2"}, {{"in", bytesOf(v)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string ras = r.file("out");
  // Each 4-byte sample is byte-reversed: −2 becomes ff ff ff fe and INT32_MIN becomes 80 00 00 00.
  EXPECT_EQ(ras.substr(32), std::string("\x00\x00\x00\x01\xff\xff\xff\xfe\x00\x00\x00\x04"
                                        "\x7f\xff\xff\xff\x80\x00\x00\x00\x00\x00\x00\x00",
                                        24));
  // 3 · 2 · 32 / 8 = 24.
  EXPECT_EQ(beWord(ras, 16), 24u);
}

TEST(PictorProgram, ComplexReportLines) {
  // 16 zero bytes make 2 complex float pixels of 8 bytes each.
  auto r = runProgram("pictor", {"in", "out", "3", "0", "2", "1"}, {{"in", std::string(16, '\0')}});
  ASSERT_EQ(r.status, 0);
  const std::string expected =
      "\nInput / output files            : in / out\n"
      "Image width / height            : 2 / 1 pixels\n"
      "Image type                      : complex\n"
      "Data type                       : float\n"
      "Bits per pixel                  : 64\n"
      "Sun rasterfile type             : 96\n"
      "WARNING -  Rasterfile not standard type (may be of limited use)!\n"
      "SUN RASTER FILE written - in 0 secs (0.00 min)\n";
  // The program banner precedes the report.
  EXPECT_TRUE(r.out.starts_with("\nProg: PICTOR (Ver. 1997-12-08)\n\n"));
  EXPECT_TRUE(r.out.ends_with(expected)) << r.out;
}

TEST(PictorProgram, DetectedReportHasNoDataTypeLine) {
  // A Detection that is not a number counts as detected data.
  auto r = runProgram("pictor", {"in", "out", "1", "mag", "2", "1"}, {{"in", std::string(4, '\0')}});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Image type                      : real\n"));
  EXPECT_FALSE(contains(r.out, "Data type"));
  // 16-bit real data gets depth 16 and type 1, yet the warning is still printed.
  EXPECT_TRUE(contains(r.out, "Bits per pixel                  : 16\nSun rasterfile type             : 1\n"));
  EXPECT_TRUE(contains(r.out, kWarning));
}

TEST(PictorProgram, HeightZeroWritesOnlyTheHeader) {
  // The 28 input bytes, one row of 7 floats, are not read into the output.
  auto r = runProgram("pictor", {"in", "out", "3", "1", "7", "0"}, {{"in", std::string(28, 'x')}});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.file("out").size(), 32u);
  EXPECT_EQ(beWord(r.file("out"), 16), 0u);
}

TEST(PictorProgram, ShortInputIsCompletedWithZerosAndReported) {
  // Width 2 float, 3 rows wanted, 1.5 rows (and a stray byte) present.
  const std::vector<float> v = {1.0f, 2.0f, 3.0f};
  // Of the 13 bytes, one 8-byte row and the first float of row 2 are kept. The stray byte is not
  // copied, and the rest of row 2 plus all of row 3 are written as zeros.
  auto r = runProgram("pictor", {"in", "out", "3", "1", "2", "3"}, {{"in", bytesOf(v) + "z"}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string ras = r.file("out");
  ASSERT_EQ(ras.size(), 32u + 24u);
  EXPECT_EQ(ras.substr(32), bigEndianAll(std::vector<float>{1, 2, 3, 0, 0, 0}));
  EXPECT_TRUE(contains(r.out, "WARNING - Input file too short: 2 of 3 rows completed with zeros!\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "SUN RASTER FILE written"));
}

TEST(PictorProgram, UnknownTypeIsRefusedBeforeTheOutputIsCreated) {
  auto r = runProgram("pictor", {"in", "out", "5", "1", "4", "4"}, {{"in", std::string(64, 'x')}});
  // Status 1, and the output file is never created.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out,
                       "Bits per pixel                  : 0\n"
                       "Sun rasterfile type             : 0\n"
                       "WARNING -  Rasterfile not standard type (may be of limited use)!\n"
                       "ERROR - Unknown data type 5!\n"))
      << r.out;
  EXPECT_FALSE(r.has("out"));
  EXPECT_FALSE(contains(r.out, "written"));
}

// Whatever can be told before the output is opened is told first: an
// existing output keeps its bytes, the input too.
TEST(PictorProgram, RefusalsBeforeTheOutputKeepAnExistingOutput) {
  struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // "big" holds 16384 bytes. 256 × 2147483647 = 549755813632 bytes, minus the 16384 present, gives
  // the 549755797248 in the message.
  const std::vector<Refusal> refusals = {
      {"directory as input", {"dir", "out", "0", "1", "2", "2"}, "ERROR: input image file dir not found/opened!\n"},
      {"unknown type", {"in", "out", "7", "1", "2", "2"}, "ERROR - Unknown data type 7!\n"},
      {"row too large", {"in", "out", "4", "0", "2147483647", "1"},
       "ERROR - in raster file conversion array mem alloc!\n"},
      // 16 KiB of input cannot stand for 2^31-1 rows: 512 GiB of zeros
      {"zero fill far beyond the input", {"big", "out", "0", "1", "256", "2147483647"},
       "ERROR - input image file big holds 16384 bytes: 549755797248 bytes of zeros would complete 2147483647 rows "
       "(more than 16 times the input)!\n"},
      {"output by symbolic link", {"in", "sym", "0", "1", "2", "2"}, "ERROR: output image file sym is the input file!\n"},
      {"output by hard link", {"in", "hard", "0", "1", "2", "2"}, "ERROR: output image file hard is the input file!\n"},
  };
  for (const Refusal& f : refusals) {
    SCOPED_TRACE(f.name);
    // The shared TempDir is handed to runProgramIn. Each case gets a fresh directory with in, big,
    // out holding "precious", a subdirectory, a relative symlink to in and a hard link to in.
    auto dir = std::make_shared<testsupport::TempDir>();
    testsupport::writeFile(dir->file("in"), "abcd");
    testsupport::writeFile(dir->file("big"), std::string(16384, 'b'));
    testsupport::writeFile(dir->file("out"), "precious");
    std::filesystem::create_directory(dir->file("dir"));
    ASSERT_EQ(symlink("in", dir->file("sym").c_str()), 0);
    ASSERT_EQ(link(dir->file("in").c_str(), dir->file("hard").c_str()), 0);
    auto r = testsupport::runProgramIn(dir, "pictor", f.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(f.message)) << r.out;
    EXPECT_EQ(r.file("out"), "precious");
    EXPECT_EQ(r.file("in"), "abcd");
  }
  // A modest fill (a short last slab) is still completed with zeros.
  auto ok = runProgram("pictor", {"in", "out", "0", "1", "256", "64"}, {{"in", std::string(16384, 'b')}});
  EXPECT_EQ(ok.status, 0) << ok.out;
  ok = runProgram("pictor", {"in", "out", "0", "1", "256", "4096"}, {{"in", std::string(16384, 'b')}});
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(contains(ok.out, "WARNING - Input file too short: 4032 of 4096 rows completed with zeros!\n")) << ok.out;
}

TEST(PictorProgram, HelpAndVersion) {
  // Both help spellings exit with status 0 and create no files.
  for (const char* opt : {"--help", "-h"}) {
    auto r = runProgram("pictor", {opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Writes data to Sun Raster File format.\n")) << r.out;
    EXPECT_TRUE(r.files.empty());
  }
  auto v = runProgram("pictor", {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "pictor 1997-12-08\n");
}

TEST(PictorProgram, UsageWithFewerThanSixArguments) {
  // Only five arguments, one short of the six required.
  auto r = runProgram("pictor", {"in", "out", "3", "1", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("\nProg: PICTOR (Ver. 1997-12-08)\nWrites data to Sun Raster File format.\n\n"));
  EXPECT_TRUE(r.out.ends_with(
      "Writes data to Sun Raster File format.\n\n"
      "USAGE : pictor [InFile] [OutFile] [Type] [Detection] [Width] [Height]\n\n"
      "Type (data type) : 0 - unsigned char\n"
      "                 : 1 - unsigned short integer (2 bytes)\n"
      "                 : 2 - integer (4 bytes)\n"
      "                 : 3 - float (4 bytes)\n"
      "                 : 4 - double (8 bytes)\n"
      "Detection : 0 - none (complex data)\n"
      "          : non zero - mag, power, etc (real data)\n"
      "Width and height : in pixels\n\n"))
      << r.out;
  EXPECT_TRUE(r.files.empty());
}

TEST(PictorProgram, RefusalsEndWithStatusOneAndNoDoneLine) {
  // 150 characters, one over the 149 allowed.
  const std::string longName(150, 'n');
  struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {"missing input", {"nothere", "out", "0", "1", "2", "2"}, "ERROR: input image file nothere not found/opened!\n"},
      {"output not creatable", {"in", "no/such/dir/out", "0", "1", "2", "2"},
       "ERROR: output image file no/such/dir/out not opened!\n"},
      {"input name too long", {longName, "out", "0", "1", "2", "2"},
       "ERROR - input image file name longer than 149 characters!\n"},
      {"output name too long", {"in", longName, "0", "1", "2", "2"},
       "ERROR - output image file name longer than 149 characters!\n"},
      {"negative width", {"in", "out", "0", "1", "-2", "2"},
       "ERROR - Image width / height out of range: -2 / 2 pixels!\n"},
      {"height beyond the header", {"in", "out", "0", "1", "2", "2147483648"},
       "ERROR - Image width / height out of range: 2 / 2147483648 pixels!\n"},
      {"row too large", {"in", "out", "4", "0", "2147483647", "1"},
       "ERROR - in raster file conversion array mem alloc!\n"},
      {"output is the input", {"in", "./in", "0", "1", "2", "2"}, "ERROR: output image file ./in is the input file!\n"},
      {"full disk", {"in", "/dev/full", "0", "1", "2", "2"}, "ERROR - writing output image file /dev/full failed!\n"},
  };
  for (const Refusal& f : refusals) {
    SCOPED_TRACE(f.name);
    // Every case runs with a 4-byte input named "in".
    auto r = runProgram("pictor", f.args, {{"in", "abcd"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(f.message)) << r.out;
    EXPECT_FALSE(contains(r.out, "written"));
    EXPECT_EQ(r.file("in"), "abcd");  // the input is never touched
  }
}

TEST(PictorProgram, ANameOf149CharactersIsTaken) {
  const std::string name(149, 'n');
  auto r = runProgram("pictor", {"in", name, "0", "1", "2", "2"}, {{"in", "abcd"}});
  EXPECT_EQ(r.status, 0) << r.out;
  // A 32-byte header plus 4 bytes: 2 × 2 one-byte samples, and width 2 is even, so no pad byte.
  EXPECT_EQ(r.file(name).size(), 36u);
}

}  // namespace

namespace {

TEST(PictorProgram, ManyRowsAcrossSlabsWithAShortEnd) {
  // 32 KiB rows, 20 wanted, 17 and a half present: the conversion runs over
  // several slabs of rows and the file ends inside one of them.
  const long width = 8192, height = 20;
  // 8192 floats make 32768-byte rows, and 17.5 rows of data are given.
  std::vector<float> v(static_cast<size_t>(width * 17 + width / 2));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.5f - 1000.0f;
  auto r = runProgram("pictor", {"in", "out", "3", "1", std::to_string(width), std::to_string(height)},
                      {{"in", bytesOf(v)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string ras = r.file("out");
  ASSERT_EQ(ras.size(), 32u + 4u * width * height);
  std::vector<float> expected = v;
  // Padding to 20 rows leaves row 18 half data and half zeros, with rows 19 and 20 all zeros.
  // These three rows are the 3 in the warning.
  expected.resize(static_cast<size_t>(width * height), 0.0f);
  EXPECT_TRUE(ras.substr(32) == bigEndianAll(expected));
  EXPECT_TRUE(contains(r.out, "WARNING - Input file too short: 3 of 20 rows completed with zeros!\n")) << r.out;
}

}  // namespace
