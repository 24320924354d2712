// Command file, checks, derived quantities and the parameter report.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmdfile.h"
#include "cmdtext.h"
#include "config.h"
#include "reader.h"
#include "workspace.h"
#include "progrun.h"
#include "runprog.h"

namespace {

using dopfortest::commandText;

// Holds what one read of a command file yields: the parsed parameters and the error count the
// reader kept, so a test can look at both before configure() is ever called.
struct ReadResult {
  dopfor::Params params;
  int64_t errors = 0;
};

// Writes the text to a file named cmd in a fresh temporary directory, because CommandFile reads
// from a path. The error count is taken after readParams, so it includes every missing key and
// unconvertible value found while reading.
ReadResult readText(const std::string& text) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("cmd"), text);
  sig::CommandFile cf(dir.file("cmd"));
  ReadResult r;
  r.params = dopfor::readParams(cf);
  r.errors = cf.errors();
  return r;
}

// A read error fails the current test but the parameters are still returned, so a later
// configure() check still runs and can report its own failure.
dopfor::Params paramsWith(const std::map<std::string, std::string>& overrides) {
  ReadResult r = readText(commandText(overrides));
  EXPECT_EQ(r.errors, 0);
  return r.params;
}

// The error line configure() stops with, or "" when it accepts.
std::string configureError(const std::map<std::string, std::string>& overrides) {
  // Every refusal is also checked to carry exit status 1; a configuration that is accepted falls
  // through and yields the empty string.
  try {
    dopfor::configure(paramsWith(overrides));
  } catch (const sig::FatalError& e) {
    EXPECT_EQ(e.status(), 1);
    return e.what();
  }
  return "";
}

