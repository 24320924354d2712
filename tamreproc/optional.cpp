// The optional stages: dcest's Doppler-centroid estimate on the raw data
// (run while planning: its value goes into pulsor's command file and decides
// pulsor's blocks), then submoc and autofocus on corner's output before dopfor.
#include <cmath>
#include <fstream>

#include "program.h"
#include "sigcore.h"
#include "tamreproc.h"

namespace tamre {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A centroid within this fraction of the PRF is left out: dcest's own
// accuracy is about 1 % of the PRF, and a centroid keeps pulsor in one block.
constexpr double kCentroidFraction = 0.01;

// dcest measures the centroid of the recorded energy. A target near either
// end of the flight is seen through part of the beam only, which moves that
// centroid: over a flight of few beam footprints (a few strong targets near
// one end) by several per cent of the PRF. The estimate is applied only when
// the flight is at least this many footprints at far range long.
constexpr double kFootprints = 4.0;

// The beam's footprint along track at far range (m): the header's beamwidth,
// else the aperture dopfor processes.
double footprint(const Plan& p) {
  const Table& t = p.params;
  const double dr = kDopforLight / (2.0 * t.num("A2DFreq"));
  const double far = kDopforLight * t.num("Delay0") * 0.5 + static_cast<double>(t.integer("RangeBins")) * dr;
  const double beam = t.num("AzBeamwidth") * kPi / 180.0;
  if (beam > 0) return far * beam;
  const double lambda = kDopforLight / t.num("CarrierFreq");
  const double res = t.num("AzRes") / static_cast<double>(t.integer("Looks"));
  return far / std::sqrt(4.0 * res * res / (lambda * lambda) - 0.25);
}

std::string arg(const std::string& key, const std::string& value) { return key + "=" + value; }

// The slant range of row 0 of corner's output (m). A chirp of an even
// number of samples puts each compressed scatterer half a bin before the
// bin of its delay, so the row holds the range half a bin beyond; submoc and
// autofocus need it to a fraction of a bin (half a bin at 141 MHz reads as
// tenths of a radian of quadratic phase at the ends of a long aperture).
double cornerRowRange(const Plan& p) {
  const Table& ps = p.pulsor;
  const double fs = ps.num("$A2DFreq"), dr = kDopforLight / (2.0 * fs);
  const int64_t len = ps.str("$PulsorFlg") == "Y" ? static_cast<int64_t>(ps.num("$PulsorPulseLen") * fs) : 1;
  const int64_t firstBin = ps.integer("$StartRngBin") + p.corner.integer("$InputStartCol");
  return kDopforLight * p.dopfor.num("$InputStartSampleDelay") * 0.5 +
         (static_cast<double>(firstBin) + (len % 2 == 0 ? 0.5 : 0.0)) * dr;
}

}  // namespace

Stage dcestStage(const Plan& p) {
  const Table& t = p.params;
  const bool bytes = t.integer("RawType") != 3;
  std::vector<std::string> argv = {"dcest", t.str("RawName"), arg("Bins", t.str("RangeBins")), arg("PRF", t.str("PRF")),
                                   arg("DataType", bytes ? "0" : "3"), arg("Header", t.str("RawHeader")),
                                   arg("Footer", t.str("RawFooter"))};
  if (bytes) argv.push_back(arg("DC", t.str("DCOffset")));
  for (const auto& [k, v] : {std::pair{"Carrier", "CarrierFreq"}, std::pair{"Bandwidth", "ChirpBandwidth"},
                             std::pair{"A2DFreq", "A2DFreq"}})
    argv.push_back(arg(k, t.str(v)));
  argv.push_back("OutF=dcest.txt");
  for (const auto& [k, v] : p.opt.stageKeys)
    if (k.rfind("dcest.", 0) == 0) argv.push_back(k.substr(6) + "=" + v);
  return {"dcest", {argv}, {"logs/dcest.out"}, {}, "dcest.txt", 0};
}

// submoc corrects corner's output with dopfor's geometry and trakel's
// deviations (a record per line: pulsor takes every line from pulse 0).
Stage submocStage(const Plan& p) {
  const Table& d = p.dopfor;
  const Table& ps = p.pulsor;
  const double dr = kDopforLight / (2.0 * d.num("$A2DFreq"));
  const double near = cornerRowRange(p);
  const std::string centroid = ps.str("$DopCentroid");
  std::vector<std::string> argv = {"submoc", p.corner.str("$OutputFileName"), "pulses-sm.cor",
                                   arg("DevF", ps.str("$MocompDevFile")), arg("Rows", d.str("$InputFileRngBins")),
                                   arg("Cols", d.str("$InputFileAzPts")), arg("PRF", d.str("$InputPRF")),
                                   arg("Speed", d.str("$NomGroundSpeed")), arg("Carrier", d.str("$CarrierFreq")),
                                   arg("NearRange", fmtNum(near)), arg("RangeSpacing", fmtNum(dr)),
                                   arg("TrackHeight", ps.str("$MocompDevTrackHeight")),
                                   arg("TerrainHeight", ps.str("$MocompDevTerrainHeight")),
                                   arg("PhaseSign", ps.str("$TrakelPhaseSign")), arg("DopCentroid", centroid),
                                   arg("DopRemoved", centroid), arg("Threads", fmtInt(p.jobs))};
  for (const auto& [k, v] : p.opt.stageKeys)
    if (k.rfind("submoc.", 0) == 0) argv.push_back(k.substr(7) + "=" + v);
  const int64_t bytes = d.integer("$InputFileRngBins") * d.integer("$InputFileAzPts") * 8;
  return {"submoc", {argv}, {"logs/submoc.out"}, {}, "pulses-sm.cor", bytes};
}

