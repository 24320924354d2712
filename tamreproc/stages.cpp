// The stage list. Each stage is its commands, one per block; block stages
// join their block outputs in order. New stages (a geocoder, say) are one
// more entry here.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <filesystem>

#include "program.h"
#include "sigcore.h"
#include "tamreproc.h"

namespace tamre {

namespace {

// Block k of n over `count` units: [first, end).
std::pair<int64_t, int64_t> cut(int64_t count, int64_t n, int64_t k) { return {count * k / n, count * (k + 1) / n}; }

std::vector<std::string> tableArgs(const std::string& program, const Table& t) {
  std::vector<std::string> argv = {program};
  for (const auto& [k, v] : t.rows()) argv.push_back(k + "=" + v.text);
  return argv;
}

// Why pulsor cannot run in blocks: state that runs from line to line.
std::string pulsorCarriesState(const Table& t) {
  auto on = [&](const char* k) { return t.str(k) == "Y" || t.str(k) == "y"; };
  if (on("$LmsFlg")) return "the LMS filter carries its weights from line to line";
  if (on("$NotchFlg")) return "the notch filter averages spectra over lines";
  if (on("$RngWalkPhaseShiftFlg") || on("$RngWalkRngShiftFlg")) return "the range-walk correction counts lines";
  if (t.num("$DopCentroid") != 0.0) return "the Doppler centroid removal counts lines";
  if (t.str("$StepFreqUserFile") != "null") return "stepped frequencies cycle over lines";
  return "";
}

Stage blockStage(Plan& p, const std::string& name, const std::string& kind, const std::string& outExt,
                 const std::vector<Table>& tables, const std::string& output) {
  Stage s;
  s.name = name;
  s.output = output;
  const bool single = tables.size() == 1;
  for (size_t k = 0; k < tables.size(); ++k) {
    const std::string cmd = single ? "cmd/" + name + ".cmd" : "cmd/" + name + "-" + std::to_string(k) + ".cmd";
    if (!single) {
      p.cmdFiles.push_back({cmd, kind, tables[k]});
      s.blockOutputs.push_back("blocks/" + name + "-" + std::to_string(k) + outExt);
    }
    s.commands.push_back({kind, cmd});
    s.logs.push_back(single ? "logs/" + name + ".out" : "logs/" + name + "-" + std::to_string(k) + ".out");
  }
  return s;
}

std::vector<Table> pulsorBlocks(Plan& p, int64_t n) {
  const Table& t = p.pulsor;
  const int64_t lines = t.integer("$PreSummedPulsesToUse"), presum = t.integer("$PreSumRatio");
  const int64_t start = t.integer("$StartProcessPRI"), tstart = t.integer("$TrakelStartPRI");
  std::vector<Table> out;
  for (int64_t k = 0; k < n; ++k) {
    const auto [a, b] = cut(lines, n, k);
    Table b2 = t;
    b2.set("$StartProcessPRI", fmtInt(start + a * presum), "derived: block");
    b2.set("$PreSummedPulsesToUse", fmtInt(b - a), "derived: block");
    b2.set("$TrakelStartPRI", fmtInt(tstart + a * presum), "derived: block");
    b2.set("$OutputFile", "blocks/pulsor-" + std::to_string(k) + ".pls", "derived: block");
    if (t.str("$LogFile") != "null") b2.set("$LogFile", "logs/pulsor-" + std::to_string(k) + ".log", "derived: block");
    out.push_back(b2);
  }
  return out;
}

std::vector<Table> cornerBlocks(Plan& p, int64_t n) {
  const Table& t = p.corner;
  const int64_t first = t.integer("$InputStartCol"), cols = t.integer("$InputEndCol") - first + 1;
  std::vector<Table> out;
  for (int64_t k = 0; k < n; ++k) {
    const auto [a, b] = cut(cols, n, k);
    Table b2 = t;
    b2.set("$InputStartCol", fmtInt(first + a), "derived: block");
    b2.set("$InputEndCol", fmtInt(first + b - 1), "derived: block");
    b2.set("$OutputFileName", "blocks/corner-" + std::to_string(k) + ".cor", "derived: block");
    out.push_back(b2);
  }
  return out;
}

// dopfor's azimuth FFT size for the whole run, in dopfor's own arithmetic
// (the same operations in the same order give the same size): the smallest
// power of two holding the reference at the far end and the azimuth points.
int64_t dopforFFTSize(const Table& t) {
  const double dr = kDopforLight / (2.0 * t.num("$A2DFreq"));
  const double nearRange =
      static_cast<double>(t.integer("$StartProcessRngBin")) * dr + kDopforLight * t.num("$InputStartSampleDelay") * 0.5;
  const double far = static_cast<double>(t.integer("$RngBinsToProcess")) * dr + nearRange;
  const double lambda = kDopforLight / t.num("$CarrierFreq");
  const int64_t looks = t.integer("$NumLooks");
  const double effLooks = static_cast<double>(looks) - static_cast<double>(looks - 1) * t.num("$LookOverlapFrac");
  const double res = t.num("$NomAzRes") / effLooks;
  const double g = 4.0 * (res * res / (lambda * lambda)) - 0.25;
  if (!(g > 0)) return 0;
  const double len = std::trunc(std::pow(g, -0.5) * t.num("$InputPRF") * far / t.num("$NomGroundSpeed") + 0.5);
  if (!(len < 1e15)) return 0;
  return nextPowerOfTwo(static_cast<int64_t>(len) + t.integer("$AzPtsToProcess"));
}

// dopfor's work per focus segment, in FFT butterflies: two transforms of
// every line and one of the segment's reference, and the reference itself
// (four trigonometric calls per point, about 45 butterflies' time, measured), whose
// length grows with range: the far half of a swath costs about a fifth more
// than the near half on the benchmark scene.
std::vector<double> dopforCosts(const Table& t, int64_t unit, int64_t units, int64_t fft) {
  const double n = static_cast<double>(std::max<int64_t>(fft, 2));
  const double butterflies = n * std::log2(n);
  const double dr = kDopforLight / (2.0 * t.num("$A2DFreq"));
  const double r0 = kDopforLight * t.num("$InputStartSampleDelay") * 0.5;
  const double lambda = kDopforLight / t.num("$CarrierFreq");
  const double res = t.num("$NomAzRes") / static_cast<double>(t.integer("$NumLooks"));
  const double perMetre = t.num("$InputPRF") / t.num("$NomGroundSpeed") / std::sqrt(std::max(4.0 * res * res / (lambda * lambda) - 0.25, 1e-12));
  std::vector<double> cost(static_cast<size_t>(units));
  for (int64_t u = 0; u < units; ++u) {
    const double bin = static_cast<double>(t.integer("$StartProcessRngBin") + u * unit) + 0.5 * static_cast<double>(unit);
    const double m = perMetre * (r0 + bin * dr);
    cost[static_cast<size_t>(u)] = 2.0 * static_cast<double>(unit) * butterflies + butterflies + 45.0 * m;
  }
  return cost;
}

// Block starts (in units) that share the work evenly; n + 1 entries.
std::vector<int64_t> balancedCuts(const std::vector<double>& cost, int64_t n) {
  double total = 0;
  for (double c : cost) total += c;
  std::vector<int64_t> cuts = {0};
  double sum = 0;
  const int64_t units = static_cast<int64_t>(cost.size());
  for (int64_t u = 0, k = 1; u < units && k < n; ++u) {
    sum += cost[static_cast<size_t>(u)];
    // Each block keeps at least one unit, and leaves one for each block after it.
    if ((sum >= total * static_cast<double>(k) / static_cast<double>(n) || units - (u + 1) == n - k) && u + 1 > cuts.back()) {
      cuts.push_back(u + 1);
      ++k;
    }
  }
  cuts.push_back(units);
  return cuts;
}

// dopfor's blocks: a split of the focus segments (of the range bins with
// one reference per bin) that shares the work evenly. Each block transforms
// with the whole run's FFT size and counts its ranges from the whole run's
// first bin, so the joined blocks are the one-block image byte for byte; the
// curvature correction reads the rows beyond a block's edges from the input.
std::vector<Table> dopforBlocks(Plan& p, int64_t n) {
  const Table& t = p.dopfor;
  const int64_t first = t.integer("$StartProcessRngBin"), bins = t.integer("$RngBinsToProcess");
  const int64_t segs = t.integer("$RngFocSegments");
  const int64_t unit = segs < 1 ? 1 : bins / segs;
  const int64_t units = bins / unit;
  const int64_t fft = t.has("$AzFFTSize") && t.integer("$AzFFTSize") > 0 ? t.integer("$AzFFTSize") : dopforFFTSize(t);
  const std::vector<int64_t> cuts = balancedCuts(dopforCosts(t, unit, units, fft), n);
  std::vector<Table> out;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t a = cuts[static_cast<size_t>(k)], b = cuts[static_cast<size_t>(k + 1)];
    Table b2 = t;
    b2.set("$StartProcessRngBin", fmtInt(first + a * unit), "derived: block");
    b2.set("$RngBinsToProcess", fmtInt((b - a) * unit), "derived: block");
    if (segs >= 1) b2.set("$RngFocSegments", fmtInt(b - a), "derived: block");
    b2.set("$OutputFileName", "blocks/dopfor-" + std::to_string(k) + ".dat", "derived: block");
    if (t.str("$LogFileName") != "null")
      b2.set("$LogFileName", "logs/dopfor-" + std::to_string(k) + ".log", "derived: block");
    // A curvature batch longer than the block would transform rows it never
    // writes; the batch does not change the values.
    if (t.integer("$RngCurvInterpSize") != 0 && t.integer("$RngCurvBatchSize") > (b - a) * unit)
      b2.set("$RngCurvBatchSize", fmtInt((b - a) * unit), "derived: block");
    if (fft > 0) b2.set("$AzFFTSize", fmtInt(fft), "derived: the whole run's");
    if (!t.has("$RngOriginBin")) b2.set("$RngOriginBin", fmtInt(first), "derived: the whole run's first bin");
    out.push_back(b2);
  }
  return out;
}

int64_t dopforUnits(const Table& t, std::string& why) {
  const int64_t bins = t.integer("$RngBinsToProcess"), segs = t.integer("$RngFocSegments");
  if (t.str("$AppendExistOutFileFlg") == "Y" || t.str("$AppendExistOutFileFlg") == "y") {
    why = "dopfor appends to an existing image";
    return 1;
  }
  if (segs < 1) return bins;
  if (bins % segs != 0) {
    why = "dopfor's focus segments do not divide its range bins evenly";
    return 1;
  }
  return segs;
}

}  // namespace