// open_memstream sets buf and len only on flush or close, so the string is built after fclose; the
// buffer is then released with free. fn must write to f and must not close it.
std::string capture(const std::function<void(FILE*)>& fn) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  fn(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// Three looks overlapping by half give 1 + 2 × 0.5 = 2 effective looks. The inverse FFT is halved,
// every 2 outputs are summed, and 1000 range bins are processed from bin 100.
const std::map<std::string, std::string> kWorked = {
    {"$NumLooks", "3"},           {"$LookOverlapFrac", "0.5"},     {"$InvFFTSizeReduc", "2"},
    {"$PostSumRatio", "2"},       {"$StartProcessRngBin", "100"},  {"$RngBinsToProcess", "1000"},
};

// Worked numbers: near range is the sample-delay range plus 100 bins × 4.9965 m = 13990.293 m. Far
// range adds 1000 bins, giving 18986.827 m. Full resolution is the nominal 20 m over 2 effective
// looks, 10 m. Output samples are 1001 / (2 × 2) = 250.25, kept as 250. Power detection scales by
// Scale / N², with N = 8192.
TEST(DopforConfig, DerivedQuantitiesOfWorkedConfiguration) {
  const dopfor::Config c = dopfor::configure(paramsWith(kWorked));
  const dopfor::Derived& d = c.d;
  EXPECT_NEAR(d.wavelength, 2.1261843971631205, 1e-12);
  EXPECT_NEAR(d.rngBinSpacing, 4.996533333333334, 1e-12);
  EXPECT_NEAR(d.nearRange, 13990.293333333335, 1e-8);
  EXPECT_NEAR(d.farRange, 18986.826666666668, 1e-8);
  EXPECT_DOUBLE_EQ(d.effLooks, 2.0);
  EXPECT_DOUBLE_EQ(d.fullRes, 10.0);
  EXPECT_NEAR(d.apertureG, 88.23265341146927, 1e-9);
  EXPECT_NEAR(d.curvH, 1.0014157069528522, 1e-13);
  EXPECT_NEAR(d.curvMidBins, 4.671832944412269, 1e-9);
  EXPECT_NEAR(d.curvFarBins, 5.37968642083837, 1e-9);
  EXPECT_EQ(d.masterRefLen, 4043);
  EXPECT_EQ(d.fftSize, 8192);
  EXPECT_EQ(d.invFFTSize, 4096);
  EXPECT_EQ(d.outAzPts, 250);
  EXPECT_EQ(d.lookFreqPts, 205);
  EXPECT_DOUBLE_EQ(d.totalBandwidth, 25.0);
  EXPECT_EQ(d.halfBandBins, 204);
  EXPECT_EQ(d.lookStartOffset, 3891);
  EXPECT_EQ(d.valuesPerLine, 250);
  EXPECT_EQ(d.clipMax, 255);
  EXPECT_EQ(d.outDCOffset, 0);
  EXPECT_DOUBLE_EQ(d.internalScale, 2.8e-07 / (8192.0 * 8192.0));
  EXPECT_EQ(d.bytesPerPoint, 2);
  EXPECT_EQ(d.inputSkip, 0);
  EXPECT_EQ(d.focusSegments, 128);
  EXPECT_EQ(d.binsPerSegment, 7);
  EXPECT_EQ(dopfor::curvHalf(c.p), 4);
  EXPECT_EQ(dopfor::curvExtraRows(c.p, d), 8 + 5 + 1);
}

TEST(DopforConfig, LookStartsForOneAndThreeLooks) {
  // One look: centred on zero Doppler (N/2 = 2048 for N = 4096, 102 bins).
  const dopfor::Config one = dopfor::configure(paramsWith({{"$LookOverlapFrac", "0.9"}}));
  // An overlap of 0.9 with the template's look count still gives exactly one effective look.
  EXPECT_EQ(one.d.effLooks, 1.0);
  EXPECT_EQ(dopfor::lookStart(one.p, one.d, 0), 2048 - 102 / 2);
  // Three looks overlapping by half: 205 bins each, starts half a look apart,
  // covering the centred band of Leff x 205 = 410 bins.
  const dopfor::Config three = dopfor::configure(paramsWith(kWorked));
  // With N = 8192 the band is centred on 4096, so the first look starts 205 bins below it, at
  // 3891. The later starts step by 102 and 103, the two roundings of half a 205-bin look.
  EXPECT_EQ(dopfor::lookStart(three.p, three.d, 0), 3891);
  EXPECT_EQ(dopfor::lookStart(three.p, three.d, 1), 3993);
  EXPECT_EQ(dopfor::lookStart(three.p, three.d, 2), 4096);
  EXPECT_EQ(dopfor::lookStart(three.p, three.d, 2) + 205 - 3891, 410);
}

TEST(DopforConfig, ParameterReportOfWorkedConfiguration) {
  const dopfor::Config c = dopfor::configure(paramsWith(kWorked));
  // Compared whole, so label widths, decimal places and line order are all pinned. The range
  // line's last sample is start + count − 1: 100 + 1000 − 1 = 1099.
  const std::string expected =
      "MESSAGES:\n"
      "Input file                     : in.cor\n"
      "Output file                    : out.dpf\n"
      "Appending output file          : N\n"
      "Nominal azimuth resolution     : 20.000 m\n"
      "Num looks                      : 3\n"
      "Look overlap fraction          : 0.500\n"
      "Doppler bandwidth processed    : 25.000 Hz\n"
      "Master ref func (time domain)  : 4043 pts (far swath)\n"
      "FFT size                       : 8192 pts\n"
      "Look size in freq domain       : 205 pts\n"
      "Input azimuth samples          : 1001\n"
      "Output azimuth samples         : 250\n"
      "Input azimuth sample spacing   : 0.5000 m\n"
      "Output azimuth sample spacing  : 2.0000 m\n"
      "Range samples to process       : 1000 from 2048 (samples 100 - 1099)\n"
      "Processed near slant range     : 13990.293 m\n"
      "Processed far slant range      : 18986.827 m\n"
      "Range bins per focus segment   : 7\n"
      "Range curv at mid / far swath  : 4.67 / 5.38 bins\n"
      "Range curvature correction     : 8 pt interpolation\n"
      "Detection method               : power\n"
      "Input data type                : unsigned char (1 byte I, 1 byte Q)\n"
      "Output data type               : unsigned char (0 - 255)\n"
      "DC offset for output           : 0\n"
      "Multiplicative scale factor    : 2.8000e-07\n";
  // The report is written to a memory stream and compared as a whole, rather than read back from
  // the screen.
  EXPECT_EQ(capture([&](FILE* f) { dopfor::printReport(f, c.p, c.d); }), expected);
}

TEST(DopforConfig, ReportVariants) {
  struct Case {
    std::map<std::string, std::string> overrides;
    std::vector<std::string> lines;
  };
  // Each case names only the lines it must contain, searched anywhere in the report. Complex
  // output's DC offset follows the output type: 127 for bytes, 32767 for unsigned shorts and 0 for
  // floats.
  const std::vector<Case> cases = {
      {{{"$DetectMethod", "0"}, {"$OutputDataType", "0"}, {"$RngCurvInterpSize", "0"}, {"$Scale", "1"}},
       {"Detection method               : none (complex output)\n", "DC offset for output           : 127\n",
        "Range curvature correction     : none\n", "No scaling of output (scale factor = 1).\n"}},
      {{{"$DetectMethod", "0"}, {"$OutputDataType", "1"}, {"$RngCurvInterpSize", "1"}, {"$Scale", "0"}},
       {"DC offset for output           : 32767\n", "Range curvature correction     : nearest neighbour \n",
        "Output data type               : unsigned short int (0 - 65535)\n",
        "Auto scaling not yet implemented - scale factor set to unity!\n"}},
      {{{"$DetectMethod", "0"}, {"$OutputDataType", "3"}, {"$InputDataType", "3"}},
       {"DC offset for output           : 0\n", "Output data type               : float (+-3.4x10^(+-28))\n",
        "Input data type                : float (4 bytes I, 4 bytes Q)\n"}},
      {{{"$DetectMethod", "1"}, {"$OutputDataType", "2"}, {"$AppendExistOutFileFlg", "y"}},
       {"Detection method               : magnitude\n", "Output data type               : long int (+- 2 147 483 647)\n",
        "Appending output file          : y\n"}},
      {{{"$DetectMethod", "3"}, {"$OutputDataType", "4"}, {"$RngFocSegments", "-1"}},
       {"Detection method               : power in dB\n", "Output data type               : double (+- 1.7*10^(+-308))\n",
        "Range bins per focus segment   : 1\n"}},
      {{{"$InvFFTSizeReduc", "4"}, {"$PostSumRatio", "3"}},
       {"Output azimuth sample spacing  : 6.0000 m\n", "Output azimuth samples         : 83\n"}},
  };
  // Every case is configured and reported afresh; a line's failure prints the line and the full
  // report.
  for (const Case& cs : cases) {
    const dopfor::Config c = dopfor::configure(paramsWith(cs.overrides));
    const std::string report = capture([&](FILE* f) { dopfor::printReport(f, c.p, c.d); });
    for (const std::string& line : cs.lines) EXPECT_NE(report.find(line), std::string::npos) << line << report;
  }
  // Complex output scales by 1/N, power by 1/N^2; Scale 0 behaves as 1.
  const dopfor::Config cx = dopfor::configure(paramsWith({{"$DetectMethod", "0"}, {"$Scale", "0"}}));
  EXPECT_DOUBLE_EQ(cx.d.internalScale, 1.0 / 4096.0);
  EXPECT_EQ(cx.d.valuesPerLine, 2 * 1001);
}

TEST(DopforConfig, EveryCheckStopsWithItsLine) {
  struct Case {
    std::map<std::string, std::string> overrides;
    std::string message;
  };
  // Messages are compared exactly, including the trailing newline and the leading newline of the
  // InvFFTSize check. The 125 Hz case has 3 looks with no overlap, hence 3 effective looks at 6 m.
  const std::vector<Case> cases = {
      {{{"$InputDataType", "1"}}, "ERROR - input data type 1 invalid!\n"},
      {{{"$OutputDataType", "5"}}, "ERROR - output data type (5) invalid!!\n"},
      {{{"$OutputDataType", "-1"}}, "ERROR - output data type (-1) invalid!!\n"},
      {{{"$DetectMethod", "4"}}, "ERROR - detection option (4) invalid!!\n"},
      {{{"$DetectMethod", "0"}, {"$NumLooks", "2"}}, "ERROR - complex output only with single look!\n"},
      {{{"$InvFFTSizeReduc", "3"}}, "ERROR - InvFFTSizeReduc 3 not power of two!\n"},
      {{{"$InvFFTSizeReduc", "0"}}, "ERROR - InvFFTSizeReduc 0 not power of two!\n"},
      {{{"$InvFFTSizeReduc", "64"}}, "\nERROR : InvFFTSize (64) < LookFreqPts (102)\n"},
      {{{"$InputPRF", "100"}, {"$NumLooks", "3"}, {"$LookOverlapFrac", "0"}, {"$NomAzRes", "6"}},
       "ERROR - Total Doppler bandwidth needed (125.000 Hz) is > PRF (100.000 Hz)\n"},
      {{{"$StartProcessRngBin", "1"}}, "ERROR - attempt to process beyond valid range data!\n"},
      {{{"$StartProcessAzPt", "1"}}, "ERROR - attempt to process beyond valid az data!\n"},
      {{{"$RngFocSegments", "2049"}}, "ERROR - Rng focus segments 2049 out of range (max rng bins 2048)!\n"},
      // Values that would divide by zero, take roots of negatives or index
      // outside the arrays are refused before anything is derived.
      {{{"$RefFuncSign", "2"}}, "ERROR - RefFuncSign 2 invalid (must be +1 or -1)!\n"},
      {{{"$RefFuncSign", "0"}}, "ERROR - RefFuncSign 0 invalid (must be +1 or -1)!\n"},
      {{{"$NumLooks", "0"}}, "ERROR - NumLooks 0 invalid (must be 1 or more)!\n"},
      {{{"$PostSumRatio", "0"}}, "ERROR - PostSumRatio 0 invalid (must be 1 or more)!\n"},
      {{{"$RngCurvBatchSize", "0"}}, "ERROR - RngCurvBatchSize 0 invalid (must be 1 or more)!\n"},
      {{{"$ScreenUpdateRate", "0"}}, "ERROR - ScreenUpdateRate 0 invalid (must be 1 or more)!\n"},
      {{{"$LookOverlapFrac", "1.5"}}, "ERROR - LookOverlapFrac 1.5 invalid (must be 0.0 to 1.0)!\n"},
      {{{"$WinConstTime", "-0.1"}}, "ERROR - WinConstTime -0.1 invalid (must be 0.0 to 1.0)!\n"},
      {{{"$WinConstFreq", "2"}}, "ERROR - WinConstFreq 2 invalid (must be 0.0 to 1.0)!\n"},
      {{{"$NomAzRes", "0.5"}},
       "ERROR - NomAzRes 0.5000 m too small (must exceed 0.5315 m, a quarter wavelength per effective look)!\n"},
      {{{"$NomAzRes", "0"}}, "ERROR - NomAzRes 0 invalid (must be above 0)!\n"},
      {{{"$AzPtsToProcess", "0"}}, "ERROR - AzPtsToProcess 0 invalid (must be 1 or more)!\n"},
      {{{"$InputFileAzPts", "-3"}}, "ERROR - InputFileAzPts -3 invalid (must be 1 or more)!\n"},
      {{{"$InputFileRngBins", "0"}}, "ERROR - InputFileRngBins 0 invalid (must be 1 or more)!\n"},
      {{{"$RngBinsToProcess", "-5"}}, "ERROR - RngBinsToProcess -5 invalid (must be 1 or more)!\n"},
      {{{"$StartProcessRngBin", "-1"}}, "ERROR - StartProcessRngBin -1 invalid (must be 0 or more)!\n"},
      {{{"$StartProcessAzPt", "-1"}}, "ERROR - StartProcessAzPt -1 invalid (must be 0 or more)!\n"},
      {{{"$InputPRF", "0"}}, "ERROR - InputPRF 0 invalid (must be above 0)!\n"},
      {{{"$NomGroundSpeed", "-250"}}, "ERROR - NomGroundSpeed -250 invalid (must be above 0)!\n"},
      {{{"$CarrierFreq", "inf"}}, "ERROR - CarrierFreq inf invalid (must be above 0)!\n"},
      {{{"$A2DFreq", "0"}}, "ERROR - A2DFreq 0 invalid (must be above 0)!\n"},
      {{{"$InputStartSampleDelay", "-1e-05"}}, "ERROR - InputStartSampleDelay -1e-05 invalid (must be 0 or more)!\n"},
      {{{"$RngCurvInterpSize", "-2"}}, "ERROR - RngCurvInterpSize -2 invalid (must be 0 or more)!\n"},
      {{{"$Scale", "nan"}}, "ERROR - Scale nan invalid (must be a finite number)!\n"},
      {{{"$PostSumRatio", "2000"}},
       "ERROR - no output azimuth samples (1001 input points, PostSumRatio 2000, InvFFTSizeReduc 1)!\n"},
      {{{"$InputPRF", "1e9"}},
       "ERROR - FFT size needed (5045844505 pts) is beyond the largest supported (1073741824 pts)!\n"},
  };
  // Each case overrides only its own keys, so every other value is the accepted template value and
  // exactly one check can fire.
  for (const Case& cs : cases) EXPECT_EQ(configureError(cs.overrides), cs.message) << cs.message;
  // Absurd counts are refused without overflowing on the way.
  EXPECT_EQ(configureError({{"$AzPtsToProcess", "9223372036854775807"}, {"$DetectMethod", "0"}}).rfind(
                "ERROR - FFT size needed (", 0),
            0u);
  // Edge values that are accepted.
  EXPECT_EQ(configureError({{"$LookOverlapFrac", "1.0"}, {"$NumLooks", "2"}}), "");
  // Both window constants accept the ends of 0.0 to 1.0, and a reference sign of +1 is accepted as
  // well as −1.
  EXPECT_EQ(configureError({{"$WinConstTime", "0"}, {"$WinConstFreq", "1"}, {"$RefFuncSign", "1"}}), "");
  // 2048 segments, equal to the range bins, is the largest count accepted; 2049 is refused above.
  EXPECT_EQ(configureError({{"$RngFocSegments", "2048"}, {"$RngCurvInterpSize", "0"}}), "");
}

TEST(DopforConfig, RngFocSegmentsBelowOneMeansOnePerBin) {
  // Zero and negative segment counts both become one segment per range bin, so 2048 segments of 1
  // bin for the template's 2048 bins.
  for (const char* v : {"0", "-1"}) {
    const dopfor::Config c = dopfor::configure(paramsWith({{"$RngFocSegments", v}}));
    EXPECT_EQ(c.d.focusSegments, 2048);
    EXPECT_EQ(c.d.binsPerSegment, 1);
  }
}

TEST(DopforConfig, KeysInAnyOrderMissingKeysAndBadNumbersCount) {
  // Reversed order reads the same values.
  std::string reversed = "$ProgramVersion => 1.1\n";
  const auto& keys = dopfortest::defaultKeys();
  // The values come from the template, so the checks below read template values and the renamed
  // in.cor file back.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) reversed += it->first + " => " + it->second + "\n";
  ReadResult r = readText(reversed);
  EXPECT_EQ(r.errors, 0);
  EXPECT_EQ(r.params.rngCurvBatchSize, 256);
  EXPECT_DOUBLE_EQ(r.params.inputDCOffsetQ, 127.0);
  EXPECT_EQ(r.params.inputFileName, "in.cor");
  EXPECT_EQ(r.params.appendFlag, 'N');

  // Three missing keys count three; a number that does not convert counts too.
  r = readText(commandText({{"$ReportMax", "<omit>"}, {"$Scale", "<omit>"}, {"$NumLooks", "<omit>"}}));
  // Each absent key counts one error on its own; the count is not capped at the first.
  EXPECT_EQ(r.errors, 3);
  r = readText(commandText({{"$NumLooks", "three"}, {"$InputPRF", "fast"}}));
  // A value that does not convert as a number counts one error per key, as a missing key does.
  EXPECT_EQ(r.errors, 2);
}

TEST(DopforConfig, OptionalFrequencyDomainReferenceKey) {
  // Absent: no error, the time-domain reference, the report as it was.
  ReadResult r = readText(commandText());
  EXPECT_EQ(r.errors, 0);
  // The key is not among the template keys, so its absence adds no error and leaves the
  // time-domain reference.
  EXPECT_FALSE(r.params.freqDomainRef());
  const dopfor::Config plain = dopfor::configure(r.params);
  const std::string report = capture([&](FILE* f) { dopfor::printReport(f, plain.p, plain.d); });
  EXPECT_EQ(report.find("Reference function"), std::string::npos);
  // Y or y turns it on and the report says so; any other letter leaves it off.
  for (const auto& [flag, on] : std::vector<std::pair<std::string, bool>>{{"Y", true}, {"y", true}, {"N", false}}) {
    // Appended after the template keys, so an extra key is read wherever it stands in the file.
    r = readText(commandText() + "$FreqDomainRefFlg [Y/N] => " + flag + "\n");
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.params.freqDomainRef(), on) << flag;
    const dopfor::Config c = dopfor::configure(r.params);
    const std::string text = capture([&](FILE* f) { dopfor::printReport(f, c.p, c.d); });
    EXPECT_EQ(text.find("Reference function             : frequency domain (flat over the look band)\n") !=
                  std::string::npos,
              on)
        << flag;
  }
}

