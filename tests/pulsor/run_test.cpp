// pulsor run as a program: arguments, messages, exit statuses and output files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "cmdtext.h"
#include "runprog.h"

namespace {

using pulsortest::commandText;
using pulsortest::floatBytes;
using pulsortest::floatsOf;
using testsupport::runProgram;

// The banner opens standard output for runs given a command file or `-tmpl`, and for a run with no
// arguments; the help and version runs print without it, as the checks below compare their output
// with the usage text or the version line alone.
const char* const kBanner = "\n------------\nProg: PULSOR (Ver. 1.3)\nTAMRE airborne SAR processing suite\n";

// 4 lines of 8 points of unsigned char: point (127 + line + bin, 127 - bin).
std::string byteInput(int lines = 4, int bins = 8) {
  std::string raw;
  for (int l = 0; l < lines; ++l)
    for (int b = 0; b < bins; ++b) {
      // Values above 127 may not fit a signed char, but the byte pattern written to the file keeps
      // the unsigned value, which is how the output tests read 0x80 as 128.
      raw += static_cast<char>(127 + l + b);
      raw += static_cast<char>(127 - b);
    }
  return raw;
}

// Most checks look for one fragment of the report rather than the whole output, so other lines,
// such as the elapsed time after "DONE - in ", need not be matched.
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(PulsorRun, UsageAndTemplate) {
  const std::string usage =
      "Range compression for SAR data.\n\nUSAGE: pulsor [cmd file]\n"
      "To see command file structure, type `pulsor -tmpl'\n"
      "(generates a template command file `pulsor.tmp')\n\n";
  // A missing or extra argument is a failed run; asking for help is not.
  auto r = runProgram("pulsor", {});
  // Having no argument is a failed run: status 1, with the banner followed by the usage text.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + usage);
  // Two arguments are also refused with status 1; only one command file is taken.
  EXPECT_EQ(runProgram("pulsor", {"a", "b"}).status, 1);
  // Both spellings of the help flag succeed with status 0 and print the usage text without the
  // banner.
  for (const char* help : {"--help", "-h"}) {
    r = runProgram("pulsor", {help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out, usage) << help;
  }
  // The version flag prints just the program name and version on one line.
  r = runProgram("pulsor", {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "pulsor 1.3\n");
  // `-tmpl` writes `pulsor.tmp` in the run's directory and reports it after the banner.
  auto t = runProgram("pulsor", {"-tmpl"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, std::string(kBanner) + "Template command file `pulsor.tmp' written!\n");
  // Template lines take the form "$Key [units - modules] => value"; this checks one of the
  // defaults that the other tests rely on.
  EXPECT_TRUE(contains(t.file("pulsor.tmp"), "$InputPRF [Hz - RW,DOPC]               => 136.364\n"));
  // A template that cannot be written is an error.
  auto dir = std::make_shared<testsupport::TempDir>();
  // A directory under the template's name makes the file impossible to open for writing, which
  // forces the error path.
  std::filesystem::create_directory(dir->file("pulsor.tmp"));
  // runProgramIn runs in a directory the test has already prepared, unlike runProgram, which is
  // given its files as a map.
  auto bad = testsupport::runProgramIn(dir, "pulsor", {"-tmpl"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, std::string(kBanner) + "ERROR - in writing template command file!\n");
}

TEST(PulsorRun, CommandFileErrors) {
  // A command file that does not exist is reported by name, with status 1.
  auto r = runProgram("pulsor", {"none.cmd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) + "ERROR - command file none.cmd not found/opened!\n");
  // "<drop>" leaves a key out of the generated command file. Two missing keys and a non-numeric
  // A2DFreq are counted together, giving "3 errors", rather than stopping at the first one.
  r = runProgram("pulsor", {"c.cmd"},
                 {{"c.cmd", commandText({{"$Scale", "<drop>"}, {"$SRCFlg", "<drop>"}, {"$A2DFreq", "fast"}})},
                  {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR - 3 errors in parsing command file!\n\n"));
  // When parsing fails, no output file is created.
  EXPECT_FALSE(r.has("out.pls"));
  // Flags accept only Y or N; any other letter is its own error.
  r = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText({{"$NotchFlg", "x"}})}, {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR - flag NotchFlg must be Y or N!\n"));
  EXPECT_FALSE(r.has("out.pls"));
  // A bin count of zero is refused by value, with the value echoed.
  r = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText({{"$RngBinsToProcess", "0"}})}, {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR - invalid value for RngBinsToProcess 0!\n"));
  EXPECT_FALSE(r.has("out.pls"));
}

TEST(PulsorRun, PassThroughIsThePresummedCorrectedLineTimesScale) {
  // Presum 2, bins 2..5 of 8, header 3 and footer 1 bytes, STC curve that cancels out.
  std::string raw;
  for (int l = 0; l < 4; ++l) {
    raw += "HHH";
    for (int b = 0; b < 8; ++b) {
      raw += static_cast<char>(100 + 10 * l + b);
      raw += static_cast<char>(50 + b);
    }
    raw += "F";
  }
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$PreSumRatio", "2"},
                                              {"$PreSummedPulsesToUse", "2"},
                                              {"$StartRngBin", "2"},
                                              {"$RngBinsToProcess", "4"},
                                              {"$HeaderBytes", "3"},
                                              {"$FooterBytes", "1"},
                                              {"$InputDCOffsetI", "100.0"},
                                              {"$InputDCOffsetQ", "50.0"},
                                              {"$Scale", "2.0"},
                                              {"$STCFlg", "Y"}})},
                       {"in.stc", "9 9\n0.5 2.0 4.0\n 8.0 9"},
                       {"in.raw", raw}});
  // Printing the report on failure shows which check inside the program refused the run.
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<float> out = floatsOf(r.file("out.pls"));
  ASSERT_EQ(out.size(), 16u);
  // Even with compression off, the pass-through path is divided by the FFT size, here 4 for 4
  // bins.
  const double N = 4.0;  // FFT size of 4 bins
  for (int line = 0; line < 2; ++line)
    for (int b = 0; b < 4; ++b) {
      const double I = (10.0 * (2 * line) + (b + 2) + 10.0 * (2 * line + 1) + (b + 2)) / 2.0;
      const double Q = b + 2.0;
      EXPECT_FLOAT_EQ(out[8 * line + 2 * b], I * 2.0 / N) << line << " " << b;
      EXPECT_FLOAT_EQ(out[8 * line + 2 * b + 1], Q * 2.0 / N) << line << " " << b;
    }
  EXPECT_TRUE(contains(r.out, "STC removal during processing  : yes\nSTC file                       : in.stc\n"));
  EXPECT_TRUE(contains(r.out, "Max processed : output PRI 1 / rng bin 3\n"));
  EXPECT_TRUE(contains(r.out, "\nRNG COMPRESSION DONE - in "));
}

TEST(PulsorRun, ChirpCompressesToPeakAtPredictedBinAndWidth) {
  // 512-bin reference (pulse 2^-14 s at 2^23 Hz), bandwidth fs / 16: the
  // compressed pulse is about 0.886 * 16 bins wide at half power.
  const int n = 2048, L = 512, b0 = 700;
  // fs = 2^23 Hz and T = 2^-14 s give L = T * fs = 512 samples and B = 2^19 Hz = 524288, matching
  // the command values below; k = B / T is the chirp rate.
  const double fs = 8388608.0, T = 1.0 / 16384, B = fs / 16, k = B / T, pi = 3.141592654;
  std::vector<float> line(2 * n, 0.0f);
  for (int i = 0; i < L; ++i) {
    // This is the default spread axis: the L samples run from -L/2 / fs to +L/2 / fs over L - 1
    // steps, so i = 0 and i = 511 sit at -256 / fs and +256 / fs.
    const double t = (double(L) * i / (L - 1) - L / 2.0) / fs;
    const double ph = pi * k * t * t;  // the chirp that the phase sign +1 reference matches
    line[2 * (b0 + i)] = static_cast<float>(std::cos(ph));
    line[2 * (b0 + i) + 1] = static_cast<float>(std::sin(ph));
  }
  // InputDataType 3 reads float pairs as written by floatBytes. The DC offsets are zeroed so the
  // chirp reaches the reference unchanged.
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$InputDataType", "3"},
                                              {"$InputDCOffsetI", "0"},
                                              {"$InputDCOffsetQ", "0"},
                                              {"$PreSummedPulsesToUse", "1"},
                                              {"$InputFileRngBins", "2048"},
                                              {"$RngBinsToProcess", "2048"},
                                              {"$A2DFreq", "8388608.0"},
                                              {"$PulsorFlg", "Y"},
                                              {"$PulsorRefFuncPhaseSign", "1"},
                                              {"$PulsorPulseLen", "6.103515625e-05"},
                                              {"$PulsorChirpBandwidth", "524288.0"},
                                              {"$PulsorWinConstTime", "1.0"}})},
                       {"in.raw", floatBytes(line)}});
  ASSERT_EQ(r.status, 0) << r.out;
  // The report states the chosen FFT size and reference length, and the test pins both.
  EXPECT_TRUE(contains(r.out, "Range FFT size                 : 4096\n"));
  EXPECT_TRUE(contains(r.out, "Range ref function length      : 512 rng bins\n"));
  const std::vector<float> out = floatsOf(r.file("out.pls"));
  ASSERT_EQ(out.size(), 2u * n);
  std::vector<double> power(n);
  int peak = 0;
  for (int b = 0; b < n; ++b) {
    power[b] = double(out[2 * b]) * out[2 * b] + double(out[2 * b + 1]) * out[2 * b + 1];
    if (power[b] > power[peak]) peak = b;
  }
  // The reference is rotated so that its centre sample sits at index 0, so the peak lands on the
  // echo's centre, 700 + 255 = 955, with no delay of half the pulse.
  EXPECT_EQ(peak, b0 + (L - 1) / 2);
  int width = 0;
  // This counts the bins within ±40 of the peak that are at or above half power; 0.886 * 16 is
  // about 14.2, so 13 to 16 bins are accepted.
  for (int b = peak - 40; b <= peak + 40; ++b) width += power[b] >= 0.5 * power[peak] ? 1 : 0;
  EXPECT_GE(width, 13);
  EXPECT_LE(width, 16);
  // Fully matched with a flat window: the unscaled FFT pair gives N L, the scale 1 / N.
  EXPECT_NEAR(std::sqrt(power[peak]), L, 0.01 * L);
  // The report's peak bin agrees with the index computed above.
  EXPECT_TRUE(contains(r.out, "Max processed : output PRI 0 / rng bin 955\n"));
}

