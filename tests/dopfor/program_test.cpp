// The built program from outside: arguments, template, command file, log,
// files, append mode, closing statistics and exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"

namespace {

using dopfortest::commandText;
using testsupport::runProgram;

const std::string kBanner = "\n-----------\nProg: DOPFOR (Ver. 1.1)\nTAMRE airborne SAR processing suite\n";

// A small unsigned-char data set: 8 range bins of 64 points.
std::map<std::string, std::string> smallCmd(std::map<std::string, std::string> extra = {}) {
  // Defaults give 8 range bins of 64 points in 4 range focus segments. Entries in extra replace or
  // add keys, so a test can override any default.
  std::map<std::string, std::string> m = {
      {"$InputFileAzPts", "64"},    {"$AzPtsToProcess", "64"}, {"$InputFileRngBins", "8"},
      {"$RngBinsToProcess", "8"},   {"$RngFocSegments", "4"},  {"$RngCurvBatchSize", "4"},
      {"$ScreenUpdateRate", "1"},
  };
  for (auto& [k, v] : extra) m[k] = v;
  return m;
}

// 8 × 64 × 2 = 1024 bytes of interleaved I/Q bytes. The pattern depends only on the index, so
// every call gives the same input and repeated runs can be compared byte for byte.
std::string smallInput() {
  std::string s(8 * 64 * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 37 + i / 7) % 256);
  return s;
}

