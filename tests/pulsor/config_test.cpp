// pulsor's configuration: template, command file, checks, derived values, report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "cmdtext.h"
#include "pulsor.h"
#include "runprog.h"

namespace {

using pulsor::Config;
using pulsor::Params;

// The template as pulsor has always written it, byte for byte.
const std::string kTemplateFixture = std::string(PULSOR_FIXTURES) + "/pulsor.tmp";

// Runs write against a temporary file, then rewinds it and reads it back in 4096-byte chunks until
// fread returns 0, so the whole stream is returned as text.
std::string captured(const std::function<void(FILE*)>& write) {
  FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, k);
  std::fclose(f);
  return s;
}

// The template writer returns 0 on success. Its output must match the fixture exactly, parse back
// to the values below, and cause no warnings, so the captured stream stays empty.
TEST(PulsorTemplate, ExactBytesAndItParsesBack) {
  testsupport::TempDir dir;
  const std::string path = dir.file("pulsor.tmp");
  ASSERT_EQ(pulsor::WritePulsorTmplCmdFile(path.c_str()), 0);
  const std::string text = testsupport::readFile(path);
  EXPECT_EQ(text, testsupport::readFile(kTemplateFixture));
  std::string warnings = captured([&](FILE* out) {
    const Params p = pulsor::readCommandFile(path, out);
    EXPECT_EQ(p.fileVersion, "1.3");
    EXPECT_EQ(p.screenUpdateRate, 10.0);
    EXPECT_EQ(p.inputFile, "tmpq5.raw");
    EXPECT_EQ(p.inputFileRngBins, 2048);
    EXPECT_EQ(p.trakelFileName, "tmpq5.trk");
    EXPECT_EQ(p.pulsorPulseLen, 83.333e-09);
    EXPECT_EQ(p.notchMedianKernLen, 33);
    EXPECT_EQ(p.inputPRF, 136.364);
  });
  EXPECT_EQ(warnings, "");
}

// A path inside a directory that does not exist cannot be created, and the writer returns 1.
TEST(PulsorTemplate, UnwritablePlaceFails) {
  EXPECT_EQ(pulsor::WritePulsorTmplCmdFile("/nonexistent-dir/pulsor.tmp"), 1);
}

// The three dropped keys and the one value that is not a number make 4 errors. These are reported
// together in a single FatalError with status 1, after the whole file is parsed.
TEST(PulsorCommandFile, CountsMissingKeysAndNumbersThatDoNotConvert) {
  testsupport::TempDir dir;
  const std::string path = dir.file("c.cmd");
  testsupport::writeFile(path, pulsortest::commandText({{"$Scale", "<drop>"},
                                                        {"$LmsFlg", "<drop>"},
                                                        {"$InputPRF", "<drop>"},
                                                        {"$NotchUpdateRate", "many"}}));
  try {
    captured([&](FILE* out) { pulsor::readCommandFile(path, out); });
    FAIL() << "no error";
  } catch (const sig::FatalError& e) {
    EXPECT_STREQ(e.what(), "ERROR - 4 errors in parsing command file!\n\n");
    EXPECT_EQ(e.status(), 1);
  }
}

// Replacing "$ProgramVersion", which is 15 characters long, with "$Version" removes the version
// key; that gives only a warning. TrakelFileName is cut at the first blank, but LogFile keeps its
// inner space and its trailing blank.
TEST(PulsorCommandFile, MissingVersionWarnsAndTokenStopsAtBlank) {
  testsupport::TempDir dir;
  const std::string path = dir.file("c.cmd");
  std::string text = pulsortest::commandText({{"$TrakelFileName", "motion.trk  trailing words"},
                                              {"$LogFile", "my log.txt "}});
  text.replace(text.find("$ProgramVersion"), 15, "$Version");
  testsupport::writeFile(path, text);
  Params p;
  const std::string out = captured([&](FILE* f) { p = pulsor::readCommandFile(path, f); });
  EXPECT_EQ(out, "WARNING - in parsing command file (prog version not found)!\n\n");
  EXPECT_EQ(p.trakelFileName, "motion.trk");
  EXPECT_EQ(p.logFile, "my log.txt ");
}

