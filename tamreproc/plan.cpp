// Deriving the run: every parameter with its source, the stage tables, the
// user's overrides, and the block stages.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "keyargs.h"
#include "program.h"
#include "sigcore.h"
#include "tamreproc.h"

namespace tamre {

// Rows keep insertion order, and a lookup is a linear scan. Setting an existing key replaces its
// text and source in place and keeps its position; this is how applyCentroid later overrides
// DopCentroid.
void Table::set(const std::string& key, const std::string& text, const std::string& source) {
  for (auto& r : rows_)
    if (r.first == key) {
      r.second = {text, source};
      return;
    }
  rows_.push_back({key, {text, source}});
}

bool Table::has(const std::string& key) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const auto& r) { return r.first == key; });
}

// A missing key is fatal, not defaulted, so every key read must have been set by an earlier
// planning step; has() is the test for optional keys.
const Value& Table::at(const std::string& key) const {
  for (const auto& r : rows_)
    if (r.first == key) return r.second;
  sig::fail("ERROR - no value %s in the plan!\n", key.c_str());
}

// The stored text is parsed on each call, so a number stored through fmtNum comes back only to
// fmtNum's ten significant digits.
double Table::num(const std::string& key) const { return sig::realValue(key.c_str(), at(key).text.c_str()); }

int64_t Table::integer(const std::string& key) const {
  return sig::wholeValue(key.c_str(), at(key).text.c_str());
}

