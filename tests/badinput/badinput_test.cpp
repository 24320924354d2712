// Every program users run, against hostile input: one table, a row per case.
//
// Each program is described once by a template: a small invocation that runs
// to completion (its "works" row proves it), with every value marked by what
// it is (an input file, an output file, a count, an offset, a real number).
// The rows are generated from the templates: missing, unreadable, empty,
// one-byte and directory inputs; names of 150 characters and longer than any
// file system takes; outputs on /dev/full and on an input (same text, ./name,
// a symbolic link, a hard link); an existing output kept by a refused run;
// text, NaN, infinities, negative, zero and extreme values for numbers. A few
// hand-made rows add what a template cannot say (products that overflow,
// reported faults reproduced as they were found).
//
// A refused row passes when the program exits normally within the time
// limit, under the memory limit, with a non-zero status, an ERROR line (on
// standard output, standard error or a file it wrote) and no done line, and
// every file that was there before the run is byte-identical afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "recgen.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using badinput::Workspace;

// ---------------------------------------------------------------------------
// Templates

enum class How { Pos, Key, Cmd };  // argv[i], key=value argument, command-file line
enum class Kind {
  Other,    // left alone by the generated cases
  In,       // input file
  Out,      // output file
  Log,      // report file: an output, but a refused run may write its ERROR there
  Count,    // positive whole number
  Size,     // whole number >= 0, where 0 asks for the documented empty output
  Rate,     // positive whole number that may be as large as it likes
  Offset,   // whole number >= 0
  Real,     // any finite number
  PosReal,  // finite number > 0
};

struct Field {
  std::string key;  // command-file key, key of key=value, or a label for Pos
  std::string value;
  How how = How::Pos;
  Kind kind = Kind::Other;
};

using Setup = std::function<void(const Workspace&)>;

struct Template {
  std::string prog;
  std::string done;     // printed only by a completed run
  std::string cmdHead;  // first lines of the command file (Cmd fields)
  std::vector<Field> fields;
  std::map<std::string, std::string> files;  // input files by name
  std::vector<Setup> setup;
  // An input shorter than the sizes given is completed with zeros and a
  // WARNING (images that are still being written), not refused.
  bool zeroFillsShortInput = false;
  // The output given as the input's very name rewrites the input in place.
  bool sameNameInPlace = false;

  Field* field(const std::string& key) {
    for (auto& f : fields)
      if (f.key == key) return &f;
    return nullptr;
  }
  Template with(const std::string& key, const std::string& value) const {
    Template t = *this;
    Field* f = t.field(key);
    if (!f) throw std::logic_error(prog + ": no field " + key);
    f->value = value;
    return t;
  }
  bool usesCmdFile() const {
    for (const auto& f : fields)
      if (f.how == How::Cmd) return true;
    return false;
  }
};

enum class Expect {
  Refused,   // ERROR line, non-zero status, no done line
  Complete,  // status 0, the done line, no ERROR line
  Survive,   // either of the two, consistently (values whose meaning is open)
};

struct Row {
  std::string name;
  Template t;
  Expect expect = Expect::Refused;
  // Extra check after the run (success rows): empty when good.
  std::function<std::string(const Workspace&)> verify;
  std::string rewrites;  // an input the run rewrites in place (byteflip's documented form)
};

// The program's arguments and the command file's text.
std::vector<std::string> argsOf(const Template& t, std::string& cmdText) {
  std::vector<std::string> args;
  cmdText = t.cmdHead;
  if (t.usesCmdFile()) args.push_back("run.cmd");
  for (const auto& f : t.fields) {
    if (f.how == How::Pos) args.push_back(f.value);
    if (f.how == How::Key) args.push_back(f.key + "=" + f.value);
    if (f.how == How::Cmd) cmdText += f.key + " => " + f.value + "\n";
  }
  return args;
}

std::string floats(const std::vector<float>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

// n floats 1, 2, 3, ...: a float image, float IQ, or 4-byte values.
std::string floatRamp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1);
  return floats(v);
}