TEST(DopforConfig, OptionalDopplerCentroidKey) {
  // Template values: PRF 500 Hz, 2 V / lambda 235.2 Hz, a band of 12.5 Hz.
  struct Case {
    std::string value;
    int64_t readErrors;
    std::string error;  // configure's line, "" when accepted
  };
  // Template values: half the PRF is 250 Hz. At 230 Hz the band's upper edge is 230 + 12.5 / 2 =
  // 236.25 Hz, beyond 2 V / lambda at 235.163 Hz. An unconvertible value fails at reading, so
  // configure() is never reached for it.
  const std::vector<Case> cases = {
      {"<omit>", 0, ""},
      {"0", 0, ""},
      {"-40.5", 0, ""},
      {"ten", 1, ""},
      {"nan", 0, "ERROR - DopCentroid nan invalid (must be a finite number)!\n"},
      {"250.5", 0, "ERROR - DopCentroid 250.5000 Hz invalid (must be within +-PRF/2, 250.0000 Hz)!\n"},
      // Within half the PRF, but the band's edge is no look angle.
      {"230", 0,
       "ERROR - DopCentroid 230.0000 Hz with a Doppler band of 12.500 Hz reaches beyond 2 V / lambda (235.163 Hz)!\n"},
  };
  for (const Case& cs : cases) {
    const std::string text = commandText() + (cs.value == "<omit>" ? "" : "$DopCentroid [Hz] => " + cs.value + "\n");
    const ReadResult r = readText(text);
    EXPECT_EQ(r.errors, cs.readErrors) << cs.value;
    // A read error leaves the parameters incomplete, so configure() is not tried for that case.
    if (r.errors != 0) continue;
    std::string error, report;
    try {
      const dopfor::Config c = dopfor::configure(r.params);
      report = capture([&](FILE* f) { dopfor::printReport(f, c.p, c.d); });
    } catch (const sig::FatalError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, cs.error) << cs.value;
    if (!error.empty()) continue;
    // −40.5 is the only accepted non-zero value, so the exact lines checked below are the ones for
    // −40.5 Hz. The squint is the angle whose sine is −40.5 / 235.163, giving −9.917 degrees.
    const bool squinted = r.params.dopCentroid != 0.0;
    EXPECT_EQ(report.find("Reference function") != std::string::npos, squinted) << cs.value;
    if (squinted) {
      EXPECT_NE(report.find("Doppler centroid removed       : -40.5000 Hz (squint -9.9170 deg)\n"), std::string::npos)
          << report;
      EXPECT_NE(report.find("Reference function             : frequency domain (squinted, flat over the look band)\n"),
                std::string::npos);
      EXPECT_NE(report.find("Range migration at far swath   : -"), std::string::npos) << report;
    }
  }
}

