// byteflip and quadflip through the built programs: byte reversal, in-place
// operation, progress lines and every refusal.
#include "utiltest.h"

namespace {

using testsupport::runProgram;
using utiltest::bytes;
using utiltest::containsInOrder;

// Eight distinct bytes: two four-byte values, one eight-byte value, or four two-byte values, each
// of which reverses visibly.
const std::string kEight = bytes({1, 2, 3, 4, 5, 6, 7, 8});

// Each width-byte value of data reversed.
std::string reversedValues(const std::string& data, size_t width) {
  std::string out = data;
  // Bytes left over after the last whole value are kept as they are. For example, width 4 turns
  // 1..8 into 4,3,2,1,8,7,6,5.
  for (size_t k = 0; k + width <= data.size(); k += width) {
    for (size_t b = 0; b < width; ++b) out[k + b] = data[k + width - 1 - b];
  }
  return out;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // Neighbouring bytes differ by 131 or 132 modulo 256, so no two are ever equal. This means any
  // reversal mistake changes the output.
  for (size_t k = 0; k < n; ++k) s[k] = static_cast<char>((k * 131 + k / 251) % 256);
  return s;
}

// The report ends with a run time that varies, so only its start and its fixed last words are
// compared.
TEST(Byteflip, ReversesFourByteValuesWithFullReport) {
  const auto r = runProgram("byteflip", {"in.bin", "out.bin", "1", "2", "4"}, {{"in.bin", kEight}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("out.bin"), bytes({4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_TRUE(r.out.starts_with("\n-------\nProg: BYTEFLIP (Ver. 0.1)\nTAMRE airborne SAR processing suite\n"
                                "\nInput binary file         : in.bin\n"
                                "Output binary file        : out.bin\n"
                                "Number of lines to read   : 1\n"
                                "Number of values per line : 2\n"
                                "Bytes per value           : 4\n"
                                "In-place operation        : no\n"
                                "Line 0 done (8 bytes)\n"
                                "SWAP ENDIAN done - in "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(" secs (0.00 min)\n")) << r.out;
}

// Shape of one byteflip run: line count, values per line and bytes per value.
struct WidthCase {
  long lines, vals, width;
};

TEST(Byteflip, EveryValueWidthAndLineShape) {
  const std::vector<WidthCase> cases = {
      {1, 8, 1}, {2, 2, 2}, {3, 5, 3}, {4, 2, 4}, {2, 3, 8}, {1, 1, 16}, {7, 100003, 2}, {3, 400009, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines of " << c.vals << " values of " << c.width << " bytes");
    const std::string data = pattern(static_cast<size_t>(c.lines * c.vals * c.width));
    const auto r = runProgram("byteflip",
                              {"in.bin", "out.bin", std::to_string(c.lines), std::to_string(c.vals),
                               std::to_string(c.width)},
                              {{"in.bin", data}});
    EXPECT_EQ(r.status, 0) << r.out;
    // EXPECT_TRUE keeps a failure from dumping megabytes of binary data.
    EXPECT_TRUE(r.file("out.bin") == reversedValues(data, static_cast<size_t>(c.width)));
  }
}

TEST(Byteflip, InPlaceRewritesTheSameFile) {
  const std::string data = pattern(3 * 4 * 4);
  const auto r = runProgram("byteflip", {"data.bin", "data.bin", "3", "4", "4"}, {{"data.bin", data}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.file("data.bin"), reversedValues(data, 4));
  EXPECT_TRUE(containsInOrder(r.out, {"In-place operation        : yes\n", "Line 0 done (16 bytes)\n", "SWAP ENDIAN done"}));
  EXPECT_FALSE(utiltest::contains(r.out, "Line 1 done"));
}

TEST(Byteflip, ProgressEveryFiveHundredLines) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "separate files");
    const std::string data = pattern(1001 * 6);
    const auto r = runProgram("byteflip", {"in.bin", inPlace ? "in.bin" : "out.bin", "1001", "3", "2"},
                              {{"in.bin", data}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.file(inPlace ? "in.bin" : "out.bin"), reversedValues(data, 2));
    EXPECT_TRUE(containsInOrder(r.out, {"Line 0 done (6 bytes)\nLine 500 done (3006 bytes)\n"
                                        "Line 1000 done (6006 bytes)\nSWAP ENDIAN done - in "}))
        << r.out;
  }
}

// Every refusal case runs on the eight-byte kEight as in.bin, so only the arguments and the
// expected message vary.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

// byteflip refuses with status 255, unlike the usage error's 1. The input must be unchanged, and
// the missing in-place file has its own combined message. 3 lines of 1 four-byte value need 12
// bytes, but 8 are given.
TEST(Byteflip, RefusalsStopWithStatus255) {
  const std::vector<ErrorCase> cases = {
      {"input missing", {"absent.bin", "out.bin", "1", "2", "4"}, "ERROR: Input file absent.bin not opened!\n"},
      {"output cannot be opened", {"in.bin", "no/dir/out", "1", "2", "4"}, "ERROR: Output file no/dir/out not opened!\n"},
      {"in-place file missing", {"absent.bin", "absent.bin", "1", "2", "4"},
       "ERROR: Input/output file absent.bin not opened!\n"},
      {"input shorter than stated", {"in.bin", "out.bin", "3", "1", "4"},
       "ERROR: Input file in.bin too short (8 bytes) - 12 are required!\n"},
      {"output cannot be written", {"in.bin", "/dev/full", "1", "2", "4"},
       "ERROR: Output file /dev/full not written!\n"},
      {"lines not a number", {"in.bin", "out.bin", "ten", "2", "4"}, "ERROR - Lines (ten) is not a number!\n"},
      {"negative value size", {"in.bin", "out.bin", "1", "2", "-4"},
       "ERROR - BytesPerValue (-4) must not be negative!\n"},
      {"name too long", {"in.bin", utiltest::longName(), "1", "2", "4"},
       "ERROR - file name longer than 149 characters: " + utiltest::longName() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = runProgram("byteflip", c.args, {{"in.bin", kEight}});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(utiltest::contains(r.out, c.expected)) << r.out;
    EXPECT_FALSE(utiltest::contains(r.out, "SWAP ENDIAN done")) << r.out;
    EXPECT_EQ(r.file("in.bin"), kEight);
  }
}

// In place on a file shorter than stated: nothing is touched.
TEST(Byteflip, InPlaceShortFileIsLeftAlone) {
  // The length is checked before any value is rewritten, so the 8-byte file keeps its original
  // order.
  const auto r = runProgram("byteflip", {"in.bin", "in.bin", "3", "1", "4"}, {{"in.bin", kEight}});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(utiltest::contains(r.out, "ERROR: Input file in.bin too short (8 bytes) - 12 are required!\n"));
  EXPECT_EQ(r.file("in.bin"), kEight);
}

// Input from a pipe that ends inside a line: the whole values read are
// written, the broken one is not, and the run fails.
TEST(Byteflip, PipeEndingEarlyWritesTheWholeValuesRead) {
  const auto r = utiltest::runWithPipe("byteflip", {"in.fifo", "out.bin", "3", "2", "2"}, "in.fifo",
                                       bytes({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(utiltest::contains(r.out, "Line 0 done (4 bytes)\n"
                                        "ERROR: Input file in.fifo too short (7 bytes) - 12 are required!\n"))
      << r.out;
  EXPECT_EQ(r.file("out.bin"), bytes({2, 1, 4, 3, 6, 5}));
}

// Four arguments, one short. This exits with 1, not 255, and the usage text, including its
// spelling, must match exactly.
TEST(Byteflip, TooFewArgumentsPrintUsage) {
  const auto r = runProgram("byteflip", {"in.bin", "out.bin", "1", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "\n-------\nProg: BYTEFLIP (Ver. 0.1)\nTAMRE airborne SAR processing suite\n"
            "Swaps byte orders for n byte numbers in binary file.\n"
            "Can also perform in-place (specify OutFile as InFile - note\n"
            "results unpredicable, if interrupted before completion).\n"
            "\nUSAGE: byteflip InFile OutFile Lines ValsPerLine BytesPerValue\n\n"
            "e.g. 1: byteflip test.in test.out 10 10645 4\n"
            "e.g. 2 (in-place) : byteflip test.in test.in 10 10645 4\n"
            "Note: more efficient with ValsPerLine > 1.\n\n");
}

// Opening lines shared by quadflip's report and usage text. Unlike byteflip, no leading separator
// line is expected.
const char* const kQuadHead =
    "Prog: QUADFLIP (Ver. 1997-12-10)\nTAMRE airborne SAR processing suite\n"
    "Swaps byte orders for 4 byte numbers in binary file (not efficient)\n";

// Progress lines end in a carriage return, not a newline, so each overwrites the last on a
// terminal.
TEST(Quadflip, ReversesValuesWithFullReport) {
  const auto r = runProgram("quadflip", {"in.bin", "out.bin", "2"}, {{"in.bin", kEight}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("out.bin"), bytes({4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_EQ(r.out, std::string(kQuadHead) +
                       "Opening file for input I and Q\n"
                       "Opening file for output I and Q\n"
                       "Point          0 done\r"
                       "Process complete!\n");
}

// inputBytes are written as the input, and the output must be the first outputBytes of it with
// every four bytes reversed.
struct QuadCase {
  const char* name;
  std::string points;
  size_t inputBytes;
  size_t outputBytes;
  std::string tail;  // the report's last lines
};

// 2.5 points round up to 3, so 12 of the 16 bytes are converted. Zero points still create an empty
// output and print no progress line. 20001 points report at 0, 10000 and 20000, and for 300000
// points only the last two progress lines are checked.
TEST(Quadflip, PointCountTable) {
  const std::vector<QuadCase> cases = {
      {"a fractional count rounds up", "2.5", 16, 12, "output I and Q\nPoint          0 done\r"},
      {"zero points", "0", 8, 0, "output I and Q\n"},
      {"progress every 10000 points", "20001", 80004, 80004,
       "output I and Q\nPoint          0 done\rPoint      10000 done\rPoint      20000 done\r"},
      {"many read blocks", "300000", 1200000, 1200000, "\rPoint     280000 done\rPoint     290000 done\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern(c.inputBytes);
    const auto r = runProgram("quadflip", {"in.bin", "out.bin", c.points}, {{"in.bin", data}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.has("out.bin"));
    // EXPECT_TRUE avoids printing the 1.2 MB expected output on failure; substr limits the
    // expectation to the points asked for.
    EXPECT_TRUE(r.file("out.bin") == reversedValues(data.substr(0, c.outputBytes), 4));
    EXPECT_TRUE(r.out.ends_with(c.tail + "Process complete!\n")) << r.out;
  }
}

// quadflip refuses with status 1 and never prints "Process complete!". "2.1" rounds up to 3 points
// and so requires 12 bytes.
TEST(Quadflip, RefusalsStopWithStatusOne) {
  const std::vector<ErrorCase> cases = {
      {"input missing", {"absent.bin", "out.bin", "2"}, "ERROR: Input file not opened\n"},
      {"output cannot be opened", {"in.bin", "no/dir/out", "2"}, "ERROR: Output file not opened\n"},
      {"input shorter than stated", {"in.bin", "out.bin", "2.1"},
       "ERROR: Input file too short (8 bytes) - 12 are required\n"},
      {"output cannot be written", {"in.bin", "/dev/full", "2"}, "ERROR: Output file not written\n"},
      {"points not a number", {"in.bin", "out.bin", "all"}, "ERROR - Points (all) is not a number!\n"},
      {"negative points", {"in.bin", "out.bin", "-5"}, "ERROR - Points (-5) must not be negative!\n"},
      {"points not finite", {"in.bin", "out.bin", "nan"}, "ERROR - Points must be a finite number!\n"},
      {"name too long", {utiltest::longName(), "out.bin", "2"},
       "ERROR - file name longer than 149 characters: " + utiltest::longName() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = runProgram("quadflip", c.args, {{"in.bin", kEight}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(utiltest::contains(r.out, c.expected)) << r.out;
    EXPECT_FALSE(utiltest::contains(r.out, "Process complete!")) << r.out;
  }
}

// Two arguments, missing the point count. The usage text follows the shared head with nothing else
// between them.
TEST(Quadflip, TooFewArgumentsPrintUsageAndFail) {
  const auto r = runProgram("quadflip", {"in.bin", "out.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kQuadHead) +
                       "\nUSAGE: quadflip InFile OutFile Points\n\n"
                       "e.g. quadflip test.in test.out 10645\n\n");
}

}  // namespace