// A configuration that passes every check: 4 lines of 8 bins, all options off.
Params validParams() {
  // Uses the same values as commandText's defaults, and fields not set here keep Params' own
  // defaults. Every case below changes this one known-good set.
  Params p;
  p.fileVersion = "1.3";
  p.screenUpdateRate = 10;
  p.inputFile = "in.raw";
  p.outputFile = "out.pls";
  p.trakelFileName = "in.trk";
  p.inputDataType = 0;
  p.outputDataType = 3;
  p.preSumRatio = 1;
  p.preSummedPulsesToUse = 4;
  p.inputFileRngBins = 8;
  p.rngBinsToProcess = 8;
  p.inputDCOffsetI = p.inputDCOffsetQ = 127.0;
  p.carrierFreq = 141e6;
  p.a2dFreq = 12e6;
  p.rngShiftInterpSize = 8;
  p.scale = 1.0;
  p.pulsorRefFuncPhaseSign = -1;
  p.pulsorPulseLen = 83.333e-9;
  p.trakelRngShiftSign = 1;
  p.trakelPhaseSign = -1;
  p.trakelRngUpdates = 1;
  p.lmsUpdateRate = 1;
  p.lmsNumWeights = 4;
  p.notchUpdateRate = 2;
  p.notchNumFFTLines = 2;
  p.notchCutoff = 3;
  p.notchMedianKernLen = 5;
  p.rngWalkAzBeamwidth = 60;
  p.nomGroundSpeed = 72;
  p.inputPRF = 136.364;
  return p;
}

