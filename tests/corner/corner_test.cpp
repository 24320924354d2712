// corner through its built program, plus the transposition kernel.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corner.h"
#include "runprog.h"

namespace {

using testsupport::runProgram;

// A data set whose every value is distinct: value (row r, col c) holds bytes
// derived from r and c; rows carry `header` and `footer` bytes of 0xEE.
struct DataSet {
  // Field order matters for the brace initialisers below: `{7, 10, 2}` is rows, columns and bytes
  // per value, and header and footer stay 0 unless a fourth and fifth value are given.
  int64_t rows, cols, bpv, header = 0, footer = 0;

  // Builds the row-major input file: each row is `header` bytes, then `cols * bpv` value bytes,
  // then `footer` bytes. For example, `{7, 10, 2}` gives 7 rows of 20 bytes, 140 bytes in all.
  std::string bytes() const {
    std::string s;
    for (int64_t r = 0; r < rows; ++r) {
      s.append(static_cast<size_t>(header), '\xEE');
      for (int64_t c = 0; c < cols; ++c)
        for (int64_t b = 0; b < bpv; ++b) s.push_back(static_cast<char>((r * 31 + c * 7 + b * 101) & 0xFF));
      s.append(static_cast<size_t>(footer), '\xEE');
    }
    return s;
  }

