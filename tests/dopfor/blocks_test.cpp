// Range blocks of a run: with the whole run's azimuth FFT size ($AzFFTSize)
// and range origin ($RngOriginBin) the blocks, joined in order, are the
// whole run's image byte for byte; the keys' refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using dopfortest::commandText;
using testsupport::runProgram;

constexpr int64_t kRows = 64, kPts = 480;

// Range-compressed echoes of a few point targets over pseudo-random clutter:
// rows that differ, so that a block that took the wrong row or range shows.
std::string sceneInput() {
  const double dr = dopfortest::kC0 / 60e6, r0 = dopfortest::kC0 * 9e-5 * 0.5;
  std::vector<dopfortest::PointTarget> targets;
  for (double bin : {3.0, 14.4, 30.0, 47.7, 61.0}) targets.push_back({1.41e8, 500, 250, dr, r0 + bin * dr, 240});
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  };
  return dopfortest::floatRows(kRows, kPts, [&](int64_t r, int64_t p) {
    std::complex<double> z(0.1 * noise(), 0.1 * noise());
    for (const auto& t : targets) z += t.echo(r0 + static_cast<double>(r) * dr, p);
    return z;
  });
}

// 20 m resolution would need only one bin of curvature; 8 m gives about six
// at far range and an FFT that grows from 4096 to 8192 points over the swath.
std::map<std::string, std::string> sceneCmd(int64_t start, int64_t bins, int64_t rcc, int64_t segs) {
  return {{"$InputFileAzPts", std::to_string(kPts)}, {"$AzPtsToProcess", std::to_string(kPts)},
          {"$InputFileRngBins", std::to_string(kRows)}, {"$StartProcessRngBin", std::to_string(start)},
          {"$RngBinsToProcess", std::to_string(bins)}, {"$RngFocSegments", std::to_string(segs)},
          {"$NomAzRes", "8"}, {"$InputDataType", "3"}, {"$InputDCOffsetI", "0"}, {"$InputDCOffsetQ", "0"},
          {"$RngCurvInterpSize", std::to_string(rcc)}, {"$RngCurvBatchSize", "16"}, {"$OutputDataType", "3"},
          {"$Scale", "1"}, {"$DetectMethod", "2"}};
}

TEST(DopforBlocks, JoinedBlocksWithTheRunsFFTSizeAndOriginAreTheRunsBytes) {
  const std::string input = sceneInput();
  struct Case {
    int64_t start, bins, rcc, segs;
    std::vector<int64_t> cuts;  // block starts relative to the run's first bin, then its end
    std::string keys = "";      // further keys of every run
  };
  // Block edges off the curvature batches (16 bins), a run that starts
  // inside the file, focus segments of 4 bins; a squinted flight, whose range
  // walk reaches rows below a block's first as well as beyond its last.
  const Case cases[] = {{0, 64, 8, -1, {0, 13, 37, 64}},
                        {0, 64, 0, -1, {0, 5, 50, 64}},
                        {0, 64, 1, -1, {0, 10, 64}},
                        {5, 56, 8, -1, {0, 1, 29, 56}},
                        {4, 56, 8, 14, {0, 12, 40, 56}},
                        {0, 64, 8, -1, {0, 13, 37, 64}, "$DopCentroid => 60\n"},
                        {5, 56, 1, -1, {0, 1, 29, 56}, "$DopCentroid => -60\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " rcc " + std::to_string(c.rcc) + " segs " + std::to_string(c.segs) +
                 " " + c.keys);
    const auto whole = runProgram("dopfor", {"cmd"}, {{"cmd", commandText(sceneCmd(c.start, c.bins, c.rcc, c.segs)) + c.keys}, {"in.cor", input}});
    ASSERT_EQ(whole.status, 0) << whole.out;
    const std::string fft = dopfortest::lineAfter(whole.out, "FFT size                       : ");
    ASSERT_EQ(fft, "8192 pts");
    std::string joined;
    bool smallerNeeded = false;
    for (size_t k = 0; k + 1 < c.cuts.size(); ++k) {
      const int64_t a = c.cuts[k], n = c.cuts[k + 1] - a;
      const int64_t segs = c.segs < 1 ? -1 : n / (c.bins / c.segs);
      const std::string cmd = commandText(sceneCmd(c.start + a, n, c.rcc, segs)) + "$AzFFTSize => 8192\n" +
                              "$RngOriginBin => " + std::to_string(c.start) + "\n" + c.keys;
      const auto block = runProgram("dopfor", {"cmd"}, {{"cmd", cmd}, {"in.cor", input}});
      ASSERT_EQ(block.status, 0) << block.out;
      smallerNeeded |= block.out.find("8192 pts (4096 needed)") != std::string::npos;
      joined += block.file("out.dpf");
    }
    EXPECT_TRUE(smallerNeeded) << "no block would have chosen a smaller FFT";
    EXPECT_EQ(joined.size(), whole.file("out.dpf").size());
    EXPECT_TRUE(joined == whole.file("out.dpf"));
  }
}

// Without the keys a near block transforms with its own smaller FFT and
// counts its ranges from its own first bin: other values.
TEST(DopforBlocks, WithoutTheKeysANearBlockDiffers) {
  const std::string input = sceneInput();
  const auto whole = runProgram("dopfor", {"cmd"}, {{"cmd", commandText(sceneCmd(0, 64, 8, -1))}, {"in.cor", input}});
  const auto near = runProgram("dopfor", {"cmd"}, {{"cmd", commandText(sceneCmd(0, 13, 8, -1))}, {"in.cor", input}});
  ASSERT_EQ(near.status, 0) << near.out;
  EXPECT_NE(near.file("out.dpf"), whole.file("out.dpf").substr(0, near.file("out.dpf").size()));
  EXPECT_EQ(near.out.find("AzFFTSize"), std::string::npos);
  EXPECT_EQ(near.out.find("Ranges counted"), std::string::npos);
}

TEST(DopforBlocks, KeyRefusals) {
  const std::string input = sceneInput();
  const struct {
    std::string keys, error;
  } cases[] = {
      {"$AzFFTSize => 4096\n", "ERROR - AzFFTSize 4096 invalid (must be a power of two of at least 8192 pts)!\n"},
      {"$AzFFTSize => 12288\n", "ERROR - AzFFTSize 12288 invalid (must be a power of two of at least 8192 pts)!\n"},
      {"$AzFFTSize => -2\n", "ERROR - AzFFTSize -2 invalid (must be 0 or more)!\n"},
      {"$AzFFTSize => big\n", "ERROR - 1 errors in parsing command file!\n"},
      {"$RngOriginBin => 6\n", "ERROR - RngOriginBin 6 invalid (must be 0 to StartProcessRngBin 5)!\n"},
      {"$RngOriginBin => -3\n", "ERROR - RngOriginBin -3 invalid (must be 0 to StartProcessRngBin 5)!\n"},
  };
  for (const auto& c : cases) {
    const auto r = runProgram("dopfor", {"cmd"}, {{"cmd", commandText(sceneCmd(5, 40, 8, -1)) + c.keys}, {"in.cor", input}});
    EXPECT_EQ(r.status, 1) << c.keys;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << c.keys << r.out;
    EXPECT_FALSE(r.has("out.dpf")) << c.keys;
  }
  // A larger power of two than needed is taken (more zero padding).
  const auto r = runProgram("dopfor", {"cmd"}, {{"cmd", commandText(sceneCmd(5, 40, 8, -1)) + "$AzFFTSize => 16384\n"}, {"in.cor", input}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dopfortest::lineAfter(r.out, "FFT size                       : "), "16384 pts");
}

}  // namespace