// Unsigned char IQ around 127.
std::string byteIQ(size_t points) {
  std::string s(points * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(100 + (i * 37) % 56);
  return s;
}

Field pos(const std::string& label, const std::string& v, Kind k = Kind::Other) { return {label, v, How::Pos, k}; }
Field key(const std::string& k, const std::string& v, Kind kind = Kind::Other) { return {k, v, How::Key, kind}; }
Field cmd(const std::string& k, const std::string& v, Kind kind = Kind::Other) { return {k, v, How::Cmd, kind}; }

// pulsor: 4 lines of 8 bins of byte IQ, pulse compression and motion
// compensation on (so that the chirp and the range-shift file are used).
Template pulsorTemplate() {
  Template t{"pulsor", "RNG COMPRESSION DONE", "Command file\n$ProgramVersion (rvk) => 1.3\n\n", {}, {}, {}};
  const std::vector<std::tuple<const char*, const char*, Kind>> keys = {
      {"$ScreenUpdateRate", "10", Kind::Rate},          {"$LogFile", "pulsor.log", Kind::Log},
      {"$InputFile", "in.raw", Kind::In},               {"$OutputFile", "out.pls", Kind::Out},
      {"$InputDataType", "0", Kind::Other},             {"$OutputDataType", "3", Kind::Other},
      {"$StartProcessPRI", "0", Kind::Offset},          {"$PreSumRatio", "1", Kind::Count},
      {"$PreSummedPulsesToUse", "4", Kind::Count},      {"$InputFileRngBins", "8", Kind::Count},
      {"$StartRngBin", "0", Kind::Offset},              {"$RngBinsToProcess", "8", Kind::Count},
      {"$HeaderBytes", "0", Kind::Offset},              {"$FooterBytes", "0", Kind::Offset},
      {"$InputDCOffsetI", "127.0", Kind::Real},         {"$InputDCOffsetQ", "127.0", Kind::Real},
      {"$InputIQRatio", "1.0", Kind::Real},             {"$CarrierFreq", "141.0e+06", Kind::Real},
      {"$StepFreqUserFile", "null", Kind::Other},       {"$A2DFreq", "12.0e+06", Kind::PosReal},
      {"$RngShiftInterpSize", "8", Kind::Count},        {"$Scale", "1.0", Kind::Real},
      {"$PulsorFlg", "Y", Kind::Other},                 {"$PulsorRefFuncPhaseSign", "-1", Kind::Other},
      {"$PulsorChirpBandwidth", "5.0e+06", Kind::Real}, {"$PulsorPulseLen", "3.3333e-07", Kind::PosReal},
      {"$PulsorWinConstTime", "0.08", Kind::Real},      {"$TrakelFlg", "Y", Kind::Other},
      {"$TrakelFileName", "in.trk", Kind::In},          {"$TrakelRngShiftFlg", "Y", Kind::Other},
      {"$TrakelRngShiftSign", "1", Kind::Other},        {"$TrakelRngShiftIndex", "0", Kind::Offset},
      {"$TrakelPhaseSign", "-1", Kind::Other},          {"$TrakelRngUpdates", "1", Kind::Count},
      {"$TrakelStartPRI", "0", Kind::Offset},           {"$LmsFlg", "N", Kind::Other},
      {"$LmsUpdateRate", "1", Kind::Other},             {"$LmsNumWeights", "4", Kind::Other},
      {"$LmsSidelobeOrder", "0", Kind::Other},          {"$NotchFlg", "N", Kind::Other},
      {"$NotchUpdateRate", "2", Kind::Other},           {"$NotchNumFFTLines", "2", Kind::Other},
      {"$NotchCutoff", "3", Kind::Other},               {"$NotchMedianKernLen", "5", Kind::Other},
      {"$STCFlg", "N", Kind::Other},                    {"$STCFileName", "none.stc", Kind::Other},
      {"$SRCFlg", "N", Kind::Other},                    {"$DopCentroid", "0.0", Kind::Real},
      {"$RngWalkRngShiftFlg", "N", Kind::Other},        {"$RngWalkPhaseShiftFlg", "N", Kind::Other},
      {"$RngWalkAzBeamwidth", "60.0", Kind::Real},      {"$SRCFocusRng", "0.0", Kind::Real},
      {"$NomGroundSpeed", "72.0", Kind::Real},          {"$SquintAngle", "0.0", Kind::Real},
      {"$InputPRF", "136.364", Kind::Real},
  };
  for (const auto& [k, v, kind] : keys) t.fields.push_back(cmd(k, v, kind));
  t.files["in.raw"] = byteIQ(4 * 8);
  std::string trk;
  for (int32_t pri = 0; pri < 4; ++pri) {
    trk.append(reinterpret_cast<const char*>(&pri), 4);
    trk += floats({0.5f * static_cast<float>(pri)});
  }
  t.files["in.trk"] = trk;
  return t;
}

// dopfor: 4 range bins of 128 azimuth points of float IQ, 1.3 GHz, a short
// aperture (about 31 points), curvature correction on.
Template dopforTemplate() {
  Template t{"dopfor", "AZ COMPRESSION DONE", "Command file\n$ProgramVersion (rvk) => 1.1\n\n", {}, {}, {}};
  const std::vector<std::tuple<const char*, const char*, Kind>> keys = {
      {"$ScreenUpdateRate", "10", Kind::Rate},           {"$LogFileName", "dopfor.log", Kind::Log},
      {"$InputStartSampleDelay", "9.0e-05", Kind::Real}, {"$CarrierFreq", "1.3e+09", Kind::PosReal},
      {"$InputPRF", "100.0", Kind::PosReal},             {"$NomGroundSpeed", "250.0", Kind::PosReal},
      {"$InputFileAzPts", "128", Kind::Count},           {"$StartProcessAzPt", "0", Kind::Offset},
      {"$AzPtsToProcess", "128", Kind::Count},           {"$InputFileRngBins", "4", Kind::Count},
      {"$StartProcessRngBin", "0", Kind::Offset},        {"$RngBinsToProcess", "4", Kind::Count},
      {"$InputDCOffsetI", "0.0", Kind::Real},            {"$InputDCOffsetQ", "0.0", Kind::Real},
      {"$InvFFTSizeReduc", "1", Kind::Count},            {"$InputFileName", "in.cor", Kind::In},
      {"$OutputFileName", "out.dpf", Kind::Out},         {"$AppendExistOutFileFlg", "N", Kind::Other},
      {"$RngFocSegments", "2", Kind::Other},             {"$RefFuncSign", "-1", Kind::Other},
      {"$A2DFreq", "30.0e+06", Kind::PosReal},           {"$NomAzRes", "20.0", Kind::PosReal},
      {"$WinConstTime", "0.08", Kind::Real},             {"$NumLooks", "1", Kind::Count},
      {"$LookOverlapFrac", "0.0", Kind::Real},           {"$WinConstFreq", "1.0", Kind::Real},
      {"$RngCurvInterpSize", "4", Kind::Offset},         {"$RngCurvBatchSize", "2", Kind::Count},
      {"$PostSumRatio", "1", Kind::Count},               {"$DetectMethod", "2", Kind::Other},
      {"$InputDataType", "3", Kind::Other},              {"$OutputDataType", "3", Kind::Other},
      {"$Scale", "1", Kind::Real},                       {"$ReportMax", "1", Kind::Other},
  };
  for (const auto& [k, v, kind] : keys) t.fields.push_back(cmd(k, v, kind));
  t.files["in.cor"] = floatRamp(4 * 128 * 2);
  return t;
}

// dopfor at the template's sizes (2048 range bins of 1001 points of byte
// IQ): where a mistyped geometry asks for gigabytes.
Template dopforFullSize() {
  Template t = dopforTemplate()
                   .with("$InputStartSampleDelay", "9.0e-05").with("$CarrierFreq", "1.41e+08")
                   .with("$InputPRF", "500.0").with("$InputFileAzPts", "1001").with("$AzPtsToProcess", "1001")
                   .with("$InputFileRngBins", "2048").with("$RngBinsToProcess", "2048")
                   .with("$InputDCOffsetI", "127.0").with("$InputDCOffsetQ", "127.0")
                   .with("$RngFocSegments", "128").with("$RngCurvInterpSize", "8")
                   .with("$RngCurvBatchSize", "256").with("$InputDataType", "0");
  t.files["in.cor"] = byteIQ(2048 * 1001);
  return t;
}

// corner, positional: 4 rows of 4 values of 8 bytes.
Template cornerTemplate() {
  Template t{"corner", "CORNER TURN done", "", {}, {}, {}};
  t.fields = {pos("InFile", "in.pls", Kind::In),  pos("OutFile", "out.cor", Kind::Out),
              pos("MaxInputCols", "4", Kind::Count), pos("StartRow", "0", Kind::Offset),
              pos("EndRow", "3", Kind::Offset),    pos("BytesPerValue", "8", Kind::Count),
              key("startcol", "0", Kind::Offset),  key("header", "0", Kind::Offset),
              key("mem", "10", Kind::PosReal)};
  t.files["in.pls"] = floatRamp(4 * 4 * 2);
  return t;
}

// corner, command file: the same turn.
Template cornerCmdTemplate() {
  Template t{"corner", "CORNER TURN done", "Command file\n$ProgramVersion (rvk) => 1999-01-26\n\n", {}, {}, {}};
  t.fields = {cmd("$InputFileName", "in.pls", Kind::In),      cmd("$OutputFileName", "out.cor", Kind::Out),
              cmd("$MaxInputCols", "4", Kind::Count),         cmd("$BytesPerValue", "8", Kind::Count),
              cmd("$RowHeaderBytesToSkip", "0", Kind::Offset), cmd("$RowFooterBytesToSkip", "0", Kind::Offset),
              cmd("$InputStartRow", "0", Kind::Offset),       cmd("$InputEndRow", "3", Kind::Offset),
              cmd("$InputStartCol", "0", Kind::Offset),       cmd("$InputEndCol", "3", Kind::Offset),
              cmd("$MaxMem", "10.0", Kind::PosReal)};
  t.files["in.pls"] = floatRamp(4 * 4 * 2);
  return t;
}

const char* kMotion = "1000 0 -34 18.5 3000\n1100 1 -34 18.5001 3000\n1200 2 -34 18.5002 3000\n";

// trakel: three motion records around 200 pulses (the reported repro's values).
Template trakelTemplate() {
  Template t{"trakel", "DONE!", "", {}, {}, {}};
  t.fields = {key("MotF", "mot.txt", Kind::In),          key("OutF", "out.trk", Kind::Out),
              key("LogF", "trakel.log", Kind::Log),      key("Delay0", "2.66851683834e-05", Kind::Real),
              key("RefBin", "112", Kind::Other),        key("A2DFreq", "12000000", Kind::PosReal),
              key("PRF", "136.364", Kind::PosReal),      key("DataStartLP", "1000", Kind::Other),
              key("ProcStartLP", "1000", Kind::Other),   key("ProcEndLP", "1199", Kind::Other),
              key("LPIncr", "1", Kind::Count),           key("KernS", "1", Kind::Offset),
              key("TerAlt", "0", Kind::Real)};
  t.files["mot.txt"] = kMotion;
  return t;
}

// A recording with four motion records within its start and stop PRI IDs.
std::string recording() {
  recgen::Recording r = recgen::Recording::Default();
  r.addRecords(1000, 10, 4);
  return r.str();
}

Template navdumpTemplate() {
  Template t{"navdump", "DONE!", "", {}, {}, {}};
  t.fields = {pos("ZOV_file", "rec.zov", Kind::In), key("OutF", "motion.txt", Kind::Out), key("HBR", "3", Kind::Count)};
  t.files["rec.zov"] = recording();
  return t;
}

// pictor: a detected float image of 8 x 4 pixels.
Template pictorTemplate() {
  Template t{"pictor", "SUN RASTER FILE written", "", {}, {}, {}};
  t.fields = {pos("InFile", "img.dat", Kind::In), pos("OutFile", "img.ras", Kind::Out), pos("Type", "3"),
              pos("Detection", "1"),              pos("Width", "8", Kind::Size),        pos("Height", "4", Kind::Size)};
  t.files["img.dat"] = floatRamp(8 * 4);
  t.zeroFillsShortInput = true;
  return t;
}

Template quiklookTemplate() {
  Template t{"quiklook", "QUICKLOOK written", "", {}, {}, {}};
  t.fields = {pos("InFile", "img.dat", Kind::In), pos("Type", "3"),
              pos("Detection", "1"),              pos("Width", "8", Kind::Count),
              pos("Height", "4", Kind::Count),    key("PngF", "img.png", Kind::Out),
              key("HdrF", "img.hdr", Kind::Out),  key("MaxSize", "16", Kind::Other),
              key("AzAvg", "1", Kind::Count),     key("PctLo", "2", Kind::Real)};
  t.files["img.dat"] = floatRamp(8 * 4);
  t.zeroFillsShortInput = true;
  return t;
}

// pinpoint: a 64 x 64 detected float image with one bright point.
Template pinpointTemplate() {
  Template t{"pinpoint", "Widths in pixels", "", {}, {}, {}};
  t.fields = {pos("InFile", "img.dat", Kind::In), pos("Type", "3"), pos("Detection", "2"),
              pos("Width", "64", Kind::Count),    pos("Height", "64", Kind::Count),
              key("cut", "16", Kind::Count),      key("csv", "quality.csv", Kind::Out)};
  std::vector<float> img(64 * 64, 1e-6f);
  for (int r = -2; r <= 2; ++r)
    for (int c = -2; c <= 2; ++c) {
      const double x = M_PI * 0.45 * r, y = M_PI * 0.45 * c;
      const double sx = r == 0 ? 1 : std::sin(x) / x, sy = c == 0 ? 1 : std::sin(y) / y;
      img[(32 + r) * 64 + 32 + c] += static_cast<float>(sx * sx * sy * sy);
    }
  t.files["img.dat"] = floats(img);
  return t;
}

// sarsim: a tiny flight (writes a folder: no input file).
Template sarsimTemplate() {
  Template t{"sarsim", "SIMULATION done", "", {}, {}, {}};
  t.fields = {key("out", "sim", Kind::Out), key("bins", "64", Kind::Count), key("pulses", "64", Kind::Count),
              key("prf", "136.364", Kind::PosReal), key("speed", "72", Kind::PosReal), key("noise", "0", Kind::Real)};
  return t;
}

Template biasprobeTemplate() {
  Template t{"biasprobe", "DONE!", "", {}, {}, {}};
  t.fields = {pos("InFile", "in.iq", Kind::In),        pos("InRows", "4", Kind::Count),
              pos("InCols", "8", Kind::Count),         key("StartRow", "0", Kind::Offset),
              key("RowsToProc", "4", Kind::Count),     key("StartCol", "0", Kind::Offset),
              key("ColsToProc", "8", Kind::Count),     key("LogF", "bias.log", Kind::Log)};
  t.files["in.iq"] = byteIQ(4 * 8);
  return t;
}

Template octquantTemplate() {
  Template t{"octquant", "", "", {}, {}, {}};
  t.fields = {pos("InFile", "in.flt", Kind::In), pos("OutFile", "out.oct", Kind::Out),
              pos("Rows", "4", Kind::Size),      pos("Columns", "8", Kind::Size),
              key("scale", "2", Kind::Real),     key("offset", "1", Kind::Real)};
  t.files["in.flt"] = floatRamp(4 * 8);
  return t;
}

Template ampformTemplate() {
  Template t{"ampform", "AMPFORM done", "", {}, {}, {}};
  t.fields = {pos("InFile", "in.iq", Kind::In), pos("OutFile", "out.amp", Kind::Out),
              pos("Rows", "4", Kind::Size),     pos("Cols", "8", Kind::Size),
              pos("Detect", "mag"),             pos("Type", "float"),
              key("StartRow", "0", Kind::Offset), key("Scale", "1", Kind::Real),
              key("DC_I", "0", Kind::Real)};
  t.files["in.iq"] = floatRamp(4 * 8 * 2);
  return t;
}

Template byteflipTemplate() {
  Template t{"byteflip", "SWAP ENDIAN done", "", {}, {}, {}};
  t.fields = {pos("InFile", "in.dat", Kind::In),   pos("OutFile", "out.dat", Kind::Out),
              pos("Lines", "4", Kind::Size),       pos("ValsPerLine", "8", Kind::Count),
              pos("BytesPerValue", "4", Kind::Count)};
  t.files["in.dat"] = floatRamp(4 * 8);
  t.sameNameInPlace = true;
  return t;
}

Template quadflipTemplate() {
  Template t{"quadflip", "Process complete", "", {}, {}, {}};
  t.fields = {pos("InFile", "in.dat", Kind::In), pos("OutFile", "out.dat", Kind::Out),
              pos("Points", "32", Kind::Size)};
  t.files["in.dat"] = floatRamp(32);
  return t;
}

std::vector<Template> templates() {
  return {navdumpTemplate(), trakelTemplate(),   pulsorTemplate(),   cornerTemplate(),   cornerCmdTemplate(),
          dopforTemplate(),  pictorTemplate(),   biasprobeTemplate(), octquantTemplate(), ampformTemplate(),
          byteflipTemplate(), quadflipTemplate(), quiklookTemplate(), pinpointTemplate(), sarsimTemplate()};
}

// ---------------------------------------------------------------------------
// Generated rows

const std::string kInt64Max = "9223372036854775807";
const std::string kInt64Min = "-9223372036854775808";

std::string label(const Template& t) { return t.usesCmdFile() ? t.prog + "_cmd" : t.prog; }

std::string clean(const std::string& s) {
  std::string out;
  for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  while (!out.empty() && out.front() == '_') out.erase(0, 1);
  return out;
}

Row refused(const Template& t, const std::string& what) { return {label(t) + "_" + what, t, Expect::Refused, {}, ""}; }
Row completes(const Template& t, const std::string& what) { return {label(t) + "_" + what, t, Expect::Complete, {}, ""}; }

// A name of n characters ending in the extension of `like`.
std::string longName(size_t n, const std::string& like) {
  const std::string ext = fs::path(like).extension().string();
  std::string name(n, 'n');
  name.replace(n - std::min(n, ext.size()), ext.size(), ext);
  return name;
}

// The longest name a case can give: a command file holds a million
// characters; one argument holds at most 128 KiB.
size_t hugeName(const Template& t) { return t.usesCmdFile() ? 1000000 : 100000; }

void inputRows(const Template& t, const Field& f, std::vector<Row>& rows) {
  const std::string k = clean(f.key), v = f.value;
  rows.push_back(refused(t.with(f.key, "absent.dat"), k + "_missing"));
  Template unreadable = t;
  unreadable.setup.push_back([v](const Workspace& ws) { chmod(ws.at(v).c_str(), 0); });
  rows.push_back(refused(unreadable, k + "_unreadable"));
  Template empty = t, one = t, dir = t, named = t;
  empty.files[v] = "";
  one.files[v] = "x";
  if (t.zeroFillsShortInput) {
    rows.push_back(completes(empty, k + "_empty_zero_filled"));
    rows.push_back(completes(one, k + "_one_byte_zero_filled"));
  } else {
    rows.push_back(refused(empty, k + "_empty"));
    rows.push_back(refused(one, k + "_one_byte"));
  }
  dir.files.erase(v);
  dir.setup.push_back([v](const Workspace& ws) { fs::create_directory(ws.at(v)); });
  rows.push_back(refused(dir, k + "_directory"));
  const std::string n150 = longName(150, v);
  named = t.with(f.key, n150);
  named.files[n150] = t.files.count(v) ? t.files.at(v) : "";
  rows.push_back(refused(named, k + "_name_150"));
  rows.push_back(refused(t.with(f.key, longName(hugeName(t), v)), k + "_name_huge"));
}

void outputRows(const Template& t, const Field& f, std::vector<Row>& rows) {
  const std::string k = clean(f.key);
  if (t.prog != "sarsim") rows.push_back(refused(t.with(f.key, "/dev/full"), k + "_dev_full"));
  rows.push_back(refused(t.with(f.key, longName(150, f.value)), k + "_name_150"));
  rows.push_back(refused(t.with(f.key, longName(hugeName(t), f.value)), k + "_name_huge"));
  for (const auto& in : t.fields) {
    if (in.kind != Kind::In) continue;
    const std::string ik = clean(in.key), iv = in.value;
    if (!t.sameNameInPlace) rows.push_back(refused(t.with(f.key, iv), k + "_is_" + ik));
    rows.push_back(refused(t.with(f.key, "./" + iv), k + "_is_dot_" + ik));
    Template sym = t.with(f.key, "link.dat"), hard = t.with(f.key, "hard.dat");
    sym.setup.push_back([iv](const Workspace& ws) { fs::create_symlink(iv, ws.at("link.dat")); });
    rows.push_back(refused(sym, k + "_symlink_to_" + ik));
    hard.setup.push_back([iv](const Workspace& ws) { fs::create_hard_link(ws.at(iv), ws.at("hard.dat")); });
    rows.push_back(refused(hard, k + "_hard_link_to_" + ik));
  }
  // An existing output file stays as it was when the run is refused before
  // processing: a short input, and a count that is not a number. (A log
  // receives the refusal itself.)
  if (f.kind == Kind::Log) return;
  const std::string out = f.value;
  Template keep = t;
  keep.files[out] = "an earlier result\n";
  for (const auto& in : t.fields) {
    if (in.kind != Kind::In || t.zeroFillsShortInput) continue;
    Template shortIn = keep;
    shortIn.files[in.value] = "x";
    rows.push_back(refused(shortIn, k + "_kept_" + clean(in.key) + "_short"));
    break;
  }
  for (const auto& c : t.fields) {
    if (c.kind != Kind::Count && c.kind != Kind::Size) continue;
    rows.push_back(refused(keep.with(c.key, "-1"), k + "_kept_bad_" + clean(c.key)));
    break;
  }
}

void numberRows(const Template& t, const Field& f, std::vector<Row>& rows) {
  std::vector<std::pair<std::string, std::string>> bad;
  switch (f.kind) {
    case Kind::Count:
      bad = {{"text", "ten"}, {"nan", "nan"}, {"inf", "inf"}, {"negative", "-1"}, {"zero", "0"},
             {"int64_max", kInt64Max}, {"int64_min", kInt64Min}};
      break;
    case Kind::Size:
      bad = {{"text", "ten"}, {"nan", "nan"}, {"inf", "inf"}, {"negative", "-1"},
             {"int64_max", kInt64Max}, {"int64_min", kInt64Min}};
      rows.push_back(completes(t.with(f.key, "0"), clean(f.key) + "_zero_empty_request"));
      break;
    case Kind::Rate:
      bad = {{"text", "ten"}, {"nan", "nan"}, {"inf", "inf"}, {"negative", "-1"}, {"zero", "0"},
             {"int64_min", kInt64Min}};
      break;
    case Kind::Offset:
      bad = {{"text", "ten"}, {"negative", "-1"}, {"int64_max", kInt64Max}, {"int64_min", kInt64Min}};
      break;
    case Kind::Real:
      bad = {{"text", "ten"}, {"nan", "nan"}, {"inf", "inf"}, {"minus_inf", "-inf"}};
      break;
    case Kind::PosReal:
      bad = {{"text", "ten"}, {"nan", "nan"}, {"inf", "inf"}, {"zero", "0"}, {"negative", "-1"}};
      break;
    default:
      return;
  }
  for (const auto& [what, value] : bad) rows.push_back(refused(t.with(f.key, value), clean(f.key) + "_" + what));
}

void generatedRows(const Template& t, std::vector<Row>& rows) {
  rows.push_back(completes(t, "works"));
  for (const auto& f : t.fields) {
    if (f.kind == Kind::In) inputRows(t, f, rows);
    if (f.kind == Kind::Out || f.kind == Kind::Log) outputRows(t, f, rows);
    numberRows(t, f, rows);
  }
}

// ---------------------------------------------------------------------------
// Hand-made rows

Template argv(const std::string& prog, const std::string& done, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& files = {}) {
  Template t{prog, done, "", {}, files, {}};
  for (size_t i = 0; i < args.size(); ++i) t.fields.push_back(pos("arg" + std::to_string(i), args[i]));
  return t;
}

std::string fileSizeIs(const Workspace& ws, const std::string& name, uintmax_t bytes) {
  std::error_code ec;
  const uintmax_t got = fs::file_size(ws.at(name), ec);
  if (ec) return name + " not written";
  if (got != bytes) return name + " holds " + std::to_string(got) + " bytes, not " + std::to_string(bytes);
  return "";
}

void handRows(std::vector<Row>& rows) {
  const Template p = pulsorTemplate(), d = dopforTemplate(), c = cornerTemplate(), tr = trakelTemplate();
  // Products of sizes that overflow 64 bits, or come within a step of it.
  rows.push_back(refused(p.with("$InputFileRngBins", "4611686018427387904").with("$RngBinsToProcess", "1"),
                         "line_bytes_saturate"));
  rows.push_back(refused(p.with("$InputFileRngBins", kInt64Max).with("$StartRngBin", kInt64Max)
                             .with("$RngBinsToProcess", "1"),
                         "start_bin_int64_max_report"));
  rows.push_back(refused(p.with("$RngShiftInterpSize", "536870912"), "interp_2_29_memory"));
  rows.push_back(refused(p.with("$PreSummedPulsesToUse", "4611686018427387904").with("$PreSumRatio", "4"),
                         "pulses_times_presum_overflow"));
  rows.push_back(refused(p.with("$HeaderBytes", kInt64Max), "header_int64_max"));
  rows.push_back(refused(p.with("$LogFile", std::string(150, 'v')), "value_150_chars"));
  const Template big = dopforFullSize();
  rows.push_back(completes(big, "full_size_works"));
  rows.push_back(refused(big.with("$InputStartSampleDelay", "1"), "delay_1s_curvature_memory"));
  rows.push_back(refused(big.with("$A2DFreq", "1023"), "a2d_1023_curvature_memory"));
  rows.push_back(refused(d.with("$InputFileAzPts", "4611686018427387904").with("$AzPtsToProcess", "128"),
                         "row_bytes_overflow"));
  rows.push_back(refused(d.with("$InputFileRngBins", kInt64Max).with("$StartProcessRngBin", kInt64Max),
                         "start_bin_int64_max"));
  rows.push_back(refused(c.with("MaxInputCols", "2305843009213693952"), "row_bytes_overflow"));
  rows.push_back(refused(c.with("BytesPerValue", kInt64Max), "value_bytes_int64_max"));
  rows.push_back(refused(c.with("EndRow", kInt64Max), "end_row_int64_max"));
  rows.push_back(refused(argv("corner", "CORNER TURN done", {"a", "b", kInt64Min, "0", "0", "1"}),
                         "issue_int64_min_cols"));
  rows.push_back(refused(tr.with("RefBin", "4611686018427387904"), "refbin_2_62"));
  rows.push_back(refused(tr.with("RefBin", kInt64Max), "refbin_int64_max"));
  rows.push_back(refused(tr.with("RefBin", kInt64Min), "refbin_int64_min"));
  rows.push_back(refused(tr.with("ProcEndLP", kInt64Max), "proc_end_int64_max"));
  rows.push_back(refused(tr.with("DataStartLP", kInt64Min), "data_start_int64_min"));
  Template nanPos = tr;
  nanPos.files["mot.txt"] = "1000 0 nan 18.5 3000\n1100 1 -34 nan 3000\n1200 2 -34 18.5002 nan\n";
  rows.push_back(refused(nanPos, "nan_positions"));
  const Template pic = pictorTemplate(), bf = byteflipTemplate(), qf = quadflipTemplate();
  rows.push_back(refused(pic.with("Height", "2147483647"), "height_2_31_zero_fill"));
  rows.push_back(refused(pic.with("Width", "2147483647"), "row_over_memory"));
  rows.push_back(refused(pic.with("Type", "7"), "type_7"));
  // Refusals that leave an existing output as it was.
  Template picKeep = pic;
  picKeep.files["img.ras"] = "an earlier result\n";
  rows.push_back(refused(picKeep.with("Width", "2147483647"), "kept_row_over_memory"));
  Template picDir = picKeep;
  picDir.files.erase("img.dat");
  picDir.setup.push_back([](const Workspace& ws) { fs::create_directory(ws.at("img.dat")); });
  rows.push_back(refused(picDir, "kept_directory_input"));
  Template dopKeep = big;
  dopKeep.files["out.dpf"] = "an earlier result\n";
  rows.push_back(refused(dopKeep.with("$InputStartSampleDelay", "1"), "kept_curvature_memory"));
  Template picShort = pic;
  picShort.files["img.dat"] = "x";
  rows.push_back({"pictor_short_input_full_size", picShort, Expect::Complete,
                  [](const Workspace& ws) { return fileSizeIs(ws, "img.ras", 32 + 8 * 4 * 4); }, ""});
  rows.push_back(refused(bf.with("Lines", "4611686018427387904").with("ValsPerLine", "4"), "line_count_product"));
  rows.push_back(refused(bf.with("Lines", kInt64Max), "huge_line_count"));
  rows.push_back(refused(qf.with("Points", "1e300"), "points_1e300"));
  const Template q = quiklookTemplate();
  rows.push_back(refused(q.with("Width", "4294967296").with("Height", "4294967296"), "pixels_overflow"));
  const Template s = sarsimTemplate();
  rows.push_back(refused(s.with("bins", "4294967296").with("pulses", "4294967296"), "samples_overflow"));

  // Reported faults, as they were found.
  Template navHdr = navdumpTemplate();
  recgen::Recording r = recgen::Recording::Default();
  r.addRecords(1000, 10, 4);
  r.startPriB = -1;
  r.stopPriB = 9223372036854775807;
  navHdr.files["rec.zov"] = r.str();
  rows.push_back({"navdump_pri_count_overflow", navHdr, Expect::Survive, {}, ""});
  Template navKeep = navdumpTemplate();
  recgen::Recording noTmc = recgen::Recording::Default();
  noTmc.addRecords(1000, 10, 4);
  noTmc.remove("// TMC Configuration", "RADAR B Sampling Bins");
  navKeep.files["rec.zov"] = noTmc.str();
  navKeep.files["motion.txt"] = "an earlier result\n";
  rows.push_back(refused(navKeep, "header_error_keeps_output"));

  // trakel: a record far beyond the interval, and one out of order, give
  // exactly the 200 pulses of the interval (8 bytes each).
  Template far = tr;
  far.files["mot.txt"] = "1000 0 -34 18.5 3000\n1100 1 -34 18.5001 3000\n5000000 2 -34 18.6 3000\n";
  rows.push_back({"trakel_far_record_200_pulses", far, Expect::Complete,
                  [](const Workspace& ws) { return fileSizeIs(ws, "out.trk", 200 * 8); }, ""});
  Template order = tr;
  order.files["mot.txt"] = "1000 0 -34 18.5 3000\n1100 1 -34 18.5001 3000\n1050 2 -34 18.50005 3000\n"
                           "1199 3 -34 18.5002 3000\n";
  rows.push_back({"trakel_out_of_order_200_pulses", order, Expect::Complete,
                  [](const Workspace& ws) { return fileSizeIs(ws, "out.trk", 200 * 8); }, ""});
  Template wide = tr;
  wide.files["mot.txt"] = "1000 0 -34 18.5 " + std::string(1 << 20, '0') + "3000\n1100 1 -34 18.5001 3000\n"
                          "1200 2 -34 18.5002 3000\n";
  rows.push_back({"trakel_megabyte_field", wide, Expect::Complete,
                  [](const Workspace& ws) { return fileSizeIs(ws, "out.trk", 200 * 8); }, ""});
  // The documented in-place run of byteflip keeps working.
  rows.push_back({"byteflip_in_place_same_text", bf.with("OutFile", "in.dat"), Expect::Complete,
                  [](const Workspace& ws) {
                    const std::string got = badinput::readAll(ws.at("in.dat"));
                    std::string want = floatRamp(32);
                    for (size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 3]), std::swap(want[i + 1], want[i + 2]);
                    return got == want ? std::string() : std::string("in.dat not byte-reversed in place");
                  },
                  "in.dat"});
}

