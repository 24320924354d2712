// The range-line reader: presumming, offsets, derotation, STC, padding, errors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "progrun.h"
#include "rowfetch.h"
#include "runprog.h"

namespace {

using rangeline::PulsorReadLine;
using rangeline::ReadBuffers;
using rangeline::ReadSetup;

// A stdio stream over bytes written to a temp file.
struct TempStream {
  testsupport::TempDir dir;
  sig::File fp;
  explicit TempStream(const std::string& bytes) {
    testsupport::writeFile(dir.file("raw"), bytes);
    fp = sig::File(dir.file("raw"), "rb");
  }
};

ReadSetup byteSetup(int64_t N, int64_t n, int64_t M) {
  ReadSetup s;
  s.fftSize = N;
  s.bins = n;
  s.presum = M;
  s.sampleType = 0;
  s.dcOffsetI = 127.0;
  s.dcOffsetQ = 127.0;
  s.iqRatio = 1.0;
  s.prf = 1000.0;
  return s;
}

TEST(PulsorReadLine, PresumIsTheMeanAndPaddingIsZero) {
  // Two lines of two points: (129,127) (127,131) and (131,127) (127,123).
  TempStream in(std::string("\x81\x7f\x7f\x83\x83\x7f\x7f\x7b", 8));
  ReadSetup s = byteSetup(4, 2, 2);
  ReadBuffers buf(2, 0);
  std::vector<double> stc(2, 1.0), out(8, 99.0);
  int64_t counter = 0;
  PulsorReadLine(in.fp, s, 0, counter, buf, stc.data(), out.data());
  EXPECT_EQ(counter, 2);
  EXPECT_DOUBLE_EQ(out[0], 3.0);  // mean of 2 and 4
  EXPECT_DOUBLE_EQ(out[1], 0.0);
  EXPECT_DOUBLE_EQ(out[2], 0.0);
  EXPECT_DOUBLE_EQ(out[3], 0.0);  // mean of 4 and -4
  for (int k = 4; k < 8; ++k) EXPECT_EQ(out[k], 0.0) << k;
}

TEST(PulsorReadLine, DopplerPhaseRunsOnAcrossCallsAndPresummedLines) {
  // Four input lines of the constant point (128, 127), x = 1, y = 0, derotated
  // at PRF / 4 by 1, -i, -1, i; with M = 2 an output line is the mean of two.
  struct Case {
    int64_t presum;
    std::vector<std::array<double, 2>> expect;  // per output line
  };
  const Case cases[] = {
      {1, {{1, 0}, {0, -1}, {-1, 0}, {0, 1}}},
      {2, {{0.5, -0.5}, {-0.5, 0.5}}},
  };
  for (const Case& c : cases) {
    std::string raw;
    for (int i = 0; i < 4; ++i) raw += std::string("\x80\x7f", 2);
    TempStream in(raw);
    ReadSetup s = byteSetup(1, 1, c.presum);
    s.dopCentroid = s.prf / 4.0;
    ReadBuffers buf(1, 0);
    std::vector<double> stc(1, 1.0), out(2);
    int64_t counter = 0;
    for (size_t line = 0; line < c.expect.size(); ++line) {
      PulsorReadLine(in.fp, s, static_cast<int64_t>(line), counter, buf, stc.data(), out.data());
      EXPECT_NEAR(out[0], c.expect[line][0], 1e-8) << "M " << c.presum << " line " << line;
      EXPECT_NEAR(out[1], c.expect[line][1], 1e-8) << "M " << c.presum << " line " << line;
    }
    EXPECT_EQ(counter, 4) << "M " << c.presum;
  }
}

TEST(PulsorReadLine, FloatPointsWithHeaderFooterRatioAndStc) {
  // Lines of 4 bytes header, 3 float points, 8 bytes footer; read bins 1..2.
  std::string raw;
  for (int line = 0; line < 2; ++line) {
    raw += std::string(4, 'H');
    std::vector<float> pts = {100, 100, 10.0f + line, 20.0f, 30.0f, 40.0f + line};
    raw += testsupport::bytesOf(pts);
    raw += std::string(8, 'F');
  }
  TempStream in(raw);
  std::fseek(in.fp, 4 + 8, SEEK_SET);  // header, then bin 1
  ReadSetup s;
  s.fftSize = 2;
  s.bins = 2;
  s.presum = 1;
  s.sampleType = 3;
  s.skipBytes = 8 + 4 + 8 * 1;  // footer, header, the unread point 0
  s.dcOffsetI = 1.0;
  s.dcOffsetQ = 2.0;
  s.iqRatio = 2.0;
  ReadBuffers buf(2, 3);
  std::vector<double> stc = {2.0, 4.0}, out(4);
  int64_t counter = 0;
  PulsorReadLine(in.fp, s, 0, counter, buf, stc.data(), out.data());
  EXPECT_DOUBLE_EQ(out[0], (10.0 / 2.0 - 1.0) / 2.0);
  EXPECT_DOUBLE_EQ(out[1], (20.0 - 2.0) / 2.0);
  EXPECT_DOUBLE_EQ(out[2], (30.0 / 2.0 - 1.0) / 4.0);
  EXPECT_DOUBLE_EQ(out[3], (40.0 - 2.0) / 4.0);
  PulsorReadLine(in.fp, s, 1, counter, buf, stc.data(), out.data());  // lands on bin 1 of line 1
  EXPECT_DOUBLE_EQ(out[0], (11.0 / 2.0 - 1.0) / 2.0);
  EXPECT_DOUBLE_EQ(out[3], (41.0 - 2.0) / 4.0);
}

TEST(PulsorReadLine, ShortReadIsFatalWithTheReadError) {
  TempStream in(std::string("\x80\x7f\x80", 3));  // one and a half points
  ReadSetup s = byteSetup(2, 2, 1);
  ReadBuffers buf(2, 0);
  std::vector<double> stc(2, 1.0), out(4);
  int64_t counter = 0;
  testing::internal::CaptureStdout();
  try {
    PulsorReadLine(in.fp, s, 0, counter, buf, stc.data(), out.data());
    ADD_FAILURE() << "no error";
  } catch (const sig::FatalError& e) {
    EXPECT_EQ(e.status(), 1);
    EXPECT_STREQ(e.what(), "ERROR - in read from input file!\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller prints it
}

}  // namespace