TEST(PulsorRun, ByteOutputStatistics) {
  // Constant points (128, 127) with scale = FFT size: I = 1 -> 128, Q = 0 -> 127.
  std::string raw;
  // 32 points of (128, 127) become (1, 0) once the DC level of 127 is removed, and Scale 8 equals
  // the FFT size, which cancels the 1/N.
  for (int i = 0; i < 4 * 8; ++i) raw += std::string("\x80\x7f", 2);
  // One point at (127, 127) becomes (0, 0) and is counted as a zero.
  raw.replace(0, 2, std::string("\x7f\x7f", 2));  // one point at the DC level
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$OutputDataType", "0"}, {"$Scale", "8.0"}})}, {"in.raw", raw}});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string expect(64, '\0');
  for (int i = 0; i < 32; ++i) {
    expect[2 * i] = static_cast<char>(128);
    expect[2 * i + 1] = 127;
  }
  expect[0] = 127;
  EXPECT_EQ(r.file("out.pls"), expect);
  // One zero point in 32 gives 1/32 = 3.125 percent.
  EXPECT_TRUE(contains(r.out, "Percentage overflows/zeros : 0.0000e+00 / 3.1250e+00\n"));
  // 128.5 is the value stored before truncation: 1 plus the 127.5 level that truncation turns into
  // 128. The report calls this the DC offset 127.
  EXPECT_TRUE(contains(r.out, "Max value after processing : 1.285000e+02 (incl. DC offset 127)\n"));
  EXPECT_TRUE(contains(r.out, "Max processed : output PRI 0 / rng bin 1\n"));
}