std::vector<Row> allRows() {
  std::vector<Row> rows;
  for (const auto& t : templates()) generatedRows(t, rows);
  handRows(rows);
  return rows;
}

// ---------------------------------------------------------------------------
// The table

class BadInput : public ::testing::TestWithParam<Row> {};

std::string shortText(const std::string& s, size_t n = 120) {
  return s.size() <= n ? s : s.substr(0, n / 2) + "..." + s.substr(s.size() - n / 2);
}

std::string describe(const std::string& prog, const std::vector<std::string>& args, const badinput::Outcome& o) {
  std::string cmd = prog;
  for (const auto& a : args) {
    cmd += ' ';
    cmd += shortText(a, 60);
  }
  std::string s = "command: ";
  s += cmd;
  s += '\n';
  s += o.timedOut ? "killed at the time limit\n"
       : o.exited ? "status " + std::to_string(o.status) + "\n"
                  : "killed by signal " + std::to_string(o.status) + " (" + strsignal(o.status) + ")\n";
  s += "stdout (end): " + shortText(o.out, 1200) + "\nstderr (end): " + shortText(o.err, 1200) + "\n";
  return s;
}

TEST_P(BadInput, Row) {
  const Row& row = GetParam();
  // TAMRE_BADINPUT_BIN runs the table against the programs of another build.
  const char* bin = std::getenv("TAMRE_BADINPUT_BIN");
  const std::string program = std::string(bin && *bin ? bin : TAMRE_BIN_DIR) + "/" + row.t.prog;
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << row.t.prog << " is not built";
  Workspace ws;
  std::string cmdText;
  const std::vector<std::string> args = argsOf(row.t, cmdText);
  if (row.t.usesCmdFile()) badinput::writeAll(ws.at("run.cmd"), cmdText);
  for (const auto& [name, bytes] : row.t.files) badinput::writeAll(ws.at(name), bytes);
  const auto before = badinput::snapshot(ws.dir());
  for (const auto& s : row.t.setup) s(ws);

  badinput::Limits limits;
#ifdef TAMRE_SANITIZED
  limits.seconds = 30;  // the sanitizers slow the programs several times
#endif
  const auto o = badinput::runLimited(ws, program, args, limits);
  const std::string what = describe(row.t.prog, args, o);

  // Files the case made unreadable are read back as they are now.
  for (auto& entry : fs::directory_iterator(ws.dir())) {
    std::error_code ec;
    if (!entry.is_symlink(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  ASSERT_FALSE(o.timedOut) << what;
  ASSERT_TRUE(o.exited) << what;
  EXPECT_LE(o.peakBytes, limits.memoryBytes) << what;
  const auto after = badinput::snapshot(ws.dir());

  // The report: standard output and error, and every file the run wrote
  // (a log among them).
  std::string reports = o.out + o.err;
  for (const auto& [name, bytes] : after) {
    auto was = before.find(name);
    if ((was == before.end() || was->second != bytes) && bytes.size() < (1 << 20)) reports += bytes;
  }
  const bool completed = o.status == 0 && (row.t.done.empty() || reports.find(row.t.done) != std::string::npos);
  const Expect expect = row.expect == Expect::Survive ? (completed ? Expect::Complete : Expect::Refused) : row.expect;
  if (expect == Expect::Complete) {
    EXPECT_EQ(o.status, 0) << what;
    if (!row.t.done.empty()) {
      EXPECT_NE(reports.find(row.t.done), std::string::npos) << what;
    }
    EXPECT_EQ(reports.find("ERROR"), std::string::npos) << what;
    if (row.verify) {
      EXPECT_EQ(row.verify(ws), "") << what;
    }
  } else {
    EXPECT_NE(o.status, 0) << what;
    EXPECT_NE(reports.find("ERROR"), std::string::npos) << "no ERROR line\n" << what;
    if (!row.t.done.empty()) {
      EXPECT_EQ(reports.find(row.t.done), std::string::npos) << "done line\n" << what;
    }
  }
  for (const auto& [name, bytes] : before) {
    if (expect == Expect::Complete && name == row.rewrites) continue;  // checked by verify
    auto it = after.find(name);
    if (it == after.end()) {
      ADD_FAILURE() << name << " is gone\n" << what;
    } else if (it->second != bytes) {
      ADD_FAILURE() << name << " changed: " << bytes.size() << " bytes before, " << it->second.size() << " after\n"
                    << what;
    }
  }
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) { return clean(info.param.name); }

// Rows print as their names in failure messages.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

INSTANTIATE_TEST_SUITE_P(Programs, BadInput, ::testing::ValuesIn(allRows()), rowName);

}  // namespace