// Each case changes one part of the valid set, and validate must throw a FatalError with exactly
// that message and status 1. For example, StartRngBin 3 with 8 bins to process needs 3 + 8 = 11
// bins of 8, and a pulse of 83.333 ns at 12 MHz spans 0.999996 bins. The two interpolation-memory
// cases differ by a factor of 4 in size and in MiB: 2^29 against 2^31, and 12288 against 49152.
TEST(PulsorChecks, EachFailedCheckGivesItsMessage) {
  struct Case {
    std::function<void(Params&)> change;
    const char* message;
  };
  const Case cases[] = {
      {[](Params& p) { p.pulsorFlg = 'x'; }, "ERROR - flag PulsorFlg must be Y or N!\n"},
      {[](Params& p) { p.rngWalkPhaseShiftFlg = ' '; }, "ERROR - flag RngWalkPhaseShiftFlg must be Y or N!\n"},
      {[](Params& p) { p.screenUpdateRate = 0; }, "ERROR - invalid value for ScreenUpdateRate 0!\n"},
      {[](Params& p) { p.inputFileRngBins = 0; }, "ERROR - invalid value for InputFileRngBins 0!\n"},
      {[](Params& p) { p.rngBinsToProcess = -8; }, "ERROR - invalid value for RngBinsToProcess -8!\n"},
      {[](Params& p) { p.preSummedPulsesToUse = 0; }, "ERROR - invalid value for PreSummedPulsesToUse 0!\n"},
      {[](Params& p) { p.preSumRatio = 0; }, "ERROR - invalid value for PreSumRatio 0!\n"},
      {[](Params& p) { p.headerBytes = -1; }, "ERROR - invalid value for HeaderBytes -1!\n"},
      {[](Params& p) { p.footerBytes = -2; }, "ERROR - invalid value for FooterBytes -2!\n"},
      {[](Params& p) { p.startProcessPRI = -1; }, "ERROR - invalid value for StartProcessPRI -1!\n"},
      {[](Params& p) { p.startRngBin = -1; }, "ERROR - invalid value for StartRngBin -1!\n"},
      {[](Params& p) { p.inputIQRatio = 0.0; }, "ERROR - invalid value for InputIQRatio 0.000000!\n"},
      {[](Params& p) { p.startRngBin = 3; },
       "ERROR - Attempt to process beyond valid range data!\n11 bins would be needed"},
      {[](Params& p) {
         p.trakelFlg = 'Y';
         p.trakelRngShiftFlg = 'Y';
         p.rngShiftInterpSize = 0;
       },
       "ERROR - Rng shift interp size must be 1 or even!\n"},
      {[](Params& p) {
         p.rngWalkRngShiftFlg = 'Y';
         p.rngShiftInterpSize = 3;
       },
       "ERROR - Rng shift interp size must be 1 or even!\n"},
      {[](Params& p) {
         p.trakelFlg = 'Y';
         p.trakelRngShiftFlg = 'Y';
         p.trakelRngShiftIndex = 1;
       },
       "ERROR - TrakelRngShiftIndex >= TrakelRngUpdates!\n"},
      {[](Params& p) {
         p.trakelFlg = 'Y';
         p.trakelRngShiftFlg = 'Y';
         p.trakelRngShiftIndex = -1;
       },
       "ERROR - invalid value for TrakelRngShiftIndex -1!\n"},
      {[](Params& p) {
         p.trakelFlg = 'Y';
         p.trakelRngUpdates = 0;
       },
       "ERROR - invalid value for TrakelRngUpdates 0!\n"},
      {[](Params& p) { p.lmsFlg = p.notchFlg = 'Y'; }, "ERROR - LmsFlg and NotchFlg may not both be set to Y!\n"},
      {[](Params& p) {
         p.lmsFlg = 'Y';
         p.lmsNumWeights = 1;
       },
       "ERROR - invalid value for LmsNumWeights 1!\n"},
      {[](Params& p) {
         p.lmsFlg = 'Y';
         p.lmsNumWeights = 9;
       },
       "ERROR - invalid value for LmsNumWeights 9!\n"},
      {[](Params& p) {
         p.lmsFlg = 'Y';
         p.lmsSidelobeOrder = 4;
       },
       "ERROR - invalid value for LmsSidelobeOrder 4!\n"},
      {[](Params& p) {
         p.lmsFlg = 'Y';
         p.lmsUpdateRate = 0;
       },
       "ERROR - invalid value for LmsUpdateRate 0!\n"},
      {[](Params& p) {
         p.notchFlg = 'Y';
         p.notchNumFFTLines = 5;
       },
       "ERROR - invalid value for NotchNumFFTLines 5!\n"},
      {[](Params& p) {
         p.notchFlg = 'Y';
         p.notchMedianKernLen = 2;
       },
       "ERROR - invalid value for NotchMedianKernLen 2!\n"},
      {[](Params& p) {
         p.notchFlg = 'Y';
         p.notchMedianKernLen = 9;
       },
       "ERROR - invalid value for NotchMedianKernLen 9!\n"},
      {[](Params& p) {
         p.notchFlg = 'Y';
         p.notchUpdateRate = 0;
       },
       "ERROR - invalid value for NotchUpdateRate 0!\n"},
      {[](Params& p) { p.srcFlg = 'Y'; }, "ERROR - no SRC without rng compression!\n"},
      {[](Params& p) { p.inputDataType = 1; }, "ERROR - invalid input data type 1!\n"},
      {[](Params& p) { p.outputDataType = 4; }, "ERROR - invalid input data type 4!\n"},
      {[](Params& p) { p.pulsorFlg = 'Y'; },  // 83.333 ns at 12 MHz: under one bin
       "ERROR - range reference function of 0.999996 bins (PulsorPulseLen times A2DFreq) is not usable!\n"},
      {[](Params& p) {
         p.dopCentroid = 10.0;
         p.inputPRF = 0.0;
       },
       "ERROR - invalid value for InputPRF 0.000000!\n"},
      {[](Params& p) {
         p.rngWalkRngShiftFlg = 'Y';
         p.rngShiftInterpSize = 1;
         p.a2dFreq = 0.0;
       },
       "ERROR - invalid value for A2DFreq 0.000000e+00!\n"},
      {[](Params& p) {
         p.pulsorFlg = p.srcFlg = 'Y';
         p.pulsorPulseLen = 1e-5;
         p.pulsorChirpBandwidth = 1e6;
         p.srcFocusRng = 5000.0;
         p.nomGroundSpeed = 0.0;
       },
       "ERROR - SRC chirp rate is not finite (check SRCFocusRng, NomGroundSpeed, CarrierFreq)!\n"},
      {[](Params& p) {
         p.rngWalkPhaseShiftFlg = 'Y';
         p.rngWalkAzBeamwidth = 0.0;
       },
       "ERROR - range walk per line is not finite (check RngWalkAzBeamwidth, SquintAngle, CarrierFreq)!\n"},
      {[](Params& p) { p.inputFileRngBins = p.rngBinsToProcess = int64_t{1} << 31; },
       "ERROR - range FFT size for 2147483648 bins too large!\n"},
      {[](Params& p) {
         p.rngWalkRngShiftFlg = 'Y';
         p.rngShiftInterpSize = int64_t{1} << 31;
       },
       "ERROR - Rng shift interp size 2147483648 would need 49152.0 MiB of interpolation memory (at most 256)!\n"},
      {[](Params& p) {
         p.trakelFlg = p.trakelRngShiftFlg = 'Y';
         p.rngShiftInterpSize = int64_t{1} << 29;
       },
       "ERROR - Rng shift interp size 536870912 would need 12288.0 MiB of interpolation memory (at most 256)!\n"},
      // Sums that overflow 64 bits: the window lies beyond any line.
      {[](Params& p) {
         p.inputFileRngBins = p.startRngBin = INT64_MAX;
         p.rngBinsToProcess = 1;
       },
       "ERROR - Attempt to process beyond valid range data!\n9223372036854775807 bins would be needed"},
  };
  // Counts the cases so a failure names the one that misbehaved.
  int index = 0;
  for (const Case& c : cases) {
    Params p = validParams();
    c.change(p);
    try {
      captured([&](FILE* out) { pulsor::validate(p, out); });
      ADD_FAILURE() << "case " << index << " passed the checks";
    } catch (const sig::FatalError& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << "case " << index;
      }
      EXPECT_EQ(e.status(), 1);
    }
    ++index;
  }
}