TEST(PulsorRun, ProgressEveryScreenUpdateRateLinesWithRangeWalkZeroAtMiddle) {
  // Range-walk shift on, motion compensation off: the shift is 0 at line 2 of 4
  // and grows by D per line.
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$ScreenUpdateRate", "1"},
                                              {"$RngWalkRngShiftFlg", "Y"},
                                              {"$RngShiftInterpSize", "1"},
                                              {"$SquintAngle", "10.0"}})},
                       {"in.raw", byteInput()}});
  ASSERT_EQ(r.status, 0) << r.out;
  // V and prf are the values this test takes as the command-file defaults. The angles a and b are
  // 30 degrees minus and plus the 10 degree squint.
  const double pi = 3.141592654, V = 72.0, prf = 136.364;
  const double a = (30.0 - 10.0) * pi / 180, b = (30.0 + 10.0) * pi / 180;
  // D is the range change per line from the two look angles and the along-track step V / prf.
  const double D = (std::cos(a) - std::cos(b)) * (V / prf) / (std::cos(a) * std::sin(b) + std::cos(b) * std::sin(a));
  for (int pri = 0; pri < 4; ++pri) {
    char line[80];
    std::snprintf(line, sizeof line, "PRI : %d / rng shift : %.4f m\r", pri, pri * D - 4 * D * 0.5);
    EXPECT_TRUE(contains(r.out, line)) << line;
  }
  EXPECT_TRUE(contains(r.out, "PRI : 2 / rng shift : 0.0000 m\r"));
  EXPECT_TRUE(contains(r.out, "Range walk correction          : shift only\n"));
  // Every tenth line only, by default.
  r = runProgram("pulsor", {"c.cmd"},
                 {{"c.cmd", commandText({{"$PreSummedPulsesToUse", "12"}})}, {"in.raw", byteInput(12)}});
  EXPECT_TRUE(contains(r.out, "PRI : 0 / rng shift : 0.0000 m\rPRI : 10 / rng shift : 0.0000 m\r"));
}

TEST(PulsorRun, SteppedFrequencyCyclesWithMotionCompensation) {
  // Constant input (1, 0); one shift of 0.25 m per record; 3 steps.
  std::string raw;
  // 40 points of (128, 127) give (1, 0), and Scale 8 cancels the FFT size, so each output point is
  // a unit phasor.
  for (int i = 0; i < 5 * 8; ++i) raw += std::string("\x80\x7f", 2);
  // Each record holds one float, a 0.25 m range shift, and the file starts at PRI 0.
  std::vector<std::vector<float>> recs(5, std::vector<float>{0.25f});
  const double freqs[3] = {100e6, 150e6, 210e6};
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$PreSummedPulsesToUse", "5"},
                                              {"$Scale", "8.0"},
                                              {"$TrakelFlg", "Y"},
                                              {"$StepFreqUserFile", "steps.txt"}})},
                       {"steps.txt", "3\n100e6\n150e6\n210e6\n"},
                       {"in.trk", pulsortest::rangeShiftFile(0, recs)},
                       {"in.raw", raw}});
  // A stepped-frequency run with motion compensation must finish; the checks below then look at
  // the phase of bin 0 of each line.
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Step freq user file            : steps.txt\nStep freq steps                : 3\n"));
  EXPECT_TRUE(contains(r.out, "1st PRI in motion comp data file: 0\n"));
  const std::vector<float> out = floatsOf(r.file("out.pls"));
  ASSERT_EQ(out.size(), 5u * 16);
  const double pi = 3.141592654, C = 299792000.0;
  for (int pri = 0; pri < 5; ++pri) {
    const double angle = (0.25 * (-1.0 * 4.0 * pi)) * freqs[pri % 3] / C;
    EXPECT_NEAR(out[16 * pri], std::cos(angle), 1e-6) << pri;
    EXPECT_NEAR(out[16 * pri + 1], std::sin(angle), 1e-6) << pri;
  }
}

TEST(PulsorRun, MotionCompensationShiftsTakeTheFirstOfThePresummedLines) {
  // Presum 2, start PRI 3 of a file starting at PRI 1; U = 2 with the range
  // shift from update 1 (in metres: spacing 12.4913 m per bin at 12 MHz).
  const double spacing = 299792000.0 / 24e6;
  std::vector<std::vector<float>> recs;
  // Record p carries its shift in float 1, the value that TrakelRngShiftIndex 1 selects, equal to
  // p bins in metres.
  for (int p = 0; p < 8; ++p) recs.push_back({0.0f, static_cast<float>(p * spacing)});
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$PreSumRatio", "2"},
                                              {"$PreSummedPulsesToUse", "2"},
                                              {"$ScreenUpdateRate", "1"},
                                              {"$TrakelFlg", "Y"},
                                              {"$TrakelRngShiftFlg", "Y"},
                                              {"$TrakelRngShiftIndex", "1"},
                                              {"$TrakelRngUpdates", "2"},
                                              {"$TrakelStartPRI", "3"},
                                              {"$RngShiftInterpSize", "1"}})},
                       {"in.trk", pulsortest::rangeShiftFile(1, recs)},
                       {"in.raw", byteInput()}});
  ASSERT_EQ(r.status, 0) << r.out;
  char l0[80], l1[80];
  // The expected value goes through float first, as the program reads it from the file, before
  // being printed to four decimals.
  std::snprintf(l0, sizeof l0, "PRI : 0 / rng shift : %.4f m\r", static_cast<float>(2 * spacing) * 1.0);
  std::snprintf(l1, sizeof l1, "PRI : 1 / rng shift : %.4f m\r", static_cast<float>(4 * spacing) * 1.0);
  EXPECT_TRUE(contains(r.out, l0)) << r.out;
  EXPECT_TRUE(contains(r.out, l1)) << r.out;
  const std::vector<float> out = floatsOf(r.file("out.pls"));
  ASSERT_EQ(out.size(), 32u);
  // Line 0 moved 2 bins to later range: bins 0 and 1 are empty.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_NE(out[4], 0.0f);
}