// The memory the working arrays may take follows the limits set on the
// process (a resident-set limit is not enforced by the kernel, so setting it
// here is harmless); beyond it the run is refused naming what asks for it.
TEST(DopforConfig, WorkingArraysAreCheckedAgainstTheMemoryLimits) {
  // The soft limit is first set to half the need, then raised, then restored. Results are only
  // compared once the saved limit is back, so a failed expectation leaves the limit as it was.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_RSS, &saved), 0);
  const dopfor::Config c = dopfor::configure(paramsWith(kWorked));
  // Both the processing arrays and the range-curvature arrays count toward the total that is
  // checked.
  const double need = dopfor::processingBytes(c) + dopfor::curvatureBytes(c);
  ASSERT_GT(need, 1e6);
  rlimit tight{static_cast<rlim_t>(need / 2), saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_RSS, &tight), 0);
  // Read under the tight limit, to show what checkWorkingMemory sees when it refuses.
  const double available = dopfor::availableMemoryBytes();
  std::string error;
  try {
    dopfor::checkWorkingMemory(c);
  } catch (const sig::FatalError& e) {
    error = e.what();
  }
  // 2^40 bytes is meant to be far beyond the need. It is cut to the hard maximum when that is
  // finite, because an unprivileged process cannot raise its soft limit above it, and setrlimit
  // would then fail.
  rlimit loose{static_cast<rlim_t>(1) << 40, saved.rlim_max};
  if (saved.rlim_max != RLIM_INFINITY && loose.rlim_cur > saved.rlim_max) loose.rlim_cur = saved.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_RSS, &loose), 0);
  const double roomy = dopfor::availableMemoryBytes();
  const bool fits = [&] {
    try {
      dopfor::checkWorkingMemory(c);
      return true;
    } catch (const sig::FatalError&) {
      return false;
    }
  }();
  setrlimit(RLIMIT_RSS, &saved);
  EXPECT_LE(available, need / 2);
  // rfind with position 0 tests that the message begins with this text.
  EXPECT_EQ(error.rfind("ERROR - the working arrays would need ", 0), 0u) << error;
  // The refusal names the inputs that drive the size: far range with the delay and A2D rate behind
  // it, the master reference length, the FFT size and the far-swath curvature with its row window.
  EXPECT_NE(error.find("far slant range 18986.827 m ($InputStartSampleDelay 9e-05 s, $A2DFreq 3e+07 Hz), "
                       "master reference 4043 pts, FFT size 8192 pts, range curvature 5.38 bins at far swath "
                       "(a window of 526 rows)!\n"),
            std::string::npos)
      << error;
  // Under the loose limit the same configuration must fit, so the refusal above came from the
  // limit and not from the configuration.
  EXPECT_GT(roomy, need);
  EXPECT_TRUE(fits);
}

}  // namespace
