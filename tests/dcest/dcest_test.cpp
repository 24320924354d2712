// Doppler centroid estimation on simulated squinted flights: the fractional
// centroid, the multiple of the PRF from the range-look beat, and the program.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dcest.h"
#include "planfft.h"
#include "runprog.h"

namespace {

// The same speed-of-light value is used by `simulate` and `trueCentroid`, so the truth matches the
// simulated phase.
constexpr double kC = 299792000.0;
constexpr double kPi = 3.141592653589793;

struct Flight {
  double carrier, a2d, bandwidth, prf, speed, squintDeg, beamDeg, nearRange;
  int64_t bins, lines;
  // Sampling rate `a2d`, `bandwidth` and `prf` are in Hz, `speed` in m/s, `nearRange` in metres,
  // and `beamDeg` is the full beam width.
  double noise;  // rms per I and Q, against unit target amplitude
};

// Range-compressed lines (float IQ) of a few point targets seen by a beam
// squinted forward by squintDeg: each line is built in range frequency, where
// an echo from range R carries exp(-i 2 pi (F0 + f) 2R / c).
std::vector<float> simulate(const Flight& f) {
  const double lambda = kC / f.carrier;
  // Two-way delay to the near range. It is subtracted in the range-frequency term, so the near
  // range lands at bin 0.
  const double delay0 = 2 * f.nearRange / kC;
  // Range per sample, c / (2 a2d). That is about 12.49 m at 12 MHz.
  const double binMetres = kC / (2 * f.a2d);
  const double squint = f.squintDeg * kPi / 180, halfBeam = f.beamDeg * kPi / 360;
  struct Target { double range, along; };
  std::vector<Target> targets;
  // Six targets at bins 20, 57, ..., 205, inside 256 bins. Their along-track spots run from 15 %
  // to 80 % of the flight, moved forward by range × tan(squint) so the squinted beam crosses each
  // one.
  for (int t = 0; t < 6; ++t) {
    const double range = f.nearRange + (20 + 37.0 * t) * binMetres;
    const double along = f.speed * f.lines / f.prf * (0.15 + 0.13 * t) + range * std::tan(squint);
    targets.push_back({range, along});
  }
  // Sign +1 is the inverse transform here. Its output is divided by `bins` when stored.
  sig::PlannedFFT inverse(f.bins, +1);
  std::vector<std::complex<double>> spectrum(f.bins);
  std::vector<float> out(2 * f.bins * f.lines);
  // Fixed seed, so every run sees the same noise.
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, f.noise);
  for (int64_t n = 0; n < f.lines; ++n) {
    std::fill(spectrum.begin(), spectrum.end(), std::complex<double>());
    const double x = f.speed * n / f.prf;
    for (const Target& t : targets) {
      const double ahead = t.along - x;
      const double psi = std::atan2(ahead, t.range);
      const double off = (psi - squint) / halfBeam;
      if (std::fabs(off) > 3) continue;
      // The gain is exp(-ln2 · off²): 1 on the beam centre and 0.5 at one half-beam off. Beyond
      // three half-beams the target is skipped.
      const double gain = std::exp(-std::log(2.0) * off * off);
      const double r = std::hypot(t.range, ahead);
      for (int64_t k = 0; k < f.bins; ++k) {
        // Signed frequency of bin k: the upper half of the bins are negative. With 256 bins at 12
        // MHz, k = 200 gives -56 × 46875 Hz = -2.625 MHz.
        const double fk = (k < f.bins / 2 ? k : k - f.bins) * f.a2d / f.bins;
        if (std::fabs(fk) > f.bandwidth / 2) continue;
        spectrum[k] += gain * std::polar(1.0, -2 * kPi * (f.carrier * 2 * r / kC + fk * (2 * r / kC - delay0)));
      }
    }
    inverse.run(reinterpret_cast<double*>(spectrum.data()));
    for (int64_t j = 0; j < f.bins; ++j) {
      out[2 * (n * f.bins + j)] = static_cast<float>(spectrum[j].real() / f.bins + gauss(rng));
      out[2 * (n * f.bins + j) + 1] = static_cast<float>(spectrum[j].imag() / f.bins + gauss(rng));
    }
  }
  (void)lambda;
  return out;
}

// 2 v sin(squint) / λ. For the VHF flight at 10° this is 144 × 0.1736 / 2.126 m ≈ 11.76 Hz.
double trueCentroid(const Flight& f) {
  return 2 * f.speed * std::sin(f.squintDeg * kPi / 180) / (kC / f.carrier);
}

// Carrier, bandwidth and sampling rate are set only when the range-look beat is wanted. Without
// them the estimate has no beat.
dcest::Options optionsFor(const Flight& f, bool looks) {
  dcest::Options o;
  o.bins = f.bins;
  o.dataType = 3;
  o.prf = f.prf;
  o.dcLevel = 0;
  o.block = 64;
  if (looks) {
    o.carrier = f.carrier;
    o.bandwidth = f.bandwidth;
    o.a2dFreq = f.a2d;
  }
  return o;
}

dcest::Estimate run(const Flight& f, bool looks) {
  const std::vector<float> data = simulate(f);
  const dcest::Options o = optionsFor(f, looks);
  // Line n is tagged n * 8 / lines, so 2048 lines fall into eight groups of 256, numbered 0..7 as
  // the 8 given here needs.
  dcest::Accumulator acc(o.bins, looks ? o.bins : 0, 8);
  std::vector<std::complex<double>> line(f.bins);
  for (int64_t n = 0; n < f.lines; ++n) {
    for (int64_t j = 0; j < f.bins; ++j)
      line[j] = {data[2 * (n * f.bins + j)], data[2 * (n * f.bins + j) + 1]};
    acc.addLine(line.data(), n * 8 / f.lines);
  }
  return acc.finish(o);
}

