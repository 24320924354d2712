// ampform through the built program: detection of char and float IQ,
// selectors, optional parameters and every refusal.
#include <cmath>

#include "utiltest.h"

namespace {

using testsupport::runProgram;
using utiltest::bytes;
using utiltest::containsInOrder;
using utiltest::floats;

// Opening text of standard output, which the full-report test and the usage test compare exactly
// before the rest of the output.
const char* const kBanner = "\n-----------\nProg: AMPFORM (Ver. 1998-12-10)\nTAMRE airborne SAR processing suite\n";

TEST(Ampform, PowerOfCharPointWithOffsetsAndFullReport) {
  const auto r = runProgram("ampform", {"in.iq", "out.det", "1", "1", "pow", "char", "DC_I=127.5", "DC_Q=127.5"},
                            {{"in.iq", bytes({130, 131})}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("out.det"), bytes({18}));
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "\nMESSAGES:\n"
                       "Input / output files : in.iq / out.det\n"
                       "Rows / Cols          : 1 / 1\n"
                       "Start row            : 0\n"
                       "Magnitude or power   : power\n"
                       "DC offset (I/Q)      : 1.275000e+02 / 1.275000e+02\n"
                       "Scale factor         : 1.000000e+00\n"
                       "Data type            : unsigned char\n"
                       "\nNumber of overflows : 0\n"
                       "\nAMPFORM done!\n");
}

// One char-data run: the arguments after the two file names, the raw input bytes, the expected
// output bytes, and report fragments that must appear in order.
struct CharCase {
  const char* name;
  std::vector<std::string> args;  // after the file names
  std::string input;
  std::string output;
  std::vector<std::string> report;
};

// In the nine-point power case with Scale=0.25, (255, 255) gives 130050 * 0.25 = 32512 and (32, 0)
// gives exactly 256; these are the two overflows. (31, 1) gives 240.5, stored as 240. Nine points
// make two groups of four plus one left over. With Scale=-0.25 the same points all store 0.
TEST(Ampform, CharTable) {
  // In the clipping case, (255, 255) has magnitude about 360.6, so it stores 255 and counts once,
  // while (3, 4) gives 5. In the 255 case, (255, 0) and (0, 255) land exactly on 255 and are not
  // counted, but (255, 1) is about 255.002 and is counted. "Pow" and "FLOAT" fall back to
  // magnitude and char. With Scale=0.5, power 9 stores 4 and power 5 stores 2. With StartRow=1 the
  // row (9, 9) is skipped.
  const std::vector<CharCase> cases = {
      {"magnitude clips at 255 and counts",
       {"1", "2", "mag", "char"},
       bytes({255, 255, 3, 4}),
       bytes({255, 5}),
       {"Magnitude or power   : magnitude\n", "Data type            : unsigned char\n", "Number of overflows : 1\n"}},
      {"exactly 255 is not an overflow",
       {"1", "4", "mag", "char"},
       bytes({255, 0, 0, 255, 255, 1, 3, 4}),
       bytes({255, 255, 255, 5}),
       {"Number of overflows : 1\n"}},
      {"selectors compare whole words",
       {"1", "1", "Pow", "FLOAT"},
       bytes({3, 4}),
       bytes({5}),
       {"Magnitude or power   : magnitude\n", "Data type            : unsigned char\n"}},
      {"unknown optional argument is ignored, scale truncates",
       {"1", "2", "pow", "char", "Gain=2", "Scale=0.5"},
       bytes({3, 0, 1, 2}),
       bytes({4, 2}),
       {"Scale factor         : 5.000000e-01\n", "Number of overflows : 0\n"}},
      {"start row skips whole rows",
       {"2", "1", "mag", "char", "StartRow=1"},
       bytes({9, 9, 6, 8, 0, 5}),
       bytes({10, 5}),
       {"Rows / Cols          : 2 / 1\n", "Start row            : 1\n"}},
      {"negative scale stores 0",
       {"1", "2", "mag", "char", "Scale=-2"},
       bytes({3, 4, 0, 0}),
       bytes({0, 0}),
       {"Number of overflows : 0\n"}},
      {"power over enough points for the four-wide path",
       {"1", "9", "pow", "char", "Scale=0.25"},
       bytes({0, 0, 2, 0, 3, 1, 255, 255, 20, 10, 31, 1, 32, 0, 1, 1, 6, 8}),
       bytes({0, 1, 2, 255, 125, 240, 255, 0, 25}),
       {"Number of overflows : 2\n"}},
      {"negative scale over enough points for the four-wide path",
       {"1", "9", "pow", "char", "Scale=-0.25"},
       bytes({0, 0, 2, 0, 3, 1, 255, 255, 20, 10, 31, 1, 32, 0, 1, 1, 6, 8}),
       std::string(9, '\0'),
       {"Number of overflows : 0\n"}},
      {"zero rows leave the output empty",
       {"0", "4", "pow", "char"},
       "",
       "",
       {"Rows / Cols          : 0 / 4\n", "Number of overflows : 0\n", "AMPFORM done!\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"in.iq", "out.det"};
    // Cases list only what follows the file names, so every run reads in.iq and writes out.det.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runProgram("ampform", args, {{"in.iq", c.input}});
    EXPECT_EQ(r.status, 0) << r.out;
    // Checked on its own so that the zero-row case proves out.det is created even when nothing is
    // written to it.
    EXPECT_TRUE(r.has("out.det"));
    EXPECT_EQ(r.file("out.det"), c.output);
    // Only the listed fragments are checked, in order; other report lines are left free from case
    // to case.
    EXPECT_TRUE(containsInOrder(r.out, c.report));
  }
}

// Float input holds two four-byte floats per point and the output holds one float per point.
// Nothing is clipped at 255, so (300, 400) stays far above it and no overflow count is printed.
TEST(Ampform, FloatDataIsDetectedWithoutClipping) {
  const std::vector<float> iq = {1.5f, 2.5f, 300.0f, 400.0f, 0.5f, 0.5f, -7.0f, 1.0f};  // two rows of two
  for (const bool power : {true, false}) {
    SCOPED_TRACE(power ? "power" : "magnitude");
    const auto r = runProgram("ampform",
                              {"in.iq", "out.det", "2", "2", power ? "pow" : "mag", "float", "DC_I=0.5", "DC_Q=-1",
                               "Scale=2"},
                              {{"in.iq", floats(iq)}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(containsInOrder(r.out, {"Data type            : float\n", "\nAMPFORM done!\n"}));
    EXPECT_FALSE(utiltest::contains(r.out, "overflows"));
    std::vector<float> expected;
    for (size_t k = 0; k < iq.size(); k += 2) {
      // Follows the rule's order: subtract offsets (DC_Q=-1 adds 1), sum the squares, take the
      // root only for magnitude, then apply the scale. The first point (1.5, 2.5) gives 1 + 12.25
      // = 13.25, doubled to 26.5 for power.
      const float di = iq[k] - 0.5f, dq = iq[k + 1] + 1.0f;
      float v = di * di + dq * dq;
      if (!power) v = std::sqrt(v);
      expected.push_back(v * 2.0f);
    }
    // Exact float equality, so any change in the order or precision of the detection arithmetic
    // shows up here.
    EXPECT_EQ(utiltest::toFloats(r.file("out.det")), expected);
  }
}

// Rows over several read blocks and a start row: every point against the
// rule worked out directly.
TEST(Ampform, ManyBlocksMatchDirectDetection) {
  const long rows = 3, cols = 300007;
  // Four rows are written because StartRow=1 with 3 rows needs (1 + 3) * 300007 points of two
  // bytes each.
  std::string data(static_cast<size_t>((rows + 1) * cols * 2), '\0');
  // k * 37 alone repeats every 256 bytes; the k / 7 term breaks that period so that rows differ.
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 37 + k / 7) % 256);
  std::string expected;
  long overflows = 0;
  // Starts at row 1, matching StartRow=1. With offsets of 127, a point (255, 255) gives about 181
  // * 1.5 = 271.5, so overflows do occur and are counted.
  for (size_t k = static_cast<size_t>(cols) * 2; k < data.size(); k += 2) {
    const float i = static_cast<unsigned char>(data[k]) - 127.0f, q = static_cast<unsigned char>(data[k + 1]) - 127.0f;
    const float v = std::sqrt(i * i + q * q) * 1.5f;
    if (v > 255.0f) ++overflows;
    // Values above 255 store 255; all others are truncated by the int cast.
    expected.push_back(static_cast<char>(v > 255.0f ? 255 : static_cast<int>(v)));
  }
  const auto r = runProgram("ampform",
                            {"in.iq", "out.det", std::to_string(rows), std::to_string(cols), "mag", "char",
                             "DC_I=127", "DC_Q=127", "Scale=1.5", "StartRow=1"},
                            {{"in.iq", data}});
  EXPECT_EQ(r.status, 0) << r.out;
  // EXPECT_TRUE on == keeps gtest from printing two 900021-byte strings on a mismatch.
  EXPECT_TRUE(r.file("out.det") == expected);
  EXPECT_TRUE(utiltest::contains(r.out, "Number of overflows : " + std::to_string(overflows) + "\n")) << r.out;
}

TEST(Ampform, PipeInput) {
  // The three points (3, 4), (6, 8) and (5, 12) have magnitudes 5, 10 and 13.
  const std::string data = bytes({3, 4, 6, 8, 5, 12});
  auto r = utiltest::runWithPipe("ampform", {"in.fifo", "out.det", "1", "3", "mag", "char"}, "in.fifo", data);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("out.det"), bytes({5, 10, 13}));
  // a start row on a pipe is read over
  r = utiltest::runWithPipe("ampform", {"in.fifo", "out.det", "1", "1", "mag", "char", "StartRow=2"}, "in.fifo", data);
  EXPECT_EQ(r.status, 0) << r.out;
  // StartRow=2 with one column skips the first two points, leaving 13.
  EXPECT_EQ(r.file("out.det"), bytes({13}));
  // Two rows of three points need 12 bytes, but the pipe delivers only 6. The message gives the
  // count actually read.
  r = utiltest::runWithPipe("ampform", {"in.fifo", "out.det", "2", "3", "mag", "char"}, "in.fifo", data);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(utiltest::contains(r.out, "ERROR: Input file in.fifo too short (6 bytes) - 12 are required\n")) << r.out;
}

// An argument list that must be refused, together with the text expected on standard output.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

TEST(Ampform, RefusalsStopWithStatusOne) {
  const std::vector<ErrorCase> cases = {
      {"input missing", {"absent.iq", "out.det", "1", "2", "pow", "char"}, "ERROR: Input file absent.iq not opened\n"},
      {"output cannot be opened", {"in.iq", "no/dir/out", "1", "2", "pow", "char"},
       "ERROR: Output file no/dir/out not opened\n"},
      {"char input shorter than stated", {"in.iq", "out.det", "3", "2", "pow", "char"},
       "ERROR: Input file in.iq too short (8 bytes) - 12 are required\n"},
      {"float input shorter than stated", {"in.iq", "out.det", "1", "1", "pow", "float", "StartRow=1"},
       "ERROR: Input file in.iq too short (8 bytes) - 16 are required\n"},
      {"output cannot be written", {"in.iq", "/dev/full", "2", "2", "pow", "char"},
       "ERROR: Output file /dev/full not written\n"},
      {"rows not a number", {"in.iq", "out.det", "two", "2", "pow", "char"}, "ERROR - Rows (two) is not a number!\n"},
      {"negative start row", {"in.iq", "out.det", "1", "2", "pow", "char", "StartRow=-1"},
       "ERROR - StartRow (-1) must not be negative!\n"},
      {"name too long", {utiltest::longName(), "out.det", "1", "2", "pow", "char"},
       "ERROR - file name longer than 149 characters: " + utiltest::longName() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets the same 8-byte in.iq: four char points or one float point. A 3 x 2 char run
    // needs 12 bytes; one float row after StartRow=1 needs (1 + 1) * 8 = 16.
    const auto r = runProgram("ampform", c.args, {{"in.iq", bytes({1, 2, 3, 4, 5, 6, 7, 8})}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(utiltest::contains(r.out, c.expected)) << r.out;
    // The closing line must be absent, showing that each refusal stops the run before it
    // completes.
    EXPECT_FALSE(utiltest::contains(r.out, "AMPFORM done!")) << r.out;
  }
}

TEST(Ampform, TooFewArgumentsPrintUsageAndFail) {
  // Five arguments, one short of the six positional ones, print the usage text and give status 1.
  const auto r = runProgram("ampform", {"in.iq", "out.det", "1", "2", "pow"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Converts IQ input to magnitude or power.\n"
                       "Works for unsigned char and float binary data.\n"
                       "\nUSAGE: \n"
                       "  ampform InFile OutFile Rows Cols mag/pow float/char <optional params>\n"
                       "\nwhere:\n"
                       "    Rows and Cols are in points\n"
                       "    mag/pow      - calculate magnitude or power\n"
                       "    float/char   - floating point or unsigned char input and output\n"
                       "    DC_I=[n]     - (opt) DC offset of I channel (default 0.0)\n"
                       "    DC_Q=[m]     - (opt) DC offset of Q channel (default 0.0)\n"
                       "    StartRow=[n] - (opt) The start row to use (default 0)\n"
                       "    Scale=[s]    - (opt) mult output scale factor (default 1.0)\n"
                       "\ne.g. 'ampform test.in test.out 3 45 pow char Scale=0.05'\n\n");
}

}  // namespace