// Lower-case flags are accepted, as is interp size 0 when no range shift is on. A motion-comp
// range shift with motion comp off is accepted even with index 5. The last block shows validate
// switching that shift off: trakelShift is false and the flag in the returned copy is rewritten to
// 'N'.
TEST(PulsorChecks, AcceptedVariants) {
  struct Case {
    const char* what;
    std::function<void(Params&)> change;
  };
  const Case cases[] = {
      {"lower-case flags", [](Params& p) { p.lmsFlg = 'y', p.notchFlg = 'n'; }},
      {"interp size 0 without a range shift", [](Params& p) { p.rngShiftInterpSize = 0; }},
      {"motion-comp shift switched off with motion comp",
       [](Params& p) {
         p.trakelRngShiftFlg = 'Y';
         p.trakelRngShiftIndex = 5;
       }},
      {"nearest neighbour", [](Params& p) {
         p.rngWalkRngShiftFlg = 'Y';
         p.rngShiftInterpSize = 1;
       }},
  };
  for (const Case& c : cases) {
    Params p = validParams();
    c.change(p);
    EXPECT_NO_THROW(captured([&](FILE* out) { pulsor::validate(p, out); })) << c.what;
  }
  Params p = validParams();
  p.trakelRngShiftFlg = 'Y';
  Config cfg;
  captured([&](FILE* out) { cfg = pulsor::validate(p, out); });
  EXPECT_FALSE(cfg.trakelShift);
  EXPECT_EQ(cfg.p.trakelRngShiftFlg, 'N');
}

// 1638400 Hz times 1/16384 s gives a reference of 100 bins. 2048 bins plus that reference exceed
// 2048, so the FFT size becomes 4096 and the output scale 1/4096. The chirp rate is bandwidth over
// pulse length, the resolution is C/(2B), and 2048 - 100 = 1948 output bins are valid. With 150
// bins, half is 75, less than the 100-bin reference, which triggers the warning.
TEST(PulsorDerived, FftSizeValidBinsAndReport) {
  Params p = validParams();
  p.inputFileRngBins = p.rngBinsToProcess = 2048;
  p.pulsorFlg = 'Y';
  p.a2dFreq = 1638400.0;        // 100 bins ...
  p.pulsorPulseLen = 1.0 / 16384;  // ... of pulse
  p.pulsorChirpBandwidth = 1e6;
  Config c;
  const std::string warn = captured([&](FILE* out) { c = pulsor::validate(p, out); });
  EXPECT_EQ(warn, "");
  EXPECT_EQ(c.refLength, 100);
  EXPECT_EQ(c.fftSize, 4096);
  EXPECT_DOUBLE_EQ(c.outScale, 1.0 / 4096);
  EXPECT_DOUBLE_EQ(c.chirpRate, 1e6 * 16384);
  EXPECT_DOUBLE_EQ(c.rngResolution, 299792000.0 / 2e6);
  const std::string report = captured([&](FILE* out) { pulsor::printReport(out, c); });
  EXPECT_NE(report.find("Range FFT size                 : 4096\n"), std::string::npos);
  EXPECT_NE(report.find("Range ref function length      : 100 rng bins\n"), std::string::npos);
  EXPECT_NE(report.find("Num valid output bins          : 1948 of 2048\n"), std::string::npos);
  EXPECT_NE(report.find("Rng compression chirp BW       : 1.0000 MHz\n"), std::string::npos);

  p.rngBinsToProcess = 150;  // half of it is less than the reference
  const std::string warn2 = captured([&](FILE* out) { pulsor::validate(p, out); });
  EXPECT_EQ(warn2, "\n WARNING: less than half output bins will be valid!\n\n");
}

