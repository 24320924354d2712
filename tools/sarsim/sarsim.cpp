/*
 * Simulates a side-looking radar flight over point scatterers and writes the raw echoes, a
 * matching recording and a truth file. A Scene from presetScene is edited by applySetting and
 * checked by validate, and every later function takes only that Scene, rebuilding the start frame
 * on each call. Positions form a chain: a constant-height nominal track, the straight chord
 * between its ends, true positions with sinusoidal deviations, and recorded positions that add a
 * navigation error. Targets are placed against the chord, and simulateLine sums their chirp echoes
 * at the true position for each pulse.
 */
#include "sarsim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

#include "program.h"
#include "progrun.h"
#include "recgen.h"
#include "geodesy/geodesy.h"

namespace sarsim {

namespace {

constexpr double kC = 299792000.0;  // speed of light as the processors use it
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

using geo::Vec3;

// The start-of-flight basis: the ECEF origin plus unit vectors pointing up, along the heading and
// toward the antenna side.
struct Frame {
  Vec3 origin;
  Vec3 up, along, side;
};

// Unit vector of v (each component divided by the length).
Vec3 unit(Vec3 v) {
  const double len = geo::norm(v);
  for (double& c : v.v) c /= len;
  return v;
}

// store and vec convert between Vec3 and the plain arrays used by the geodesy conversions and by
// the public position functions.
void store(const Vec3& v, double xyz[3]) {
  for (int i = 0; i < 3; ++i) xyz[i] = v[i];
}

Vec3 vec(const double xyz[3]) { return {{xyz[0], xyz[1], xyz[2]}}; }

// The local frame at the start of the flight: up (ellipsoid normal), the
// direction of flight along the heading, and the antenna's side.
Frame frameOf(const Scene& s) {
  Frame f;
  const double la = s.lat * kDeg, lo = s.lon * kDeg;
  ConvToCartesECEF(f.origin.v, la, lo, s.height);
  const Vec3 east{{-std::sin(lo), std::cos(lo), 0.0}};
  const Vec3 north{{-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)}};
  const double h = s.heading * kDeg;
  f.up = Vec3{{std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)}};
  f.along = north * std::cos(h) + east * std::sin(h);
  const Vec3 right = geo::cross(f.along, f.up);
  f.side = s.antenna == 'L' ? right * -1.0 : right;
  return f;
}

// Time from the first to the last pulse, (pulses - 1) / prf; for example, 4096 pulses at 1000 Hz
// give 4.095 s. The floor of one pulse interval keeps the divisions by this value away from zero.
double flightTime(const Scene& s) { return static_cast<double>(std::max<int64_t>(s.pulses - 1, 1)) / s.prf; }

double parseReal(const std::string& key, const std::string& value) {
  double v = 0;
  if (!sig::parseDouble(value.c_str(), v)) sig::fail("ERROR - %s=%s is not a valid number!\n", key.c_str(), value.c_str());
  return v;
}

int64_t parseInt(const std::string& key, const std::string& value) {
  int64_t v = 0;
  if (!sig::parseLong(value.c_str(), v)) sig::fail("ERROR - %s=%s is not a valid number!\n", key.c_str(), value.c_str());
  return v;
}

// "range,pulse[,amplitude]"
Target parseTarget(const std::string& value) {
  Target t;
  double v[3] = {0, 0, 1.0};
  size_t pos = 0;
  int n = 0;
  while (n < 3) {
    const size_t comma = value.find(',', pos);
    const std::string item = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    v[n++] = parseReal("target", item);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (n < 2) sig::fail("ERROR - target=%s: expected range,pulse[,amplitude]!\n", value.c_str());
  t.range = v[0];
  t.pulse = v[1];
  t.amplitude = v[2];
  return t;
}

}  // namespace

