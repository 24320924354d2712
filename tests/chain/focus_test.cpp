// Focus without perfect navigation: simulated flights with a navigation
// error or a squinted beam through the chain, with autofocus between corner
// and dopfor or the Doppler centroid estimated by dcest, measured against
// the same flight without the error or the squint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runprog.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLight = 299792000.0;  // as the processors and chain.sh take it

struct Target {
  double rngIrw = 0, rngPslr = 0, rngIslr = 0, azIrw = 0, azPslr = 0, azIslr = 0, dRow = 0, dCol = 0;
};

// One chain run, its folder kept for the files.
struct Flight {
  std::shared_ptr<testsupport::TempDir> dir;
  std::string out, log;
  std::vector<Target> targets;
  std::map<std::string, std::string> truth;

  std::string file(const std::string& name) const { return testsupport::readFile(out + "/" + name); }
  double num(const std::string& key) const { return truth.count(key) ? std::stod(truth.at(key)) : 0.0; }
  double worstAzPslr() const {
    double w = -1e9;
    for (const Target& t : targets) w = std::max(w, t.azPslr);
    return w;
  }
  // A program's wall time from the chain's times.txt.
  double seconds(const std::string& program) const {
    std::istringstream in(file("times.txt"));
    std::string name;
    double s = 0;
    while (in >> name >> s)
      if (name == program) return s;
    return 0;
  }
};

std::vector<std::string> cells(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string cell;
  while (std::getline(ss, cell, sep)) out.push_back(cell);
  return out;
}

Flight fly(const std::string& options) {
  Flight f;
  f.dir = std::make_shared<testsupport::TempDir>();
  f.out = f.dir->file("chain");
  const std::string cmd = "bash " + std::string(TAMRE_SOURCE_DIR) + "/tools/chain.sh " + f.out +
                          " bin=" + testsupport::programPath("") + " " + options + " > " + f.dir->file("chain.txt") +
                          " 2>&1";
  const int status = std::system(cmd.c_str());
  f.log = testsupport::readFile(f.dir->file("chain.txt"));
  EXPECT_EQ(status, 0) << options << "\n" << f.log;
  std::istringstream csv(f.file("quality.csv"));
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    auto c = cells(line, ',');
    if (c.size() < 12 || c[0] == "theory") continue;
    auto v = [&](size_t i) { return c[i].empty() ? std::nan("") : std::stod(c[i]); };  // unmeasured: NaN
    f.targets.push_back({v(4), v(5), v(6), v(7), v(8), v(9), v(10), v(11)});
  }
  std::istringstream env(f.file("truth.env"));
  while (std::getline(env, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    value = value.substr(0, value.find("  #"));
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    f.truth[line.substr(0, eq)] = value;
  }
  return f;
}

void print(const char* name, const char* what, const Flight& f) {
  for (size_t i = 0; i < f.targets.size(); ++i) {
    const Target& t = f.targets[i];
    std::printf("%s target %zu %-14s azimuth PSLR %7.2f ISLR %7.2f IRW %7.3f | range PSLR %7.2f ISLR %7.2f IRW %6.3f\n",
                name, i + 1, what, t.azPslr, t.azIslr, t.azIrw, t.rngPslr, t.rngIslr, t.rngIrw);
  }
}

