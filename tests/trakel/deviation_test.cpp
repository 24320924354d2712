// trakel's per-pulse deviation file on a simulated flight with known
// sinusoidal cross-track and vertical deviations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geodesy/geodesy.h"
#include "runprog.h"
#include "sarsim.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The flight's true positions as trakel's five-column motion file, a record
// every `every` stored pulses and at the last one.
// With `rounded`, the positions carry the recording's angle words' rounding
// (2^32 steps per turn: millimetres on the ground).
std::string motionFile(const sarsim::Scene& s, int64_t every, bool rounded = false) {
  auto word = [rounded](double deg) {
    constexpr double perDeg = 4294967296.0 / 360.0;
    return rounded ? std::round(deg * perDeg) / perDeg : deg;
  };
  std::string text;
  char line[160];
  for (int64_t n = 0;; n += every) {
    if (n > s.pulses - 1) n = s.pulses - 1;
    double xyz[3];
    sarsim::truePosition(s, static_cast<double>(n) / s.prf, xyz);
    const geo::LatLonHeight g = geo::toGeodetic(geo::Vec3{{xyz[0], xyz[1], xyz[2]}});
    std::snprintf(line, sizeof line, "%ld %.6f %.12f %.12f %.6f\n", static_cast<long>(s.dataStartLP + n * sarsim::priIncrement(s)),
                  s.utcStart + static_cast<double>(n) / s.prf, word(g.latDeg), word(g.lonDeg), g.height);
    text += line;
    if (n == s.pulses - 1) break;
  }
  return text;
}

struct Record {
  int32_t pri;
  float a, b;
};

std::vector<Record> records(const std::string& bytes, size_t size) {
  std::vector<Record> out(bytes.size() / size);
  for (size_t i = 0; i < out.size(); ++i) {
    std::memcpy(&out[i].pri, bytes.data() + size * i, 4);
    std::memcpy(&out[i].a, bytes.data() + size * i + 4, 4);
    if (size == 12) std::memcpy(&out[i].b, bytes.data() + size * i + 8, 4);
  }
  return out;
}