// Fields a preset does not set keep the Scene defaults. delay0 is the two-way time to the near
// slant range, so 2 * 4000 / kC is about 26.69 µs for vhf and the window opens at 4000 m. curv and
// lband share radar parameters, but curv has 512 bins and no track deviations.
Scene presetScene(const std::string& name) {
  Scene s;
  if (name == "vhf") {
    s.name = "vhf";
    s.bandwidth = 5.0e6;
    s.pulseLength = 10.0e-6;
    s.delay0 = 2.0 * 4000.0 / kC;
    s.targets = {{5000.0, 1700.0, 1.0}, {5400.0, 2050.0, 1.0}, {5800.0, 2400.0, 1.0}};
    s.azBeamwidth = 18.0;
  } else if (name == "curv") {
    s.name = "curv";
    s.carrier = 1.3e9;
    s.a2d = 100.0e6;
    s.bandwidth = 40.0e6;
    s.pulseLength = 2.0e-6;
    s.delay0 = 2.0 * 5200.0 / kC;
    s.rangeBins = 512;
    s.recordBins = 512;
    s.pulses = 4096;
    s.azBeamwidth = 10.0;
    s.targets = {{5400.0, 1900.0, 1.0}, {5800.0, 2150.0, 1.0}};
  } else if (name == "lband") {
    // 1.3 GHz over a swath of about 1.8 km on the ground (1024 bins of 1.5 m
    // from 5200 m slant range), with 10 m cross-track and 5 m vertical
    // sinusoidal deviations and targets at near, mid and far range.
    s.name = "lband";
    s.carrier = 1.3e9;
    s.a2d = 100.0e6;
    s.bandwidth = 40.0e6;
    s.pulseLength = 2.0e-6;
    s.delay0 = 2.0 * 5200.0 / kC;
    s.rangeBins = 1024;
    s.recordBins = 1024;
    s.pulses = 4096;
    s.azBeamwidth = 10.0;
    s.crossAmp = 10.0;
    s.crossCycles = 2;
    s.vertAmp = 5.0;
    s.vertCycles = 3;
    s.targets = {{5380.0, 1800.0, 1.0}, {5965.0, 2048.0, 1.0}, {6550.0, 2300.0, 1.0}};
  } else {
    // An unknown name fails rather than falling back to a default scene.
    sig::fail("ERROR - unknown scene %s (vhf, curv or lband)!\n", name.c_str());
  }
  return s;
}

// Splits at the first '=', so a value may itself contain '='. Each key writes one field and
// settings apply in call order, so a repeated key keeps its last value. Range checks are left to
// validate.
void applySetting(Scene& s, const std::string& kv) {
  const size_t eq = kv.find('=');
  if (eq == std::string::npos) sig::fail("ERROR - argument %s is not key=value!\n", kv.c_str());
  const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
  auto real = [&](double& field) { field = parseReal(key, value); };
  auto integer = [&](int64_t& field) { field = parseInt(key, value); };
  // antenna keeps only the value's first character, so antenna=left gives 'l', which validate
  // rejects. seed is truncated to 32 bits, and navtext is true for any nonzero integer.
  if (key == "carrier") real(s.carrier);
  else if (key == "a2d") real(s.a2d);
  else if (key == "bandwidth") real(s.bandwidth);
  else if (key == "pulselen") real(s.pulseLength);
  else if (key == "prf") real(s.prf);
  else if (key == "delay0") real(s.delay0);
  else if (key == "bins") integer(s.rangeBins);
  else if (key == "pulses") integer(s.pulses);
  else if (key == "beamwidth") real(s.azBeamwidth);
  else if (key == "aperture") real(s.aperture);
  else if (key == "lat") real(s.lat);
  else if (key == "lon") real(s.lon);
  else if (key == "height") real(s.height);
  else if (key == "heading") real(s.heading);
  else if (key == "speed") real(s.speed);
  else if (key == "antenna") s.antenna = value.empty() ? ' ' : value[0];
  else if (key == "cross") real(s.crossAmp);
  else if (key == "crosscycles") real(s.crossCycles);
  else if (key == "vert") real(s.vertAmp);
  else if (key == "vertcycles") real(s.vertCycles);
  else if (key == "squint") real(s.squint);
  else if (key == "naverr.drift") real(s.naverrDrift);
  else if (key == "naverr.cross") real(s.naverrCross);
  else if (key == "naverr.vert") real(s.naverrVert);
  else if (key == "naverr.cycles") real(s.naverrCycles);
  else if (key == "target") s.targets.push_back(parseTarget(value));
  else if (key == "notargets") s.targets.clear();
  else if (key == "clutter") real(s.clutter);
  else if (key == "cluttercount") integer(s.clutterCount);
  else if (key == "seed") s.seed = static_cast<uint32_t>(parseInt(key, value));
  else if (key == "type") integer(s.dataType);
  else if (key == "gain") real(s.gain);
  else if (key == "noise") real(s.noise);
  else if (key == "header") integer(s.headerBytes);
  else if (key == "footer") integer(s.footerBytes);
  else if (key == "startlp") integer(s.dataStartLP);
  else if (key == "motionevery") integer(s.motionEvery);
  else if (key == "recordbins") integer(s.recordBins);
  else if (key == "navtext") {
    int64_t v = 0;
    integer(v);
    s.navText = v != 0;
  }
  else sig::fail("ERROR - unknown setting %s!\n", kv.c_str());
}