// %.10g keeps ten significant digits: 141e6 prints as "141000000" and 0.1234567891234 as
// "0.1234567891".
std::string fmtNum(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

std::string fmtInt(int64_t v) { return std::to_string(v); }

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string hdr(const std::string& key) { return "header: " + key; }

double userReal(const Options& o, const std::string& key) { return sig::realValue(key.c_str(), o.get(key).c_str()); }

// Accepts a whole number from lo to hi inclusive. A value parseLong refuses, an empty one
// included, or one outside the range is fatal, and the message names the range.
int64_t userInt(const Options& o, const std::string& key, int64_t lo, int64_t hi) {
  int64_t v = 0;
  if (!sig::parseLong(o.get(key).c_str(), v) || v < lo || v > hi)
    sig::fail("ERROR - %s=%s: a whole number from %ld to %ld!\n", key.c_str(), o.get(key).c_str(),
              static_cast<long>(lo), static_cast<long>(hi));
  return v;
}

// The raw file holds exactly the header's PRIs of range bins.
void checkRawSize(const Plan& p) {
  // A line is header + footer + w bytes per range bin, with w = 8 for RawType 3 and 2 otherwise.
  // For example 4096 bins of RawType 0 with no header or footer give 8192 bytes a line, and 10000
  // pulses need exactly 81920000 bytes; any other size is fatal.
  const Table& t = p.params;
  const int64_t w = t.integer("RawType") == 3 ? 8 : 2;
  const int64_t line = t.integer("RawHeader") + t.integer("RawFooter") + w * t.integer("RangeBins");
  const int64_t need = line * t.integer("Pulses");
  std::error_code ec;
  // This overload reports a missing or unreadable file through ec instead of throwing.
  const auto size = std::filesystem::file_size(p.opt.raw, ec);
  if (ec) sig::fail("ERROR - raw file %s not found/opened!\n", p.opt.raw.c_str());
  if (static_cast<int64_t>(size) != need)
    sig::fail("ERROR - raw file %s holds %ld bytes; the header's %ld PRIs of %ld range bins (%ld bytes a line with "
              "%ld header and %ld footer bytes) need %ld!\n",
              p.opt.raw.c_str(), static_cast<long>(size), static_cast<long>(t.integer("Pulses")),
              static_cast<long>(t.integer("RangeBins")), static_cast<long>(line),
              static_cast<long>(t.integer("RawHeader")), static_cast<long>(t.integer("RawFooter")),
              static_cast<long>(need));
}

// Header values of the channel.
void headerParams(Plan& p) {
  // Every value records where it came from: a header key via hdr(), "user", "default" or
  // "derived". checkRawSize and the later steps read RangeBins, Pulses, RawType, RawHeader and
  // RawFooter from here, so this step runs first.
  const ZOVChannel& ch = p.rec.ch;
  const Options& o = p.opt;
  Table& t = p.params;
  const std::string r(1, ch.radar);
  // The source is "user" when either Radar= or HBR= was given.
  t.set("Channel", std::string("RADAR_") + ch.radar + "_HBR" + ch.hbr,
        o.get("Radar").empty() && o.get("HBR").empty() ? hdr("Systems enabled") : "user");
  t.set("A2DFreq", fmtNum(ch.samplingRate), hdr("RADAR " + r + " Sampling Rate"));
  t.set("RangeBins", fmtInt(ch.rngBins), hdr("RADAR " + r + " Sampling Bins"));
  t.set("PresumRatio", fmtInt(ch.presumRatio), hdr("Presum Ratio"));
  // Stored PRF = master PRF / presum ratio: a master PRF of 2000 Hz with a presum of 4 gives 500
  // Hz. checkConverted has already made the ratio at least 1.
  t.set("PRF", fmtNum(ch.masterPRF / ch.presumRatio), "derived: Master PRF / Presum Ratio");
  t.set("CarrierFreq", fmtNum(ch.carrierFreq), hdr("Carrier Frequency"));
  t.set("PulseLength", fmtNum(ch.pulseLength), hdr("Pulse Length"));
  t.set("ChirpBandwidth", fmtNum(ch.pulseBandwidth), hdr("Pulse Bandwidth"));
  t.set("Delay0", fmtNum(ch.measDelay0), hdr("Measured Delay0"));
  t.set("DCOffset", fmtInt(ch.dcOffset), hdr("DC offset"));
  t.set("TerrainHeight", fmtNum(ch.aveTerrainHgt), hdr("Average Terrain Height"));
  t.set("StartPRIID", fmtInt(ch.startPriId), hdr("RADAR " + r + " Start PRIID Number"));
  t.set("StopPRIID", fmtInt(ch.stopPriId), hdr("RADAR " + r + " Stop PRIID Number") + ", less one increment");
  t.set("PRIIDIncr", fmtInt(ch.priIdIncr), "derived: range bins / 256");
  t.set("Pulses", fmtInt(ch.numPris), "derived: (stop - start) / increment + 1");
  if (!o.get("RawType").empty())
    t.set("RawType", fmtInt(userInt(o, "RawType", 0, 3)), "user");
  else if (p.rec.headerHas("Bits per I and Q") && ch.bitsPerIQ > 8)
    t.set("RawType", "3", hdr("Bits per I and Q"));
  else
    t.set("RawType", "0", p.rec.headerHas("Bits per I and Q") ? hdr("Bits per I and Q") : "default");
  // userInt accepted 0 to 3, so 1 and 2 are refused only here.
  if (t.integer("RawType") != 0 && t.integer("RawType") != 3) sig::fail("ERROR - RawType=0 or 3!\n");
  t.set("RawHeader", o.get("RawHeader", "0"), o.get("RawHeader").empty() ? "default" : "user");
  t.set("RawFooter", o.get("RawFooter", "0"), o.get("RawFooter").empty() ? "default" : "user");
  // Each must lie in 0 to 2^30 inclusive.
  for (const char* k : {"RawHeader", "RawFooter"})
    if (t.integer(k) < 0 || t.integer(k) > (1 << 30)) sig::fail("ERROR - %s must be 0 or more!\n", k);
  // A user side is stored as given and checked below, so a lower-case "l" is refused. The header's
  // side arrives already upper-cased.
  const std::string side = o.get("AntDirn");
  if (!side.empty())
    t.set("AntennaSide", side, "user");
  else if (p.rec.antennaSide)
    t.set("AntennaSide", std::string(1, p.rec.antennaSide), hdr("Antenna side"));
  else
    t.set("AntennaSide", "R", "default");
  if (t.str("AntennaSide") != "L" && t.str("AntennaSide") != "R") sig::fail("ERROR - AntDirn=L or R!\n");
  // AzBeamwidth 0 stands for no beamwidth. checkConverted has already failed when AzRes= is absent
  // and the header lacks a beamwidth, so 0 occurs only with AzRes= given.
  if (p.rec.headerHas("Antenna azimuth beamwidth") && ch.antAzBeamwidth > 0)
    t.set("AzBeamwidth", fmtNum(ch.antAzBeamwidth), hdr("Antenna azimuth beamwidth"));
  else
    t.set("AzBeamwidth", "0", "default");
}

// The recording rounds its positions to millimetres, which lifts the
// azimuth sidelobes at short wavelengths: trakel fits the shifts and
// deviations with polynomials of degree 5 over NavFit seconds of motion
// records (0: no fit). Motion faster than about a cycle per NavFit / 3
// seconds is smoothed with the rounding, so keep it short against the
// platform's own wander and a few times the aperture's duration.
constexpr double kNavFitSeconds = 4.7;
constexpr int64_t kNavFitDegree = 5;

// Turns NavFit seconds into a count of motion records at the records' mean rate. At 20 records/s,
// 4.7 s rounds to 94 records and becomes 95. It is only called with motion, so there are at least
// two records and a positive span.
void navFit(Plan& p) {
  Table& t = p.params;
  const Options& o = p.opt;
  const double seconds = o.get("NavFit").empty() ? kNavFitSeconds : userReal(o, "NavFit");
  if (seconds < 0 || seconds > 600) sig::fail("ERROR - NavFit=%s: 0 to 600 seconds!\n", o.get("NavFit").c_str());
  const MotionRecord &a = p.rec.motion.front(), &b = p.rec.motion.back();
  // The PRI ID difference, divided by the increment in integer arithmetic, gives pulses, and the
  // PRF turns them into seconds. PRI IDs 0 to 160000 with increment 16 are 10000 pulses, which at
  // 500 Hz is 20 s.
  const double span = static_cast<double>(PriDiff(b.pri, a.pri) / p.rec.ch.priIdIncr) / t.num("PRF");
  const double perSecond = static_cast<double>(p.rec.motion.size() - 1) / span;
  int64_t records = seconds > 0 ? std::llround(seconds * perSecond) : 0;
  // A fit gets at least degree + 2 = 7 records, and "| 1" turns an even count into the next odd
  // one: 0.1 s at 20/s rounds to 2, which becomes 7.
  if (records > 0) records = std::max<int64_t>(records, kNavFitDegree + 2) | 1;
  t.set("NavFit", fmtNum(seconds), o.get("NavFit").empty() ? "default" : "user");
  t.set("NavFitRecords", fmtInt(records), "derived: NavFit seconds of motion records, odd");
  t.set("NavFitDegree", fmtInt(kNavFitDegree), "default");
}

// The motion, the ground speed and whether motion compensation runs.
void motionParams(Plan& p, FILE* report) {
  // Motion needs at least two records and a positive speed. Otherwise the header's nominal ground
  // speed is used and compensation is off even with MoComp=Y; without that key the run stops.
  Table& t = p.params;
  const Options& o = p.opt;
  t.set("Nav", o.get("Nav", "INT"), o.get("Nav").empty() ? "default" : "user");
  t.set("MotionRecords", fmtInt(static_cast<int64_t>(p.rec.motion.size())), "motion");
  const double prf = t.num("PRF");
  const double speed = motionSpeed(p.rec, prf);
  if (p.rec.motion.size() < 2 || !(speed > 0)) {
    const std::string w = "WARNING - no motion records in the recording: no motion compensation, no KML!\n";
    std::fputs(w.c_str(), report);
    p.warnings.push_back(w);
    if (!p.rec.headerHas("Nominal Ground Speed") || !(p.rec.ch.nomGrndSpeed > 0))
      sig::fail("ERROR - recording header lacks the key \"Nominal Ground Speed\" (section \"// General "
                "Configuration\") and holds no motion!\n");
    t.set("GroundSpeed", fmtNum(p.rec.ch.nomGrndSpeed), hdr("Nominal Ground Speed"));
    p.motion = false;
  } else {
    t.set("GroundSpeed", fmtNum(speed), "motion: first to last record over their PRI IDs");
    // Only "N" or "n" turns compensation off, and any other value counts as Y.
    p.motion = o.get("MoComp", "Y") != "N" && o.get("MoComp", "Y") != "n";
  }
  t.set("MoComp", p.motion ? "Y" : "N", o.get("MoComp").empty() ? (p.motion ? "motion" : "default") : "user");
  // Across the whole swath: trakel's deviations into pulsor's residual correction.
  p.fullSwath = p.motion && o.get("FullSwath", "Y") != "N" && o.get("FullSwath", "Y") != "n";
  t.set("FullSwath", p.fullSwath ? "Y" : "N", o.get("FullSwath").empty() ? (p.motion ? "motion" : "default") : "user");
  if (p.motion) t.set("TrackHeight", fmtNum(p.rec.motion.front().hgt), "motion: first record's height");
  // navFit reads the first and last records, which exist only when motion is on.
  if (p.motion) navFit(p);
}

// Azimuth resolution, reference bin, range curvature correction.
void geometryParams(Plan& p) {
  Table& t = p.params;
  const Options& o = p.opt;
  const double lambda = kDopforLight / t.num("CarrierFreq");
  const double v = t.num("GroundSpeed"), prf = t.num("PRF");
  // looks is checked here from 1 to 64; leff is its plain count, with no overlap.
  const int64_t looks = o.get("Looks").empty() ? 1 : userInt(o, "Looks", 1, 64);
  t.set("Looks", fmtInt(looks), o.get("Looks").empty() ? "default" : "user");
  const double leff = static_cast<double>(looks);  // looks without overlap
  if (!o.get("AzRes").empty()) {
    const double res = userReal(o, "AzRes");
    if (!(res > lambda / 4)) sig::fail("ERROR - AzRes=%s: more than a quarter wavelength (%.4f m)!\n",
                                       o.get("AzRes").c_str(), lambda / 4);
    t.set("AzRes", fmtNum(res), "user");
  } else {
    const double theta = t.num("AzBeamwidth") * kPi / 180.0;
    // Resolution = wavelength / (2 × beamwidth) × looks. At a wavelength of 0.03 m and 3° (0.05236
    // rad) this is 0.2865 m for one look and 0.573 m for two.
    double res = lambda / (2.0 * theta) * leff;  // the beam's aperture, each look a part of it
    std::string src = "derived: wavelength / (2 beamwidth)";
    // The floor is v × looks / PRF, raised by 0.01 %. At 100 m/s and 500 Hz it is 0.2 m, so 0.2865
    // m stands; at 300 Hz the floor of 0.3334 m replaces it.
    const double least = v * leff / prf * 1.0001;  // the looks' Doppler band within the PRF
    if (res < least) {
      res = least;
      src = "derived: the Doppler band the PRF allows (finer than the beamwidth gives)";
    }
    t.set("AzRes", fmtNum(res), src);
  }
  const int64_t bins = t.integer("RangeBins");
  if (o.get("RefBin").empty())
    t.set("RefBin", fmtInt(bins / 2), "derived: mid-swath");
  else
    t.set("RefBin", fmtInt(userInt(o, "RefBin", 0, bins - 1)), "user");
  // Range curvature at far range, as the azimuth compressor works it out.
  const double dr = kDopforLight / (2 * t.num("A2DFreq"));
  const double r0 = kDopforLight * t.num("Delay0") * 0.5;
  const double rfar = static_cast<double>(bins) * dr + r0;
  const double da = t.num("AzRes") / leff;
  // With da = 0.2865 m and a wavelength of 0.03 m, 16·da²/λ² ≈ 1459 and h ≈ 1.000343. At a far
  // range of 9144 m and 1.5 m bins, curvature = 0.000343 × 9144 / 1.5 ≈ 2.09 bins, which is more
  // than a quarter bin, so RCC becomes 8.
  const double h = std::sqrt(1.0 / (16 * da * da / (lambda * lambda) - 1) + 1);
  const double curv = (h - 1) * rfar / dr;
  t.set("RangeCurvFar", fmtNum(curv), "derived: bins at far range");
  if (!o.get("RCC").empty())
    t.set("RCC", fmtInt(userInt(o, "RCC", 0, 64)), "user");
  else
    t.set("RCC", curv > 0.25 ? "8" : "0", "derived: on when the far-range curvature exceeds a quarter bin");
}

// Blocks defaults to Jobs. When sysconf gives a non-positive page count or size, memory is taken
// as 1024 MiB.
void machineParams(Plan& p) {
  Table& t = p.params;
  const Options& o = p.opt;
  p.jobs = o.get("Jobs").empty() ? 1 : userInt(o, "Jobs", 1, 4096);
  t.set("Jobs", fmtInt(p.jobs), o.get("Jobs").empty() ? "default" : "user");
  p.blocks = o.get("Blocks").empty() ? p.jobs : userInt(o, "Blocks", 1, 4096);
  t.set("Blocks", fmtInt(p.blocks), o.get("Blocks").empty() ? "default: Jobs" : "user");
  const std::string engine = o.get("Engine", "local");
  if (engine != "local" && engine != "slurm") sig::fail("ERROR - Engine=local or slurm!\n");
  t.set("Engine", engine, o.get("Engine").empty() ? "default" : "user");
  const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES)), page = static_cast<double>(sysconf(_SC_PAGESIZE));
  const double ramMiB = pages > 0 && page > 0 ? pages * page / 1048576.0 : 1024.0;
  t.set("MachineMemMiB", fmtNum(std::floor(ramMiB)), "machine");
  const std::string out = o.get("Output", "power");
  if (out != "power" && out != "complex") sig::fail("ERROR - Output=power or complex!\n");
  p.complexOut = out == "complex";
  t.set("Output", out, o.get("Output").empty() ? "default" : "user");
}