TEST(PulsorRun, SincRangeShiftOfWholeBinsMovesTheLine) {
  // One line of 16 float points 1..16 moved 3 bins to later range with K = 8
  // (a shift of -3 spacings with sign -1).
  const double spacing = 299792000.0 / 24e6;
  std::vector<float> line;
  for (int b = 0; b < 16; ++b) line.insert(line.end(), {float(b + 1), 0.0f});
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$InputDataType", "3"},
                                              {"$InputDCOffsetI", "0"},
                                              {"$InputDCOffsetQ", "0"},
                                              {"$PreSummedPulsesToUse", "1"},
                                              {"$InputFileRngBins", "16"},
                                              {"$RngBinsToProcess", "16"},
                                              {"$Scale", "16"},
                                              {"$TrakelFlg", "Y"},
                                              {"$TrakelPhaseSign", "0"},
                                              {"$TrakelRngShiftFlg", "Y"},
                                              {"$TrakelRngShiftSign", "-1"},
                                              {"$RngShiftInterpSize", "8"}})},
                       {"in.trk", pulsortest::rangeShiftFile(0, {{static_cast<float>(-3 * spacing)}})},
                       {"in.raw", floatBytes(line)}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Range shifts                   : 8 pt interp\n"));
  const std::vector<float> out = floatsOf(r.file("out.pls"));
  ASSERT_EQ(out.size(), 32u);
  // New bin b holds old bin b - 3, whose value is b - 2; the first 3 bins have no source and are
  // zero.
  for (int b = 0; b < 16; ++b) EXPECT_NEAR(out[2 * b], b < 3 ? 0.0 : b - 2.0, 1e-5) << b;
}