// Every real setting and every target value must be finite first. Negated comparisons such as
// !(s.bandwidth >= 0) also reject NaN. recordbins of at least 256 keeps priIncrement at one or
// more, and pulses of at least 2 makes flightTime the real (pulses - 1) / prf rather than its
// floor.
void validate(const Scene& s) {
  const std::pair<const char*, double> reals[] = {
      {"carrier", s.carrier}, {"a2d", s.a2d},         {"bandwidth", s.bandwidth},     {"pulselen", s.pulseLength},
      {"prf", s.prf},         {"delay0", s.delay0},   {"beamwidth", s.azBeamwidth},  {"aperture", s.aperture},
      {"lat", s.lat},         {"lon", s.lon},         {"height", s.height},          {"heading", s.heading},
      {"speed", s.speed},     {"cross", s.crossAmp},  {"crosscycles", s.crossCycles}, {"vert", s.vertAmp},
      {"vertcycles", s.vertCycles}, {"clutter", s.clutter}, {"gain", s.gain},       {"noise", s.noise},
      {"squint", s.squint}, {"naverr.drift", s.naverrDrift}, {"naverr.cross", s.naverrCross},
      {"naverr.vert", s.naverrVert}, {"naverr.cycles", s.naverrCycles}};
  for (const auto& [name, value] : reals) sig::requireFinite(name, value);
  for (const auto& t : s.targets) {
    sig::requireFinite("target range", t.range);
    sig::requireFinite("target pulse", t.pulse);
    sig::requireFinite("target amplitude", t.amplitude);
  }
  auto positive = [](double v) { return v > 0 && std::isfinite(v); };
  if (!positive(s.carrier) || !positive(s.a2d) || !positive(s.prf) || !positive(s.speed) || !positive(s.pulseLength) ||
      !(s.bandwidth >= 0) || !(s.delay0 >= 0) || !positive(s.height))
    sig::fail("ERROR - carrier, a2d, prf, speed, pulselen and height must be positive, bandwidth and delay0 not negative!\n");
  if (s.rangeBins < 1 || s.rangeBins > (1 << 20) || s.pulses < 2 || s.pulses > (1 << 24))
    sig::fail("ERROR - bins (1 .. 1048576) or pulses (2 .. 16777216) out of range!\n");
  if (s.dataType != 0 && s.dataType != 3) sig::fail("ERROR - type must be 0 or 3!\n");
  if (s.antenna != 'L' && s.antenna != 'R') sig::fail("ERROR - antenna must be L or R!\n");
  if (s.headerBytes < 0 || s.footerBytes < 0 || s.motionEvery < 1 || s.recordBins < 256 || s.dataStartLP < 0)
    sig::fail("ERROR - header/footer not negative, motionevery >= 1, recordbins >= 256, startlp >= 0!\n");
  if (!(s.azBeamwidth >= 0 && s.azBeamwidth < 170) || !(s.aperture >= 0) || !(s.clutter >= 0) || !(s.noise >= 0) ||
      s.clutterCount < 0 || s.clutterCount > 1000000)
    sig::fail("ERROR - beamwidth, aperture, clutter or noise out of range!\n");
  if (!(std::fabs(s.squint) < 60)) sig::fail("ERROR - squint must be within -60 to 60 degrees!\n");
  // targetPosition uses height / range as the cosine of the look angle, so a range not beyond the
  // height would give no real angle.
  for (const auto& t : s.targets)
    if (!(t.range > s.height)) sig::fail("ERROR - target range %.1f m not beyond the platform height!\n", t.range);
}