// A missing data file yields an empty string, which the caller rejects with ASSERT_FALSE before
// comparing.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(DOPFOR_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DopforProgram, UsageTemplateHelpAndVersion) {
  const std::string usage =
      "Azimuth compression for SAR data.\n\nUSAGE: dopfor [cmd file]\n"
      "To see command file structure, type `dopfor -tmpl'\n(generates a template command file `dopfor.tmp')\n\n";
  // Both no argument and two arguments must print the banner and usage and exit with status 1.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    const auto r = runProgram("dopfor", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + usage);
  }
  for (const std::string help : {"--help", "-h"}) {
    const auto r = runProgram("dopfor", {help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out, usage) << help;
  }
  auto r = runProgram("dopfor", {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "dopfor 1.1\n");
  // -tmpl exits 1 after writing the template. The written file must equal the stored copy exactly.
  r = runProgram("dopfor", {"-tmpl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Template command file `dopfor.tmp' written!\n");
  const std::string expected = fixture("dopfor.tmp");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(r.file("dopfor.tmp"), expected);
}

// Both runs share one TempDir, so the second run reads the dopfor.tmp written by the first. The
// input is 2048 × 1001 I/Q byte pairs, and the output must hold one byte per pixel.
TEST(DopforProgram, TemplateIsAValidCommandFile) {
  // The template's values run as they stand (on a file of its dimensions).
  auto dir = std::make_shared<testsupport::TempDir>();
  auto r = testsupport::runProgramIn(dir, "dopfor", {"-tmpl"});
  testsupport::writeFile(dir->file("tmpq5.cor"), std::string(2048 * 1001 * 2, static_cast<char>(127)));
  r = testsupport::runProgramIn(dir, "dopfor", {"dopfor.tmp"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("tmpq5.dpf").size(), 2048u * 1001u);
}

TEST(DopforProgram, CompleteRunOnStandardOutput) {
  const auto r = dopfortest::runDopfor(smallCmd(), smallInput());
  ASSERT_EQ(r.status, 0) << r.out;
  // rfind with position 0 only matches at the start, so this is a prefix check.
  EXPECT_EQ(r.out.rfind(kBanner + "\nMESSAGES:\nInput file                     : in.cor\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Range curv array allocated     : "), std::string::npos);
  EXPECT_NE(r.out.find("Focus rng / output rng bin     : "), std::string::npos);
  // The progress line for the last bin, 7, ends in a carriage return and 60 spaces that blank it
  // before the newline.
  EXPECT_NE(r.out.find("m / 7\r" + std::string(60, ' ') + "\n"), std::string::npos) << r.out;
  // The closing lines, in order, at the end of the output.
  const size_t extra = r.out.find("Extra zeros used at far rng    : ");
  ASSERT_NE(extra, std::string::npos) << r.out;
  const std::string tail = r.out.substr(extra);
  long zeros = -1, az = -1, rng = -1, secs = -1;
  double over = -1, zer = -1, maxv = -1, mins = -1;
  char end = 0;
  // All nine fields must convert. The final %c reads the character after "min)", which must be the
  // newline that ends the output.
  EXPECT_EQ(std::sscanf(tail.c_str(),
                        "Extra zeros used at far rng    : %ld (by rng curv correction)\n"
                        "Percentage overflows/zeros     : %le / %le\n"
                        "Max value after processing     : %le (no DC offset)\n"
                        "Max at output az / rng pixel   : %ld / %ld\n"
                        "\nAZ COMPRESSION DONE - in %ld secs (%lf min)%c",
                        &zeros, &over, &zer, &maxv, &az, &rng, &secs, &mins, &end),
            9)
      << tail;
  EXPECT_EQ(end, '\n');
  EXPECT_EQ(tail.back(), '\n');
  EXPECT_EQ(tail.find('\n', tail.find("AZ COMPRESSION DONE")), tail.size() - 1);
  // With the curvature settings of smallCmd at least one extra zero is expected at far range.
  EXPECT_GE(zeros, 1);
  EXPECT_LT(az, 64);
  EXPECT_LT(rng, 8);
  EXPECT_EQ(r.file("out.dpf").size(), 8u * 64u);
  // The same run gives the same bytes.
  const auto again = dopfortest::runDopfor(smallCmd(), smallInput());
  EXPECT_EQ(again.file("out.dpf"), r.file("out.dpf"));
}

// With $RngCurvInterpSize 0 there is no extra-zeros line. Complex output takes two bytes per
// pixel.
TEST(DopforProgram, ClosingStatisticsVariants) {
  // Complex output into unsigned char with the DC offset 127.
  auto r = dopfortest::runDopfor(smallCmd({{"$DetectMethod", "0"}, {"$RngCurvInterpSize", "0"}}), smallInput());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(dopfortest::lineAfter(r.out, "Max value after processing     : ").find(" (incl. DC offset 127)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Extra zeros used"), std::string::npos);
  EXPECT_EQ(r.file("out.dpf").size(), 8u * 64u * 2u);
  // dB into floats: the dB-zero line; no overflow line for float output.
  r = dopfortest::runDopfor(smallCmd({{"$DetectMethod", "3"}, {"$OutputDataType", "3"}, {"$ReportMax", "0"}}),
                            std::string(8 * 64 * 2, static_cast<char>(127)));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Zeros set to min dB val. (-135): 512\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Percentage overflows/zeros"), std::string::npos);
  EXPECT_EQ(r.out.find("Max value after processing"), std::string::npos);
  const std::string img = r.file("out.dpf");
  ASSERT_EQ(img.size(), 8u * 64u * 4u);
  float first;
  std::memcpy(&first, img.data(), 4);
  EXPECT_EQ(first, -135.0f);
}

// Both y and Y append: the first run adds 512 bytes after the 7-byte "EARLIER", and the second
// adds another 512. The flag n truncates the file down to one fresh image.
TEST(DopforProgram, AppendModeKeepsEarlierContents) {
  auto dir = std::make_shared<testsupport::TempDir>();
  testsupport::writeFile(dir->file("in.cor"), smallInput());
  testsupport::writeFile(dir->file("out.dpf"), "EARLIER");
  testsupport::writeFile(dir->file("cmd"), commandText(smallCmd({{"$AppendExistOutFileFlg", "y"}})));
  auto r = testsupport::runProgramIn(dir, "dopfor", {"cmd"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string once = r.file("out.dpf");
  ASSERT_EQ(once.size(), 7u + 512u);
  EXPECT_EQ(once.substr(0, 7), "EARLIER");
  testsupport::writeFile(dir->file("cmd"), commandText(smallCmd({{"$AppendExistOutFileFlg", "Y"}})));
  r = testsupport::runProgramIn(dir, "dopfor", {"cmd"});
  EXPECT_EQ(r.file("out.dpf"), once + once.substr(7));
  // Any other flag starts the file afresh.
  testsupport::writeFile(dir->file("cmd"), commandText(smallCmd({{"$AppendExistOutFileFlg", "n"}})));
  r = testsupport::runProgramIn(dir, "dopfor", {"cmd"});
  EXPECT_EQ(r.file("out.dpf"), once.substr(7));
}

// The log starts with its own heading and takes the MESSAGES report. Standard output keeps the
// focus lines and ends with the 22-character "\nAz Compression Done!\n".
TEST(DopforProgram, LogFileTakesTheReport) {
  const auto r = dopfortest::runDopfor(smallCmd({{"$LogFileName", "run.log"}}), smallInput());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = r.file("run.log");
  EXPECT_EQ(log.rfind("Prog: DOPFOR (Ver. 1.1) Log File\nTAMRE airborne SAR processing suite\n\nMESSAGES:\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("\nAZ COMPRESSION DONE - in "), std::string::npos);
  EXPECT_EQ(r.out.find("MESSAGES:"), std::string::npos);
  EXPECT_NE(r.out.find("Focus rng / output rng bin     : "), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 22), "\nAz Compression Done!\n");
  EXPECT_EQ(r.out.find(std::string(60, ' ')), std::string::npos);  // no clearing line with a log
  // Errors after the log is open go into it.
  const auto bad = dopfortest::runDopfor(smallCmd({{"$LogFileName", "run.log"}, {"$DetectMethod", "9"}}), smallInput());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.file("run.log").find("ERROR - detection option (9) invalid!!\n"), std::string::npos);
  EXPECT_EQ(bad.out.find("ERROR"), std::string::npos);
}

TEST(DopforProgram, CommandFileProblems) {
  // Missing file.
  auto r = runProgram("dopfor", {"nothere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\nERROR - command file nothere not found/opened!\n");
  // Three keys missing: every key is tried, then one line with the count.
  r = runProgram("dopfor", {"cmd"},
                 {{"cmd", commandText({{"$ReportMax", "<omit>"}, {"$A2DFreq", "<omit>"}, {"$Scale", "<omit>"}})}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\nERROR - 3 errors in parsing command file!\n\n");
  // A number that does not convert counts like a missing key.
  r = runProgram("dopfor", {"cmd"}, {{"cmd", commandText({{"$NumLooks", "x"}})}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "\nERROR - 1 errors in parsing command file!\n\n");
  // Version missing or different: warnings, the run goes on.
  r = runProgram("dopfor", {"cmd"}, {{"cmd", commandText(smallCmd(), "")}, {"in.cor", smallInput()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(kBanner + "\nWARNING - in parsing command file (program version not found)!\n\n"
                                  "WARNING - command version () not same as program (1.1)!\n\nMESSAGES:\n",
                        0),
            0u)
      << r.out;
  r = runProgram("dopfor", {"cmd"}, {{"cmd", commandText(smallCmd(), "1.0")}, {"in.cor", smallInput()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("WARNING - command version (1.0) not same as program (1.1)!\n\nMESSAGES:\n"), std::string::npos);
}

TEST(DopforProgram, FileProblemsStopWithStatusOne) {
  struct Case {
    std::map<std::string, std::string> extra;
    std::string input;
    std::string line;
  };
  // Each case fails before the done line. substr(1) leaves 1023 of the 1024 bytes needed, and
  // /dev/full fails on write.
  const std::vector<Case> cases = {
      {{{"$LogFileName", "no/such/dir.log"}}, smallInput(), "ERROR - log file no/such/dir.log not opened!\n"},
      {{{"$OutputFileName", "no/such/out"}}, smallInput(), "ERROR: Output file not opened!\n"},
      {{{"$InputFileName", "missing.cor"}}, smallInput(), "ERROR: Input file not found/opened!\n"},
      {{}, smallInput().substr(1), "ERROR - Input file size of 1023 bytes is too small (1024 required)!\n"},
      {{{"$OutputFileName", "/dev/full"}}, smallInput(), "ERROR - in writing output file /dev/full!\n"},
  };
  for (const Case& cs : cases) {
    const auto r = dopfortest::runDopfor(smallCmd(cs.extra), cs.input);
    EXPECT_EQ(r.status, 1) << cs.line;
    EXPECT_NE(r.out.find(cs.line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("AZ COMPRESSION DONE"), std::string::npos);
  }
  // With a log, the missing input still shows on standard output and the
  // short input on both.
  auto r = dopfortest::runDopfor(smallCmd({{"$LogFileName", "l"}, {"$InputFileName", "missing.cor"}}), smallInput());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR: Input file not found/opened!\n"), std::string::npos);
  // Two bytes short: the size error must appear on standard output and in the log file l.
  r = dopfortest::runDopfor(smallCmd({{"$LogFileName", "l"}}), smallInput().substr(2));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("is too small (1024 required)!\n"), std::string::npos);
  EXPECT_NE(r.file("l").find("is too small (1024 required)!\n"), std::string::npos);
}

// A run refused for its input never empties an image that already exists.
TEST(DopforProgram, RefusedInputLeavesExistingOutputAlone) {
  // short.cor holds 1019 bytes. Each refusal must come before old.dpf is opened for writing, or
  // its contents would be lost.
  for (const std::string& input : {std::string("missing.cor"), std::string("short.cor")}) {
    auto r = runProgram("dopfor", {"cmd"},
                        {{"cmd", commandText(smallCmd({{"$InputFileName", input}, {"$OutputFileName", "old.dpf"}}))},
                         {"short.cor", smallInput().substr(5)},
                         {"old.dpf", "earlier image"}});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.file("old.dpf"), "earlier image") << input;
  }
}

TEST(DopforProgram, ReportedMaximumIsRelativeToFirstProcessedBin) {
  // A single bright point in absolute bin 5, processed from bin 3.
  std::string in(8 * 64 * 2, static_cast<char>(127));
  in[5 * 128 + 2 * 20] = static_cast<char>(255);
  const auto r = dopfortest::runDopfor(
      smallCmd({{"$StartProcessRngBin", "3"}, {"$RngBinsToProcess", "5"}, {"$RngCurvInterpSize", "0"}}), in);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string at = dopfortest::lineAfter(r.out, "Max at output az / rng pixel   : ");
  EXPECT_EQ(at.substr(at.find(" / ")), " / 2") << r.out;
}

// An output or a log that is one of the run's inputs (by any name) is refused
// before anything is opened for writing: every file keeps its bytes.
TEST(DopforProgram, OutputOrLogOnAnInputIsRefused) {
  struct Case {
    std::map<std::string, std::string> extra;
    std::string line;
  };
  // The cases cover the same name, a ./ path, a symlink, a hard link, the command file, the log
  // against the output, and an appending output that is the log.
  const std::vector<Case> cases = {
      {{{"$OutputFileName", "in.cor"}}, "ERROR - output file in.cor is the same file as in.cor!\n"},
      {{{"$OutputFileName", "./in.cor"}}, "ERROR - output file ./in.cor is the same file as in.cor!\n"},
      {{{"$OutputFileName", "soft"}}, "ERROR - output file soft is the same file as in.cor!\n"},
      {{{"$OutputFileName", "hard"}}, "ERROR - output file hard is the same file as in.cor!\n"},
      {{{"$OutputFileName", "cmd"}}, "ERROR - output file cmd is the same file as cmd!\n"},
      {{{"$LogFileName", "hard"}}, "ERROR - log file hard is the same file as in.cor!\n"},
      {{{"$LogFileName", "./cmd"}}, "ERROR - log file ./cmd is the same file as cmd!\n"},
      {{{"$LogFileName", "old.dpf"}, {"$OutputFileName", "old.dpf"}},
       "ERROR - log file old.dpf is the same file as old.dpf!\n"},
      {{{"$LogFileName", "new.log"}, {"$OutputFileName", "./new.log"}, {"$AppendExistOutFileFlg", "Y"}},
       "ERROR - output file ./new.log is the same file as new.log!\n"},
  };
  for (const Case& cs : cases) {
    // A fresh directory per case recreates the files and links, so a case that wrote anything
    // cannot affect the next.
    auto dir = std::make_shared<testsupport::TempDir>();
    const std::string cmd = commandText(smallCmd(cs.extra));
    testsupport::writeFile(dir->file("cmd"), cmd);
    testsupport::writeFile(dir->file("in.cor"), smallInput());
    testsupport::writeFile(dir->file("old.dpf"), "earlier image");
    std::filesystem::create_symlink("in.cor", dir->file("soft"));
    std::filesystem::create_hard_link(dir->file("in.cor"), dir->file("hard"));
    const auto r = testsupport::runProgramIn(dir, "dopfor", {"cmd"});
    // The log named new.log may receive the error, so both places are searched.
    const std::string report = r.out + r.file("new.log");
    EXPECT_EQ(r.status, 1) << cs.line;
    EXPECT_NE(report.find(cs.line), std::string::npos) << report;
    EXPECT_EQ(report.find("DONE"), std::string::npos) << report;
    EXPECT_EQ(r.file("in.cor"), smallInput()) << cs.line;
    EXPECT_EQ(r.file("cmd"), cmd) << cs.line;
    EXPECT_EQ(r.file("old.dpf"), "earlier image") << cs.line;
  }
  // Devices take any number of writers: log and image both on /dev/null run.
  const auto r = dopfortest::runDopfor(smallCmd({{"$LogFileName", "/dev/null"}, {"$OutputFileName", "/dev/null"}}),
                                       smallInput());
  EXPECT_EQ(r.status, 0) << r.out;
}

// A delay of 1 s (a slip for 1e-5) asks for terabytes of working arrays: the
// run stops naming the value and the memory, and the old image stays.
TEST(DopforProgram, WorkingArraysBeyondTheMemoryAreRefusedBeforeTheOutput) {
  for (const std::string log : {"null", "run.log"}) {
    const auto r = runProgram(
        "dopfor", {"cmd"},
        {{"cmd", commandText(smallCmd({{"$InputStartSampleDelay", "1"}, {"$OutputFileName", "old.dpf"},
                                       {"$LogFileName", log}}))},
         {"in.cor", smallInput()},
         {"old.dpf", "earlier image"}});
    // With $LogFileName null the test reads the report from standard output, and otherwise from
    // run.log.
    const std::string report = log == "null" ? r.out : r.file(log);
    EXPECT_EQ(r.status, 1) << report;
    const std::string line = dopfortest::lineAfter(report, "ERROR - the working arrays would need ");
    EXPECT_NE(line.find(" MiB of memory are available: far slant range 149896"), std::string::npos) << report;
    EXPECT_NE(line.find("($InputStartSampleDelay 1 s, $A2DFreq 3e+07 Hz)"), std::string::npos) << line;
    EXPECT_NE(line.find("range curvature 10600.9"), std::string::npos) << line;
    // The allocation line must never appear, and old.dpf keeps its bytes, so the memory check runs
    // before any array or output is set up.
    EXPECT_EQ(r.out.find("Range curv array allocated"), std::string::npos);
    EXPECT_EQ(r.file("old.dpf"), "earlier image");
  }
}

// A log that cannot be written never lets the run look done: the ERROR shows
// on standard output and no done line comes before or instead of it.
TEST(DopforProgram, LogOnAFullDiskEndsWithTheErrorAlone) {
  struct Case {
    std::string output, line;
  };
  // The log on /dev/full fails in both cases, whether the output is a normal file or also on
  // /dev/full. Each case must print its own error on standard output and no done line of either
  // spelling.
  for (const Case& cs : {Case{"out.dpf", "ERROR - in writing log file /dev/full!\n"},
                         Case{"/dev/full", "ERROR - in writing output file /dev/full!\n"}}) {
    const auto r =
        dopfortest::runDopfor(smallCmd({{"$LogFileName", "/dev/full"}, {"$OutputFileName", cs.output}}), smallInput());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(cs.line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Done!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DONE"), std::string::npos) << r.out;
  }
}

}  // namespace
