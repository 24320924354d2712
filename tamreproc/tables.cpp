// The stage tables: trakel's arguments, the command files of pulsor, corner
// and dopfor, quiklook's arguments; the user's overrides; the block stages.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "program.h"
#include "sigcore.h"
#include "tamreproc.h"

namespace tamre {

namespace {

// Source label for rows computed by the driver itself, such as output names and bin ranges.
const std::string kDerived = "derived";
// Source label for fixed settings the driver always writes the same way unless the user overrides
// them.
const std::string kDefault = "default";

// One row for fromRows: the stage key, its text and the source label kept with it in the table.
struct Row {
  std::string key, text, source;
};

// Rows are set in the order given, so each command file lists its keys in the order of the row
// list.
Table fromRows(const std::vector<Row>& rows) {
  Table t;
  for (const auto& r : rows) t.set(r.key, r.text, r.source);
  return t;
}

// A stage value that is one of the driver's parameters keeps its source.
Row same(const std::string& key, const Table& params, const std::string& name) {
  // Table::at throws FatalError when the driver parameter is absent, so a stage table cannot be
  // built until every parameter it copies exists.
  const Value& v = params.at(name);
  return {key, v.text, v.source};
}

// Overrides "stage.KEY=value" of this stage, after the short forms.
void applyOverrides(Table& t, const std::string& stage, const Options& o, bool mayAdd) {
  // Each short form targets a single stage, so the prefix filter below applies it only when that
  // stage is being built; for example, AzWin reaches only dopfor as $WinConstTime.
  static const std::vector<std::pair<std::string, std::string>> shortForms = {
      {"RngWin", "pulsor.$PulsorWinConstTime"}, {"AzWin", "dopfor.$WinConstTime"},
      {"FreqWin", "dopfor.$WinConstFreq"},      {"Mem", "corner.$MaxMem"},
      {"DopCentroid", "pulsor.$DopCentroid"}};
  // Short forms come first and the long "stage.KEY" forms follow in command-line order, so a long
  // form for the same key is set after its short form.
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& [shortKey, longKey] : shortForms)
    if (!o.get(shortKey).empty()) all.emplace_back(longKey, o.get(shortKey));
  all.insert(all.end(), o.stageKeys.begin(), o.stageKeys.end());
  const std::string prefix = stage + ".";
  for (const auto& [key, value] : all) {
    // This is a starts-with test: "pulsor.$Scale" matches stage "pulsor" and leaves k = "$Scale",
    // while keys for other stages are skipped.
    if (key.rfind(prefix, 0) != 0) continue;
    const std::string k = key.substr(prefix.size());
    // For stages built with mayAdd false, an unknown key is refused rather than written into the
    // command file.
    if (!mayAdd && !t.has(k)) sig::fail("ERROR - %s has no key %s!\n", stage.c_str(), k.c_str());
    if (value.size() > sig::kMaxNameChars) sig::fail("ERROR - value of %s longer than 149 characters!\n", key.c_str());
    // The "user" source marks the value as an override in the reports.
    t.set(k, value, "user");
  }
}

// trakel's arguments for the recording's interval and geometry.
Table trakelBase(const Plan& p, int64_t bins, int64_t stop) {
  const Table& t = p.params;
  // DataStartLP and ProcStartLP both come from StartPRIID, so trakel starts processing at the
  // first pulse of the data.
  return fromRows({{"MotF", "cmd/motion5.txt", "motion: " + t.str("Nav") + " solution of the recording"},
                   same("Delay0", t, "Delay0"),
                   same("RefBin", t, "RefBin"),
                   same("A2DFreq", t, "A2DFreq"),
                   same("PRF", t, "PRF"),
                   same("DataStartLP", t, "StartPRIID"),
                   same("ProcStartLP", t, "StartPRIID"),
                   {"ProcEndLP", fmtInt(stop), "derived: start + (PRIs - 1) increments"},
                   same("LPIncr", t, "PRIIDIncr"),
                   {"LogF", "logs/trakel.log", kDerived},
                   {"OutF", "shifts.trk", kDerived},
                   same("AntDirn", t, "AntennaSide"),
                   same("TerAlt", t, "TerrainHeight"),
                   {"NearRngBin", "0", kDerived},
                   {"FarRngBin", fmtInt(bins - 1), kDerived}});
}

Table trakelTable(const Plan& p) {
  const Table& t = p.params;
  const int64_t bins = t.integer("RangeBins");
  // The ID of the last pulse. For example, StartPRIID 100 with 5 Pulses and a PRIIDIncr of 2 gives
  // 100 + 4 × 2 = 108.
  const int64_t stop = t.integer("StartPRIID") + (t.integer("Pulses") - 1) * t.integer("PRIIDIncr");
  Table trakel = trakelBase(p, bins, stop);
  // Without motion compensation, trakel gets only the base arguments: no ellipsoid normal and no
  // fit.
  if (!p.motion) return trakel;
  // The look angle from the ellipsoid's normal puts the reference track over
  // the terrain; the fit takes the recording's position rounding out.
  trakel.set("EllNormal", "Y", "default: look angles from the ellipsoid normal");
  // A NavFitRecords value of zero or less means no fit, and then neither FitS nor FitDeg is
  // written.
  if (t.integer("NavFitRecords") > 0) {
    trakel.set("FitS", t.str("NavFitRecords"), t.at("NavFitRecords").source);
    trakel.set("FitDeg", t.str("NavFitDegree"), t.at("NavFitDegree").source);
  }
  return trakel;
}

// Full-swath compensation: trakel writes the deviations, pulsor reads them.
void addFullSwath(Plan& p) {
  // This must run after trakel's overrides and after pulsorTable, and before pulsor's overrides.
  // That way $MocompDevRefBin follows any RefBin the user gave trakel, and the user can still
  // override every key set here.
  const Table& t = p.params;
  const std::string src = t.at("FullSwath").source;
  // trakel and pulsor must name the same file, since pulsor reads what trakel writes.
  p.trakel.set("DevF", "deviations.bin", src);
  p.pulsor.set("$MocompDevFile", "deviations.bin", src);
  p.pulsor.set("$MocompDevDelay0", t.str("Delay0"), t.at("Delay0").source);
  p.pulsor.set("$MocompDevRefBin", p.trakel.str("RefBin"), p.trakel.at("RefBin").source);
  p.pulsor.set("$MocompDevTrackHeight", t.str("TrackHeight"), t.at("TrackHeight").source);
  p.pulsor.set("$MocompDevTerrainHeight", t.str("TerrainHeight"), t.at("TerrainHeight").source);
}

Table pulsorTable(const Plan& p) {
  const Table& t = p.params;
  // The motion-compensation flags follow p.motion, but they report MoComp's source.
  const std::string mc = p.motion ? "Y" : "N";
  const std::string mcSrc = t.at("MoComp").source;
  // Range compression is turned off only when the header has a "Range Compression" key whose flag
  // is Y or y, meaning the data is already compressed.
  const bool rc = !(p.rec.headerHas("Range Compression") && (p.rec.ch.rngCompFlg == 'Y' || p.rec.ch.rngCompFlg == 'y'));
  // RawType 3 is taken as float samples, and those get a zero DC offset in place of the DCOffset
  // parameter.
  const std::string dc = t.integer("RawType") == 3 ? "0.0" : t.str("DCOffset");
  const std::string dcSrc = t.integer("RawType") == 3 ? "derived: float samples" : t.at("DCOffset").source;
  return fromRows({{"$ScreenUpdateRate", "1000", kDefault},
                   {"$LogFile", "logs/pulsor.log", kDerived},
                   {"$InputFile", t.str("RawName"), "user: RAWFILE"},
                   {"$OutputFile", "pulses.pls", kDerived},
                   same("$InputDataType", t, "RawType"),
                   {"$OutputDataType", "3", kDefault},
                   {"$StartProcessPRI", "0", kDefault},
                   {"$PreSumRatio", "1", kDefault},
                   same("$PreSummedPulsesToUse", t, "Pulses"),
                   same("$InputFileRngBins", t, "RangeBins"),
                   {"$StartRngBin", "0", kDefault},
                   same("$RngBinsToProcess", t, "RangeBins"),
                   same("$HeaderBytes", t, "RawHeader"),
                   same("$FooterBytes", t, "RawFooter"),
                   {"$InputDCOffsetI", dc, dcSrc},
                   {"$InputDCOffsetQ", dc, dcSrc},
                   {"$InputIQRatio", "1.0", kDefault},
                   same("$CarrierFreq", t, "CarrierFreq"),
                   {"$StepFreqUserFile", "null", kDefault},
                   same("$A2DFreq", t, "A2DFreq"),
                   {"$RngShiftInterpSize", "8", kDefault},
                   {"$Scale", "1.0", kDefault},
                   {"$PulsorFlg", rc ? "Y" : "N", p.rec.headerHas("Range Compression") ? "header: Range Compression" : kDefault},
                   {"$PulsorRefFuncPhaseSign", "-1", kDefault},
                   same("$PulsorChirpBandwidth", t, "ChirpBandwidth"),
                   same("$PulsorPulseLen", t, "PulseLength"),
                   {"$PulsorWinConstTime", "0.08", kDefault},
                   {"$TrakelFlg", mc, mcSrc},
                   {"$TrakelFileName", "shifts.trk", kDerived},
                   {"$TrakelRngShiftFlg", mc, mcSrc},
                   {"$TrakelRngShiftSign", "1", kDefault},
                   {"$TrakelRngShiftIndex", "0", kDefault},
                   {"$TrakelPhaseSign", "-1", kDefault},
                   {"$TrakelRngUpdates", "1", kDefault},
                   {"$TrakelStartPRI", "0", kDefault},
                   {"$LmsFlg", "N", kDefault},
                   {"$LmsUpdateRate", "1", kDefault},
                   {"$LmsNumWeights", "512", kDefault},
                   {"$LmsSidelobeOrder", "0", kDefault},
                   {"$NotchFlg", "N", kDefault},
                   {"$NotchUpdateRate", "100", kDefault},
                   {"$NotchNumFFTLines", "100", kDefault},
                   {"$NotchCutoff", "3", kDefault},
                   {"$NotchMedianKernLen", "33", kDefault},
                   {"$STCFlg", "N", kDefault},
                   {"$STCFileName", "none.stc", kDefault},
                   {"$SRCFlg", "N", kDefault},
                   {"$DopCentroid", "0.0", kDefault},
                   {"$RngWalkRngShiftFlg", "N", kDefault},
                   {"$RngWalkPhaseShiftFlg", "N", kDefault},
                   {"$RngWalkAzBeamwidth", t.num("AzBeamwidth") > 0 ? t.str("AzBeamwidth") : "10.0",
                    t.at("AzBeamwidth").source},
                   {"$SRCFocusRng", "0.0", kDefault},
                   same("$NomGroundSpeed", t, "GroundSpeed"),
                   {"$SquintAngle", "0.0", kDefault},
                   same("$InputPRF", t, "PRF")});
}

Table cornerTable(const Plan& p) {
  const Table& ps = p.pulsor;
  // These read pulsor's table after the user's overrides, so a changed $PulsorPulsesToUse,
  // $RngBinsToProcess or $OutputDataType carries into corner.
  const int64_t rows = ps.integer("$PreSummedPulsesToUse"), cols = ps.integer("$RngBinsToProcess");
  // Float output (type 3) takes 8 bytes per value; any other type takes 2.
  const int64_t bpv = ps.integer("$OutputDataType") == 3 ? 8 : 2;
  // Memory: a quarter of the machine's memory shared by the jobs, no more
  // than the whole block needs.
  const double need = static_cast<double>(rows) * static_cast<double>(cols) * static_cast<double>(bpv) / 1048576.0;
  // share is in MiB. For example, MachineMemMiB 16384 with 8 jobs gives 16384 / 32 = 512.
  const double share = p.params.num("MachineMemMiB") / (4.0 * static_cast<double>(p.jobs));
  // For example, 16384 rows × 4096 columns × 8 bytes is 512 MiB. With 4 blocks that is 128 + 1 =
  // 129, and min(129, 512) gives a $MaxMem of 129. The result is never below 1.
  const double mem = std::max(1.0, std::ceil(std::min(need / static_cast<double>(p.blocks) + 1.0, share)));
  return fromRows({{"$InputFileName", ps.str("$OutputFile"), "pulsor"},
                   {"$OutputFileName", "pulses.cor", kDerived},
                   {"$MaxInputCols", fmtInt(cols), "pulsor"},
                   {"$BytesPerValue", fmtInt(bpv), "pulsor"},
                   {"$RowHeaderBytesToSkip", "0", kDefault},
                   {"$RowFooterBytesToSkip", "0", kDefault},
                   {"$InputStartRow", "0", kDefault},
                   {"$InputEndRow", fmtInt(rows - 1), "pulsor"},
                   {"$InputStartCol", "0", kDefault},
                   {"$InputEndCol", fmtInt(cols - 1), "pulsor"},
                   {"$MaxMem", fmtNum(mem), "derived: machine memory / (4 jobs), at most what one block needs"}});
}

Table dopforTable(const Plan& p) {
  const Table& t = p.params;
  const Table& c = p.corner;
  // Both row and column bounds are inclusive: rows 0 to 16383 give 16384 azimuth points.
  const int64_t azPts = c.integer("$InputEndRow") - c.integer("$InputStartRow") + 1;
  const int64_t bins = c.integer("$InputEndCol") - c.integer("$InputStartCol") + 1;
  // Float pulsor output gets zero DC offsets and $InputDataType 3. Other types get 127.0 offsets
  // and type 0.
  const bool pulsorFloat = p.pulsor.integer("$OutputDataType") == 3;
  // The input name is picked in this order: autofocus output first, then submoc output, then
  // corner's output file.
  return fromRows({{"$ScreenUpdateRate", "1000", kDefault},
                   {"$LogFileName", "logs/dopfor.log", kDerived},
                   same("$InputStartSampleDelay", t, "Delay0"),
                   same("$CarrierFreq", t, "CarrierFreq"),
                   same("$InputPRF", t, "PRF"),
                   same("$NomGroundSpeed", t, "GroundSpeed"),
                   {"$InputFileAzPts", fmtInt(azPts), "corner"},
                   {"$StartProcessAzPt", "0", kDefault},
                   {"$AzPtsToProcess", fmtInt(azPts), "corner"},
                   {"$InputFileRngBins", fmtInt(bins), "corner"},
                   {"$StartProcessRngBin", "0", kDefault},
                   {"$RngBinsToProcess", fmtInt(bins), "corner"},
                   {"$InputDCOffsetI", pulsorFloat ? "0.0" : "127.0", "pulsor"},
                   {"$InputDCOffsetQ", pulsorFloat ? "0.0" : "127.0", "pulsor"},
                   {"$InvFFTSizeReduc", "1", kDefault},
                   p.autofocus ? Row{"$InputFileName", "pulses-af.cor", "autofocus"}
                   : p.submoc  ? Row{"$InputFileName", "pulses-sm.cor", "submoc"}
                               : Row{"$InputFileName", c.str("$OutputFileName"), "corner"},
                   {"$OutputFileName", "image.dat", kDerived},
                   {"$AppendExistOutFileFlg", "N", kDefault},
                   {"$RngFocSegments", "-1", "default: one reference per range bin"},
                   {"$RefFuncSign", "-1", kDefault},
                   same("$A2DFreq", t, "A2DFreq"),
                   same("$NomAzRes", t, "AzRes"),
                   {"$WinConstTime", "0.08", kDefault},
                   same("$NumLooks", t, "Looks"),
                   {"$LookOverlapFrac", "0.0", kDefault},
                   {"$WinConstFreq", "1.0", kDefault},
                   same("$RngCurvInterpSize", t, "RCC"),
                   {"$RngCurvBatchSize", "64", kDefault},
                   {"$PostSumRatio", "1", kDefault},
                   {"$DetectMethod", p.complexOut ? "0" : "2", t.at("Output").source},
                   {"$InputDataType", pulsorFloat ? "3" : "0", "pulsor"},
                   {"$OutputDataType", "3", kDefault},
                   {"$Scale", "1", kDefault},
                   {"$ReportMax", "1", kDefault}});
}

Table quiklookTable(const Plan& p) {
  const Table& d = p.dopfor;
  const Table& t = p.params;
  // Square ground pixels: azimuth pixels averaged to the ground range spacing.
  const double dr = kLightSpeed / (2 * t.num("A2DFreq"));
  // The slant range to mid-swath: the range of the first sample plus half the bins.
  const double r = kLightSpeed / 2 * t.num("Delay0") + dr * static_cast<double>(t.integer("RangeBins")) / 2;
  // Height above terrain from the first motion record, never below 1 m, so the ratio below stays
  // defined when there is no motion.
  const double h = std::max(1.0, p.rec.motion.empty() ? 0.0 : p.rec.motion.front().hgt - t.num("TerrainHeight"));
  const double sinLook = h < r ? std::sqrt(1 - (h / r) * (h / r)) : 1.0;
  // Azimuth pixel spacing on the ground, scaled by dopfor's post-sum and FFT reduction.
  const double az = t.num("GroundSpeed") / t.num("PRF") * static_cast<double>(d.integer("$PostSumRatio") * d.integer("$InvFFTSizeReduc"));
  // For example, 1.499 m / sinLook 0.8 gives 1.874 m, and with GroundSpeed 100 and PRF 1000
  // (spacing 0.1 m), avg = round(18.74) = 19. sinLook is floored at 0.1, and the result is clamped
  // to 1..256.
  const int64_t avg = std::clamp<int64_t>(std::llround(dr / std::max(sinLook, 0.1) / az), 1, 256);
  Table q = fromRows({{"PngF", "image.png", kDerived}, {"HdrF", "image.dat.hdr", kDerived},
                      {"AzAvg", fmtInt(avg), "derived: ground range spacing / azimuth spacing"}});
  // The trakel log and KML go to quiklook only when motion exists and geocode will not produce the
  // KML itself.
  if (p.motion && !p.geocode) {
    q.set("LogF", "logs/trakel.log", kDerived);
    q.set("KmlF", "image.kml", kDerived);
  }
  return q;
}

void geometry(Plan& p) {
  const Table& d = p.dopfor;
  // Image rows are range bins and columns are azimuth points, read after dopfor's overrides.
  p.rows = d.integer("$RngBinsToProcess");
  const int64_t div = d.integer("$PostSumRatio") * d.integer("$InvFFTSizeReduc");
  if (div < 1) sig::fail("ERROR - dopfor $PostSumRatio and $InvFFTSizeReduc must be at least 1!\n");
  // Integer division: 16384 azimuth points with a divisor of 2 give 8192 columns.
  p.cols = d.integer("$AzPtsToProcess") / div;
  const int64_t det = d.integer("$DetectMethod");
  // complexOut is derived again from $DetectMethod, so a user override of $DetectMethod to 0 makes
  // the output complex.
  p.complexOut = det == 0;
}

}  // namespace