double wavelength(const Scene& s) { return kC / s.carrier; }

// PRI IDs advance by one per 256 recorded bins, truncated: 1024 bins give 4 and 600 give 2.
// validate keeps this at 1 or more.
int64_t priIncrement(const Scene& s) { return s.recordBins / 256; }

// The aircraft holds its altitude: the nominal track runs along the heading
// at constant height above the ellipsoid (slightly curved in ECEF).
void nominalPosition(const Scene& s, double t, double xyz[3]) {
  const Frame f = frameOf(s);
  const Vec3 line = f.origin + f.along * s.speed * t;
  double llh[3];
  ConvToGeodetic(llh, line[0], line[1], line[2]);
  ConvToCartesECEF(xyz, llh[0], llh[1], s.height);
}

// The straight line from the first to the last nominal position: the
// reference track that motion compensation straightens the flight to, and
// the line from which the targets' ranges and closest approaches are counted.
void chordPosition(const Scene& s, double t, double xyz[3]) {
  double first[3], last[3];
  nominalPosition(s, 0.0, first);
  nominalPosition(s, flightTime(s), last);
  const double a = t / flightTime(s);
  store(vec(first) + (vec(last) - vec(first)) * a, xyz);
}

// The deviations: across the track positive to the right of the direction of
// flight, vertical positive up.
void truePosition(const Scene& s, double t, double xyz[3]) {
  const Frame f = frameOf(s);
  const double T = flightTime(s);
  const double across = s.crossAmp * std::sin(2 * kPi * s.crossCycles * t / T);
  const double vert = s.vertAmp * std::sin(2 * kPi * s.vertCycles * t / T);
  const Vec3 right = geo::cross(f.along, f.up);
  nominalPosition(s, t, xyz);
  store(vec(xyz) + (right * across + f.up * vert), xyz);
}

// Across is drift * u² + cross * sin(2π cycles u) and up is vert * sin(2π cycles u), with u the
// fraction of the flight. For example, a drift of 4 m contributes 1 m at mid-flight.
void navigationError(const Scene& s, double t, double& across, double& up) {
  const double u = t / flightTime(s);
  const double wave = std::sin(2 * kPi * s.naverrCycles * u);
  across = s.naverrDrift * u * u + s.naverrCross * wave;
  up = s.naverrVert * wave;
}

void recordedPosition(const Scene& s, double t, double xyz[3]) {
  truePosition(s, t, xyz);
  // With all three amplitudes zero the recorded track is the true one, so naverrCycles alone
  // changes nothing.
  if (s.naverrDrift == 0 && s.naverrCross == 0 && s.naverrVert == 0) return;
  const Frame f = frameOf(s);
  double across = 0, up = 0;
  navigationError(s, t, across, up);
  store(vec(xyz) + (geo::cross(f.along, f.up) * across + f.up * up), xyz);
}

// Returns 2 v sin(squint) / λ. For example, 100 m/s with a 5 degree squint at 1.3 GHz (λ about
// 0.2306 m) gives about 75.6 Hz, and zero squint gives zero.
double dopplerCentroid(const Scene& s) { return 2 * s.speed * std::sin(s.squint * kDeg) / wavelength(s); }

// The target lies broadside to the chord: its offset from the chord point of
// closest approach is perpendicular to the chord, at the look angle whose
// cosine is height / range, on the antenna's side.
void targetPosition(const Scene& s, const Target& t, double xyz[3]) {
  const Frame f = frameOf(s);
  double first[3], last[3], base[3];
  chordPosition(s, 0.0, first);
  chordPosition(s, flightTime(s), last);
  const Vec3 c = unit(vec(last) - vec(first));
  const Vec3 up = unit(f.up - c * geo::dot(f.up, c));
  const Vec3 right = geo::cross(c, up);
  const Vec3 side = s.antenna == 'L' ? right * -1.0 : right;
  const double cosT = s.height / t.range, sinT = std::sqrt(1 - cosT * cosT);
  chordPosition(s, t.pulse / s.prf, base);
  store(vec(base) + (up * -cosT + side * sinT) * t.range, xyz);
}