// derive runs directly on a Config without validation. A zero pulse length gives a chirp rate of 0
// instead of a division by zero. A zero bandwidth makes the resolution fall back to pulse length
// times C/2.
TEST(PulsorDerived, ZeroPulseLengthAndZeroBandwidth) {
  Config c;
  c.p = validParams();
  c.p.pulsorPulseLen = 0.0;
  c.p.pulsorChirpBandwidth = 5e6;
  pulsor::derive(c);
  EXPECT_EQ(c.chirpRate, 0.0);
  c.p.pulsorPulseLen = 1e-6;
  c.p.pulsorChirpBandwidth = 0.0;
  pulsor::derive(c);
  EXPECT_DOUBLE_EQ(c.rngResolution, 1e-6 * 299792000.0 * 0.5);
}

// The expected values are rebuilt from the same formulas with this pi and C. EXPECT_DOUBLE_EQ
// allows only a few ulps, so these constants must agree with derive's own. With PreSumRatio 2, the
// line spacing is 2V/PRF, and the beam edges are 30 degrees, half of the 60-degree beamwidth,
// minus and plus the 5-degree squint.
TEST(PulsorDerived, SrcRateAndRangeWalk) {
  Config c;
  c.p = validParams();
  c.src = true;
  c.walkShift = true;
  c.walkPhase = true;
  c.p.pulsorPulseLen = 1e-5;
  c.p.pulsorChirpBandwidth = 2e6;
  c.p.srcFocusRng = 5000.0;
  c.p.squintAngle = 5.0;
  c.p.preSumRatio = 2;
  pulsor::derive(c);
  const double pi = 3.141592654, C = 299792000.0;
  const double lambda = C / 141e6, k = 2e6 / 1e-5, V = 72.0;
  const double Ka = -2 * V * V / (5000.0 * lambda);
  const double s = 2 * V * std::sin(pi * 5.0 / 180) / lambda / 141e6;
  EXPECT_DOUBLE_EQ(c.refChirpRate, k / (1 - (k / Ka) * s * s));
  const double a = (30.0 - 5.0) * pi / 180, b = (30.0 + 5.0) * pi / 180;
  const double D = (std::cos(a) - std::cos(b)) * (2 * V / 136.364) / (std::cos(a) * std::sin(b) + std::cos(b) * std::sin(a));
  EXPECT_DOUBLE_EQ(c.walkPerLine, D);
  EXPECT_DOUBLE_EQ(c.walkPhaseStep, -1.0 * 4 * pi * D / lambda);
}

// Setting these flags turns on the optional report sections. Range shifting is on but walk phase
// is off, so range walk reads "shift only", and interp size 1 is reported as nearest neighbour.
// The report must begin with "MESSAGES:".
TEST(PulsorReport, OptionalSections) {
  Params p = validParams();
  p.trakelFlg = 'Y';
  p.trakelRngShiftFlg = 'Y';
  p.rngWalkRngShiftFlg = 'Y';
  p.rngShiftInterpSize = 1;
  p.dopCentroid = 12.5;
  p.stcFlg = 'Y';
  p.stcFileName = "curve.stc";
  p.lmsFlg = 'Y';
  Config c;
  captured([&](FILE* out) { c = pulsor::validate(p, out); });
  const std::string r = captured([&](FILE* out) { pulsor::printReport(out, c); });
  for (const char* line :
       {"Rng compression                : no\nNominal range resolution       : unknown\n",
        "Motion comp. file              : in.trk\nMotion comp. start PRI to use  : 0\n"
        "Motion comp. range updates     : 1\nMotion compensation            : phase and rng shift\n"
        "Motion comp. range shift sign  : 1\nMotion com. range shift index  : 0\n"
        "Motion comp. phase sign        : -1\n",
        "Range walk correction          : shift only\nRange shifts                   : nearest neighbour\n",
        "LMS interference suppression   : yes\nLMS update rate                : 1\n",
        "Notch interference suppression : no\n",
        "STC removal during processing  : yes\nSTC file                       : curve.stc\n",
        "Doppler centroid               : removal 12.5000 Hz\n\n"})
    EXPECT_NE(r.find(line), std::string::npos) << line;
  EXPECT_EQ(r.rfind("MESSAGES:\n", 0), 0u);
}

}  // namespace