// Absent gives def. Unlike Options::flag, anything other than Y, y, N or n is fatal.
bool yes(const Options& o, const std::string& key, bool def) {
  const std::string v = o.get(key, def ? "Y" : "N");
  if (v != "Y" && v != "y" && v != "N" && v != "n") sig::fail("ERROR - %s=%s: Y or N!\n", key.c_str(), v.c_str());
  return v == "Y" || v == "y";
}

// The optional stages: the centroid estimate before pulsor, autofocus
// between corner and dopfor.
void optionalStages(Plan& p) {
  Table& t = p.params;
  const Options& o = p.opt;
  // On by default when dcest is built beside the other programs.
  const bool built = ::access(joinPath(p.binDir, "dcest").c_str(), X_OK) == 0;
  // An explicit Dcest=Y enables the stage even when no such program is found. Without Dcest=, the
  // stage follows built.
  p.dcest = yes(o, "Dcest", true) && (built || !o.get("Dcest").empty());
  t.set("Dcest", p.dcest ? "Y" : "N", o.get("Dcest").empty() ? (built ? "default" : "default: dcest not built") : "user");
  // Parsed only so that a non-number fails while planning; the value is not stored here.
  if (!o.get("DopCentroid").empty()) userReal(o, "DopCentroid");
  p.autofocus = yes(o, "Autofocus", false);
  t.set("Autofocus", p.autofocus ? "Y" : "N", o.get("Autofocus").empty() ? "default" : "user");
  if (p.autofocus) t.set("AutofocusPhaseFile", "autofocus.txt", "derived: autofocus's estimate (pulse, radians)");
  // After corner, the residual of the full-swath correction that depends on
  // the squint within the beam (wide apertures at long wavelengths).
  const bool submocBuilt = ::access(joinPath(p.binDir, "submoc").c_str(), X_OK) == 0;
  // The default is Y only with full swath and submoc built. An explicit Y without full swath is
  // fatal below, but an explicit Y is accepted even when submoc is not built.
  p.submoc = yes(o, "Submoc", p.fullSwath && submocBuilt);
  if (p.submoc && !p.fullSwath) sig::fail("ERROR - Submoc=Y needs full-swath motion compensation (motion, FullSwath=Y)!\n");
  const char* why = !p.fullSwath ? "default" : submocBuilt ? "default: with FullSwath" : "default: submoc not built";
  t.set("Submoc", p.submoc ? "Y" : "N", o.get("Submoc").empty() ? why : "user");
}

}  // namespace

void buildTables(Plan& p);  // tables.cpp

// The order matters because Table::at is fatal on an unset key. headerParams feeds checkRawSize,
// motionParams sets GroundSpeed and fullSwath for geometryParams and optionalStages, and the
// tables and stages are built last from all of them.
Plan makePlan(const Options& o, Recording rec, FILE* report) {
  Plan p;
  p.opt = o;
  p.rec = std::move(rec);
  // Without Bin=, programs are looked for relative to the current directory.
  p.binDir = o.get("Bin", ".");
  headerParams(p);
  checkRawSize(p);
  motionParams(p, report);
  geometryParams(p);
  machineParams(p);
  optionalStages(p);
  buildTables(p);
  buildStages(p);
  return p;
}

}  // namespace tamre