Stage dcestStage(const Plan& p);      // optional.cpp
Stage autofocusStage(const Plan& p);
Stage submocStage(const Plan& p);

void buildStages(Plan& p) {
  p.stages.clear();
  p.cmdFiles.clear();
  p.cmdFiles.push_back({"cmd/pulsor.cmd", "pulsor", p.pulsor});
  p.cmdFiles.push_back({"cmd/corner.cmd", "corner", p.corner});
  p.cmdFiles.push_back({"cmd/dopfor.cmd", "dopfor", p.dopfor});
  if (p.motion) {
    Stage nav{"navdump", {{"navdump", p.params.str("RecordingName"), "OutF=motion.txt",
                           std::string("Radar=") + p.rec.ch.radar, std::string("HBR=") + p.rec.ch.hbr}},
              {"logs/navdump.out"}, {}, "motion.txt", 0};
    p.stages.push_back(nav);
    p.stages.push_back({"trakel", {tableArgs("trakel", p.trakel)}, {"logs/trakel.out"}, {}, "shifts.trk",
                        8 * p.params.integer("Pulses")});
  }
  if (p.dcest) p.stages.push_back(dcestStage(p));
  const Table& ps = p.pulsor;
  const int64_t lines = ps.integer("$PreSummedPulsesToUse"), rbins = ps.integer("$RngBinsToProcess");
  const int64_t bpv = ps.integer("$OutputDataType") == 3 ? 8 : 2;
  std::string why = pulsorCarriesState(ps);
  int64_t nb = why.empty() ? std::clamp<int64_t>(p.blocks, 1, lines) : 1;
  if (!why.empty() && p.blocks > 1) p.blockNote = "pulsor runs as one block: " + why;
  Stage pul = blockStage(p, "pulsor", "pulsor", ".pls", nb == 1 ? std::vector<Table>{ps} : pulsorBlocks(p, nb),
                         ps.str("$OutputFile"));
  pul.expectedBytes = lines * rbins * bpv;
  p.stages.push_back(pul);

  const Table& ct = p.corner;
  const int64_t cols = ct.integer("$InputEndCol") - ct.integer("$InputStartCol") + 1;
  const int64_t crows = ct.integer("$InputEndRow") - ct.integer("$InputStartRow") + 1;
  nb = std::clamp<int64_t>(p.blocks, 1, std::max<int64_t>(cols, 1));
  Stage cor = blockStage(p, "corner", "corner", ".cor", nb == 1 ? std::vector<Table>{ct} : cornerBlocks(p, nb),
                         ct.str("$OutputFileName"));
  cor.expectedBytes = cols * crows * ct.integer("$BytesPerValue");
  p.stages.push_back(cor);
  if (p.submoc) p.stages.push_back(submocStage(p));
  if (p.autofocus) p.stages.push_back(autofocusStage(p));

  std::string dwhy;
  const int64_t units = dopforUnits(p.dopfor, dwhy);
  nb = std::clamp<int64_t>(p.blocks, 1, units);
  if (p.opt.flag("Exact") && nb > 1) {
    nb = 1;
    dwhy = "Exact=Y";
  }
  if (!dwhy.empty() && p.blocks > 1) p.blockNote += (p.blockNote.empty() ? "" : "; ") + ("dopfor runs as one block: " + dwhy);
  Stage dop = blockStage(p, "dopfor", "dopfor", ".dat",
                         nb == 1 ? std::vector<Table>{p.dopfor} : dopforBlocks(p, nb), p.dopfor.str("$OutputFileName"));
  dop.expectedBytes = p.rows * p.cols * (p.complexOut ? 8 : 4);
  p.stages.push_back(dop);

  std::vector<std::string> ql = {"quiklook", p.dopfor.str("$OutputFileName"), p.dopfor.str("$OutputDataType"),
                                 p.dopfor.str("$DetectMethod"), fmtInt(p.cols), fmtInt(p.rows)};
  for (const auto& [k, v] : p.quiklook.rows()) ql.push_back(k + "=" + v.text);
  p.stages.push_back({"quiklook", {ql}, {"logs/quiklook.out"}, {}, "image.png", 0});
  if (p.geocode) {
    std::vector<std::string> geo = {"geocode", p.dopfor.str("$OutputFileName"), "Report=report.json",
                                    "LogF=logs/trakel.log", "OutF=image.tif", "KmlF=image.kml", "PngF=image-map.png"};
    for (const auto& [k, v] : p.opt.stageKeys)
      if (k.rfind("geocode.", 0) == 0) geo.push_back(k.substr(8) + "=" + v);
    p.stages.push_back({"geocode", {geo}, {"logs/geocode.out"}, {}, "image.tif", 0});
  }
}

}  // namespace tamre
