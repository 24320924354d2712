// octquant through the built program: conversion rules, math options,
// automatic scaling, statistics and every refusal.
#include <cmath>
#include <limits>

#include "utiltest.h"

namespace {

using testsupport::runProgram;
using utiltest::bytes;
using utiltest::containsInOrder;
using utiltest::floats;

// Banner printed at the head of both the report and the usage text; the tests compare it byte for
// byte, so any change to the program's heading must be copied here.
const char* const kBanner = "\n-------------\nProg: Octquant (Ver. 1.1 - 2000-02-16)\nTAMRE airborne SAR processing suite\n";

// Clipping and half-up rounding on one row: 100.4 gives 100, and 254.6 rounds to 255 without
// counting as an overflow because it is not above 255. Only 300 (clipped to 255) and -1 (clipped
// to 0) are counted, giving 2.
TEST(Octquant, WorkedValuesGiveBytesCountsAndFullReport) {
  const auto r = runProgram("octquant", {"in.flt", "out.byt", "1", "5"},
                            {{"in.flt", floats({0.0f, 100.4f, 254.6f, 300.0f, -1.0f})}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.file("out.byt"), bytes({0, 100, 255, 255, 0}));
  // The whole report is compared exactly, including the blank lines and the trailing space after
  // the scale value. The extremes are the values before clipping.
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "\nMESSAGES:\n"
                       "Input file   : in.flt\n"
                       "Output file  : out.byt\n"
                       "Rows         : 1\n"
                       "Columns      : 5\n"
                       "Scale factor : 1.0000e+00\n"
                       "DC offset    : 0.000000\n"
                       "\nOverflows    : 2\n"
                       "Max value    : 300.000000 (before clipping)\n"
                       "Min value    : -1.000000 (before clipping)\n"
                       "Scale value  : 1.00e+00 \n"
                       "Done!\n");
}

// One table row converts a single line of values whose column count is its length. The report
// fragments must appear in this order, but not next to each other.
struct Case {
  const char* name;
  std::vector<float> values;  // one row
  std::vector<std::string> options;
  std::string bytes;
  std::vector<std::string> report;  // in order
};

// The expected extremes show the tracked maximum starting at 0 and the minimum at 255, so a row
// lying wholly above the range still reports a minimum of 255. The cases work through as follows.
// With scale 0.5 and offset 127, 1 becomes 127.5 and rounds up to 128, and -254 lands exactly on 0
// without overflow. With the square root and automatic scaling the values are 2, 4 and 10, so the
// scale is 255/10 = 25.5, giving 51, 102 and 255.
TEST(Octquant, ConversionTable) {
  // NaN is written to the input as data; the table expects it to become byte 0 and never to count
  // as an overflow.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"values inside the range report their own extremes",
       {10.0f, 14.5f, 20.0f},
       {},
       bytes({10, 15, 20}),
       {"Overflows    : 0\n", "Max value    : 20.000000 (before clipping)\n",
        "Min value    : 10.000000 (before clipping)\n"}},
      {"values above the range keep the minimum at 255",
       {300.0f, 400.0f},
       {},
       bytes({255, 255}),
       {"Overflows    : 2\n", "Max value    : 400.000000", "Min value    : 255.000000"}},
      {"values below the range keep the maximum at 0",
       {-3.0f, -1.0f},
       {},
       bytes({0, 0}),
       {"Overflows    : 2\n", "Max value    : 0.000000", "Min value    : -3.000000"}},
      {"scale and offset, rounding half up",
       {1.0f, 2.0f, -254.0f},
       {"scale=0.5", "offset=127.0"},
       bytes({128, 128, 0}),
       {"Scale factor : 5.0000e-01\n", "DC offset    : 127.000000\n", "Overflows    : 0\n",
        "Min value    : 0.000000", "Scale value  : 5.00e-01 \n"}},
      {"square root with automatic scaling",
       {4.0f, 16.0f, 100.0f},
       {"math=pow0.5", "scale=-1"},
       bytes({51, 102, 255}),
       {"Raise to pow : 0.500000\n", "Scale factor : -1.0000e+00\n", "Overflows    : 0\n",
        "Max value    : 255.000000", "Scale value  : 2.55e+01 \n"}},
      {"log of zero overflows, log of a negative value does not",
       {0.0f, -1.0f, 1.0f},
       {"math=log", "offset=1"},
       bytes({0, 0, 1}),
       {"Log          : yes\n", "Overflows    : 1\n", "Min value    : -inf"}},
      {"pow then log",
       {std::exp(1.0f)},
       {"math=logpow2", "scale=10"},
       bytes({20}),
       {"Raise to pow : 2.000000\nLog          : yes\n", "Note: pow performed before log operation\n"}},
      {"not-a-number input is stored as 0 and not counted",
       {nan, 7.0f},
       {},
       bytes({0, 7}),
       {"Overflows    : 0\n", "Max value    : 7.000000"}},
      {"automatic scaling of values all at most 0 gives an infinite scale",
       {-2.0f, 0.0f},
       {"scale=-1"},
       bytes({0, 0}),
       {"Overflows    : 1\n", "Scale value  :  inf \n"}},
      {"rounding and clipping edges, enough values for the four-wide path",
       {0.49999997f, 0.5f, 1.4999999f, 254.5f, 254.49998f, 255.0f, 255.00002f, -0.0001f, nan,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3.5f, 7.25f, 100.0f, 0.0f,
        2.5f, 12.75f, 128.5f},
       {},
       bytes({0, 1, 1, 255, 254, 255, 255, 0, 0, 255, 0, 4, 7, 100, 0, 3, 13, 129}),
       {"Overflows    : 4\n", "Max value    : inf (before clipping)\n", "Min value    : -inf (before clipping)\n"}},
      {"arguments that match nothing are ignored",
       {3.0f},
       {"math=sqrt", "gain=4"},
       bytes({3}),
       {"Scale factor : 1.0000e+00\n"}},
  };
  // Each case becomes one row with as many columns as values, and any options follow the four
  // positional arguments.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"in.flt", "out.byt", "1", std::to_string(c.values.size())};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = runProgram("octquant", args, {{"in.flt", floats(c.values)}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.file("out.byt"), c.bytes);
    // Only the listed fragments are checked, so later report lines may change without breaking a
    // case.
    EXPECT_TRUE(containsInOrder(r.out, c.report));
  }
}

