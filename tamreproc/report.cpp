// report.md and report.json: every parameter with its source, the stages'
// times and sizes, and the image geometry a reader needs.
#include <cmath>

#include "program.h"
#include "sigcore.h"
#include "tamreproc.h"

namespace tamre {

namespace {

std::string jsonText(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

// Numbers stay numbers in the JSON, everything else text.
std::string jsonValue(const std::string& s) {
  double v = 0;
  // The text is written bare only when it parses to a finite number, so a value that parses to
  // infinity or NaN is quoted, since JSON has no such numbers; the text is kept as given, not
  // reformatted.
  return sig::parseDouble(s.c_str(), v) && std::isfinite(v) ? s : jsonText(s);
}

// Image geometry worked out once from the plan and shared by both reports.
struct Geometry {
  double firstRange, rangeSpacing, peakOffset, azSpacingPulses, azSpacingM, refPerM, focusFirst, focusSpacing;
  int64_t firstPulse, firstZovPri;
};

// Follows each stage's cropping and summing back to the recording, so that every row and column of
// the final image gets a range, a pulse and a ground position.
Geometry geometryOf(const Plan& p) {
  const Table& t = p.params;
  const Table& ps = p.pulsor;
  const Table& d = p.dopfor;
  Geometry g{};
  const double fs = t.num("A2DFreq"), delay = t.num("Delay0");
  // Two-way travel: one sample of 1/fs seconds spans c/(2 fs) of slant range, so fs = 100 MHz
  // gives about 1.5 m per bin.
  g.rangeSpacing = kLightSpeed / (2 * fs);
  // An even chirp length puts the compressed peak half a bin early.
  const int64_t len = ps.str("$PulsorFlg") == "Y" ? static_cast<int64_t>(ps.num("$PulsorPulseLen") * fs) : 1;
  // Without pulse compression the length is taken as 1, which is odd, so the offset is 0; a 10 µs
  // chirp at 100 MHz is 1000 samples, which is even, giving 0.5.
  g.peakOffset = len % 2 == 0 ? 0.5 : 0.0;
  // Each stage crops range from where the previous stage's output starts, so pulsor's start bin,
  // corner's first input column and dopfor's first processed bin add up to the image's first bin.
  const int64_t firstBin = ps.integer("$StartRngBin") + p.corner.integer("$InputStartCol") + d.integer("$StartProcessRngBin");
  // Range of the delay before the first sample, plus the bins after it; for example, delay 10 µs,
  // bin 200, offset 0.5 and 1.5 m spacing give about 1500 + 300.75 m.
  g.firstRange = kLightSpeed / 2 * delay + (static_cast<double>(firstBin) + g.peakOffset) * g.rangeSpacing;
  const int64_t presum = ps.integer("$PreSumRatio");
  // Corner rows and dopfor azimuth points count presummed lines, so they are scaled by
  // PreSumRatio; for example, start PRI 100, row 10, point 5 and presum 4 give 100 + 15 x 4 = 160.
  g.firstPulse = ps.integer("$StartProcessPRI") + (p.corner.integer("$InputStartRow") + d.integer("$StartProcessAzPt")) * presum;
  // Turns the stored pulse index into the recording's PRI ID using the first ID and the ID step
  // per pulse.
  g.firstZovPri = t.integer("StartPRIID") + g.firstPulse * t.integer("PRIIDIncr");
  // Pulses per image column: presum x post-sum x inverse FFT reduction, for example 4 x 2 x 1 = 8.
  g.azSpacingPulses = static_cast<double>(presum * d.integer("$PostSumRatio") * d.integer("$InvFFTSizeReduc"));
  const double v = d.num("$NomGroundSpeed"), prf = t.num("PRF");
  // Ground metres per pulse (speed / PRF) times pulses per column, for example 100 m/s / 1000 Hz x
  // 8 = 0.8 m.
  g.azSpacingM = v / prf * g.azSpacingPulses;
  const double lambda = kDopforLight / d.num("$CarrierFreq");
  const double looks = static_cast<double>(d.integer("$NumLooks"));
  // Overlapping looks count for less: 3 looks at 0.5 overlap give 3 - 2 x 0.5 = 2 effective looks.
  const double leff = looks - (looks - 1) * d.num("$LookOverlapFrac");
  const double da = d.num("$NomAzRes") / leff;
  const double gg = 4 * da * da / (lambda * lambda) - 0.25;
  // Reference points per metre of range, the same expression dopforFFTSize in stages.cpp uses for
  // the reference length, divided by range; the markdown multiplies it by the focus range to get
  // M.
  g.refPerM = d.num("$InputPRF") / (std::sqrt(gg) * v);
  // Focus geometry uses kDopforLight and dopfor's own A2DFreq and sample delay, counted from
  // dopfor's start bin alone, so it can differ from firstRange.
  g.focusSpacing = kDopforLight / (2 * d.num("$A2DFreq"));
  g.focusFirst = kDopforLight * d.num("$InputStartSampleDelay") * 0.5 +
                 static_cast<double>(d.integer("$StartProcessRngBin")) * g.focusSpacing;
  return g;
}

// One table as an array of key, value and source objects; commas go between entries, and after the
// array unless `last`, so that the final table closes the object without a trailing comma.
void jsonTable(FILE* f, const char* name, const Table& t, bool last) {
  std::fprintf(f, "  %s: [\n", jsonText(name).c_str());
  const auto& rows = t.rows();
  for (size_t i = 0; i < rows.size(); ++i)
    std::fprintf(f, "    {\"key\": %s, \"value\": %s, \"source\": %s}%s\n", jsonText(rows[i].first).c_str(),
                 jsonValue(rows[i].second.text).c_str(), jsonText(rows[i].second.source).c_str(),
                 i + 1 < rows.size() ? "," : "");
  std::fprintf(f, "  ]%s\n", last ? "" : ",");
}

// The JSON is written by hand, so each field's comma sits in its format string; the image object's
// last field, inv_fft_reduc, has none.
void writeJson(const Plan& p, const std::vector<StageResult>& res, const std::string& state, const Geometry& g) {
  const std::string path = joinPath(p.opt.outDir, "report.json");
  sig::File out(path, "w", 0);
  if (!out.is_open()) sig::fail("ERROR - %s not opened for writing!\n", path.c_str());
  FILE* f = out.get();
  std::fprintf(f, "{\n  \"program\": \"tamreproc\",\n  \"version\": \"%s\",\n  \"state\": %s,\n", kVersion,
               jsonText(state).c_str());
  // Absolute paths, so the report still points at the inputs when read from another directory.
  std::fprintf(f, "  \"recording\": %s,\n  \"raw\": %s,\n", jsonText(absolutePath(p.opt.recording)).c_str(),
               jsonText(absolutePath(p.opt.raw)).c_str());
  std::fprintf(f, "  \"image\": {\n    \"file\": %s,\n", jsonText(p.dopfor.str("$OutputFileName")).c_str());
  std::fprintf(f, "    \"rows\": %ld,\n    \"columns\": %ld,\n", static_cast<long>(p.rows), static_cast<long>(p.cols));
  std::fprintf(f, "    \"row\": \"one slant range bin, near range first\",\n");
  std::fprintf(f, "    \"column\": \"one azimuth sample, earliest pulse first\",\n");
  // The data type is always 3; detection follows complexOut, while detection_code is dopfor's
  // DetectMethod as it stands.
  std::fprintf(f, "    \"data_type\": 3,\n    \"detection\": %s,\n    \"detection_code\": %ld,\n",
               p.complexOut ? "\"complex\"" : "\"power\"", static_cast<long>(p.dopfor.integer("$DetectMethod")));
  std::fprintf(f, "    \"first_range_m\": %.6f,\n    \"range_spacing_m\": %.9f,\n", g.firstRange, g.rangeSpacing);
  std::fprintf(f, "    \"range_peak_offset_bins\": %.1f,\n", g.peakOffset);
  std::fprintf(f, "    \"first_pulse\": %ld,\n    \"first_pulse_zov_pri\": %ld,\n", static_cast<long>(g.firstPulse),
               static_cast<long>(g.firstZovPri));
  std::fprintf(f, "    \"azimuth_spacing_pulses\": %.0f,\n    \"azimuth_spacing_m\": %.9f,\n", g.azSpacingPulses,
               g.azSpacingM);
  std::fprintf(f, "    \"az_ref_points_per_m\": %.12g,\n    \"focus_first_range_m\": %.6f,\n", g.refPerM, g.focusFirst);
  std::fprintf(f, "    \"focus_range_spacing_m\": %.9f,\n    \"inv_fft_reduc\": %ld\n  },\n", g.focusSpacing,
               static_cast<long>(p.dopfor.integer("$InvFFTSizeReduc")));
  std::fprintf(f, "  \"stages\": [\n");
  for (size_t i = 0; i < res.size(); ++i)
    std::fprintf(f, "    {\"name\": %s, \"wall_s\": %.3f, \"cpu_s\": %.3f, \"peak_mib\": %.1f, \"bytes\": %ld}%s\n",
                 jsonText(res[i].name).c_str(), res[i].wall, res[i].cpu, res[i].peakMiB, static_cast<long>(res[i].bytes),
                 i + 1 < res.size() ? "," : "");
  std::fprintf(f, "  ],\n");
  jsonTable(f, "parameters", p.params, false);
  jsonTable(f, "trakel", p.trakel, false);
  jsonTable(f, "pulsor", p.pulsor, false);
  jsonTable(f, "corner", p.corner, false);
  jsonTable(f, "dopfor", p.dopfor, false);
  // quiklook is the only table passed last = true, so it must stay the final one written.
  jsonTable(f, "quiklook", p.quiklook, true);
  std::fprintf(f, "}\n");
  // Checked because buffered writes can fail only when they are flushed at close.
  if (!out.close()) sig::fail("ERROR - in writing %s!\n", path.c_str());
}

// Keys go in backticks; values and sources are written as they stand.
void mdTable(FILE* f, const char* title, const Table& t) {
  std::fprintf(f, "\n## %s\n\n| key | value | source |\n|---|---|---|\n", title);
  for (const auto& [k, v] : t.rows()) std::fprintf(f, "| `%s` | %s | %s |\n", k.c_str(), v.text.c_str(), v.source.c_str());
}

// The same data as report.json for a reader; the recording and raw paths are shown as given on the
// command line, not made absolute.
void writeMarkdown(const Plan& p, const std::vector<StageResult>& res, const std::string& state, const Geometry& g) {
  const std::string path = joinPath(p.opt.outDir, "report.md");
  sig::File out(path, "w", 0);
  if (!out.is_open()) sig::fail("ERROR - %s not opened for writing!\n", path.c_str());
  FILE* f = out.get();
  std::fprintf(f, "# tamreproc %s: %s\n\nRecording `%s`, raw data `%s`, channel %s; state: %s.\n", kVersion,
               p.opt.outDir.c_str(), p.opt.recording.c_str(), p.opt.raw.c_str(), p.params.str("Channel").c_str(),
               state.c_str());
  for (const auto& w : p.warnings) std::fprintf(f, "\n%s", w.c_str());
  // The note from buildStages on why a stage ran as one block.
  if (!p.blockNote.empty()) std::fprintf(f, "\nNote: %s.\n", p.blockNote.c_str());
  std::fprintf(f, "\n## Image\n\n`%s`: %ld rows x %ld columns of %s (data type 3, float%s).\n\n",
               p.dopfor.str("$OutputFileName").c_str(), static_cast<long>(p.rows), static_cast<long>(p.cols),
               p.complexOut ? "complex samples" : "detected power", p.complexOut ? " I then Q" : "");
  // For example, first range 1800.75 m and spacing 1.5 m put row 10 at 1815.75 m.
  std::fprintf(f, "- A row is one slant range bin, near range first: row r lies at slant range %.3f + r x %.6f m "
                  "(the compressed peak%s).\n",
               g.firstRange, g.rangeSpacing, g.peakOffset > 0 ? ", half a bin before the bin's delay: the chirp has an even length" : "");
  std::fprintf(f, "- A column is one azimuth sample, earliest first: column c is stored pulse %ld + c x %.0f "
                  "(ZOV PRI %ld at column 0), %.6f m apart on the ground.\n",
               static_cast<long>(g.firstPulse), g.azSpacingPulses, static_cast<long>(g.firstZovPri), g.azSpacingM);
  // Worked example: refPerM 0.5 and R = 1000 m give M = trunc(500.5) = 500; with m0 = 100 and a
  // reduction of 1 the column is (100 + 249.5) / 1 - trunc(250) = 99.5.
  std::fprintf(f, "- A target whose closest approach is at pulse m0 (counted from column 0's pulse) lies at column "
                  "(m0 + (M - 1) / 2) / %ld - trunc(M / (2 x %ld)), M = trunc(%.9g x R + 0.5) being the reference "
                  "length at the row's focus range R = %.3f + r x %.6f m.\n",
               static_cast<long>(p.dopfor.integer("$InvFFTSizeReduc")),
               static_cast<long>(p.dopfor.integer("$InvFFTSizeReduc")), g.refPerM, g.focusFirst, g.focusSpacing);
  std::fprintf(f, "\n## Stages\n\n| stage | wall (s) | CPU (s) | peak memory (MiB) | output bytes |\n|---|---|---|---|---|\n");
  for (const auto& r : res)
    std::fprintf(f, "| %s | %.2f | %.2f | %.1f | %ld |\n", r.name.c_str(), r.wall, r.cpu, r.peakMiB,
                 static_cast<long>(r.bytes));
  mdTable(f, "Derived parameters", p.params);
  mdTable(f, "trakel arguments (cmd/trakel.args)", p.trakel);
  mdTable(f, "pulsor (cmd/pulsor.cmd)", p.pulsor);
  mdTable(f, "corner (cmd/corner.cmd)", p.corner);
  mdTable(f, "dopfor (cmd/dopfor.cmd)", p.dopfor);
  mdTable(f, "quiklook arguments", p.quiklook);
  if (!out.close()) sig::fail("ERROR - in writing %s!\n", path.c_str());
}

}  // namespace

// Computes the geometry once and writes the JSON before the markdown; each writer stops through
// sig::fail if its file cannot be opened or written.
void writeReports(const Plan& p, const std::vector<StageResult>& results, const std::string& state) {
  const Geometry g = geometryOf(p);
  writeJson(p, results, state, g);
  writeMarkdown(p, results, state, g);
}

}  // namespace tamre