// Detrended RMS (rad) of the autofocus estimate against the true phase error
// at each target's row, over the pulses of dopfor's reference at its range
// (the pulses that form its image): the recorded track minus the true one,
// along the line of sight at the look angle of trakel's reference bin (the
// first-order motion compensation shifts every range bin by that one
// projection, so that is the error every row is left with).
std::vector<double> phaseErrorRms(const Flight& f) {
  std::vector<double> centre, range;
  std::istringstream in(f.file("autofocus.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto c = cells(line, ' ');
    centre.push_back(std::stod(c[1]));
    range.push_back(std::stod(c[2]));
  }
  const int64_t n = static_cast<int64_t>(centre.size()), rows = static_cast<int64_t>(f.num("RANGE_BINS"));
  const double dx = f.num("SPEED_MS") / f.num("PRF_HZ"), lambda = f.num("WAVELENGTH_M");
  // chain.sh's reference bin: the middle target's (the only one's) bin, rounded.
  const auto ref = cells(f.truth.at(f.truth.count("TARGET_2") ? "TARGET_2" : "TARGET_1"), ' ');
  const double refRange = kLight / 2 * (f.num("DELAY0_S") + std::floor(std::stod(ref.at(3)) + 0.5) / f.num("A2D_HZ"));
  const double cosT = f.num("HEIGHT_M") / refRange, sinT = std::sqrt(1 - cosT * cosT);
  // dopfor's reference length at range R: G^-1/2 PRF R / V pulses, G = 4 res^2 / lambda^2 - 1/4.
  const double res = f.truth.at("SCENE") == "curv" ? 1.0 : 5.0;  // chain.sh's azres
  const double g = 4 * res * res / (lambda * lambda) - 0.25;
  std::vector<double> out;
  for (int64_t i = 1; i <= f.num("TARGETS"); ++i) {
    const auto t = cells(f.truth.at("TARGET_" + std::to_string(i)), ' ');
    const double R = std::stod(t[0]), pulse = std::stod(t[1]), row = std::stod(t[3]);
    const double half = 0.5 * R / (std::sqrt(g) * dx);
    const int64_t from = std::max<int64_t>(0, std::lround(pulse - half)), to = std::min<int64_t>(n, std::lround(pulse + half));
    std::vector<double> diff;
    for (int64_t k = from; k < to; ++k) {
      const double u = double(k) / double(n - 1), wave = std::sin(2 * kPi * f.num("NAVERR_CYCLES") * u);
      const double across = f.num("NAVERR_DRIFT_M") * u * u + f.num("NAVERR_CROSS_M") * wave;
      const double up = f.num("NAVERR_VERT_M") * wave;
      const double truth = 4 * kPi / lambda * (-across * sinT + up * cosT);
      diff.push_back(centre[k] + (row / (rows - 1) - 0.5) * range[k] - truth);
    }
    double st = 0, sd = 0, stt = 0, std_ = 0, m = double(diff.size());
    for (size_t k = 0; k < diff.size(); ++k) st += k, sd += diff[k], stt += double(k) * k, std_ += k * diff[k];
    const double slope = (m * std_ - st * sd) / (m * stt - st * st), offset = (sd - slope * st) / m;
    double ss = 0;
    for (size_t k = 0; k < diff.size(); ++k) ss += std::pow(diff[k] - offset - slope * k, 2);
    out.push_back(std::sqrt(ss / m));
  }
  return out;
}

// The chain's options for autofocus. Its rows must carry their true ranges:
// a compressed chirp of an even number of samples puts each scatterer half
// a bin beyond (2R/c - Delay0) fs (the convention of chain.sh's own target
// table), so row 0 lies at c Delay0 / 2 plus half a bin, not at the
// c Delay0 / 2 chain.sh passes. Half a bin of range error (6 m at 141 MHz)
// reads as a quadratic phase of about 0.2 rad at the ends of the aperture,
// which the estimate would put into its correction.
std::string autofocusOn(const Flight& f) {
  const double fs = f.num("A2D_HZ");
  const int64_t chirp = static_cast<int64_t>(f.num("PULSE_LENGTH_S") * fs + 1e-6);
  const double near = kLight * f.num("DELAY0_S") / 2 + (chirp % 2 == 0 ? kLight / (4 * fs) : 0.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "autofocus=Y af=NearRange=%.4f", near);
  return buf;
}

int iterations(const Flight& f) {
  const std::string report = f.file("autofocus.out");
  int n = 0;
  for (size_t at = report.find("Iteration"); at != std::string::npos; at = report.find("Iteration", at + 1)) ++n;
  return n;
}

struct Case {
  const char* name;
  std::string flight, error;
  double pslrTolerance;  // dB above the error-free PSLR after autofocus
};

// 141 MHz: 6.4 m (3 wavelengths) of drift across the track, 0.3 m across
// and 0.2 m up in 5.5 cycles over the flight. 1.3 GHz: 0.7 m (3 wavelengths)
// of drift, 3.5 cm across and 2 cm up.
const Case kCases[] = {
    {"vhf", "scene=vhf sim.noise=8",
     "sim.naverr.drift=6.4 sim.naverr.cross=0.3 sim.naverr.vert=0.2 sim.naverr.cycles=5.5", 1.5},
    {"curv", "scene=curv sim.noise=2",
     "sim.naverr.drift=0.7 sim.naverr.cross=0.035 sim.naverr.vert=0.02 sim.naverr.cycles=5.5", 1.5},
};

// Without autofocus the targets are blurred; with it every target comes
// back to within 3 % of the error-free width and 1.5 dB of its sidelobes.
TEST(FocusChain, AutofocusRepairsANavigationError) {
  for (const Case& c : kCases) {
    const Flight free = fly(c.flight), bad = fly(c.flight + " " + c.error);
    const Flight fixed = fly(c.flight + " " + c.error + " " + autofocusOn(free));
    print(c.name, "error-free", free);
    print(c.name, "error", bad);
    print(c.name, "autofocus", fixed);
    const std::vector<double> rms = phaseErrorRms(fixed);
    for (size_t i = 0; i < rms.size(); ++i)
      std::printf("%s target %zu phase error against the truth %.3f rad RMS\n", c.name, i + 1, rms[i]);
    std::printf("%s %d iterations, autofocus %.2f s, dopfor %.2f s\n", c.name, iterations(fixed),
                fixed.seconds("autofocus"), fixed.seconds("dopfor"));
    ASSERT_EQ(free.targets.size(), fixed.targets.size()) << fixed.log;
    ASSERT_EQ(bad.targets.size(), fixed.targets.size()) << bad.log;
    EXPECT_GT(bad.worstAzPslr(), -10.0) << c.name;
    for (size_t i = 0; i < free.targets.size(); ++i) {
      const Target &f = free.targets[i], &a = fixed.targets[i];
      EXPECT_LT(a.azPslr, f.azPslr + c.pslrTolerance) << c.name << " target " << i + 1;
      EXPECT_NEAR(a.azIrw / f.azIrw, 1.0, 0.03) << c.name << " target " << i + 1;
      EXPECT_LT(rms[i], 0.15) << c.name << " target " << i + 1;
    }
  }
}

// A flight without navigation error: autofocus does no harm.
TEST(FocusChain, AutofocusDoesNoHarm) {
  for (const Case& c : kCases) {
    const Flight free = fly(c.flight), af = fly(c.flight + " " + autofocusOn(free));
    print(c.name, "no error", free);
    print(c.name, "autofocus", af);
    std::printf("%s %d iterations, autofocus %.2f s, dopfor %.2f s\n", c.name, iterations(af), af.seconds("autofocus"),
                af.seconds("dopfor"));
    ASSERT_EQ(free.targets.size(), af.targets.size()) << af.log;
    for (size_t i = 0; i < free.targets.size(); ++i) {
      EXPECT_NEAR(af.targets[i].azPslr, free.targets[i].azPslr, 0.2) << c.name << " target " << i + 1;
      EXPECT_NEAR(af.targets[i].azIrw, free.targets[i].azIrw, 0.01 * free.targets[i].azIrw) << c.name;
    }
  }
}

// The image's contrast: mean |y|^4 / (mean |y|^2)^2 of the focused pixels.
double contrast(const Flight& f) {
  const std::string bytes = f.file("image.dpf");
  const size_t n = bytes.size() / (2 * sizeof(float));
  std::vector<float> v(2 * n);
  std::copy(bytes.data(), bytes.data() + 2 * n * sizeof(float), reinterpret_cast<char*>(v.data()));
  double p2 = 0, p4 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double p = double(v[2 * i]) * v[2 * i] + double(v[2 * i + 1]) * v[2 * i + 1];
    p2 += p, p4 += p * p;
  }
  return p4 * double(n) / (p2 * p2);
}

