// biasprobe through the built program: statistics, region selection, log
// file, and every refusal.
#include <cstring>

#include "utiltest.h"

namespace {

using testsupport::runProgram;
using utiltest::bytes;
using utiltest::containsInOrder;
using utiltest::repeat;

// Opening of standard output. With a log file it is all that precedes DONE!, and on a refusal
// logged to that file it is the whole of standard output.
const char* const kBanner = "\n------------\nProg: BiasProbe (Ver. 0.2)\nTAMRE airborne SAR processing suite\n";

// The volatile keeps 0 / 0 from being folded at compile time, so the text is whatever this host's
// printf prints for a NaN. The sign and spelling of that text vary between platforms.
std::string hostNaN() {
  volatile double zero = 0.0;
  return utiltest::fmt("%f", zero / zero);
}

// Twelve identical points (127, 128) give exact means and zero deviation in both channels, so the
// ratio is 0 / 0.
TEST(BiasProbe, ConstantFileReportsExactMeansAndNotANumberRatio) {
  const auto r = runProgram("biasprobe", {"in.iq", "3", "4"}, {{"in.iq", repeat(bytes({127, 128}), 12)}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "\nMESSAGES:\n"
                       "Input file          : in.iq\n"
                       "Input file rows     : 3\n"
                       "Input file columns  : 4\n"
                       "Start row           : 0\n"
                       "Rows to process     : 3\n"
                       "Start column        : 0\n"
                       "Columns to process  : 4\n"
                       "\nAverage I value     : 127.000000\n"
                       "Average Q value     : 128.000000\n"
                       "Average I deviation : 0.000000\n"
                       "Average Q deviation : 0.000000\n"
                       "Average I/Q ratio   : " +
                       hostNaN() + "\nDONE!\n");
}

// One successful run: the arguments after the file name, the whole file, and report lines that
// must appear in that order.
struct StatsCase {
  const char* name;
  std::vector<std::string> args;  // after the file name
  std::string data;
  std::vector<std::string> expected;  // report lines, in order
};

// 4 rows of 4 points: I = 10 * row + col, Q = 200 - I (so every point of a
// region is told apart).
std::string gridFile() {
  std::string s;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      const int i = 10 * row + col;
      s += bytes({i, 200 - i});
    }
  }
  return s;
}

