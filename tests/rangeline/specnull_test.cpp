// The notch filter: where notches fall, how they widen, and the look-ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "progrun.h"
#include "runprog.h"
#include "specnull.h"

namespace {

using rangeline::NotchWork;
using rangeline::ReadBuffers;
using rangeline::ReadSetup;

constexpr int64_t kN = 64;

// An impulse (flat unit spectrum) plus strong tones at the given bins.
std::vector<double> lineWithTones(const std::vector<int64_t>& bins, double amp = 10.0) {
  std::vector<double> x(2 * kN, 0.0);
  x[0] = 1.0;
  for (int64_t k : bins)
    for (int64_t i = 0; i < kN; ++i) {
      x[2 * i] += amp * std::cos(2.0 * M_PI * k * i / kN);
      x[2 * i + 1] += amp * std::sin(2.0 * M_PI * k * i / kN);
    }
  return x;
}

ReadSetup floatSetup() {
  ReadSetup s;
  s.fftSize = kN;
  s.bins = kN;
  s.presum = 1;
  s.sampleType = 3;
  s.prf = 100.0;
  return s;
}

std::string floatLine(const std::vector<double>& x) {
  std::vector<float> f(x.begin(), x.end());
  return testsupport::bytesOf(f);
}

std::vector<double> filterFor(const std::vector<double>& line, double cutoff = 3.0) {
  ReadSetup s = floatSetup();
  ReadBuffers buf(kN, 3);
  std::vector<double> stc(kN, 1.0), F(2 * kN, -1.0);
  NotchWork work(kN, 5);
  int64_t counter = 0;
  rangeline::notch(1, 5, nullptr, s, 10, cutoff, 0, counter, buf, stc.data(), line.data(), F.data(), work);
  for (int64_t i = 0; i < kN; ++i) EXPECT_EQ(F[2 * i + 1], 0.0);
  return F;
}

TEST(Notch, NotchesAndTheirHalvedNeighbours) {
  struct Case {
    const char* name;
    std::vector<int64_t> tones;
    std::vector<std::pair<int64_t, double>> expect;  // bins not listed are 1
  };
  const Case cases[] = {
      {"flat spectrum", {}, {}},
      {"single interior bin", {10}, {{9, 0.5}, {10, 0.0}, {11, 0.5}}},
      {"two bins two apart", {20, 22}, {{19, 0.5}, {20, 0.0}, {21, 0.25}, {22, 0.0}, {23, 0.5}}},
      {"bin 0 wraps around", {0}, {{kN - 1, 0.5}, {0, 0.0}, {1, 0.5}}},
      {"last bin wraps around", {kN - 1}, {{kN - 2, 0.5}, {kN - 1, 0.0}, {0, 0.5}}},
  };
  for (const Case& c : cases) {
    const std::vector<double> F = filterFor(lineWithTones(c.tones));
    for (int64_t i = 0; i < kN; ++i) {
      double want = 1.0;
      for (auto [bin, v] : c.expect)
        if (bin == i) want = v;
      EXPECT_EQ(F[2 * i], want) << c.name << " bin " << i;
    }
  }
}

TEST(Notch, ZeroPowerBinsCountAsMinusSixtyDb) {
  // A line of zeros: every bin at -60 dB, no notch; a tone of power 1e-5 (-50 dB) over it stands out.
  std::vector<double> zero(2 * kN, 0.0);
  std::vector<double> F = filterFor(zero);
  for (int64_t i = 0; i < kN; ++i) EXPECT_EQ(F[2 * i], 1.0);
  std::vector<double> weak(2 * kN, 0.0);
  for (int64_t i = 0; i < kN; ++i) {
    weak[2 * i] = std::sqrt(1e-5) / kN * std::cos(2.0 * M_PI * 7 * i / kN);
    weak[2 * i + 1] = std::sqrt(1e-5) / kN * std::sin(2.0 * M_PI * 7 * i / kN);
  }
  F = filterFor(weak);
  EXPECT_EQ(F[14], 0.0);
}

// Look-ahead: the current line is flat; the lines after it in the file
// carry a tone at bin 30.
class NotchLookAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string raw;
    for (int i = 0; i < 6; ++i) raw += floatLine(lineWithTones({30}, 20.0));
    testsupport::writeFile(dir.file("raw"), raw);
    in = sig::File(dir.file("raw"), "rb");
    std::fseek(in, 2 * static_cast<long>(raw.size() / 6), SEEK_SET);  // two lines already read
  }
  std::vector<double> run(int64_t numLines, int64_t current, int64_t linesInRun, int64_t& counter) {
    ReadSetup s = floatSetup();
    s.dopCentroid = 7.0;  // the reader's counter matters
    ReadBuffers buf(kN, 3);
    std::vector<double> stc(kN, 1.0), F(2 * kN);
    NotchWork work(kN, 5);
    const std::vector<double> flat = lineWithTones({});
    rangeline::notch(numLines, 5, in, s, linesInRun, 3.0, current, counter, buf, stc.data(), flat.data(),
                     F.data(), work);
    return F;
  }
  testsupport::TempDir dir;
  sig::File in;
};

TEST_F(NotchLookAhead, AveragesLinesAheadAndRestoresPositionAndCounter) {
  const long before = std::ftell(in);
  int64_t counter = 2;
  std::vector<double> F = run(3, 1, 10, counter);
  EXPECT_EQ(F[60], 0.0);  // the tone of the lines ahead is notched
  EXPECT_EQ(std::ftell(in), before);
  EXPECT_EQ(counter, 2);
}

TEST_F(NotchLookAhead, OneLineOrTheLastLineUsesOnlyItsOwnSpectrum) {
  const long before = std::ftell(in);
  int64_t counter = 2;
  EXPECT_EQ(run(1, 1, 10, counter)[60], 1.0);
  EXPECT_EQ(run(5, 9, 10, counter)[60], 1.0);  // last line of the run
  EXPECT_EQ(std::ftell(in), before);
  EXPECT_EQ(counter, 2);
}

}  // namespace