// Distributed clutter with two strong points at 1.3 GHz: the estimate
// converges and the image's contrast comes back to the error-free one.
TEST(FocusChain, AutofocusConvergesOverClutter) {
  const std::string flight = "scene=curv sim.noise=2 sim.clutter=0.3 sim.cluttercount=1000";
  const Flight free = fly(flight), bad = fly(flight + " " + kCases[1].error);
  const Flight fixed = fly(flight + " " + kCases[1].error + " " + autofocusOn(free));
  const double cFree = contrast(free), cBad = contrast(bad), cFixed = contrast(fixed);
  const std::vector<double> rms = phaseErrorRms(fixed);
  print("clutter", "error-free", free);
  print("clutter", "error", bad);
  print("clutter", "autofocus", fixed);
  std::printf("clutter contrast: error-free %.3f, error %.3f, autofocus %.3f; phase error %.3f, %.3f rad RMS; %d "
              "iterations, autofocus %.2f s, dopfor %.2f s\n",
              cFree, cBad, cFixed, rms.at(0), rms.at(1), iterations(fixed), fixed.seconds("autofocus"),
              fixed.seconds("dopfor"));
  EXPECT_NE(fixed.file("autofocus.out").find("Converged after"), std::string::npos) << fixed.file("autofocus.out");
  EXPECT_LT(cBad, 0.8 * cFree);
  EXPECT_NEAR(cFixed / cFree, 1.0, 0.05);
}