TEST(PulsorRun, RangeShiftFileErrors) {
  std::vector<std::vector<float>> recs(4, std::vector<float>{0.0f});
  // The file's first record is PRI 5 but processing starts at PRI 4, which is before the file
  // begins, so the run stops after reporting the file's first PRI.
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$TrakelFlg", "Y"}, {"$TrakelStartPRI", "4"}})},
                       {"in.trk", pulsortest::rangeShiftFile(5, std::vector<std::vector<float>>(8, {0.0f}))},
                       {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "1st PRI in motion comp data file: 5\n"
                              "ERROR - attempt to seek beyond start of motion file!\nPRI0: 5\n"));
  r = runProgram("pulsor", {"c.cmd"},
                 {{"c.cmd", commandText({{"$TrakelFlg", "Y"}})},
                  {"in.trk", pulsortest::rangeShiftFile(0, recs).substr(0, 31)},
                  {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR - trakel file size 31 too small!\n"));
  // TrakelFlg Y with no in.trk present is an open error.
  r = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText({{"$TrakelFlg", "Y"}})}, {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR - Input motion file not found/opened!\n"));
  // 2^62 updates per record are refused as a size too small for the 32-byte file, rather than
  // being carried into arithmetic that wraps.
  r = runProgram("pulsor", {"c.cmd"},
                 {{"c.cmd", commandText({{"$TrakelFlg", "Y"}, {"$TrakelRngUpdates", "4611686018427387904"}})},
                  {"in.trk", pulsortest::rangeShiftFile(0, recs)},
                  {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR - trakel file size 32 too small!\n"));
}

TEST(PulsorRun, InputAndSideFileErrors) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::map<std::string, std::string> files;
    const char* message;
  };
  const Case cases[] = {
      {{}, {}, "ERROR - Input file in.raw not opened!\n"},
      {{}, {{"in.raw", byteInput(3)}}, "ERROR - Input file size of 48 bytes is too small (64 required)!\n"},
      {{{"$StartProcessPRI", "1"}}, {{"in.raw", byteInput()}}, "ERROR - in read from input file!\n"},
      {{{"$StartProcessPRI", "4611686018427387904"}}, {{"in.raw", byteInput()}}, "ERROR - in read from input file!\n"},
      {{{"$HeaderBytes", "9223372036854775807"}},
       {{"in.raw", byteInput()}},
       "ERROR - Input file size of 64 bytes is too small (9223372036854775807 required)!\n"},
      {{{"$STCFlg", "Y"}}, {{"in.raw", byteInput()}}, "ERROR - STC file not found/opened!\n"},
      {{{"$STCFlg", "Y"}, {"$StartRngBin", "0"}},
       {{"in.raw", byteInput()}, {"in.stc", "1 1 1 1 1 1 1"}},
       "ERROR - STC file in.stc holds fewer than the 8 values needed!\n"},
      {{{"$StepFreqUserFile", "steps.txt"}}, {{"in.raw", byteInput()}}, "ERROR - step freq user file steps.txt not opened!\n"},
      {{{"$StepFreqUserFile", "steps.txt"}},
       {{"in.raw", byteInput()}, {"steps.txt", "3\n1e8\n2e8\n"}},
       "ERROR - step freq user file steps.txt holds fewer than the 3 frequencies announced!\n"},
      {{{"$StepFreqUserFile", "steps.txt"}},
       {{"in.raw", byteInput()}, {"steps.txt", "0\n"}},
       "ERROR - step freq user file steps.txt does not start with a number of steps of 1 or more!\n"},
      {{{"$StepFreqUserFile", "steps.txt"}, {"$PreSumRatio", "2"}, {"$PreSummedPulsesToUse", "2"}},
       {{"in.raw", byteInput()}, {"steps.txt", "1\n1e8\n"}},
       "ERROR - SRC, pre-sum, Doppler centroid removal, and range walk\n"
       "        phase shift not supported with step freq mode!\n"},
      {{{"$StepFreqUserFile", "steps.txt"}, {"$LmsFlg", "Y"}, {"$LmsUpdateRate", "2"}},
       {{"in.raw", byteInput()}, {"steps.txt", "1\n1e8\n"}},
       "ERROR - interference suppression with stepped freq mode is\n"
       "        only supported for update rate of unity with LMS filter.\n"},
      {{{"$OutputFile", "/nonexistent-dir/out.pls"}}, {{"in.raw", byteInput()}}, "ERROR - Output file not opened!\n"},
      {{{"$LogFile", "/nonexistent-dir/log"}}, {{"in.raw", byteInput()}},
       "ERROR - log file /nonexistent-dir/log not opened!\n"},
  };
  // Every case must exit with status 1, print its message, and never reach DONE.
  for (const Case& c : cases) {
    std::map<std::string, std::string> files = c.files;
    files["c.cmd"] = commandText(c.keys);
    auto r = runProgram("pulsor", {"c.cmd"}, files);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(r.out, c.message)) << c.message << "\n--- got:\n" << r.out;
    EXPECT_FALSE(contains(r.out, "DONE")) << c.message;
  }
}

// An output or a log that is one of the inputs, under any name, is refused
// before anything is written: every input stays as it was.
TEST(PulsorRun, OutputOrLogOnAnInputIsRefused) {
  struct Case {
    const char* key;
    const char* value;
    // An empty string means no link is made.
    const char* link;  // made before the run: "sym" a symbolic link, "hard" a hard link to in.raw
    const char* message;
  };
  const Case cases[] = {
      {"$OutputFile", "in.raw", "", "ERROR - output file in.raw is the same file as in.raw!\n"},
      {"$OutputFile", "./in.raw", "", "ERROR - output file ./in.raw is the same file as in.raw!\n"},
      {"$OutputFile", "sym.raw", "sym", "ERROR - output file sym.raw is the same file as in.raw!\n"},
      {"$OutputFile", "hard.raw", "hard", "ERROR - output file hard.raw is the same file as in.raw!\n"},
      {"$OutputFile", "in.trk", "", "ERROR - output file in.trk is the same file as in.trk!\n"},
      {"$OutputFile", "c.cmd", "", "ERROR - output file c.cmd is the same file as c.cmd!\n"},
      {"$LogFile", "in.raw", "", "ERROR - log file in.raw is the same file as in.raw!\n"},
      {"$LogFile", "./c.cmd", "", "ERROR - log file ./c.cmd is the same file as c.cmd!\n"},
      {"$LogFile", "in.trk", "", "ERROR - log file in.trk is the same file as in.trk!\n"},
      {"$LogFile", "out.pls", "", "ERROR - log file out.pls is the same file as out.pls!\n"},
  };
  const std::string raw = byteInput();
  // Four zero-shift records; TrakelFlg Y makes in.trk an input, so it counts among the files an
  // output may not overwrite.
  const std::string trk = pulsortest::rangeShiftFile(0, std::vector<std::vector<float>>(4, {0.0f}));
  for (const Case& c : cases) {
    auto dir = std::make_shared<testsupport::TempDir>();
    const std::string cmd = commandText({{c.key, c.value}, {"$TrakelFlg", "Y"}});
    testsupport::writeFile(dir->file("c.cmd"), cmd);
    testsupport::writeFile(dir->file("in.raw"), raw);
    testsupport::writeFile(dir->file("in.trk"), trk);
    // An existing out.pls with known text shows whether the run truncated it; it is also the
    // target in the log-on-output case.
    testsupport::writeFile(dir->file("out.pls"), "old output");
    // The relative target resolves inside the temporary directory, so sym.raw names in.raw there.
    if (std::string(c.link) == "sym") std::filesystem::create_symlink("in.raw", dir->file("sym.raw"));
    // A hard link shares in.raw's file, so the refusal must go by file identity, not by name.
    if (std::string(c.link) == "hard") std::filesystem::create_hard_link(dir->file("in.raw"), dir->file("hard.raw"));
    auto r = testsupport::runProgramIn(dir, "pulsor", {"c.cmd"});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(r.out, c.message)) << c.message << "\n--- got:\n" << r.out;
    // All four files must keep their bytes, which shows the check runs before any file is opened
    // for writing.
    EXPECT_EQ(r.file("in.raw"), raw) << c.message;
    EXPECT_EQ(r.file("in.trk"), trk) << c.message;
    EXPECT_EQ(r.file("c.cmd"), cmd) << c.message;
    EXPECT_EQ(r.file("out.pls"), "old output") << c.message;
  }
}

// Numbers that are not finite, and sizes whose products overflow 64 bits:
// an ERROR and status 1, never a NaN image or undefined arithmetic; checks
// that can be made before the output is created are made before it.
TEST(PulsorRun, GarbageNumbersAreRefusedBeforeTheOutput) {
  struct Case {
    std::map<std::string, std::string> keys;
    const char* message;
  };
  const Case cases[] = {
      {{{"$InputDCOffsetI", "nan"}}, "ERROR - InputDCOffsetI must be a finite number!\n"},
      {{{"$CarrierFreq", "inf"}}, "ERROR - CarrierFreq must be a finite number!\n"},
      {{{"$PulsorChirpBandwidth", "nan"}}, "ERROR - PulsorChirpBandwidth must be a finite number!\n"},
      {{{"$PulsorWinConstTime", "-inf"}}, "ERROR - PulsorWinConstTime must be a finite number!\n"},
      {{{"$Scale", "nan"}}, "ERROR - Scale must be a finite number!\n"},
      {{{"$InputFileRngBins", "9223372036854775807"}, {"$StartRngBin", "9223372036854775807"},
        {"$RngBinsToProcess", "1"}},
       "ERROR - Attempt to process beyond valid range data!\n9223372036854775807 bins would be needed"},
      {{{"$InputFileRngBins", "4611686018427387904"}},
       "ERROR - Input file size of 64 bytes is too small (9223372036854775807 required)!\n"},
      {{{"$RngShiftInterpSize", "536870912"}, {"$TrakelFlg", "Y"}, {"$TrakelRngShiftFlg", "Y"}},
       "ERROR - Rng shift interp size 536870912 would need 12288.0 MiB of interpolation memory (at most 256)!\n"},
  };
  for (const Case& c : cases) {
    auto r = runProgram("pulsor", {"c.cmd"},
                        {{"c.cmd", commandText(c.keys)}, {"in.raw", byteInput()}, {"out.pls", "old output"}});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(r.out, c.message)) << c.message << "\n--- got:\n" << r.out;
    EXPECT_FALSE(contains(r.out, "DONE")) << c.message;
    EXPECT_EQ(r.file("out.pls"), "old output") << c.message;
  }
}