TEST(BiasProbe, StatisticsTable) {
  const std::vector<StatsCase> cases = {
      {"deviation truncates toward zero",
       {"2", "2"},
       repeat(bytes({126, 100, 129, 100}), 2),
       {"Average I value     : 127.500000\n", "Average Q value     : 100.000000\n",
        "Average I deviation : 1.000000\n", "Average Q deviation : 0.000000\n", "Average I/Q ratio   : inf\n"}},
      {"whole rows skip nothing",
       {"4", "4"},
       gridFile(),
       {"Rows to process     : 4\n", "Columns to process  : 4\n", "Average I value     : 16.500000\n",
        "Average Q value     : 183.500000\n", "Average I deviation : 9.500000\n",
        "Average Q deviation : 9.500000\n", "Average I/Q ratio   : 1.000000\n"}},
      // rows 1-2, points 1-2: I = 11 12 21 22, mean 16.5, deviations 5 4 4 5.
      {"region inside the file",
       {"4", "4", "StartRow=1", "RowsToProc=2", "StartCol=1", "ColsToProc=2"},
       gridFile(),
       {"Start row           : 1\n", "Rows to process     : 2\n", "Start column        : 1\n",
        "Columns to process  : 2\n", "Average I value     : 16.500000\n", "Average Q value     : 183.500000\n",
        "Average I deviation : 4.500000\n", "Average Q deviation : 4.500000\n"}},
      // defaults are taken after all parameters: rows 2-3, points 3
      {"defaults run to the end of row and file",
       {"4", "4", "StartCol=3", "StartRow=2"},
       gridFile(),
       {"Rows to process     : 2\n", "Columns to process  : 1\n", "Average I value     : 28.000000\n",
        "Average I deviation : 5.000000\n"}},
      {"a value read as %ld reads: trailing text is left",
       {"4", "4", "StartRow=1rows", "ColsToProc=2x"},
       gridFile(),
       {"Start row           : 1\n", "Rows to process     : 3\n", "Columns to process  : 2\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"in.iq"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runProgram("biasprobe", args, {{"in.iq", c.data}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(containsInOrder(r.out, c.expected));
    // Every successful run must end its standard output with DONE!.
    EXPECT_TRUE(r.out.ends_with("DONE!\n"));
  }
}

// File size and region of one run, in rows and points; runShape passes all six to the program.
struct Shape {
  long rows, cols, startRow, rowsToProc, startCol, colsToProc;
};

// The statistics lines worked out directly from the rule: per-row means,
// divisors as single precision, each deviation truncated toward zero.
std::vector<std::string> directStats(const std::string& data, const Shape& sh) {
  // Byte k (0 for I, 1 for Q) of a point, read as unsigned so that values from 128 to 255 stay
  // positive.
  auto u = [&](long row, long col, int k) { return static_cast<unsigned char>(data[(row * sh.cols + col) * 2 + k]); };
  const long r0 = sh.startRow, nr = sh.rowsToProc, c0 = sh.startCol, nc = sh.colsToProc;
  double accI = 0, accQ = 0;
  for (long row = r0; row < r0 + nr; ++row) {
    double sI = 0, sQ = 0;
    for (long col = c0; col < c0 + nc; ++col) sI += u(row, col, 0), sQ += u(row, col, 1);
    // Each row sum is divided by the column count as a float; the row means are then averaged over
    // the rows, again with a float divisor.
    accI += sI / static_cast<float>(nc);
    accQ += sQ / static_cast<float>(nc);
  }
  const double mI = accI / static_cast<float>(nr), mQ = accQ / static_cast<float>(nr);
  double dI = 0, dQ = 0;
  for (long row = r0; row < r0 + nr; ++row) {
    double sI = 0, sQ = 0;
    for (long col = c0; col < c0 + nc; ++col) {
      // The difference is cast to long before abs, truncating toward zero: 126 - 127.5 = -1.5
      // becomes -1, a deviation of 1.
      sI += std::abs(static_cast<long>(u(row, col, 0) - mI));
      sQ += std::abs(static_cast<long>(u(row, col, 1) - mQ));
    }
    dI += sI / static_cast<float>(nc);
    dQ += sQ / static_cast<float>(nc);
  }
  dI /= static_cast<float>(nr);
  dQ /= static_cast<float>(nr);
  // Formatted with %f like the report, so each line matches only if every printed digit agrees. A
  // zero Q deviation gives inf or NaN here, just as in the report.
  return {utiltest::fmt("Average I value     : %f\n", mI), utiltest::fmt("Average Q value     : %f\n", mQ),
          utiltest::fmt("Average I deviation : %f\n", dI), utiltest::fmt("Average Q deviation : %f\n", dQ),
          utiltest::fmt("Average I/Q ratio   : %f\n", dI / dQ)};
}

// Always passes all four region parameters, so none of their defaults come into play here.
testsupport::RunResult runShape(const std::string& data, const Shape& sh) {
  return runProgram("biasprobe",
                    {"in.iq", std::to_string(sh.rows), std::to_string(sh.cols), "StartRow=" + std::to_string(sh.startRow),
                     "RowsToProc=" + std::to_string(sh.rowsToProc), "StartCol=" + std::to_string(sh.startCol),
                     "ColsToProc=" + std::to_string(sh.colsToProc)},
                    {{"in.iq", data}});
}

// Regions read in several blocks - many rows per block with gaps between
// them, and rows longer than a block read in pieces - against the rule
// worked out directly.
TEST(BiasProbe, LargeRegionsMatchDirectComputation) {
  // The second shape covers rows 1 to 3 and points 7 to 700007 of 750000, so both ends of every
  // row are skipped.
  const std::vector<Shape> shapes = {
      {5, 750000, 0, 5, 0, 750000},  // 1.5 MB rows: each row in pieces
      {5, 750000, 1, 3, 7, 700001},
      {2000, 300, 3, 1990, 5, 200},  // many short rows per block, gaps between them
      {3000, 64, 0, 3000, 0, 64},    // whole rows, several blocks
  };
  for (const auto& sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.rows << " x " << sh.cols);
    std::string data(static_cast<size_t>(sh.rows * sh.cols * 2), '\0');
    uint32_t seed = 12345;
    for (auto& ch : data) {
      // A fixed-seed linear congruential sequence gives the same file on every run; (seed >> 16) %
      // 57 keeps every byte between 100 and 156.
      seed = seed * 1103515245u + 12345u;
      ch = static_cast<char>(100 + (seed >> 16) % 57);
    }
    const auto r = runShape(data, sh);
    EXPECT_EQ(r.status, 0) << r.out;
    // The expected lines come from directStats, so this checks agreement with the per-row rule
    // rather than fixed numbers.
    EXPECT_TRUE(containsInOrder(r.out, directStats(data, sh)));
  }
}

// Row means of 11/5, 13/5, 22/5, 2/5 and 27/5 add up to a mean I a hair
// above 3 (3.0000000000000004): then 8 - mean rounds to exactly 5, and the
// truncated deviation of 8 is 5, not 4.
TEST(BiasProbe, MeanJustAboveAWholeNumberTruncatesAsThePointRuleSays) {
  const int rowsI[5][5] = {{0, 0, 0, 3, 8}, {0, 0, 0, 3, 10}, {2, 2, 2, 6, 10}, {0, 0, 0, 1, 1}, {0, 0, 9, 9, 9}};
  std::string data;
  for (const auto& row : rowsI) {
    for (int i : row) data += bytes({i, 128});
  }
  const Shape sh{5, 5, 0, 5, 0, 5};
  const auto r = runShape(data, sh);
  EXPECT_EQ(r.status, 0) << r.out;
  const auto expected = directStats(data, sh);
  // The mean still prints as 3.000000, so only the deviation lines reveal the extra bit.
  EXPECT_EQ(expected[0], "Average I value     : 3.000000\n");
  EXPECT_TRUE(containsInOrder(r.out, expected));
}

TEST(BiasProbe, LogFileReceivesTheReport) {
  const auto r = runProgram("biasprobe", {"in.iq", "3", "4", "LogF=run.log"},
                            {{"in.iq", repeat(bytes({127, 128}), 12)}});
  EXPECT_EQ(r.status, 0);
  // With LogF the report goes to the file, and standard output holds only the banner and DONE!.
  EXPECT_EQ(r.out, std::string(kBanner) + "DONE!\n");
  const std::string log = r.file("run.log");
  // The log's copy of the banner starts at the Prog: line, without the leading dashes and blank
  // line.
  EXPECT_TRUE(log.starts_with("Prog: BiasProbe (Ver. 0.2)\n\nMESSAGES:\nInput file          : in.iq\n")) << log;
  EXPECT_TRUE(containsInOrder(log, {"Average I value     : 127.000000\n", "Average I/Q ratio   : "}));
  EXPECT_EQ(log.find("DONE"), std::string::npos);
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string data;  // contents of in.iq
  std::string expected;  // error text, on standard output unless inLog
  bool inLog = false;
};

TEST(BiasProbe, RefusalsStopWithStatusOne) {
  // 24 bytes, so any stated size over 3 rows of 4 points is too short.
  const std::string twelve = repeat(bytes({127, 128}), 12);  // 3 rows of 4 points
  // With 4 rows of 4 stated, the file needs 4 * 4 * 2 = 32 bytes, even when RowsToProc=1 asks for
  // only one row. StartCol 2 plus ColsToProc 3 needs 5 columns; StartRow 2 plus RowsToProc 2 needs
  // 4 rows. When both fail, the column error comes first. A refusal that follows LogF is written
  // to the log file instead.
  const std::vector<ErrorCase> cases = {
      {"unknown parameter", {"in.iq", "3", "4", "Gain=2"}, twelve, "ERROR - parameter Gain=2 unknown!\n"},
      {"value that is not a number", {"in.iq", "3", "4", "StartRow=abc"}, twelve,
       "ERROR - parameter StartRow=abc is not a number!\n"},
      {"file shorter than its stated rows", {"in.iq", "4", "4", "RowsToProc=1"}, twelve,
       "ERROR - input file in.iq too short (24 bytes) - 32 are required!\n"},
      {"unknown parameter after a log file",
       {"in.iq", "3", "4", "LogF=run.log", "Gain=2"},
       twelve,
       "ERROR - parameter Gain=2 unknown!\n",
       true},
      {"log file cannot be opened", {"in.iq", "3", "4", "LogF=no/such/dir.log"}, twelve,
       "ERROR: log file no/such/dir.log not opened!\n"},
      {"input file missing", {"absent.iq", "3", "4"}, twelve, "ERROR: input file absent.iq not opened!\n"},
      {"region wider than the rows",
       {"in.iq", "3", "4", "StartCol=2", "ColsToProc=3"},
       twelve,
       "ERROR - Not enough input cols (4) - 5 are required!\n"},
      {"region longer than the file",
       {"in.iq", "3", "4", "StartRow=2", "RowsToProc=2"},
       twelve,
       "ERROR - Not enough input rows (3) -4 are required!\n"},
      {"both region errors are reported",
       {"in.iq", "3", "4", "StartRow=2", "RowsToProc=2", "ColsToProc=5"},
       twelve,
       "ERROR - Not enough input cols (4) - 5 are required!\nERROR - Not enough input rows (3) -4 are required!\n"},
      {"zero columns", {"in.iq", "3", "4", "ColsToProc=0"}, twelve,
       "ERROR - region of 3 rows and 0 columns - nothing to process!\n"},
      {"zero rows", {"in.iq", "3", "4", "RowsToProc=0"}, twelve,
       "ERROR - region of 0 rows and 4 columns - nothing to process!\n"},
      {"empty file stated as empty", {"in.iq", "0", "0"}, "",
       "ERROR - region of 0 rows and 0 columns - nothing to process!\n"},
      {"negative start", {"in.iq", "3", "4", "StartRow=-1", "RowsToProc=1"}, twelve,
       "ERROR - StartRow (-1) and StartCol (0) must not be negative!\n"},
      {"file shorter than stated", {"in.iq", "4", "4"}, twelve,
       "ERROR - input file in.iq too short (24 bytes) - 32 are required!\n"},
      {"rows count not a number", {"in.iq", "many", "4"}, twelve, "ERROR - InRows (many) is not a number!\n"},
      {"input name too long", {utiltest::longName(), "3", "4"}, twelve,
       "ERROR - file name longer than 149 characters: " + utiltest::longName() + "\n"},
      {"log name too long", {"in.iq", "3", "4", "LogF=" + utiltest::longName()}, twelve,
       "ERROR - file name longer than 149 characters: " + utiltest::longName() + "\n"},
      {"log file cannot be written", {"in.iq", "3", "4", "LogF=/dev/full"}, twelve,
       "ERROR: log file /dev/full not written!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = runProgram("biasprobe", c.args, {{"in.iq", c.data}});
    EXPECT_EQ(r.status, 1);
    // Refusals marked inLog are looked for in run.log; the others are looked for on standard
    // output.
    const std::string report = c.inLog ? r.file("run.log") : r.out;
    EXPECT_TRUE(utiltest::contains(report, c.expected)) << report;
    EXPECT_FALSE(utiltest::contains(r.out, "DONE!")) << r.out;
    if (c.inLog) {
      // A refusal written to the log leaves only the banner on standard output.
      EXPECT_EQ(r.out, kBanner);
    }
  }
}

TEST(BiasProbe, TooFewArgumentsPrintUsage) {
  // Two arguments, one short of the three required: the usage text follows the banner and the
  // status is 1.
  const auto r = runProgram("biasprobe", {"in.iq", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "(Probes out DC values in unsigned char IQ input.)\n"
                       "\nUSAGE: biasprobe [InFile] [InRows] [InCols] <optional params>\n"
                       "\nwhere:\n"
                       "      InRows  -  input file rows\n"
                       "      InCols  -  size of each row in complex points\n"
                       "Optional params (at end of line, no braces):\n"
                       "      <StartRow=n> - row at which to start processing\n"
                       "      <RowsToProc=n> - num rows to process (default end of file)\n"
                       "      <StartCol=n> - col at which to start proc (default 0)\n"
                       "      <ColsToProc=n> - num columns to process (default end of row)\n"
                       "      <LogF=s>     - name of log file\n");
}

}  // namespace