// Several rows over several read blocks, with automatic scaling (the
// offset is added after scaling, so the largest values still clip).
TEST(Octquant, ManyBlocksMatchDirectConversion) {
  // At 2,100,003 floats the input spans several read blocks, as the comment above says. The odd
  // column count keeps the row ends from lining up with round sizes.
  const long rows = 3, cols = 700001;
  std::vector<float> v(static_cast<size_t>(rows * cols));
  // The values run from -5 to 10006*0.25-5 = 2496.5 in a scattered order, so the largest value
  // lies deep inside the data rather than at its end.
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>((k * 7919) % 10007) * 0.25f - 5.0f;
  float m = 0.0f;
  // The expected result models scale=-2 as 255 divided by the largest value plus the offset, with
  // the largest value never below 0. Adding the offset again after scaling then pushes the top
  // value to about 257.7, which clips.
  for (float x : v) m = std::max(m, x + 3.0f);
  const float s = 255.0f / m;
  std::string expected(v.size(), '\0');
  long overflows = 0;
  for (size_t k = 0; k < v.size(); ++k) {
    // This mirrors the program on every value. Results outside 0..255 are counted and clipped, and
    // the rest round half up by adding 0.5 and truncating, which is valid because they are not
    // negative.
    const float h = v[k] * s + 3.0f;
    if (h < 0.0f || h > 255.0f) {
      ++overflows;
      expected[k] = h > 255.0f ? static_cast<char>(255) : '\0';
    } else {
      expected[k] = static_cast<char>(static_cast<int>(h + 0.5));
    }
  }
  const auto r = runProgram("octquant", {"in.flt", "out.byt", std::to_string(rows), std::to_string(cols), "scale=-2",
                                         "offset=3"},
                            {{"in.flt", floats(v)}});
  EXPECT_EQ(r.status, 0) << r.out;
  // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print two multi-megabyte
  // strings.
  EXPECT_TRUE(r.file("out.byt") == expected);
  EXPECT_TRUE(utiltest::contains(r.out, "Overflows    : " + std::to_string(overflows) + "\n")) << r.out;
}