// Autofocus works on dopfor's input with dopfor's geometry: rows from the
// file's first range bin, the aperture dopfor's reference spans at near range.
Stage autofocusStage(const Plan& p) {
  const Table& d = p.dopfor;
  const double dr = kDopforLight / (2.0 * d.num("$A2DFreq"));
  const double near = cornerRowRange(p);
  const double lambda = kDopforLight / d.num("$CarrierFreq");
  const double looks = static_cast<double>(d.integer("$NumLooks"));
  const double res = d.num("$NomAzRes") / (looks - (looks - 1) * d.num("$LookOverlapFrac"));
  const double g = 4.0 * (res * res / (lambda * lambda)) - 0.25;
  const double aperture = g > 0 ? near / std::sqrt(g) : 0.0;
  const std::string in = p.submoc ? "pulses-sm.cor" : p.corner.str("$OutputFileName");
  std::vector<std::string> argv = {"autofocus", in, d.str("$InputFileName"),
                                   arg("Rows", d.str("$InputFileRngBins")), arg("Cols", d.str("$InputFileAzPts")),
                                   arg("PRF", d.str("$InputPRF")), arg("Speed", d.str("$NomGroundSpeed")),
                                   arg("Carrier", d.str("$CarrierFreq")), arg("NearRange", fmtNum(near)),
                                   arg("RangeSpacing", fmtNum(dr)), arg("Aperture", fmtNum(aperture)),
                                   "PhaseF=autofocus.txt"};
  for (const auto& [k, v] : p.opt.stageKeys)
    if (k.rfind("autofocus.", 0) == 0) argv.push_back(k.substr(10) + "=" + v);
  const int64_t bytes = d.integer("$InputFileRngBins") * d.integer("$InputFileAzPts") * 8;
  return {"autofocus", {argv}, {"logs/autofocus.out"}, {}, d.str("$InputFileName"), bytes};
}

void noteAutofocus(Plan& p) {
  std::ifstream in(joinPath(p.opt.outDir, "logs/autofocus.out"));
  std::string last;
  for (std::string line; std::getline(in, line);)
    if (line.find("phase error removed") != std::string::npos || line.rfind("Stopped", 0) == 0) last = line;
  if (!last.empty()) p.params.set("AutofocusResult", last, "autofocus");
}

double readCentroid(const Plan& p) {
  const std::string path = joinPath(p.opt.outDir, "dcest.txt");
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("$DopCentroid", 0) != 0) continue;
    const size_t arrow = line.find("=>");
    double v = 0;
    if (arrow != std::string::npos && sig::parseDouble(line.substr(arrow + 2).c_str(), v) && std::isfinite(v)) return v;
  }
  sig::fail("ERROR - dcest gave no centroid in %s!\n", path.c_str());
}

void applyCentroid(Plan& p, double fdc) {
  Table& t = p.params;
  const double prf = t.num("PRF");
  t.set("DopCentroidEstimate", fmtNum(fdc), "dcest");
  const Value& cur = p.pulsor.at("$DopCentroid");
  const double flight = static_cast<double>(t.integer("Pulses")) * t.num("GroundSpeed") / prf;
  const double beams = flight / footprint(p);
  char why[160];
  if (cur.source == "user") {
    t.set("DopCentroid", cur.text, "user");
  } else if (std::fabs(fdc) <= kCentroidFraction * prf) {
    t.set("DopCentroid", "0", "default: dcest's estimate within 1 % of the PRF, not removed");
  } else if (!(beams >= kFootprints)) {
    std::snprintf(why, sizeof why, "default: dcest's estimate not removed, the flight is %.1f beam footprints long (less than %g)",
                  beams, kFootprints);
    t.set("DopCentroid", "0", why);
  } else {
    p.pulsor.set("$DopCentroid", fmtNum(fdc), "dcest");
    t.set("DopCentroid", fmtNum(fdc), "dcest");
  }
  // dopfor focuses the derotated lines for the squint of the centroid removed.
  if (p.pulsor.num("$DopCentroid") != 0.0) p.dopfor.set("$DopCentroid", p.pulsor.str("$DopCentroid"), "pulsor");
  buildStages(p);
}

}  // namespace tamre