// One row per scatterer: x, y, z, then the real and imaginary parts of its complex amplitude, with
// named targets purely real. Clutter draws a uniform slant range across the recorded window and a
// uniform pulse over the flight. Each amplitude part is Gaussian with standard deviation
// clutter/√2, so the mean power is clutter², and the scene seed makes the clutter repeatable.
std::vector<std::vector<double>> scatterers(const Scene& s) {
  std::vector<std::vector<double>> out;
  for (const auto& t : s.targets) {
    double p[3];
    targetPosition(s, t, p);
    out.push_back({p[0], p[1], p[2], t.amplitude, 0.0});
  }
  if (s.clutter > 0) {
    std::mt19937 gen(s.seed);
    // The near limit stays at least 1% beyond the height, so every clutter point has a valid
    // look-angle cosine in targetPosition. The max in the range distribution below keeps its
    // bounds ordered when the whole window lies under that limit.
    const double nearR = std::max(s.height * 1.01, kC / 2 * s.delay0);
    const double farR = kC / 2 * (s.delay0 + static_cast<double>(s.rangeBins) / s.a2d);
    std::uniform_real_distribution<double> range(nearR, std::max(nearR, farR)), pulse(0, static_cast<double>(s.pulses));
    std::normal_distribution<double> amp(0.0, s.clutter / std::sqrt(2.0));
    for (int64_t i = 0; i < s.clutterCount; ++i) {
      Target t{range(gen), pulse(gen), 1.0};
      double p[3];
      targetPosition(s, t, p);
      out.push_back({p[0], p[1], p[2], amp(gen), amp(gen)});
    }
  }
  return out;
}