// dcest on squinted flights (noise 20 % of a target's amplitude per sample):
// the centroid within 1 % of the PRF of the truth. The targets sit where
// the squinted beam (8 degrees wide) sees them whole within the flight.
std::string squinted(double squint) {
  char buf[256];
  std::string targets = "sim.notargets";
  const double ranges[] = {5000.0, 5400.0, 5800.0}, pulses[] = {1648, 1948, 2198};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(buf, sizeof buf, " sim.target=%.1f,%.1f", ranges[i],
                  pulses[i] + ranges[i] * std::tan(squint * kPi / 180) * 136.364 / 72);
    targets += buf;
  }
  std::snprintf(buf, sizeof buf, "scene=vhf sim.noise=8 sim.beamwidth=8 azres=8 sim.squint=%g ", squint);
  return buf + targets;
}

double dcestCentroid(const Flight& f) {
  std::istringstream in(f.file("dcest.txt"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("$DopCentroid", 0) == 0) return std::stod(line.substr(line.find("=>") + 2));
  ADD_FAILURE() << "no centroid in dcest.txt\n" << f.log;
  return 0;
}

// And the image of a squinted flight: pulsor removes dcest's centroid and
// dopfor focuses with it ($DopCentroid: the squinted range history's
// reference, its walk and curvature moved in the range-Doppler domain).
// Every target reaches the unsquinted flight's figures: azimuth sidelobes
// within 1 dB, widths within 3 %, imaged where the beam centre crossed it
// (within half a pixel of that prediction). With the zero-Doppler reference
// these flights reached -32 to -38 dB (2 degrees: -33 to -35 dB, 5 degrees:
// -25 dB and 2 % wider), the unsquinted one -39 to -42 dB.
TEST(FocusChain, DcestCentroidOfSquintedFlights) {
  const Flight straight = fly(squinted(0));
  print("squint 0", "", straight);
  for (double squint : {-3.0, 1.0, 2.0, 5.0}) {
    const Flight f = fly(squinted(squint) + " dcest=Y");
    const double truth = f.num("DOPPLER_CENTROID"), found = dcestCentroid(f), prf = f.num("PRF_HZ");
    std::printf("squint %g: centroid %.4f Hz, dcest %.4f Hz (%.3f %% of the PRF); dcest %.2f s\n", squint, truth, found,
                100 * std::fabs(found - truth) / prf, f.seconds("dcest"));
    EXPECT_NEAR(found, truth, 0.01 * prf) << "squint " << squint;
    print(("squint " + std::to_string(squint)).c_str(), "dcest", f);
    ASSERT_EQ(f.targets.size(), straight.targets.size()) << f.log;
    for (size_t i = 0; i < f.targets.size(); ++i) {
      const Target &t = f.targets[i], &ref = straight.targets[i];
      EXPECT_LT(t.azPslr, ref.azPslr + 1.0) << "squint " << squint << " target " << i + 1;
      EXPECT_NEAR(t.azIrw / ref.azIrw, 1.0, 0.03) << "squint " << squint << " target " << i + 1;
      EXPECT_NEAR(t.rngIrw / ref.rngIrw, 1.0, 0.03) << "squint " << squint << " target " << i + 1;
      EXPECT_LT(t.rngPslr, -30.0) << "squint " << squint << " target " << i + 1;
      EXPECT_LE(std::fabs(t.dRow), 0.5) << "squint " << squint << " target " << i + 1;
      EXPECT_LE(std::fabs(t.dCol), 0.5) << "squint " << squint << " target " << i + 1;
    }
  }
}

}  // namespace