TEST(PulsorRun, WriteFailureIsAnErrorNotDone) {
  // On Linux, writes to /dev/full fail with no space left, which drives the write-error path after
  // the file has opened.
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$OutputFile", "/dev/full"}})}, {"in.raw", byteInput()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR - in write to output file /dev/full!\n"));
  EXPECT_FALSE(contains(r.out, "DONE"));
}

TEST(PulsorRun, LogFileTakesTheReport) {
  // "NULL" is taken as an ordinary file name, and the log is read back from it.
  auto r = runProgram("pulsor", {"c.cmd"},
                      {{"c.cmd", commandText({{"$LogFile", "NULL"}})}, {"in.raw", byteInput()}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = r.file("NULL");
  // The log opens with its own header line and then the MESSAGES section.
  EXPECT_EQ(log.rfind("Prog: PULSOR (Ver. 1.3) Log File\nTAMRE airborne SAR processing suite\n\nMESSAGES:\n", 0), 0u);
  EXPECT_TRUE(contains(log, "\nRNG COMPRESSION DONE - in "));
  // The report goes to the log, so standard output keeps only the banner and the closing line.
  EXPECT_FALSE(contains(r.out, "MESSAGES:"));
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u);
  // The closing line and its leading newline are exactly the last 23 characters.
  EXPECT_EQ(r.out.substr(r.out.size() - 23), "\nRng Compression Done!\n");
  // The size error goes to the log and to standard output.
  r = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText({{"$LogFile", "run.log"}})}, {"in.raw", "x"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.file("run.log"), "ERROR - Input file size of 1 bytes is too small (64 required)!\n"));
  EXPECT_TRUE(contains(r.out, "ERROR - Input file size of 1 bytes is too small (64 required)!\n"));
  // A version that differs is a warning in the report.
  std::string text = commandText();
  // The version field of the generated command file is changed from 1.3 to 1.2.
  text.replace(text.find("=> 1.3"), 6, "=> 1.2");
  r = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", text}, {"in.raw", byteInput()}});
  // A version mismatch only adds a warning; the run still succeeds.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "WARNING - command file version (1.2) not same as program (1.3)!\n\nMESSAGES:\n"));
}

TEST(PulsorRun, NotchLookAheadLeavesTheFollowingLinesAsTheyWere) {
  // A notch that never cuts (cutoff 1000 dB) must give the pass-through
  // output times N: the look-ahead reads with Doppler derotation and presum
  // may not move the file or the line counter.
  const std::map<std::string, std::string> base = {
      {"$PreSumRatio", "2"}, {"$PreSummedPulsesToUse", "2"}, {"$DopCentroid", "20.0"}, {"$ScreenUpdateRate", "1"}};
  auto plain = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText(base)}, {"in.raw", byteInput()}});
  auto keys = base;
  // With a cutoff of 1000 dB, the notch goes through the frequency domain without removing
  // anything.
  keys.insert({{"$NotchFlg", "Y"}, {"$NotchUpdateRate", "1"}, {"$NotchNumFFTLines", "2"}, {"$NotchCutoff", "1000"}});
  auto notched = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText(keys)}, {"in.raw", byteInput()}});
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_EQ(notched.status, 0) << notched.out;
  const std::vector<float> a = floatsOf(plain.file("out.pls")), b = floatsOf(notched.file("out.pls"));
  ASSERT_EQ(a.size(), 32u);
  ASSERT_EQ(b.size(), 32u);
  // The notch's unscaled FFT pair multiplies by N = 8 bins, so the notched output is 8 times the
  // plain one.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(b[i], 8.0f * a[i], 1e-4) << i;
}

// Noise lines with a strong interfering tone at bin 5 of 64.
std::string interferedInput(int lines, int bins) {
  std::string raw;
  // A fixed seed makes the input the same on every call, so the repeated runs below see identical
  // bytes.
  unsigned v = 12345;
  for (int l = 0; l < lines; ++l)
    for (int b = 0; b < bins; ++b) {
      // A 32-bit linear congruential step, wrapping modulo 2^32 through unsigned arithmetic; the
      // top 8 bits over 32, minus 4, give noise from -4 to just under 4.
      v = v * 1664525u + 1013904223u;
      const double nI = (v >> 24) / 32.0 - 4.0;
      v = v * 1664525u + 1013904223u;
      const double nQ = (v >> 24) / 32.0 - 4.0;
      const double ph = 2.0 * 3.14159265358979 * 5 * b / 64.0;
      // The tone has amplitude 100 at 5 cycles per 64 bins. 127.5 ± (4 + 100) stays within 23.5 to
      // 231.5, so no byte wraps.
      raw += static_cast<char>(static_cast<int>(127.5 + nI + 100.0 * std::cos(ph)));
      raw += static_cast<char>(static_cast<int>(127.5 + nQ + 100.0 * std::sin(ph)));
    }
  return raw;
}

double tonePower(const std::vector<float>& out, int line, int bins) {
  // This correlates a line with the bin-5 tone; the squared magnitude of the sum is the tone's
  // power in that line.
  std::complex<double> acc = 0.0;
  for (int b = 0; b < bins; ++b)
    acc += std::complex<double>(out[2 * (line * bins + b)], out[2 * (line * bins + b) + 1]) *
           std::exp(std::complex<double>(0, -2.0 * 3.14159265358979 * 5 * b / 64.0));
  return std::norm(acc);
}