std::vector<std::string> trakelArgs(const sarsim::Scene& s, int64_t refBin, std::vector<std::string> extra) {
  char buf[64];
  auto num = [&buf](double v) {
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return std::string(buf);
  };
  std::vector<std::string> a = {"MotF=mot.txt", "Delay0=" + num(s.delay0), "RefBin=" + std::to_string(refBin),
                                "A2DFreq=" + num(s.a2d), "PRF=" + num(s.prf),
                                "DataStartLP=" + std::to_string(s.dataStartLP),
                                "ProcStartLP=" + std::to_string(s.dataStartLP),
                                "ProcEndLP=" + std::to_string(s.dataStartLP + (s.pulses - 1) * sarsim::priIncrement(s)),
                                "LPIncr=" + std::to_string(sarsim::priIncrement(s)),
                                "AntDirn=" + std::string(1, s.antenna), "OutF=s.trk", "LogF=t.log"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// The deviation file gives, pulse by pulse, the simulated deviations: across
// the track positive toward the antenna's side, vertical positive up (the
// straight reference track lies below the constant-altitude flight by the
// earth's curvature, which the vertical deviation includes). To first order
// the range shift is cross sin(look) - vert cos(look).
TEST(TrakelDeviations, MatchTheSimulatedFlight) {
  for (const char* side : {"R", "L"}) {
    SCOPED_TRACE(side);
    sarsim::Scene s = sarsim::presetScene("lband");  // 10 m across, 5 m vertical
    s.antenna = side[0];
    s.heading = 200.0;
    const int64_t refBin = 510;
    const auto r = testsupport::runProgram("trakel", trakelArgs(s, refBin, {"DevF=d.dev"}), {{"mot.txt", motionFile(s, 4)}});
    ASSERT_EQ(r.status, 0) << r.out << r.file("t.log");
    const auto shifts = records(r.file("s.trk"), 8);
    const auto devs = records(r.file("d.dev"), 12);
    ASSERT_EQ(shifts.size(), static_cast<size_t>(s.pulses));
    ASSERT_EQ(r.file("d.dev").size(), 12 * shifts.size());

    const double T = static_cast<double>(s.pulses - 1) / s.prf;
    const double range = 1.49896e8 * (s.delay0 + refBin / s.a2d);
    const double cosLook = s.height / range, sinLook = std::sqrt(1 - cosLook * cosLook);
    double worstCross = 0, worstVert = 0, worstShift = 0;
    for (size_t n = 0; n < devs.size(); ++n) {
      ASSERT_EQ(devs[n].pri, shifts[n].pri);
      const double t = static_cast<double>(n) / s.prf;
      const double right = s.crossAmp * std::sin(2 * kPi * s.crossCycles * t / T);
      const double up = s.vertAmp * std::sin(2 * kPi * s.vertCycles * t / T);
      double nominal[3], chord[3];
      sarsim::nominalPosition(s, t, nominal);
      sarsim::chordPosition(s, t, chord);
      const double sag = std::sqrt(std::pow(nominal[0] - chord[0], 2) + std::pow(nominal[1] - chord[1], 2) +
                                   std::pow(nominal[2] - chord[2], 2));
      worstCross = std::max(worstCross, std::fabs(devs[n].a - (side[0] == 'R' ? right : -right)));
      worstVert = std::max(worstVert, std::fabs(devs[n].b - (up + sag)));
      worstShift = std::max(worstShift, std::fabs(shifts[n].a - (devs[n].a * sinLook - devs[n].b * cosLook)));
    }
    EXPECT_LT(worstCross, 0.005);
    EXPECT_LT(worstVert, 0.005);
    EXPECT_LT(worstShift, 0.03);  // second-order terms of 10 m at 6 km
    EXPECT_EQ(devs[0].a, 0.0f);  // the reference track starts at the first record
    EXPECT_EQ(devs[0].b, 0.0f);
  }
}

// Asking for the deviations changes no byte of the other outputs; the log
// gains only the line naming the deviation file.
TEST(TrakelDeviations, OtherOutputsUnchanged) {
  sarsim::Scene s = sarsim::presetScene("vhf");
  s.crossAmp = 4;
  s.crossCycles = 2;
  s.vertAmp = 2;
  s.vertCycles = 3;
  s.pulses = 800;
  const std::string mot = motionFile(s, 4);
  const auto plain = testsupport::runProgram("trakel", trakelArgs(s, 100, {"OutTxtF=s.txt", "KernS=4"}), {{"mot.txt", mot}});
  const auto dev = testsupport::runProgram("trakel", trakelArgs(s, 100, {"OutTxtF=s.txt", "KernS=4", "DevF=d.dev"}), {{"mot.txt", mot}});
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_EQ(dev.status, 0) << dev.out;
  EXPECT_FALSE(plain.has("d.dev"));
  EXPECT_EQ(plain.out, dev.out);
  EXPECT_EQ(plain.file("s.trk"), dev.file("s.trk"));
  EXPECT_EQ(plain.file("s.txt"), dev.file("s.txt"));
  std::string log = dev.file("t.log");
  const std::string line = "Output deviation file         : d.dev\n";
  ASSERT_NE(log.find(line), std::string::npos);
  log.erase(log.find(line), line.size());
  EXPECT_EQ(plain.file("t.log"), log);
  EXPECT_EQ(dev.file("d.dev").size(), dev.file("s.trk").size() / 8 * 12);
}

// The recording's rounded positions put millimetres of noise on the shifts
// and deviations, tenths of a radian at 23 cm; a local polynomial fit over a
// few hundred records takes most of it out while following the flight's
// metres of deviation (compared without their mean and slope: the rounding
// of the end records moves the reference track by as much, which does not
// blur). Without FitS the outputs are what they were.
TEST(TrakelDeviations, PolynomialFitRemovesTheRecordingsRounding) {
  const sarsim::Scene s = sarsim::presetScene("lband");
  const int64_t refBin = 510;
  const std::vector<std::string> base = {"DevF=d.dev", "OutTxtF=s.txt"};
  auto run = [&](bool rounded, std::vector<std::string> extra) {
    extra.insert(extra.end(), base.begin(), base.end());
    auto r = testsupport::runProgram("trakel", trakelArgs(s, refBin, extra), {{"mot.txt", motionFile(s, 1, rounded)}});
    EXPECT_EQ(r.status, 0) << r.out;
    return r;
  };
  const auto truth = run(false, {}), plain = run(true, {}), fitted = run(true, {"FitS=256", "FitDeg=5"});
  const auto zero = run(true, {"FitS=0"});
  auto rms = [&](const testsupport::RunResult& r, size_t file, size_t field) {
    const auto got = records(r.file(file == 8 ? "s.trk" : "d.dev"), file);
    const auto want = records(truth.file(file == 8 ? "s.trk" : "d.dev"), file);
    std::vector<double> d;
    for (size_t n = 0; n < got.size(); ++n) d.push_back(field == 0 ? got[n].a - want[n].a : got[n].b - want[n].b);
    // Least-squares line through the differences, then their rms about it.
    const double m = static_cast<double>(d.size()), mid = (m - 1) / 2;
    double mean = 0, slope = 0, den = 0;
    for (size_t n = 0; n < d.size(); ++n) mean += d[n] / m;
    for (size_t n = 0; n < d.size(); ++n) {
      slope += (static_cast<double>(n) - mid) * (d[n] - mean);
      den += (static_cast<double>(n) - mid) * (static_cast<double>(n) - mid);
    }
    double sum = 0;
    for (size_t n = 0; n < d.size(); ++n) sum += std::pow(d[n] - mean - slope / den * (static_cast<double>(n) - mid), 2);
    return std::sqrt(sum / m);
  };
  const struct {
    size_t file, field;
    const char* what;
  } series[] = {{8, 0, "shift"}, {12, 0, "cross"}, {12, 1, "vert"}};
  for (const auto& q : series) {
    SCOPED_TRACE(q.what);
    const double before = rms(plain, q.file, q.field), after = rms(fitted, q.file, q.field);
    if (q.field == 1 && q.file == 12) {
      EXPECT_LT(after, 2e-4);  // heights are not rounded: the fit only has to follow the flight
      continue;
    }
    EXPECT_GT(before, 1.5e-3);
    EXPECT_LT(after, before / 5);
  }
  EXPECT_NE(fitted.file("t.log").find("Polynomial fit window, degree : 257 records, 5\n"), std::string::npos);
  for (const char* f : {"s.trk", "s.txt", "d.dev", "t.log"}) EXPECT_EQ(zero.file(f), plain.file(f)) << f;
  EXPECT_EQ(plain.file("t.log").find("Polynomial fit"), std::string::npos);
}

// The log's value after "label : ".
double logNumber(const std::string& log, const std::string& label) {
  const size_t at = log.find(label);
  if (at == std::string::npos) return 1e300;
  return std::stod(log.substr(log.find(": ", at) + 2));
}

// EllNormal=Y measures look angles from the local vertical: the ground
// reference track and the image corners lie on the terrain's plane (the
// targets' plane, within the earth's curvature across the swath) instead of
// metres above or below it, and the shifts follow cross sin - vert cos more
// closely. Without the key nothing changes.
TEST(TrakelDeviations, LookAnglesFromTheEllipsoidNormal) {
  for (const char* side : {"R", "L"}) {
    SCOPED_TRACE(side);
    sarsim::Scene s = sarsim::presetScene("lband");
    s.antenna = side[0];
    const std::string mot = motionFile(s, 4);
    const auto classic = testsupport::runProgram("trakel", trakelArgs(s, 510, {"DevF=d.dev", "FarRngBin=1023"}), {{"mot.txt", mot}});
    const auto normal = testsupport::runProgram("trakel", trakelArgs(s, 510, {"DevF=d.dev", "FarRngBin=1023", "EllNormal=Y"}), {{"mot.txt", mot}});
    ASSERT_EQ(classic.status, 0) << classic.out;
    ASSERT_EQ(normal.status, 0) << normal.out;
    const std::string log = normal.file("t.log");
    EXPECT_NE(log.find("Look angles from              : ellipsoid normal\n"), std::string::npos);
    EXPECT_EQ(classic.file("t.log").find("Look angles from"), std::string::npos);
    EXPECT_GT(std::fabs(logNumber(classic.file("t.log"), "Ground ref start alt")), 10.0);
    EXPECT_NEAR(logNumber(log, "Ground ref start alt"), 2.1, 1.0);  // the plane below the platform, 5 km out
    EXPECT_NEAR(logNumber(log, "Image far swath start altitude"), 2.9, 1.0);
    EXPECT_EQ(classic.file("d.dev"), normal.file("d.dev"));  // the deviations do not depend on it

    const double range = 1.49896e8 * (s.delay0 + 510 / s.a2d);
    const double cosLook = s.height / range, sinLook = std::sqrt(1 - cosLook * cosLook);
    auto worst = [&](const testsupport::RunResult& r) {
      const auto shifts = records(r.file("s.trk"), 8);
      const auto devs = records(r.file("d.dev"), 12);
      double w = 0;
      for (size_t n = 0; n < devs.size(); ++n)
        w = std::max(w, std::fabs(shifts[n].a - (devs[n].a * sinLook - devs[n].b * cosLook)));
      return w;
    };
    EXPECT_LT(worst(normal), 0.008);  // second-order terms only
    EXPECT_GT(worst(classic), 0.012);
  }
  sarsim::Scene s = sarsim::presetScene("vhf");
  const auto bad = testsupport::runProgram("trakel", trakelArgs(s, 100, {"EllNormal=X"}), {{"mot.txt", motionFile(s, 64)}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("ERROR - EllNormal X unknown (Y or N)!\n"), std::string::npos);
}

}  // namespace
