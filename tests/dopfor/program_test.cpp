// The built program from outside: arguments, template, command file, log,
// files, append mode, closing statistics and exit statuses.
#include <gtest/gtest.h>

#include <cstdio>

#include "fixture.h"

namespace {

using dopfortest::commandText;
using testsupport::runProgram;

const std::string kBanner = "\n-----------\nProg: DOPFOR (Ver. 1.1)\nTAMRE airborne SAR processing suite\n";

// A small unsigned-char data set: 8 range bins of 64 points.
std::map<std::string, std::string> smallCmd(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> m = {
      {"$InputFileAzPts", "64"},    {"$AzPtsToProcess", "64"}, {"$InputFileRngBins", "8"},
      {"$RngBinsToProcess", "8"},   {"$RngFocSegments", "4"},  {"$RngCurvBatchSize", "4"},
      {"$ScreenUpdateRate", "1"},
  };
  for (auto& [k, v] : extra) m[k] = v;
  return m;
}

std::string smallInput() {
  std::string s(8 * 64 * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 37 + i / 7) % 256);
  return s;
}

TEST(DopforProgram, UsageAndTemplate) {
  const std::string usage =
      "Azimuth compression for SAR data.\n\nUSAGE: dopfor [cmd file]\n"
      "To see command file structure, type `dopfor -tmpl'\n(generates a template command file `dopfor.tmp')\n\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    const auto r = runProgram("dopfor", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + usage);
  }
  const auto r = runProgram("dopfor", {"-tmpl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Template command file `dopfor.tmp' written!\n");
  const std::string expected =
      "Command file for Dopfor (SAR Azimuth Compression)\n"
      "$ProgramVersion (rvk) => 1.1\n"
      "------------------------------------------------\n"
      "\n"
      "$ScreenUpdateRate                    => 10\n"
      "$LogFileName ('null' for none)       => null\n"
      "$InputStartSampleDelay [see note]    => 9.0e-05\n"
      "$CarrierFreq [Hz]                    => 1.41e+08\n"
      "$InputPRF [Hz]                       => 500.0\n"
      "$NomGroundSpeed [m/s]                => 250.0\n"
      "$InputFileAzPts                      => 1001\n"
      "$StartProcessAzPt                    => 0\n"
      "$AzPtsToProcess                      => 1001\n"
      "$InputFileRngBins                    => 2048\n"
      "$StartProcessRngBin                  => 0\n"
      "$RngBinsToProcess [see note]         => 2048\n"
      "$InputDCOffsetI                      => 127.0\n"
      "$InputDCOffsetQ                      => 127.0\n"
      "$InvFFTSizeReduc [power of 2]        => 1\n"
      "$InputFileName                       => tmpq5.cor\n"
      "$OutputFileName                      => tmpq5.dpf\n"
      "$AppendExistOutFileFlg [Y/N]         => N\n"
      "$RngFocSegments [see note]           => 128\n"
      "$RefFuncSign [+-1]                   => -1\n"
      "$A2DFreq [Hz]                        => 30.0e+06\n"
      "$NomAzRes [m - see note]             => 20.0\n"
      "$WinConstTime [0.0-1.0 - see note]   => 0.08\n"
      "$NumLooks                            => 1\n"
      "$LookOverlapFrac [0.0-1.0]           => 0.5\n"
      "$WinConstFreq [0.0-1.0 - see note]   => 1.0\n"
      "$RngCurvInterpSize [see note]        => 8\n"
      "$RngCurvBatchSize [see note]         => 256\n"
      "$PostSumRatio                        => 1\n"
      "$DetectMethod [see note]             => 2\n"
      "$InputDataType [see note]            => 0\n"
      "$OutputDataType [see note]           => 0\n"
      "$Scale [see note]                    => 2.8e-07\n"
      "$ReportMax [1/0]                     => 1\n"
      "\n"
      "Notes:\n"
      "------\n"
      "\n"
      "InputStartSampleDelay : [in secs]\n"
      "     This value is coresponds to the start of the input file and is\n"
      "     independent of which range bin is selected here for processing.\n"
      "     Note the value may not be the same as in the range compression\n"
      "     program. There are two reasons for this:\n"
      "       1) Early range compression version introduce a delay of half pulse\n"
      "          length (subtract here - only for pulsor version < 1999-01-27).\n"
      "       2) A subsection of range bins may have been selected in the\n"
      "          compression/corner turn.\n"
      "\n"
      "RngBinsToProcess : If required for the range curvature correction,\n"
      "                   the program will automatically make use of more\n"
      "                   range bins than specified here, if available.\n"
      "\n"
      "RngFocSegments : -1 - max number of az. ref. function updates\n"
      "               : else less than or equal to RngBinsToProcess\n"
      "\n"
      "NomAzRes : The nominal azimuth resolution in metres assuming a\n"
      "           window broadening factor of unity.\n"
      "\n"
      "WinConstTime : The constant for the window to be applied over the\n"
      "               length of the time-domain reference function.\n"
      "             : 1.0 - rectangular window\n"
      "             : 0.08 - Hamming window\n"
      "\n"
      "WinConstFreq : The constant for the window to be applied over the\n"
      "               length of each look in the azimuth frequency domain.\n"
      "             : 1.0 - rectangular window\n"
      "             : 0.08 - Hamming window\n"
      "\n"
      "RngCurvInterpSize : 0 - none\n"
      "                  : 1 - nearest neighbour\n"
      "                  : even (8 pt or more recommended)\n"
      "\n"
      "RngCurvBatchSize : The number of range bins to undergo range\n"
      "                   curvature correction at once. A smaller number\n"
      "                   will reduce memory requirements, but run slower.\n"
      "\n"
      "DetectMethod : 0 - none (complex output)\n"
      "             : 1 - magnitude\n"
      "             : 2 - power\n"
      "             : 3 - power in dB\n"
      "\n"
      "OutputDataType : 0 - unsigned char\n"
      "               : 1 - unsigned short int (2 bytes)\n"
      "               : 2 - long int (4 bytes)\n"
      "               : 3 - float (4 bytes)\n"
      "               : 4 - double (8 bytes)\n"
      "\n"
      "InputDataType : 0 - unsigned char IQ (2*1 bytes per point)\n"
      "              : 3 - float IQ (2*4 bytes per point)\n"
      "\n"
      "Scale : 0 - auto (not implemented yet)\n"
      "      : 1 - none\n"
      "      : other (double)\n"
      "\n";
  EXPECT_EQ(r.file("dopfor.tmp"), expected);
}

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
  EXPECT_EQ(r.out.rfind(kBanner + "\nMESSAGES:\nInput file                     : in.cor\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Range curv array allocated     : "), std::string::npos);
  EXPECT_NE(r.out.find("Focus rng / output rng bin     : "), std::string::npos);
  EXPECT_NE(r.out.find("m / 7\r" + std::string(60, ' ') + "\n"), std::string::npos) << r.out;
  // The closing lines, in order, at the end of the output.
  const size_t extra = r.out.find("Extra zeros used at far rng    : ");
  ASSERT_NE(extra, std::string::npos) << r.out;
  const std::string tail = r.out.substr(extra);
  long zeros = -1, az = -1, rng = -1, secs = -1;
  double over = -1, zer = -1, maxv = -1, mins = -1;
  char end = 0;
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
  EXPECT_GE(zeros, 1);
  EXPECT_LT(az, 64);
  EXPECT_LT(rng, 8);
  EXPECT_EQ(r.file("out.dpf").size(), 8u * 64u);
  // The same run gives the same bytes.
  const auto again = dopfortest::runDopfor(smallCmd(), smallInput());
  EXPECT_EQ(again.file("out.dpf"), r.file("out.dpf"));
}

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
  r = dopfortest::runDopfor(smallCmd({{"$LogFileName", "l"}}), smallInput().substr(2));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("is too small (1024 required)!\n"), std::string::npos);
  EXPECT_NE(r.file("l").find("is too small (1024 required)!\n"), std::string::npos);
}

// A run refused for its input never empties an image that already exists.
TEST(DopforProgram, RefusedInputLeavesExistingOutputAlone) {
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

}  // namespace