void buildTables(Plan& p) {
  Table& t = p.params;
  // The absolute path is used when it fits within kMaxNameChars. A longer path is replaced by the
  // given fixed name.
  auto inputName = [&](const std::string& path, const char* link) {
    const std::string abs = absolutePath(path);
    return abs.size() <= sig::kMaxNameChars ? abs : std::string(link);
  };
  t.set("RecordingName", inputName(p.opt.recording, "input.zov"), "user: RECORDING");
  t.set("RawName", inputName(p.opt.raw, "input.raw"), "user: RAWFILE");
  // Each table reads the tables before it after their overrides: trakel, pulsor, corner, dopfor,
  // then quiklook. Reordering these calls would lose the user's values downstream.
  p.trakel = trakelTable(p);
  applyOverrides(p.trakel, "trakel", p.opt, true);
  p.pulsor = pulsorTable(p);
  if (p.fullSwath) addFullSwath(p);
  applyOverrides(p.pulsor, "pulsor", p.opt, false);
  // This must come before dopforTable, because dopfor's input name depends on submoc. An explicit
  // Submoc=Y is fatal, while a default submoc is quietly turned off and recorded.
  if (p.submoc && p.pulsor.integer("$OutputDataType") != 3) {
    if (p.opt.get("Submoc") == "Y" || p.opt.get("Submoc") == "y")
      sig::fail("ERROR - Submoc=Y needs float range-compressed data (pulsor's $OutputDataType 3)!\n");
    p.submoc = false;
    p.params.set("Submoc", "N", "default: pulsor's lines are not float");
  }
  p.corner = cornerTable(p);
  applyOverrides(p.corner, "corner", p.opt, false);
  p.dopfor = dopforTable(p);
  applyOverrides(p.dopfor, "dopfor", p.opt, false);
  // A centroid pulsor removes: dopfor focuses for its squint.
  if (p.pulsor.num("$DopCentroid") != 0.0) p.dopfor.set("$DopCentroid", p.pulsor.str("$DopCentroid"), "pulsor");
  // The check reads dopfor's $InputDataType after overrides, which follows pulsor's
  // $OutputDataType unless the user overrides it.
  if (p.autofocus && p.dopfor.integer("$InputDataType") != 3)
    sig::fail("ERROR - Autofocus=Y needs float range-compressed data (pulsor's $OutputDataType 3)!\n");
  geometry(p);
  // With no Geocode option given, want defaults to "Y" and geocoding is attempted if it is
  // possible.
  const std::string want = p.opt.get("Geocode", "Y");
  // Geocoding needs motion records, an answer other than N or n, and an executable geocode in
  // binDir.
  p.geocode = p.motion && want != "N" && want != "n" && ::access(joinPath(p.binDir, "geocode").c_str(), X_OK) == 0;
  // Only an explicit uppercase Geocode=Y is fatal when geocoding is not possible. A defaulted or
  // lowercase value just turns it off.
  if (want == "Y" && p.opt.get("Geocode") == "Y" && !p.geocode)
    sig::fail("ERROR - Geocode=Y needs motion records and the geocode program in %s!\n", p.binDir.c_str());
  p.params.set("Geocode", p.geocode ? "Y" : "N", p.opt.get("Geocode").empty() ? "derived: geocode built and motion present" : "user");
  // This must follow the geocode decision, since quiklook's log and KML rows depend on p.geocode.
  p.quiklook = quiklookTable(p);
  applyOverrides(p.quiklook, "quiklook", p.opt, true);
}

}  // namespace tamre