// A pipe can be converted in one pass; automatic scaling needs a second
// pass, and a pipe that ends early is refused.
TEST(Octquant, PipeInput) {
  // Six floats are 24 bytes, just enough for 2 rows by 3 columns.
  const std::string data = floats({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
  auto r = utiltest::runWithPipe("octquant", {"in.fifo", "out.byt", "2", "3"}, "in.fifo", data);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("out.byt"), bytes({1, 2, 3, 4, 5, 6}));
  // Automatic scaling reads the input twice, and a pipe can be read only once, so this run is
  // refused with status 1.
  r = utiltest::runWithPipe("octquant", {"in.fifo", "out.byt", "2", "3", "scale=-1"}, "in.fifo", data);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(utiltest::contains(r.out, "ERROR - Input file cannot be read again for auto-scale!\n")) << r.out;
  // 3 rows by 3 columns need 36 bytes but the pipe carries 24. The run must fail before printing
  // "Done!".
  r = utiltest::runWithPipe("octquant", {"in.fifo", "out.byt", "3", "3"}, "in.fifo", data);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(utiltest::contains(r.out, "ERROR - Input file too short (24 bytes) - 36 are required!\n")) << r.out;
  EXPECT_FALSE(utiltest::contains(r.out, "Done!"));
}

// input is the content written as in.flt; the expected message need only appear somewhere in the
// output.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string expected;
};

TEST(Octquant, RefusalsStopWithStatusOne) {
  // Four floats are 16 bytes. 2 by 3 needs 24 and 5 by 1 needs 20, and the second shows the length
  // is checked even when automatic scaling is on. Writing to /dev/full opens but fails on write,
  // which gives the write error.
  const std::string four = floats({1, 2, 3, 4});
  const std::vector<ErrorCase> cases = {
      {"input missing", {"absent.flt", "out.byt", "1", "4"}, four, "ERROR - Input file not found/opened!\n"},
      {"output cannot be opened", {"in.flt", "no/dir/out.byt", "1", "4"}, four, "ERROR opening output file\n"},
      {"input shorter than stated", {"in.flt", "out.byt", "2", "3"}, four,
       "ERROR - Input file too short (16 bytes) - 24 are required!\n"},
      {"input shorter than stated, automatic scaling", {"in.flt", "out.byt", "5", "1", "scale=-1"}, four,
       "ERROR - Input file too short (16 bytes) - 20 are required!\n"},
      {"output cannot be written", {"in.flt", "/dev/full", "1", "4"}, four, "ERROR writing output file\n"},
      {"rows not a number", {"in.flt", "out.byt", "x", "4"}, four, "ERROR - Rows (x) is not a number!\n"},
      {"negative columns", {"in.flt", "out.byt", "1", "-4"}, four, "ERROR - Columns (-4) must not be negative!\n"},
      {"setting not a number", {"in.flt", "out.byt", "1", "4", "scale=abc"}, four,
       "ERROR - parameter scale=abc is not a number!\n"},
      {"name too long", {"in.flt", utiltest::longName(), "1", "4"}, four,
       "ERROR - file name longer than 149 characters: " + utiltest::longName() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = runProgram("octquant", c.args, {{"in.flt", c.input}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(utiltest::contains(r.out, c.expected)) << r.out;
    EXPECT_FALSE(utiltest::contains(r.out, "Done!")) << r.out;
  }
}

// Three arguments, one short of the four positional ones. Only the start and end of the usage text
// are checked, which needs C++20 starts_with and ends_with.
TEST(Octquant, TooFewArgumentsPrintUsage) {
  const auto r = runProgram("octquant", {"in.flt", "out.byt", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(std::string(kBanner) +
                                "Function : Converts floats to unsigned chars in binary files.\n"
                                "Tracks max scaled value and number of overflows (auto clipped).\n"
                                "\nUSAGE: octquant [Infile] [OutFile] [Rows] [Colums]\n\nwhere: \n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\t<offset=n> - Add a DC offset to the scaled data (e.g. 127.0)\n"
                              "e.g. octquant in.flt out.byt 2094 23 math=pow0.25 scale=1.8e-02\n\n"));
}

}  // namespace