TEST(PulsorRun, InterferenceFiltersRemoveTheToneAndRunsRepeatExactly) {
  const int lines = 6, bins = 64;
  const std::string raw = interferedInput(lines, bins);
  // Six lines of 64 bins, with a 3 Hz Doppler centroid applied in every run, filtered or not.
  const std::map<std::string, std::string> base = {{"$PreSummedPulsesToUse", "6"},
                                                   {"$InputFileRngBins", "64"},
                                                   {"$RngBinsToProcess", "64"},
                                                   {"$DopCentroid", "3.0"}};
  auto off = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText(base)}, {"in.raw", raw}});
  ASSERT_EQ(off.status, 0) << off.out;
  const std::vector<float> plain = floatsOf(off.file("out.pls"));
  // The frequency-domain filters go through an unscaled FFT pair: N = 64
  // times the amplitude of the pass-through path, with the same output scale.
  const std::vector<std::pair<double, std::map<std::string, std::string>>> filters = {
      {64.0, {{"$NotchFlg", "Y"}, {"$NotchUpdateRate", "2"}, {"$NotchNumFFTLines", "3"}}},
      {1.0, {{"$LmsFlg", "Y"}, {"$LmsUpdateRate", "1"}, {"$LmsNumWeights", "8"}}},
      {64.0, {{"$LmsFlg", "Y"}, {"$LmsUpdateRate", "2"}, {"$LmsNumWeights", "8"}, {"$LmsSidelobeOrder", "2"}}},
  };
  for (const auto& [gain, f] : filters) {
    auto keys = base;
    keys.insert(f.begin(), f.end());
    auto r = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText(keys)}, {"in.raw", raw}});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<float> filtered = floatsOf(r.file("out.pls"));
    ASSERT_EQ(filtered.size(), plain.size());
    for (int line = 4; line < lines; ++line)  // after two filter updates
      EXPECT_LT(tonePower(filtered, line, bins) / (gain * gain), 0.05 * tonePower(plain, line, bins))
          << f.size() << " keys, line " << line;
    // A second identical run must give byte-identical output, so nothing in the filters depends on
    // the run.
    auto again = runProgram("pulsor", {"c.cmd"}, {{"c.cmd", commandText(keys)}, {"in.raw", raw}});
    EXPECT_EQ(again.file("out.pls"), r.file("out.pls"));
  }
}

}  // namespace

namespace {

// A deviation file: records of a 32-bit PRI, cross-track and vertical floats.
std::string deviationFile(int first, const std::vector<std::array<float, 2>>& devs) {
  // Each record is 12 bytes: a 32-bit PRI in host byte order, then the cross-track and vertical
  // floats. The PRI rises by one per record, starting from first.
  std::string out;
  int32_t pri = first;
  for (const auto& d : devs) {
    out.append(reinterpret_cast<const char*>(&pri), 4);
    out += floatBytes({d[0], d[1]});
    ++pri;
  }
  return out;
}

// Half of 299792000 m/s, which turns time into range for both the bin spacing and the delay of bin
// 0.
constexpr double kHalfC = 149896000.0;

// True range less nominal range at nominal range R, 3000 m above flat terrain.
double excess(double R, double cross, double vert) {
  // The ground range follows from the right triangle. For R = 5000 it is 4000; moving 10 toward it
  // and 5 up gives hypot(3990, 3005), about 4995.010, so the excess is about -4.990 m.
  const double H = 3000.0, ground = std::sqrt(R * R - H * H);
  return std::hypot(ground - cross, H + vert) - R;
}

struct SwathRun {
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> keys;
};

// Four lines of 8 float points at 1.3 GHz, bin 0 at 5000 m: one echo in
// bin 5 with the carrier phase of its true range for each line's deviation;
// trakel's shift for reference bin 0; the full-swath keys.
SwathRun swathRun() {
  // One (cross-track, vertical) deviation per line; the last line has none.
  const std::vector<std::array<float, 2>> devs = {{10, 5}, {-10, 3}, {4, -5}, {0, 0}};
  // R5 is bin 5's nominal range, 5000 + 5 * 12.4913 = 5062.457 m, and lambda is about 0.2306 m at
  // 1.3 GHz.
  const double fs = 12e6, lambda = 299792000.0 / 1.3e9, R0 = 5000.0, R5 = R0 + 5 * kHalfC / fs;
  std::vector<float> raw;
  std::vector<std::vector<float>> shifts;
  for (const auto& d : devs) {
    // The echo carries the two-way carrier phase of its true range, so it holds what the deviation
    // added at bin 5.
    const double phase = -4.0 * 3.141592654 * (R5 + excess(R5, d[0], d[1])) / lambda;
    for (int b = 0; b < 8; ++b) {
      raw.push_back(b == 5 ? static_cast<float>(std::cos(phase)) : 0.0f);
      raw.push_back(b == 5 ? static_cast<float>(std::sin(phase)) : 0.0f);
    }
    // Trakel's shift is the nominal less true range at bin 0, the reference bin, and it is exact
    // only there.
    shifts.push_back({static_cast<float>(-excess(R0, d[0], d[1]))});
  }
  SwathRun r;
  r.files = {{"in.raw", floatBytes(raw)}, {"in.trk", pulsortest::rangeShiftFile(0, shifts)},
             {"dev.bin", deviationFile(0, devs)}};
  // MocompDevDelay0 is 5000 / 149896000 s, which puts bin 0 at 5000 m. TrakelRngShiftFlg is left
  // unset, so lines get phase only and the echo stays in bin 5.
  r.keys = {{"$InputDataType", "3"},        {"$InputDCOffsetI", "0"},       {"$InputDCOffsetQ", "0"},
            {"$CarrierFreq", "1.3e9"},      {"$TrakelFlg", "Y"},            {"$MocompDevFile", "dev.bin"},
            {"$MocompDevDelay0", "3.335646047926562e-05"}, {"$MocompDevRefBin", "0"},
            {"$MocompDevTrackHeight", "3000"}};
  return r;
}

// Phase error (rad) of bin 5 of each output line against the motion-free echo.
std::vector<double> phaseErrors(const std::string& out) {
  // Each line is 8 points, so 16 floats; bin 5 sits at floats 10 and 11.
  const std::vector<float> v = floatsOf(out);
  const double lambda = 299792000.0 / 1.3e9, R5 = 5000.0 + 5 * kHalfC / 12e6;
  // The motion-free phase is the two-way carrier phase at R5 with no excess.
  const std::complex<double> want = std::polar(1.0, -4.0 * 3.141592654 * R5 / lambda);
  std::vector<double> err;
  for (size_t line = 0; line * 16 + 11 < v.size(); ++line)
    err.push_back(std::arg(std::complex<double>(v[line * 16 + 10], v[line * 16 + 11]) / want));
  return err;
}

}  // namespace