const Flight kVhf{141e6, 12e6, 5e6, 136.364, 72, 0, 30, 4000, 256, 2048, 0.05};
const Flight kLband{1.3e9, 100e6, 40e6, 136.364, 72, 0, 10, 5200, 256, 2048, 0.05};

// Within 1 % of the PRF over squints whose centroid stays within +-PRF/2.
TEST(FractionalCentroid, WithinOnePercentOfThePrf) {
  // At 141 MHz even 40° gives about 43.5 Hz, inside ±68.2 Hz (PRF/2). The assertion below guards
  // that.
  for (double squint : {-25.0, -8.0, 0.0, 3.0, 12.0, 40.0}) {
    Flight f = kVhf;
    f.squintDeg = squint;
    const double truth = trueCentroid(f);
    ASSERT_LT(std::fabs(truth), f.prf / 2);
    const dcest::Estimate e = run(f, false);
    EXPECT_NEAR(e.fractionalHz, truth, 0.01 * f.prf) << "squint " << squint;
    EXPECT_GT(e.coherence, 0.5);
    EXPECT_FALSE(e.beatMeasured);
  }
}

// At 1.3 GHz a few degrees of squint pass the PRF: the look beat finds the multiple.
TEST(WholeCentroid, TheRangeLookBeatResolvesTheMultipleOfThePrf) {
  // At 1.3 GHz, λ ≈ 0.2306 m. For example, 16° gives about 172 Hz, 1.26 PRFs, so the expected
  // ambiguity is 1. -9° gives about -97.7 Hz, so the expected ambiguity is -1.
  for (double squint : {-9.0, 2.0, 7.0, 16.0}) {
    Flight f = kLband;
    f.squintDeg = squint;
    const double truth = trueCentroid(f);
    const dcest::Estimate e = run(f, true);
    ASSERT_TRUE(e.beatMeasured);
    EXPECT_TRUE(e.resolved) << "squint " << squint << " beat " << e.beatHz << " +- " << e.beatSpreadHz;
    EXPECT_EQ(e.ambiguity, std::lround(truth / f.prf)) << "squint " << squint;
    EXPECT_NEAR(e.centroidHz, truth, 0.01 * f.prf) << "squint " << squint;
  }
}

// Noise alone has no centroid to find: the beat is then not trusted.
TEST(WholeCentroid, NoiseAloneLeavesTheAmbiguityUnresolved) {
  Flight f = kLband;
  f.noise = 1.0;
  // Three half-beams are 0.0015°, so every echo is skipped and the lines hold only noise.
  f.beamDeg = 0.001;  // targets never lit
  const dcest::Estimate e = run(f, true);
  EXPECT_LT(e.coherence, 0.1);
  EXPECT_FALSE(e.resolved);
}

TEST(Program, TableAndCommandLinesAndRefusals) {
  Flight f = kVhf;
  f.squintDeg = 10;
  const std::vector<float> data = simulate(f);
  auto dir = std::make_shared<testsupport::TempDir>();
  testsupport::writeFile(dir->file("rc.dat"), testsupport::bytesOf(data));
  const std::string bins = "Bins=" + std::to_string(f.bins);
  auto r = testsupport::runProgramIn(dir, "dcest", {"rc.dat", bins, "DataType=3", "PRF=136.364", "DC=0"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string cmd = r.file("dcest.txt");
  // The output text file must begin with the centroid key. The number after "=>" is then parsed
  // and checked.
  ASSERT_EQ(cmd.rfind("$DopCentroid [Hz - note]", 0), 0u) << cmd;
  const double value = std::stod(cmd.substr(cmd.find("=>") + 2));
  EXPECT_NEAR(value, trueCentroid(f), 0.01 * f.prf);
  EXPECT_NE(r.out.find("Doppler centroid    : "), std::string::npos);

  struct Refusal { std::vector<std::string> args; const char* message; } refusals[] = {
      {{"rc.dat", bins}, "ERROR - PRF must be given and positive!"},
      {{"rc.dat", bins, "PRF=nan"}, "ERROR - PRF must be a finite number!"},
      {{"rc.dat", "Bins=0", "PRF=100"}, "ERROR - Bins=0 must be 1 to 16777216!"},
      {{"missing.dat", bins, "PRF=100"}, "ERROR - Unable to open input file missing.dat!"},
      {{"rc.dat", bins, "PRF=100", "OutF=rc.dat"}, "is the same file as rc.dat!"},
      {{"rc.dat", bins, "PRF=100", "StartLine=9999999"}, "is beyond the"},
      {{"rc.dat", bins, "PRF=100", "Frobnicate=1"}, "ERROR - unknown argument Frobnicate=1!"},
  };
  for (const Refusal& c : refusals) {
    auto e = testsupport::runProgramIn(dir, "dcest", c.args);
    EXPECT_EQ(e.status, 1) << c.message;
    EXPECT_NE(e.out.find(c.message), std::string::npos) << e.out;
  }
  // None of the refusals, including OutF naming the input itself, may change the input file.
  EXPECT_EQ(testsupport::readFile(dir->file("rc.dat")), testsupport::bytesOf(data));
}

}  // namespace