  // The expected corner turn of rows r0..r1 and columns c0..c1.
  std::string turned(int64_t r0, int64_t r1, int64_t c0, int64_t c1) const {
    // Column-major over the inclusive rectangle: for each column, the values of rows r0..r1 in
    // order, each `bpv` bytes, with no header or footer. The size is (c1-c0+1)(r1-r0+1)bpv.
    std::string s;
    for (int64_t c = c0; c <= c1; ++c)
      for (int64_t r = r0; r <= r1; ++r)
        for (int64_t b = 0; b < bpv; ++b) s.push_back(static_cast<char>((r * 31 + c * 7 + b * 101) & 0xFF));
    return s;
  }
};

// Turns a byte count into the `mem=` argument in MBytes of 1048576 bytes. `std::to_string` writes
// six decimals, so the argument is a rounded value.
std::string mbFor(double bytes) { return "mem=" + std::to_string(bytes / 1048576.0); }

// Positional form: input, output, max input columns, start row, end row, bytes per value. With no
// `mem=`, the report shows a 100 MByte limit, and all 10 columns fit one segment.
TEST(CornerProgram, TurnsWholeFileAndReports) {
  DataSet d{7, 10, 2};
  auto r = runProgram("corner", {"in.bin", "out.bin", "10", "0", "6", "2"}, {{"in.bin", d.bytes()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("out.bin"), d.turned(0, 6, 0, 9));
  const std::string expected =
      "\n------------\nProg: CORNER (Ver. 1999-01-26)\n";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  // Each line is looked for anywhere in the output, so their order is not checked. Progress lines
  // end in "\r\n".
  for (const char* line : {"Input file                         : in.bin\n",
                           "Output file                        : out.bin\n",
                           "Max input columns                  : 10\n",
                           "Bytes per data value               : 2\n",
                           "Row header / footer bytes to skip  : 0 / 0\n",
                           "Processing input rows              : 0 - 6\n",
                           "Processing input columns           : 0 - 9\n",
                           "Memory usage (max / actual)        : 100.000 / 0.000 MBytes\n",
                           "Cols per proc segment              : 10\n\n",
                           "Segment 0...\nRow 0 read\r\nColumn 0 written\r\n",
                           "CORNER TURN done - in 0 secs (0.00 min)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n--- in ---\n" << r.out;
  EXPECT_EQ(r.out.find("Segment 1"), std::string::npos);
}

// Segments of any width give the same bytes as one; rectangles, headers and
// footers are honoured.
TEST(CornerProgram, SegmentsAndSubRectanglesGiveTheSameBytes) {
  struct Case {
    DataSet d;
    int64_t r0, r1, c0, c1;
    // Sets `mem=` through `mbFor` so that a segment holds this many columns.
    int colsPerSeg;  // 0: all in one segment
    // Expected segment count. Segments are numbered from 0, so "Segment segments-1" must appear
    // and "Segment segments" must not.
    int segments;
  };
  const Case cases[] = {
      {{7, 10, 2}, 0, 6, 0, 9, 4, 3},          // 4, 4, 2
      {{7, 10, 2}, 0, 6, 0, 9, 5, 2},          // exact multiple: last segment full
      {{7, 10, 2}, 0, 6, 0, 9, 1, 10},
      {{45, 33, 8, 3, 5}, 2, 44, 4, 30, 6, 5},  // header and footer skipped, sub-rectangle
      {{25, 70, 1, 0, 2}, 1, 23, 0, 69, 0, 1},
      {{30, 9, 3, 1, 0}, 0, 29, 2, 8, 2, 4},    // odd value size
      {{50, 40, 16}, 0, 49, 0, 39, 7, 6},
  };
  for (const auto& c : cases) {
    const int64_t nRows = c.r1 - c.r0 + 1;
    std::vector<std::string> args = {"in.bin", "out.bin", std::to_string(c.d.cols), std::to_string(c.r0),
                                     std::to_string(c.r1), std::to_string(c.d.bpv),
                                     "startcol=" + std::to_string(c.c0), "endcol=" + std::to_string(c.c1),
                                     "header=" + std::to_string(c.d.header), "footer=" + std::to_string(c.d.footer)};
    // One column takes nRows * bpv bytes, and half a column more keeps the limit off a boundary.
    // For the first case, 7 rows of 2 bytes are 14 bytes a column, and 4.5 columns are 63 bytes,
    // which gives the 4, 4, 2 split of 10 columns.
    if (c.colsPerSeg > 0) args.push_back(mbFor((c.colsPerSeg + 0.5) * double(nRows * c.d.bpv)));
    auto r = runProgram("corner", args, {{"in.bin", c.d.bytes()}});
    ASSERT_EQ(r.status, 0) << r.out;
    // The turned bytes must not depend on segment width, header, footer or value size.
    EXPECT_EQ(r.file("out.bin"), c.d.turned(c.r0, c.r1, c.c0, c.c1)) << c.d.rows << "x" << c.d.cols;
    EXPECT_NE(r.out.find("Segment " + std::to_string(c.segments - 1) + "...\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Segment " + std::to_string(c.segments) + "..."), std::string::npos) << r.out;
  }
}

TEST(CornerProgram, OptionalArguments) {
  DataSet d{4, 6, 2};
  // startcol alone keeps EndCol at MaxInputCols - 1; unknown words are ignored;
  // a later argument of the same kind wins.
  auto r = runProgram("corner", {"in.bin", "out.bin", "6", "0", "3", "2", "startcol=5", "colour=red", "startcol=2"},
                      {{"in.bin", d.bytes()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("out.bin"), d.turned(0, 3, 2, 5));
  EXPECT_NE(r.out.find("Processing input columns           : 2 - 5\n"), std::string::npos);
}

TEST(CornerProgram, CommandFileFormMatchesPositional) {
  // 9 rows of 5 four-byte values, each row with 2 header bytes and 1 footer byte.
  DataSet d{9, 5, 4, 2, 1};
  // Keys come in no fixed order, and text between the key and "=>" (as in "(rvk)") is allowed. The
  // version given matches the program's, so no warning is expected.
  const std::string cmd =
      "$InputEndCol => 3\n$MaxMem => 0.0001\n$InputFileName => in.bin\n$OutputFileName => out.bin\n"
      "$ProgramVersion (rvk) => 1999-01-26\n$MaxInputCols => 5\n$BytesPerValue => 4\n"
      "$RowHeaderBytesToSkip => 2\n$RowFooterBytesToSkip => 1\n$InputStartRow => 1\n$InputEndRow => 8\n"
      "$InputStartCol => 1\n";
  auto r = runProgram("corner", {"c.cmd"}, {{"in.bin", d.bytes()}, {"c.cmd", cmd}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("out.bin"), d.turned(1, 8, 1, 3));
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
}

TEST(CornerProgram, CommandFileErrorsAndWarnings) {
  // Every key but `$ProgramVersion`, which the first block below checks is missing.
  const std::string full =
      "$InputFileName => in.bin\n$OutputFileName => out.bin\n$MaxInputCols => 4\n$BytesPerValue => 1\n"
      "$RowHeaderBytesToSkip => 0\n$RowFooterBytesToSkip => 0\n$InputStartRow => 0\n$InputEndRow => 1\n"
      "$InputStartCol => 0\n$InputEndCol => 3\n$MaxMem => 1\n";
  // 2 rows of 4 one-byte values, matching rows 0-1 and columns 0-3 in `full`.
  const std::string data(8, 'x');
  {
    auto r = runProgram("corner", {"c.cmd"}, {{"in.bin", data}, {"c.cmd", full}});
    // A missing or different version only warns; the run still ends with status 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("WARNING - in parsing command file (prog version not found)!\n\n"
                         "WARNING - command file version () not same as program (1999-01-26)!\n\n"),
              std::string::npos)
        << r.out;
  }
  {
    std::string cmd = "$ProgramVersion => 0.9\n" + full;
    auto r = runProgram("corner", {"c.cmd"}, {{"in.bin", data}, {"c.cmd", cmd}});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("WARNING - command file version (0.9) not same as program (1999-01-26)!\n\n"),
              std::string::npos);
  }
  {
    // Three keys gone, one number that does not convert: four errors.
    std::string cmd = full;
    for (const char* key : {"$MaxMem => 1\n", "$InputEndCol => 3\n", "$BytesPerValue => 1\n"})
      cmd.erase(cmd.find(key), std::string(key).size());
    // 17 is the length of "$InputEndRow => 1", so only its value becomes "x".
    cmd.replace(cmd.find("$InputEndRow => 1"), 17, "$InputEndRow => x");
    auto r = runProgram("corner", {"c.cmd"}, {{"in.bin", data}, {"c.cmd", cmd}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR - 4 errors in parsing command file!\n\n"), std::string::npos) << r.out;
    // Parsing errors stop the run before the output file is created.
    EXPECT_FALSE(r.has("out.bin"));
  }
  {
    auto r = runProgram("corner", {"nothere.cmd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR - command nothere.cmd not found/opened!\n"), std::string::npos);
  }
}

// The template is the checked-in file byte for byte, and corner runs it as
// written on an input of the size it describes.
TEST(CornerProgram, TemplateMatchesFixtureAndRuns) {
  // `-tmpl` writes corner.tmp into the working directory and ends with status 1, not 0.
  auto r = runProgram("corner", {"-tmpl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Template command file `corner.tmp' written!\n"), std::string::npos);
  const std::string tmpl = testsupport::readFile(CORNER_FIXTURES "/corner.tmp");
  ASSERT_FALSE(tmpl.empty());
  EXPECT_EQ(r.file("corner.tmp"), tmpl);

  // 1002 rows of 2048 two-byte values, the shape the template's rows and columns describe. The
  // input name tmpq5.pls and output name tmpq5.cor come from the template.
  DataSet d{1002, 2048, 2};
  // Written into the directory of the `-tmpl` run, so the template and its input lie side by side.
  testsupport::writeFile(r.path("tmpq5.pls"), d.bytes());
  auto run = testsupport::runProgramIn(r.dir, "corner", {"corner.tmp"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Processing input columns           : 0 - 2047\n"), std::string::npos) << run.out;
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing two strings of 2048 × 1002
  // × 2 = 4104192 bytes.
  EXPECT_TRUE(run.file("tmpq5.cor") == d.turned(0, 1001, 0, 2047));
}

TEST(CornerProgram, UsageOnWrongArgumentCounts) {
  // The counts used by the other tests are one (a command file) and six to ten. Each count here
  // gets the usage text and status 1.
  for (int n : {0, 2, 3, 5, 12}) {
    std::vector<std::string> args(static_cast<size_t>(n), "1");
    auto r = runProgram("corner", args);
    EXPECT_EQ(r.status, 1) << n;
    EXPECT_NE(r.out.find("Corner-turn (transpose) binary data set.\n\nChoice of two USAGE methods:\n"), std::string::npos);
    EXPECT_NE(r.out.find("     command file (named 'corner.tmp').\n\n"), std::string::npos);
  }
}

// Every refusal: message, status 1, and an existing output file left alone.
TEST(CornerProgram, RefusalsKeepTheOutputFile) {
  // 4 rows × 6 values × 2 bytes = 48 bytes, the file size the first two messages quote.
  DataSet d{4, 6, 2};  // 4 rows of 12 bytes
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"6", "0", "3", "2", "endcol=6"},
       "ERROR - Attempt to process beyond valid data!\n7 columns would be needed (6 is the max)\nFile size : 48 bytes\n"},
      {{"6", "0", "4", "2"},
       "ERROR - Attempt to process beyond valid data!\n5 rows would be needed (4 is the max)\nFile size : 48 bytes\n"},
      {{"6", "3", "2", "2"}, "ERROR - start row (3) is after end row (2)!\n"},
      {{"6", "0", "3", "2", "startcol=4", "endcol=3"}, "ERROR - start column (4) is after end column (3)!\n"},
      {{"6", "-1", "3", "2"}, "ERROR - start row (-1) and start column (0) must not be negative!\n"},
      {{"6", "0", "3", "0"}, "ERROR - BytesPerValue (0) must be at least 1!\n"},
      {{"0", "0", "3", "2"}, "ERROR - MaxInputCols (0) must be at least 1!\n"},
      {{"6", "0", "3", "2", "header=-2"}, "ERROR - row header / footer bytes (-2 / 0) must not be negative!\n"},
      {{"6", "0", "3", "2", "mem=0.000001"}, "ERROR - MaxMem (0.000 MBytes) too small for one column (0.000 MBytes)!\n"},
      {{"6", "0", "3", "2", "mem=nan"}, "ERROR - MaxMem must be a finite number!\n"},
      {{"6", "0", "3", "2", "mem=inf"}, "ERROR - MaxMem must be a finite number!\n"},
      {{"6x", "0", "3", "2"}, "ERROR - argument 6x is not a valid number!\n"},
      {{"6", "0", "3", "2", "endcol=five"}, "ERROR - argument endcol=five is not a valid number!\n"},
      // extremes of 64 bits: refused without overflowing on the way
      {{"-9223372036854775808", "0", "0", "1"}, "ERROR - MaxInputCols (-9223372036854775808) must be at least 1!\n"},
      {{"6", "0", "9223372036854775807", "2"}, "ERROR - data set dimensions too large!\n"},
      {{"6", "0", "3", "2", "endcol=9223372036854775807"}, "ERROR - data set dimensions too large!\n"},
      {{"6", "0", "3", "9223372036854775807"}, "ERROR - data set dimensions too large!\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"in.bin", "out.bin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // out.bin already holds "precious", so each refusal must leave it untouched and never print
    // "done".
    auto r = runProgram("corner", args, {{"in.bin", d.bytes()}, {"out.bin", "precious"}});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.message << "\n--- got ---\n" << r.out;
    EXPECT_EQ(r.file("out.bin"), "precious") << c.message;
    EXPECT_EQ(r.out.find("done"), std::string::npos);
  }
  // The last row and column that exist pass.
  auto ok = runProgram("corner", {"in.bin", "out.bin", "6", "0", "3", "2", "endcol=5"}, {{"in.bin", d.bytes()}});
  EXPECT_EQ(ok.status, 0) << ok.out;
}

// An output that is the input under another name is refused before anything
// is written; the input keeps every byte.
TEST(CornerProgram, OutputThatIsTheInputIsRefused) {
  DataSet d{4, 6, 2};
  // The same file reached by its own name, through a "./" prefix, through a symbolic link and
  // through a hard link. The check must compare files, not names.
  for (const char* out : {"in.bin", "./in.bin", "link.bin", "hard.bin"}) {
    // A fresh directory for each name, so `symlink` and `link` find no existing link.bin or
    // hard.bin.
    auto dir = std::make_shared<testsupport::TempDir>();
    testsupport::writeFile(dir->file("in.bin"), d.bytes());
    ASSERT_EQ(symlink("in.bin", dir->file("link.bin").c_str()), 0);
    ASSERT_EQ(link(dir->file("in.bin").c_str(), dir->file("hard.bin").c_str()), 0);
    auto r = testsupport::runProgramIn(dir, "corner", {"in.bin", out, "6", "0", "3", "2"});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.out.find(std::string("ERROR - output file ") + out + " is the same file as in.bin!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.file("in.bin"), d.bytes()) << out;
  }
  // 150 characters, one more than the 149 the message allows.
  const std::string longName(150, 'n');
  auto r = runProgram("corner", {"in.bin", longName, "6", "0", "3", "2"}, {{"in.bin", d.bytes()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR - file name longer than 149 characters: " + longName), std::string::npos);
}

TEST(CornerProgram, HelpAndVersion) {
  // Asked-for help, unlike the wrong argument counts above, ends with status 0 and leaves no file.
  for (const char* opt : {"--help", "-h"}) {
    auto r = runProgram("corner", {opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Corner-turn (transpose) binary data set.\n")) << r.out;
    EXPECT_TRUE(r.files.empty());
  }
  auto v = runProgram("corner", {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "corner 1999-01-26\n");
}

TEST(CornerProgram, FileFailures) {
  DataSet d{4, 6, 2};
  auto missing = runProgram("corner", {"none.bin", "out.bin", "6", "0", "3", "2"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("ERROR: Input file not found/opened!\n"), std::string::npos);

  auto noDir = runProgram("corner", {"in.bin", "no/such/dir/out.bin", "6", "0", "3", "2"}, {{"in.bin", d.bytes()}});
  EXPECT_EQ(noDir.status, 1);
  EXPECT_NE(noDir.out.find("ERROR: Output file not opened!\n"), std::string::npos);

  // Writes to /dev/full fail, so the failed write must be reported and "CORNER TURN done" never
  // printed.
  auto full = runProgram("corner", {"in.bin", "/dev/full", "6", "0", "3", "2"}, {{"in.bin", d.bytes()}});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.out.find("ERROR - in writing output file /dev/full!\n"), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("CORNER TURN done"), std::string::npos);
}

// The input read segment by segment into a working block (for inputs that
// cannot be mapped) gives the same bytes as the mapped input.
TEST(CornerRun, ReadPathMatchesMappedPath) {
  // The same data set and rectangle as the fourth segment case: 43 rows and 27 columns with header
  // and footer.
  DataSet d{45, 33, 8, 3, 5};
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("in.bin"), d.bytes());
  corner::Params p;
  p.inFile = dir.file("in.bin");
  p.maxInputCols = 33;
  p.startRow = 2;
  p.endRow = 44;
  p.bytesPerValue = 8;
  p.startCol = 4;
  p.endCol = 30;
  p.header = 3;
  p.footer = 5;
  // 43 rows × 8 bytes = 344 bytes a column. 6.5 of them allow six columns, so 27 columns need 5
  // segments (6, 6, 6, 6, 3).
  p.maxMem = 6.5 * 43 * 8 / 1048576.0;  // six columns per segment
  // `validate` comes before `derive`, and the same Layout serves both runs below. Only the output
  // name changes.
  corner::validate(p);
  const corner::Layout l = corner::derive(p);
  ASSERT_EQ(l.nSegs, 5);
  // Progress goes to /dev/null so that it stays out of the test output.
  FILE* quiet = std::fopen("/dev/null", "w");
  for (bool mapped : {true, false}) {
    p.outFile = dir.file(mapped ? "mapped.out" : "read.out");
    corner::run(p, l, quiet, mapped);
  }
  std::fclose(quiet);
  EXPECT_EQ(testsupport::readFile(dir.file("read.out")), d.turned(2, 44, 4, 30));
  EXPECT_EQ(testsupport::readFile(dir.file("mapped.out")), d.turned(2, 44, 4, 30));
}

// An input cut short while it is mapped ends the run with status 1, not a
// bus error.
TEST(CornerRun, InputShrinkingWhileMappedEndsWithStatusOne) {
  testsupport::TempDir dir;
  const std::string path = dir.file("in.bin");
  testsupport::writeFile(path, std::string(3 * 4096, 'x'));
  // Runs in a child process. After `guardMappedInput`, reading the third page of a mapping whose
  // file was truncated to 0 must end the child with status 1. Exit 2 marks a failed setup and exit
  // 0 a read that went through, so neither counts as a pass.
  EXPECT_EXIT(
      {
        corner::guardMappedInput();
        FILE* f = std::fopen(path.c_str(), "rb");
        void* p = mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fileno(f), 0);
        if (p == MAP_FAILED || truncate(path.c_str(), 0) != 0) std::exit(2);
        volatile unsigned char c = static_cast<const unsigned char*>(p)[2 * 4096];
        (void)c;
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

// The tiled kernel against the value-by-value definition.
TEST(CornerKernel, TransposeMatchesDefinition) {
  // Includes value sizes 3 and 5, which are not powers of two.
  for (int64_t bpv : {1, 2, 3, 4, 8, 16, 5}) {
    // The pitch of 29 values exceeds the 23 columns read, so each source row has 6 values the
    // kernel must skip.
    const int64_t rows = 37, cols = 23, pitch = 29;
    std::vector<unsigned char> src(static_cast<size_t>(rows * pitch * bpv));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 13 + 5);
    std::vector<unsigned char> dst(static_cast<size_t>(cols * rows * bpv), 0);
    // The source pitch is passed in bytes (`pitch * bpv`). The check below reads the destination
    // as `cols` lines of `rows` values each.
    corner::transposeBlock(src.data(), rows, cols, pitch * bpv, dst.data(), rows, bpv);
    for (int64_t k = 0; k < cols; ++k)
      for (int64_t j = 0; j < rows; ++j)
        for (int64_t b = 0; b < bpv; ++b)
          ASSERT_EQ(dst[static_cast<size_t>((k * rows + j) * bpv + b)], src[static_cast<size_t>((j * pitch + k) * bpv + b)])
              << bpv;
  }
}

}  // namespace