// With the deviations, a bin away from trakel's reference bin gets the phase
// of a motion-free flight; without them, its residual is left.
TEST(PulsorRun, FullSwathCorrectionRestoresTheMotionFreePhaseAwayFromTheReferenceBin) {
  SwathRun s = swathRun();
  std::map<std::string, std::string> files = s.files;
  files["c.cmd"] = commandText(s.keys);
  auto r = runProgram("pulsor", {"c.cmd"}, files);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Full-swath motion comp. file   : dev.bin\n"));
  // With the deviation file, every line's bin 5 lands within 2 mrad of the motion-free phase.
  for (double e : phaseErrors(r.file("out.pls"))) EXPECT_NEAR(e, 0.0, 2e-3);

  for (const char* key : {"$MocompDevFile", "$MocompDevDelay0", "$MocompDevRefBin", "$MocompDevTrackHeight"})
    s.keys[key] = "<drop>";
  files["c.cmd"] = commandText(s.keys);
  r = runProgram("pulsor", {"c.cmd"}, files);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Full-swath"));
  const std::vector<double> first = phaseErrors(r.file("out.pls"));
  EXPECT_GT(std::fabs(first[0]), 0.5);  // first-order only: radians off at 1.3 GHz
}

TEST(PulsorRun, ZeroDeviationsChangeNoByte) {
  SwathRun s = swathRun();
  std::map<std::string, std::string> files = s.files;
  // Zero deviations in every record.
  files["dev.bin"] = deviationFile(0, std::vector<std::array<float, 2>>(4, {0.0f, 0.0f}));
  // The range shift is on in both runs, so any full-swath change would show in the shifted lines
  // as well.
  s.keys["$TrakelRngShiftFlg"] = "Y";
  files["c.cmd"] = commandText(s.keys);
  auto with = runProgram("pulsor", {"c.cmd"}, files);
  ASSERT_EQ(with.status, 0) << with.out;
  for (const char* key : {"$MocompDevFile", "$MocompDevDelay0", "$MocompDevRefBin", "$MocompDevTrackHeight"})
    s.keys[key] = "<drop>";
  files["c.cmd"] = commandText(s.keys);
  auto without = runProgram("pulsor", {"c.cmd"}, files);
  ASSERT_EQ(without.status, 0) << without.out;
  // Zero deviations must leave the output byte for byte equal to the run without a deviation file.
  EXPECT_EQ(with.file("out.pls"), without.file("out.pls"));
}

TEST(PulsorRun, DeviationFileErrors) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::string dev;
    const char* message;
  };
  // Four records of (1, 1), 48 bytes in all.
  const std::vector<std::array<float, 2>> four(4, {1.0f, 1.0f});
  const Case cases[] = {
      {{{"$MocompDevFile", "none.bin"}}, deviationFile(0, four), "ERROR - deviation file none.bin not opened!\n"},
      {{}, deviationFile(0, four).substr(0, 40), "ERROR - deviation file size 40 too small!\n"},
      {{}, deviationFile(1, four), "ERROR - deviation file starts at PRI 1, after TrakelStartPRI 0!\n"},
      {{}, deviationFile(0, {{1, 1}, {1, 1}}) + deviationFile(7, {{1, 1}, {1, 1}}),
       "ERROR - deviation file record holds PRI 7 where 2 was expected!\n"},
      {{}, deviationFile(0, {{1, 1}, {NAN, 1}, {1, 1}, {1, 1}}), "ERROR - deviation of PRI 1 is not a finite number!\n"},
      {{{"$TrakelFlg", "N"}}, deviationFile(0, four), "ERROR - MocompDevFile needs TrakelFlg Y!\n"},
      {{{"$MocompDevRefBin", "<drop>"}}, deviationFile(0, four),
       "ERROR - $MocompDevRefBin must be given with $MocompDevFile!\n"},
      {{{"$MocompDevTrackHeight", "-5"}}, deviationFile(0, four),
       "ERROR - MocompDevTrackHeight -5 must lie above MocompDevTerrainHeight 0!\n"},
      {{{"$MocompDevDelay0", "nan"}}, deviationFile(0, four), "ERROR - MocompDevDelay0 must be a finite number!\n"},
      {{{"$OutputFile", "dev.bin"}}, deviationFile(0, four), "ERROR - output file dev.bin is the same file as dev.bin!\n"},
  };
  for (const Case& c : cases) {
    SwathRun s = swathRun();
    // The case's keys are laid over the full-swath keys; the rest stay as swathRun set them.
    for (const auto& [k, v] : c.keys) s.keys[k] = v;
    std::map<std::string, std::string> files = s.files;
    files["dev.bin"] = c.dev;
    files["c.cmd"] = commandText(s.keys);
    auto r = runProgram("pulsor", {"c.cmd"}, files);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(r.out, c.message)) << c.message << "\n--- got:\n" << r.out;
    // Whatever the error, the deviation file keeps its bytes.
    EXPECT_EQ(r.file("dev.bin"), c.dev) << c.message;
  }
}