void simulateLine(const Scene& s, const std::vector<std::vector<double>>& sc, int64_t n, std::vector<double>& iq) {
  iq.assign(static_cast<size_t>(2 * s.rangeBins), 0.0);
  const Frame f = frameOf(s);
  const double t = static_cast<double>(n) / s.prf;
  double p[3], nominal[3];
  truePosition(s, t, p);
  chordPosition(s, t, nominal);
  const double lambda = wavelength(s);
  const double k = s.bandwidth / s.pulseLength;
  const double halfBeam = std::tan(s.azBeamwidth * kDeg / 2);
  for (const auto& x : sc) {
    const double d[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
    const double R = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Illumination: the target lies within the beam (or aperture) around
    // the beam centre, broadside or squinted forward by `squint`.
    double alongOff = (nominal[0] - x[0]) * f.along[0] + (nominal[1] - x[1]) * f.along[1] + (nominal[2] - x[2]) * f.along[2];
    const double perp = std::sqrt(std::max(R * R - alongOff * alongOff, 0.0));
    if (s.squint != 0) alongOff += perp * std::tan(s.squint * kDeg);
    // A fixed aperture takes precedence. Otherwise the half-width grows with perpendicular
    // distance as perp * tan(beamwidth / 2), and a zero beamwidth illuminates every scatterer.
    const double halfAperture = s.aperture > 0 ? s.aperture / 2 : (s.azBeamwidth > 0 ? perp * halfBeam : 1e300);
    if (std::fabs(alongOff) > halfAperture) continue;
    const double tau = 2 * R / kC;
    const double carrierPhase = -4 * kPi * R / lambda;
    // Only bins whose sample time falls within half a pulse of the echo delay tau receive the
    // chirp. Example: delay0 for 5200 m, an echo at 5965 m, 100 MHz sampling and a 2 µs pulse
    // place the echo 510.35 bins in, so bins 411 to 610 get energy.
    const int64_t j0 = std::max<int64_t>(0, static_cast<int64_t>(std::ceil((tau - s.pulseLength / 2 - s.delay0) * s.a2d)));
    const int64_t j1 = std::min<int64_t>(s.rangeBins - 1, static_cast<int64_t>(std::floor((tau + s.pulseLength / 2 - s.delay0) * s.a2d)));
    for (int64_t j = j0; j <= j1; ++j) {
      const double dt = s.delay0 + static_cast<double>(j) / s.a2d - tau;
      // The carrier phase -4πR/λ carries the range history, and the -π k dt² term is the linear FM
      // chirp centred on the echo delay, with rate k = bandwidth / pulse length. The amplitude
      // x[3] + i x[4] is multiplied by e^(i phase).
      const double phase = carrierPhase - kPi * k * dt * dt;
      const double c = std::cos(phase), sn = std::sin(phase);
      iq[2 * j] += x[3] * c - x[4] * sn;
      iq[2 * j + 1] += x[3] * sn + x[4] * c;
    }
  }
}

// Each pulse is written as header bytes, then samples, then footer bytes. For example, 1024 bins
// with no header or footer make 2048 bytes per pulse for type 0 and 8192 for type 3.
void writeRaw(const Scene& s, const std::string& path) {
  sig::File out(path, "wb", 4 << 20);
  if (!out.is_open()) sig::fail("ERROR - raw file %s not opened!\n", path.c_str());
  const auto sc = scatterers(s);
  // Noise and dither use their own generator seeded from the scene seed, separate from the clutter
  // stream in scatterers.
  std::mt19937 gen(s.seed ^ 0x5eed5eedu);
  std::uniform_real_distribution<double> dither(0.0, 1.0);
  // The distribution gets a standard deviation of 1 when noise is off because a normal
  // distribution needs a positive one; it is then never drawn.
  std::normal_distribution<double> noise(0.0, s.noise > 0 ? s.noise : 1.0);
  const std::vector<unsigned char> header(static_cast<size_t>(s.headerBytes), 0xA5), footer(static_cast<size_t>(s.footerBytes), 0x5A);
  std::vector<double> iq;
  std::vector<unsigned char> bytes(static_cast<size_t>(2 * s.rangeBins));
  std::vector<float> floats(static_cast<size_t>(2 * s.rangeBins));
  for (int64_t n = 0; n < s.pulses; ++n) {
    simulateLine(s, sc, n, iq);
    for (size_t i = 0; i < iq.size(); ++i) {
      const double v = s.gain * iq[i] + (s.noise > 0 ? noise(gen) : 0.0);
      // Type 0 adds the 127 offset and uniform dither before flooring, then clamps to a byte; type
      // 3 keeps the values as native 32-bit floats.
      if (s.dataType == 0)
        bytes[i] = static_cast<unsigned char>(std::clamp(std::floor(127.0 + v + dither(gen)), 0.0, 255.0));
      else
        floats[i] = static_cast<float>(v);
    }
    bool ok = sig::writeAll(out, header.data(), header.size());
    ok = ok && (s.dataType == 0 ? sig::writeAll(out, bytes.data(), bytes.size())
                                : sig::writeAll(out, floats.data(), floats.size() * sizeof(float)));
    ok = ok && sig::writeAll(out, footer.data(), footer.size());
    if (!ok) sig::fail("ERROR - in writing raw file %s!\n", path.c_str());
  }
  if (!out.close()) sig::fail("ERROR - in writing raw file %s!\n", path.c_str());
}

// Starts from the default configuration and overwrites the radar B and HBR 3 entries with the
// scene's values, in MHz and µs. The comment length is computed from the same string that is
// written as the comment, so the two agree. The whole recording is assembled in memory and written
// at the end.
void writeRecording(const Scene& s, const std::string& path) {
  recgen::Recording r = recgen::Recording::Default();
  char buf[64];
  auto num = [&buf](const char* fmt, double v) {
    std::snprintf(buf, sizeof buf, fmt, v);
    return std::string(buf);
  };
  r.systemsEnabled = "RADAR_B_HBR3";
  r.set("// General Configuration", "Nominal Ground Speed", num("%.3f", s.speed));
  r.set("// General Configuration", "Average Terrain Height", "0.0");
  r.set("// General Configuration", "Comments", "Simulated flight, scene " + s.name);
  r.set("// General Configuration", "Length of comments", std::to_string(("Simulated flight, scene " + s.name).size()));
  r.set("// TMC Configuration", "RADAR B Sampling Rate", num("%.6f", s.a2d / 1e6));
  r.set("// TMC Configuration", "RADAR B Sampling Bins", std::to_string(s.recordBins));
  const char* hbr = "// HBR 3 Configuration";
  r.set(hbr, "Master PRF", num("%.6f", s.prf));
  r.set(hbr, "Carrier Frequency", num("%.6f", s.carrier / 1e6));
  r.set(hbr, "Range Compression", "N");
  r.set(hbr, "Pulse Length", num("%.6f", s.pulseLength * 1e6));
  r.set(hbr, "Pulse Bandwidth", num("%.6f", s.bandwidth / 1e6));
  r.set(hbr, "Antenna azimuth beamwidth", num("%.3f", s.azBeamwidth));
  r.set(hbr, "Antenna squint", "0.0");
  r.set(hbr, "Measured Delay0", num("%.6f", s.delay0 * 1e6));
  r.set(hbr, "Calculated delay0", num("%.6f", s.delay0 * 1e6));
  r.set(hbr, "Presum Ratio", "1");
  r.set(hbr, "DC offset", "127");
  const int64_t incr = priIncrement(s);
  r.startPriA = r.startPriB = s.dataStartLP;
  const int64_t lastPri = s.dataStartLP + (s.pulses - 1) * incr;
  r.stopPriA = r.stopPriB = lastPri + incr;  // the reader takes one increment off
  sig::File nav;
  if (s.navText) {
    // nav.txt goes next to the recording: into the path up to its last '/', or into the working
    // directory when the path has none.
    const std::string navPath = path.substr(0, path.find_last_of('/') + 1) + "nav.txt";
    nav = sig::File(navPath, "w", 1 << 16);
    if (!nav.is_open()) sig::fail("ERROR - navigation file %s not opened!\n", navPath.c_str());
  }
  // Takes a position every motionEvery pulses and clamps the final step to the last pulse, so the
  // last pulse always gets a record. For example, 4096 pulses every 100 give pulses 0, 100, ...,
  // 4000 and 4095, which is 42 records.
  for (int64_t n = 0;; n += s.motionEvery) {
    if (n > s.pulses - 1) n = s.pulses - 1;
    double xyz[3], llh[3];
    const double t = static_cast<double>(n) / s.prf;
    recordedPosition(s, t, xyz);
    ConvToGeodetic(llh, xyz[0], xyz[1], xyz[2]);
    // PRI, UTC, latitude, longitude, height: the motion text trakel reads.
    if (nav.is_open() && std::fprintf(nav.get(), "%ld %.6f %.12f %.12f %.6f\n", static_cast<long>(s.dataStartLP + n * incr),
                                      s.utcStart + t, llh[0] / kDeg, llh[1] / kDeg, llh[2]) < 0)
      sig::fail("ERROR - in writing navigation file!\n");
    // All three position triplets get the same recorded latitude, longitude and height, unlike
    // MakeMsg5, and word 27 gets the heading.
    recgen::Msg5Words w{};
    w[0] = recgen::TimeWord(s.utcStart + t);
    for (int base : {1, 7, 13}) {
      w[static_cast<size_t>(base)] = recgen::AngleWord(llh[0] / kDeg);
      w[static_cast<size_t>(base + 1)] = recgen::AngleWord(llh[1] / kDeg);
      w[static_cast<size_t>(base + 2)] = recgen::HeightWord(llh[2]);
    }
    w[27] = recgen::AngleWord(s.heading);
    const int64_t pri = s.dataStartLP + n * incr;
    r.records.push_back({pri, pri, w, ""});
    if (n == s.pulses - 1) break;
  }
  if (nav.is_open() && !nav.close()) sig::fail("ERROR - in writing navigation file!\n");
  sig::File out(path, "wb", 1 << 20);
  if (!out.is_open()) sig::fail("ERROR - recording file %s not opened!\n", path.c_str());
  const std::string bytes = r.str();
  if (!sig::writeAll(out, bytes.data(), bytes.size()) || !out.close())
    sig::fail("ERROR - in writing recording file %s!\n", path.c_str());
}

// The LP values use the same start and increment as the recording. PROC_END_LP is the last pulse's
// PRI rather than the stop ID written to the recording.
void writeTruth(const Scene& s, const std::string& path) {
  sig::File out(path, "w", 0);
  if (!out.is_open()) sig::fail("ERROR - truth file %s not opened!\n", path.c_str());
  FILE* f = out.get();
  const int64_t incr = priIncrement(s);
  std::fprintf(f, "# Simulated flight: shell-readable key=value lines.\n");
  std::fprintf(f, "SCENE=%s\n", s.name.c_str());
  std::fprintf(f, "CARRIER_HZ=%.9g\nA2D_HZ=%.9g\nBANDWIDTH_HZ=%.9g\nPULSE_LENGTH_S=%.9g\n", s.carrier, s.a2d, s.bandwidth,
               s.pulseLength);
  std::fprintf(f, "PRF_HZ=%.9g\nDELAY0_S=%.12g\nRANGE_BINS=%ld\nPULSES=%ld\n", s.prf, s.delay0,
               static_cast<long>(s.rangeBins), static_cast<long>(s.pulses));
  std::fprintf(f, "SPEED_MS=%.9g\nHEIGHT_M=%.9g\nLAT_DEG=%.9g\nLON_DEG=%.9g\nHEADING_DEG=%.9g\nANTENNA=%c\n", s.speed,
               s.height, s.lat, s.lon, s.heading, s.antenna);
  std::fprintf(f, "AZ_BEAMWIDTH_DEG=%.9g\nWAVELENGTH_M=%.9g\n", s.azBeamwidth, wavelength(s));
  std::fprintf(f, "CROSS_AMP_M=%.9g\nCROSS_CYCLES=%.9g\nVERT_AMP_M=%.9g\nVERT_CYCLES=%.9g\n", s.crossAmp, s.crossCycles,
               s.vertAmp, s.vertCycles);
  if (s.squint != 0)
    std::fprintf(f, "SQUINT_DEG=%.9g\nDOPPLER_CENTROID=%.9g  # Hz, the value pulsor's $DopCentroid removes\n", s.squint,
                 dopplerCentroid(s));
  if (s.naverrDrift != 0 || s.naverrCross != 0 || s.naverrVert != 0)
    std::fprintf(f,
                 "# Recorded minus true position, u = t / flight time: across (right of flight) NAVERR_DRIFT_M u^2\n"
                 "# + NAVERR_CROSS_M sin(2 pi NAVERR_CYCLES u), up NAVERR_VERT_M sin(2 pi NAVERR_CYCLES u)\n"
                 "NAVERR_DRIFT_M=%.9g\nNAVERR_CROSS_M=%.9g\nNAVERR_VERT_M=%.9g\nNAVERR_CYCLES=%.9g\n",
                 s.naverrDrift, s.naverrCross, s.naverrVert, s.naverrCycles);
  std::fprintf(f, "DATA_TYPE=%ld\nDC_OFFSET=%s\nHEADER_BYTES=%ld\nFOOTER_BYTES=%ld\n", static_cast<long>(s.dataType),
               s.dataType == 0 ? "127.0" : "0.0", static_cast<long>(s.headerBytes), static_cast<long>(s.footerBytes));
  std::fprintf(f, "DATA_START_LP=%ld\nLP_INCR=%ld\nPROC_START_LP=%ld\nPROC_END_LP=%ld\n", static_cast<long>(s.dataStartLP),
               static_cast<long>(incr), static_cast<long>(s.dataStartLP),
               static_cast<long>(s.dataStartLP + (s.pulses - 1) * incr));
  std::fprintf(f, "TARGETS=%zu\n", s.targets.size());
  for (size_t i = 0; i < s.targets.size(); ++i) {
    const auto& t = s.targets[i];
    // Fractional bin of the target's echo, (2R/c - delay0) * a2d; for example, 5965 m against a
    // 5200 m delay0 at 100 MHz gives about 510.35.
    const double bin = (2 * t.range / kC - s.delay0) * s.a2d;
    std::fprintf(f, "TARGET_%zu=\"%.6f %.6f %.6f %.6f\"  # range_m pulse amplitude range_bin\n", i + 1, t.range, t.pulse,
                 t.amplitude, bin);
    double xyz[3], llh[3];
    targetPosition(s, t, xyz);
    ConvToGeodetic(llh, xyz[0], xyz[1], xyz[2]);
    std::fprintf(f, "TARGET_%zu_LAT=%.10f\nTARGET_%zu_LON=%.10f\nTARGET_%zu_HEIGHT=%.4f\n", i + 1, llh[0] / kDeg, i + 1,
                 llh[1] / kDeg, i + 1, llh[2]);
  }
  if (!out.close()) sig::fail("ERROR - in writing truth file %s!\n", path.c_str());
}

}  // namespace sarsim
