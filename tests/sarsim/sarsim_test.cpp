// The flight simulator: echo timing and phase, geometry, settings.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "progrun.h"
#include "runprog.h"
#include "sarsim.h"
#include "geodesy/geodesy.h"

namespace {

constexpr double kC = 299792000.0;
constexpr double kPi = 3.14159265358979323846;

double dist(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// One target's echo, compressed by direct correlation with the transmitted
// chirp, peaks at the bin of its delay with the carrier phase of its range.
TEST(SarsimEcho, DirectCorrelationPeaksAtTheTargetsBin) {
  sarsim::Scene s = sarsim::presetScene("vhf");
  s.targets = {{5123.4, 2000.0, 1.0}};
  const auto sc = sarsim::scatterers(s);
  std::vector<double> iq;
  sarsim::simulateLine(s, sc, 2000, iq);

  const double k = s.bandwidth / s.pulseLength;
  const int64_t L = static_cast<int64_t>(s.pulseLength * s.a2d);
  std::vector<std::complex<double>> corr(static_cast<size_t>(s.rangeBins));
  for (int64_t n = 0; n < s.rangeBins; ++n) {
    std::complex<double> acc = 0;
    for (int64_t i = 0; i < L; ++i) {
      const int64_t j = n + i - L / 2;
      if (j < 0 || j >= s.rangeBins) continue;
      const double t = (static_cast<double>(i - L / 2)) / s.a2d;
      acc += std::complex<double>(iq[2 * j], iq[2 * j + 1]) * std::polar(1.0, kPi * k * t * t);
    }
    corr[static_cast<size_t>(n)] = acc;
  }
  size_t peak = 0;
  for (size_t n = 1; n < corr.size(); ++n)
    if (std::abs(corr[n]) > std::abs(corr[peak])) peak = n;
  const double a = std::abs(corr[peak - 1]), b = std::abs(corr[peak]), c = std::abs(corr[peak + 1]);
  const double refined = static_cast<double>(peak) + 0.5 * (a - c) / (a - 2 * b + c);

  double platform[3], target[3];
  sarsim::truePosition(s, 2000.0 / s.prf, platform);
  sarsim::targetPosition(s, s.targets[0], target);
  const double R = dist(platform, target);
  const double predicted = (2 * R / kC - s.delay0) * s.a2d;
  // Closest approach at its own pulse; the flight holds its altitude, a few
  // centimetres above the straight chord from which the range is counted.
  EXPECT_NEAR(R, 5123.4, 0.1);
  EXPECT_NEAR(refined, predicted, 0.1);
  EXPECT_NEAR(b, static_cast<double>(L), 0.05 * L);  // unit amplitude, L samples matched
  // The carrier phase of the echo: exp(-i 4 pi R / lambda).
  const double lambda = sarsim::wavelength(s);
  const std::complex<double> expected = std::polar(1.0, -4 * kPi * R / lambda);
  const std::complex<double> got = corr[static_cast<size_t>(std::lround(predicted))] /
                                   std::abs(corr[static_cast<size_t>(std::lround(predicted))]);
  EXPECT_LT(std::abs(got - expected), 0.35);
}

TEST(SarsimGeometry, TrackDeviationsAndTargets) {
  sarsim::Scene s = sarsim::presetScene("vhf");
  double nominal[3], truth[3], chord[3];
  const double T = (s.pulses - 1) / s.prf;
  for (double t : {0.0, 7.3, T}) {
    sarsim::nominalPosition(s, t, nominal);
    sarsim::truePosition(s, t, truth);
    EXPECT_LT(dist(nominal, truth), 1e-9);
  }
  // The chord meets the constant-altitude track at both ends.
  for (double t : {0.0, T}) {
    sarsim::nominalPosition(s, t, nominal);
    sarsim::chordPosition(s, t, chord);
    EXPECT_LT(dist(nominal, chord), 1e-6);
  }
  s.crossAmp = 4.0;
  s.crossCycles = 2;
  s.vertAmp = 2.0;
  s.vertCycles = 3;
  sarsim::nominalPosition(s, T / 8, nominal);
  sarsim::truePosition(s, T / 8, truth);
  EXPECT_NEAR(dist(nominal, truth), std::hypot(4.0 * std::sin(kPi / 2), 2.0 * std::sin(3 * kPi / 4)), 1e-6);
  sarsim::nominalPosition(s, T, nominal);
  sarsim::truePosition(s, T, truth);
  EXPECT_LT(dist(nominal, truth), 1e-6);  // whole cycles: back on the track at the end

  // A target is at its range from the chord at its pulse and further away before and after.
  const sarsim::Target tg{5400.0, 1500.0, 1.0};
  double p[3];
  sarsim::targetPosition(s, tg, p);
  sarsim::chordPosition(s, 1500.0 / s.prf, chord);
  EXPECT_NEAR(dist(chord, p), 5400.0, 1e-6);
  for (double dp : {-1.0, 1.0}) {
    double other[3];
    sarsim::chordPosition(s, (1500.0 + dp) / s.prf, other);
    EXPECT_GT(dist(other, p), 5400.0);
  }
}

TEST(SarsimSettings, RefusedValues) {
  for (const char* bad : {"carrier=0", "bins=0", "type=2", "antenna=X", "recordbins=100", "target=100,5", "prf=abc",
                          "noise=inf", "gain=nan", "cross=inf", "lat=nan", "target=5000,nan", "squint=60",
                          "squint=nan", "naverr.drift=inf", "naverr.cycles=x"}) {
    sarsim::Scene s = sarsim::presetScene("vhf");
    EXPECT_THROW(
        {
          sarsim::applySetting(s, bad);
          sarsim::validate(s);
        },
        sig::FatalError)
        << bad;
  }
  EXPECT_THROW(sarsim::presetScene("uhf"), sig::FatalError);
  sarsim::Scene s = sarsim::presetScene("curv");
  EXPECT_NO_THROW(sarsim::validate(s));
}

TEST(SarsimProgram, WritesTheThreeFiles) {
  auto r = testsupport::runProgram("sarsim", {"out=.", "pulses=64", "bins=256", "notargets", "target=5000,32", "header=4"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("raw.iq").size(), 64u * (256 * 2 + 4));
  EXPECT_NE(r.file("truth.env").find("TARGETS=1\n"), std::string::npos);
  EXPECT_NE(r.file("truth.env").find("LP_INCR=1\n"), std::string::npos);
  EXPECT_NE(r.file("rec.zov").find(":EndTimingCFG"), std::string::npos);
  auto usage = testsupport::runProgram("sarsim", {});
  EXPECT_EQ(usage.status, 1);
  auto help = testsupport::runProgram("sarsim", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Simulates a TAMRE flight", 0), 0u);
  EXPECT_EQ(testsupport::runProgram("sarsim", {"--version"}).out, "sarsim 1.0\n");
  auto longName = testsupport::runProgram("sarsim", {"out=" + std::string(140, 'd')});
  EXPECT_EQ(longName.status, 1);
  EXPECT_NE(longName.out.find("would be longer than 149 characters!"), std::string::npos);
  auto bad = testsupport::runProgram("sarsim", {"out=.", "colour=red"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("ERROR - unknown setting colour=red!"), std::string::npos);
}

// navtext=1 also writes the recorded positions unrounded, one line per
// motion record (PRI UTC lat lon height), the track the recording rounds.
TEST(SarsimProgram, NavTextHoldsTheRecordedPositions) {
  const std::vector<std::string> base = {"out=.", "pulses=64", "bins=256", "motionevery=8", "cross=3", "crosscycles=1"};
  auto plain = testsupport::runProgram("sarsim", base);
  std::vector<std::string> with = base;
  with.push_back("navtext=1");
  auto r = testsupport::runProgram("sarsim", with);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(plain.has("nav.txt"));
  EXPECT_EQ(r.file("rec.zov"), plain.file("rec.zov"));
  sarsim::Scene s = sarsim::presetScene("vhf");
  for (const std::string& kv : with)
    if (kv.rfind("out=", 0) != 0) sarsim::applySetting(s, kv);
  std::istringstream in(r.file("nav.txt"));
  long pri = 0;
  double utc = 0, lat = 0, lon = 0, h = 0;
  std::vector<long> pris;
  while (in >> pri >> utc >> lat >> lon >> h) {
    pris.push_back(pri);
    const double t = utc - s.utcStart;
    double xyz[3];
    sarsim::recordedPosition(s, t, xyz);
    const geo::LatLonHeight g = geo::toGeodetic(geo::Vec3{{xyz[0], xyz[1], xyz[2]}});
    EXPECT_NEAR(lat, g.latDeg, 5e-9);  // 0.5 mm: the two conversions' own agreement, a twentieth of the word
    EXPECT_NEAR(lon, g.lonDeg, 5e-9);
    EXPECT_NEAR(h, g.height, 1e-5);
    EXPECT_EQ(pri, s.dataStartLP + std::lround(t * s.prf) * sarsim::priIncrement(s));
  }
  EXPECT_EQ(pris, (std::vector<long>{1000, 1008, 1016, 1024, 1032, 1040, 1048, 1056, 1063}));
}

// truth.env as a map of its key=value lines.
std::map<std::string, std::string> truthValues(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// Each target's geodetic position in the truth file is the ground point the
// echoes come from: converted back to ECEF it lies at the target's range from
// the chord at its pulse, on the antenna's side.
TEST(SarsimProgram, TruthGivesEachTargetsLatitudeLongitudeHeight) {
  for (const char* side : {"antenna=R", "antenna=L"}) {
    auto r = testsupport::runProgram(
        "sarsim", {"out=.", "pulses=64", "notargets", "target=5000,20", "target=5600,40,0.5", "heading=200", side});
    ASSERT_EQ(r.status, 0) << r.out;
    auto truth = truthValues(r.file("truth.env"));
    sarsim::Scene s = sarsim::presetScene("vhf");
    sarsim::applySetting(s, "pulses=64");
    sarsim::applySetting(s, "heading=200");
    sarsim::applySetting(s, side);
    const sarsim::Target targets[2] = {{5000.0, 20.0, 1.0}, {5600.0, 40.0, 0.5}};
    for (int i = 0; i < 2; ++i) {
      const std::string key = "TARGET_" + std::to_string(i + 1);
      ASSERT_TRUE(truth.count(key + "_LAT") && truth.count(key + "_LON") && truth.count(key + "_HEIGHT")) << key;
      const double lat = std::stod(truth[key + "_LAT"]), lon = std::stod(truth[key + "_LON"]);
      const double height = std::stod(truth[key + "_HEIGHT"]);
      double fromTruth[3], exact[3], chord[3];
      ConvToCartesECEF(fromTruth, lat * kPi / 180, lon * kPi / 180, height);
      sarsim::targetPosition(s, targets[i], exact);
      EXPECT_LT(dist(fromTruth, exact), 0.01) << key << " " << side;
      sarsim::chordPosition(s, targets[i].pulse / s.prf, chord);
      EXPECT_NEAR(dist(fromTruth, chord), targets[i].range, 0.01);
      EXPECT_NEAR(height, 0.0, 5.0);  // on the ground, within the earth's curvature across the swath
    }
    // Heading 200 (south-south-west): the right-hand side is west-north-west, the left east-south-east.
    const double lon1 = std::stod(truth["TARGET_1_LON"]);
    if (side[8] == 'R')
      EXPECT_LT(lon1, s.lon);
    else
      EXPECT_GT(lon1, s.lon);
  }
}

// The 1.3 GHz flight with real-sized deviations: a swath over 1 km on the
// ground with targets at near, mid and far range inside it.
TEST(SarsimScenes, LbandFlightSpansAKilometreSwath) {
  const sarsim::Scene s = sarsim::presetScene("lband");
  EXPECT_NO_THROW(sarsim::validate(s));
  EXPECT_DOUBLE_EQ(s.carrier, 1.3e9);
  EXPECT_EQ(s.crossAmp, 10.0);
  EXPECT_EQ(s.vertAmp, 5.0);
  const double nearR = kC / 2 * s.delay0, farR = nearR + kC / 2 * (s.rangeBins - 1) / s.a2d;
  auto ground = [&](double R) { return std::sqrt(R * R - s.height * s.height); };
  EXPECT_GT(ground(farR) - ground(nearR), 1000.0);
  ASSERT_EQ(s.targets.size(), 3u);
  const double halfPulse = s.pulseLength * s.a2d / 2;
  EXPECT_GT(ground(s.targets[2].range) - ground(s.targets[0].range), 1000.0);
  for (const auto& t : s.targets) {
    const double bin = (2 * t.range / kC - s.delay0) * s.a2d;
    EXPECT_GT(bin, halfPulse + 10) << t.range;  // the whole echo and the motion shifts fit in the line
    EXPECT_LT(bin, s.rangeBins - halfPulse - 10) << t.range;
  }
}

}  // namespace

namespace {

// Navigation error and squint: the echoes come from the true track (the raw
// file does not change with the navigation error), the recording holds the
// erroneous track, the truth file states both; zero settings write today's bytes.
TEST(SarsimProgram, NavigationErrorAndSquint) {
  const std::vector<std::string> base = {"out=.", "pulses=256", "bins=256", "notargets", "target=5000,128", "noise=3"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = testsupport::runProgram("sarsim", args);
    EXPECT_EQ(r.status, 0) << r.out;
    return r;
  };
  const auto plain = with({});
  const auto zero = with({"squint=0", "naverr.drift=0", "naverr.cross=0", "naverr.vert=0", "naverr.cycles=0"});
  for (const char* f : {"raw.iq", "rec.zov", "truth.env"}) EXPECT_EQ(plain.file(f), zero.file(f)) << f;
  EXPECT_EQ(plain.file("truth.env").find("NAVERR"), std::string::npos);

  const auto nav = with({"naverr.drift=3", "naverr.cross=0.2", "naverr.vert=0.1", "naverr.cycles=2"});
  EXPECT_EQ(nav.file("raw.iq"), plain.file("raw.iq"));
  EXPECT_NE(nav.file("rec.zov"), plain.file("rec.zov"));
  auto truth = truthValues(nav.file("truth.env"));
  EXPECT_EQ(truth["NAVERR_DRIFT_M"], "3");
  EXPECT_EQ(truth["NAVERR_CYCLES"], "2");
  sarsim::Scene s = sarsim::presetScene("vhf");
  s.naverrDrift = 3, s.naverrCross = 0.2, s.naverrVert = 0.1, s.naverrCycles = 2;
  const double T = (s.pulses - 1) / s.prf;
  for (double u : {0.0, 0.3, 1.0}) {
    double rec[3], tru[3], across = 0, up = 0;
    sarsim::recordedPosition(s, u * T, rec);
    sarsim::truePosition(s, u * T, tru);
    sarsim::navigationError(s, u * T, across, up);
    EXPECT_NEAR(across, 3 * u * u + 0.2 * std::sin(2 * kPi * 2 * u), 1e-12);
    EXPECT_NEAR(dist(rec, tru), std::hypot(across, up), 1e-6);
  }

  // A forward squint: positive centroid 2 V sin(squint) / lambda, and the
  // successive-line phase of the target's echo advances by 2 pi fdc / PRF.
  const auto sq = with({"squint=2"});
  truth = truthValues(sq.file("truth.env"));
  s = sarsim::presetScene("vhf");
  s.squint = 2;
  const double fdc = 2 * s.speed * std::sin(2 * kPi / 180) / sarsim::wavelength(s);
  EXPECT_NEAR(std::stod(truth["DOPPLER_CENTROID"]), fdc, 1e-6);
  EXPECT_NEAR(sarsim::dopplerCentroid(s), fdc, 1e-9);
  s.targets = {{5000.0, 2000.0, 1.0}};
  const auto sc = sarsim::scatterers(s);
  const double lead = 5000.0 * std::tan(2 * kPi / 180) / (s.speed / s.prf);  // beam centre crosses earlier
  std::complex<double> acc = 0;
  std::vector<double> a, b;
  for (int64_t n = 2000 - static_cast<int64_t>(lead) - 20; n < 2000 - static_cast<int64_t>(lead) + 20; ++n) {
    sarsim::simulateLine(s, sc, n, a);
    sarsim::simulateLine(s, sc, n + 1, b);
    for (size_t j = 0; j < a.size(); j += 2) acc += std::complex<double>(b[j], b[j + 1]) * std::complex<double>(a[j], -a[j + 1]);
  }
  EXPECT_NEAR(std::arg(acc) * s.prf / (2 * kPi), fdc, 0.02 * fdc);
  std::vector<double> off;
  // 8 degrees behind: inside a broadside beam of 18 degrees, outside the squinted one.
  sarsim::simulateLine(s, sc, 2000 + static_cast<int64_t>(5000.0 * std::tan(8 * kPi / 180) / (s.speed / s.prf)), off);
  double energy = 0;
  for (double v : off) energy += v * v;
  EXPECT_EQ(energy, 0.0);
}

}  // namespace
