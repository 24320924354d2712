// pulsor: command file, checks, derived quantities, report and template.
#include <cmath>
#include <cstring>
#include <limits>

#include "cmdfile.h"
#include "pulsor.h"
#include "sigcore.h"

namespace pulsor {

namespace {

// The largest range FFT a run may ask for.
constexpr int64_t kMaxFFTSize = int64_t{1} << 30;

// Selects which of KeyDef's four member pointers is set and which CommandFile getter readKey
// calls. Text and Token both fill a std::string member; they differ only in the getter used,
// getString or getToken.
enum class Kind { Integer, Real, Text, Token, Flag };

// One command-file key: where it goes in the template (group, annotation,
// example value), how it is read and into which parameter. Optional keys
// (not in the template) may be left out; a missing required key is an error.
struct KeyDef {
  // Section of the template the key is printed under. Keys of one group must sit together in
  // kKeys, because the template writer prints a title each time the group number changes.
  // kOptional keys are left out of the template and read only when present.
  int group;           // index into kGroupTitles; -1 for an optional key
  const char* key;
  const char* note;    // annotation, "" for none
  const char* value;   // template value
  Kind kind;
  // Exactly one of these four pointers is non-null, the one matching kind. The helpers I, R, T and
  // F below set it that way, so readKey can dereference it without checking.
  int64_t Params::*integer = nullptr;
  double Params::*real = nullptr;
  std::string Params::*text = nullptr;
  char Params::*flag = nullptr;
};

// Each helper fills only the member pointer its kind needs and leaves the other three null. This
// keeps the table of keys below short and its kinds consistent.
constexpr KeyDef I(int g, const char* k, const char* n, const char* v, int64_t Params::*m) {
  return {g, k, n, v, Kind::Integer, m, nullptr, nullptr, nullptr};
}
constexpr KeyDef R(int g, const char* k, const char* n, const char* v, double Params::*m) {
  return {g, k, n, v, Kind::Real, nullptr, m, nullptr, nullptr};
}
// Defaults to Kind::Text. Passing Kind::Token, as $TrakelFileName does, stores into the same
// string member but reads it with getToken instead of getString.
constexpr KeyDef T(int g, const char* k, const char* n, const char* v, std::string Params::*m, Kind kind = Kind::Text) {
  return {g, k, n, v, kind, nullptr, nullptr, m, nullptr};
}
constexpr KeyDef F(int g, const char* k, const char* n, const char* v, char Params::*m) {
  return {g, k, n, v, Kind::Flag, nullptr, nullptr, nullptr, m};
}

// Indexed by KeyDef::group, 0 through 7. The template writer prints the title of a group just
// before that group's first key.
const char* const kGroupTitles[] = {
    "--General (required)--",
    "--Misc (required)--",
    "--Range compression specific (RC)--",
    "--Motion compensation specific (Trk)--",
    "--LMS interference suppression (LMS)--",
    "--Notch interference suppression (Notch)--",
    "--STC specific (STC)--",
    "--SRC, Doppler centroid and range walk specific (SRC,DOPC,RW)--",
};

// Group value for keys absent from the template. readCommandFile reads these only when hasKey
// finds them, so a left-out optional key keeps its Params default.
constexpr int kOptional = -1;

// Every key in the order it is searched and written.
const KeyDef kKeys[] = {
    R(0, "$ScreenUpdateRate", "", "10", &Params::screenUpdateRate),
    T(0, "$LogFile", "('null' for none)", "null", &Params::logFile),
    T(0, "$InputFile", "", "tmpq5.raw", &Params::inputFile),
    T(0, "$OutputFile", "", "tmpq5.pls", &Params::outputFile),
    I(0, "$InputDataType", "[see note]", "0", &Params::inputDataType),
    I(0, "$OutputDataType", "[see note]", "3", &Params::outputDataType),
    I(0, "$StartProcessPRI", "", "0", &Params::startProcessPRI),
    I(0, "$PreSumRatio", "", "1", &Params::preSumRatio),
    I(0, "$PreSummedPulsesToUse", "", "1001", &Params::preSummedPulsesToUse),
    I(0, "$InputFileRngBins", "", "2048", &Params::inputFileRngBins),
    I(0, "$StartRngBin", "", "0", &Params::startRngBin),
    I(0, "$RngBinsToProcess", "", "2048", &Params::rngBinsToProcess),
    I(0, "$HeaderBytes", "", "0", &Params::headerBytes),
    I(0, "$FooterBytes", "", "0", &Params::footerBytes),
    R(0, "$InputDCOffsetI", "", "127.0", &Params::inputDCOffsetI),
    R(0, "$InputDCOffsetQ", "", "127.0", &Params::inputDCOffsetQ),
    R(0, "$InputIQRatio", "", "1.0", &Params::inputIQRatio),
    R(1, "$CarrierFreq", "[Hz - SRC,RW,Trk]", "141.0e+06", &Params::carrierFreq),
    T(1, "$StepFreqUserFile", "[note]", "null", &Params::stepFreqUserFile),
    R(1, "$A2DFreq", "[Hz]", "12.0e+06", &Params::a2dFreq),
    I(1, "$RngShiftInterpSize", "[RW,Trk - note]", "8", &Params::rngShiftInterpSize),
    R(1, "$Scale", "", "1.0e-6", &Params::scale),
    F(2, "$PulsorFlg", "[Y/N - SRC]", "N", &Params::pulsorFlg),
    I(2, "$PulsorRefFuncPhaseSign", "[+-1]", "-1", &Params::pulsorRefFuncPhaseSign),
    R(2, "$PulsorChirpBandwidth", "[Hz]", "0.0", &Params::pulsorChirpBandwidth),
    R(2, "$PulsorPulseLen", "[sec]", "83.333e-09", &Params::pulsorPulseLen),
    R(2, "$PulsorWinConstTime", "", "0.08", &Params::pulsorWinConstTime),
    F(3, "$TrakelFlg", "[Y/N]", "N", &Params::trakelFlg),
    T(3, "$TrakelFileName", "", "tmpq5.trk", &Params::trakelFileName, Kind::Token),
    F(3, "$TrakelRngShiftFlg", "[Y/N]", "N", &Params::trakelRngShiftFlg),
    I(3, "$TrakelRngShiftSign", "[+-1 - note]", "1", &Params::trakelRngShiftSign),
    I(3, "$TrakelRngShiftIndex", "[note]", "0", &Params::trakelRngShiftIndex),
    I(3, "$TrakelPhaseSign", "[+-1]", "-1", &Params::trakelPhaseSign),
    I(3, "$TrakelRngUpdates", "[note]", "1", &Params::trakelRngUpdates),
    I(3, "$TrakelStartPRI", "[note]", "0", &Params::trakelStartPRI),
    F(4, "$LmsFlg", "[Y/N]", "N", &Params::lmsFlg),
    I(4, "$LmsUpdateRate", "[note]", "1", &Params::lmsUpdateRate),
    I(4, "$LmsNumWeights", "", "512", &Params::lmsNumWeights),
    I(4, "$LmsSidelobeOrder", "[note]", "0", &Params::lmsSidelobeOrder),
    F(5, "$NotchFlg", "[Y/N]", "N", &Params::notchFlg),
    I(5, "$NotchUpdateRate", "", "100", &Params::notchUpdateRate),
    I(5, "$NotchNumFFTLines", "[note]", "100", &Params::notchNumFFTLines),
    R(5, "$NotchCutoff", "[dB - note]", "3", &Params::notchCutoff),
    I(5, "$NotchMedianKernLen", "[note]", "33", &Params::notchMedianKernLen),
    F(6, "$STCFlg", "[Y/N]", "N", &Params::stcFlg),
    T(6, "$STCFileName", "[note]", "tmpq5.stc", &Params::stcFileName),
    F(7, "$SRCFlg", "[Y/N]", "N", &Params::srcFlg),
    R(7, "$DopCentroid", "[Hz - note]", "0.0", &Params::dopCentroid),
    F(7, "$RngWalkRngShiftFlg", "[Y/N]", "N", &Params::rngWalkRngShiftFlg),
    F(7, "$RngWalkPhaseShiftFlg", "[Y/N]", "N", &Params::rngWalkPhaseShiftFlg),
    R(7, "$RngWalkAzBeamwidth", "[deg - RW]", "60.0", &Params::rngWalkAzBeamwidth),
    R(7, "$SRCFocusRng", "[m - SRC]", "0.0", &Params::srcFocusRng),
    R(7, "$NomGroundSpeed", "[m/s - SRC,RW]", "72.0", &Params::nomGroundSpeed),
    R(7, "$SquintAngle", "[deg - SRC,RW]", "0.0", &Params::squintAngle),
    R(7, "$InputPRF", "[Hz - RW,DOPC]", "136.364", &Params::inputPRF),
    F(kOptional, "$RngRefExactAxisFlg", "[Y/N]", "N", &Params::exactRefAxisFlg),
    T(kOptional, "$MocompDevFile", "('null' for none)", "null", &Params::devFile),
    R(kOptional, "$MocompDevDelay0", "[sec]", "0.0", &Params::devDelay0),
    I(kOptional, "$MocompDevRefBin", "", "0", &Params::devRefBin),
    R(kOptional, "$MocompDevTrackHeight", "[m]", "0.0", &Params::devTrackHeight),
    R(kOptional, "$MocompDevTerrainHeight", "[m]", "0.0", &Params::devTerrainHeight),
};

// The full-swath geometry keys that must be given with a deviation file.
const char* const kDeviationKeys[] = {"$MocompDevDelay0", "$MocompDevRefBin", "$MocompDevTrackHeight"};

// Reads one key into p through the member pointer that matches k.kind. Parse trouble is not
// checked here: readCommandFile looks at cf.errors() once every key has been read.
void readKey(sig::CommandFile& cf, const KeyDef& k, Params& p) {
  switch (k.kind) {
    case Kind::Integer: cf.getLong(k.key, p.*k.integer); break;
    case Kind::Real: cf.getDouble(k.key, p.*k.real); break;
    case Kind::Text: cf.getString(k.key, p.*k.text); break;
    case Kind::Token: cf.getToken(k.key, p.*k.text); break;
    case Kind::Flag: cf.getFlag(k.key, p.*k.flag); break;
  }
}

// Searches cf's stream for the key followed by "=>". A zero return from SeekP counts as found.
bool hasKey(sig::CommandFile& cf, const char* key) { return SeekP(cf.stream(), key, "=>", -1, 0) == 0; }

// Each initializer_list is one note paragraph. The template writer prints them in this order after
// the keys, with a blank line between paragraphs.
const std::initializer_list<const char*> kNotes[] = {
    {"InputDataType : 0 - unsigned char IQ (2*1 bytes per point)",
     "              : 3 - float IQ (2*4 bytes per point)"},
    {"OutputDataType : 0 - unsigned char IQ", "                     (2*1 bytes per point - DC offset 127)",
     "               : 3 - float IQ (2*4 bytes per point)"},
    {"StepFreqUserFile : 'null' for no stepped freq mode, else ASCII file with number",
     "          of freq steps on first line followed by centre frequency of",
     "          each step, each on a new line, in the transmit order."},
    {"RngShiftInterpSize : 0 - none", "                   : 1 - nearest neighbour",
     "                   : else even"},
    {"TrakelRngShiftSign  : Controls direction of range shift for motion",
     "                      comp. and is independent of phase shift."},
    {"TrakelRngShiftIndex : The motion comp. range update to use for the range",
     "                      shift. While multiple phase shifts are possible per",
     "                      line, only a single range shift is possible. Must be",
     "                      less than TrakelRngUpdates."},
    {"TrakelRngUpdates : Ensure precalculated motion comp rng shifts fit in with",
     "                   selected portion to process. If rng bins is not a multiple",
     "                   of num of trakel rng updates, a few rng bins at far swath",
     "                   may be zeroed due to truncation (not serious)."},
    {"TrakelStartPRI : Must be updated with StartProcessPRI."},
    {"LmsUpdateRate    : 1     - implement standard LMS adaptive filter",
     "                           (i.e. without using transfer functions)"},
    {"LmsSidelobeOrder : 0     - no sidelobe supression",
     "                 : 1,2,3 - increasing level of sidelobe supression"},
    {"NotchNumFFTLines : Number of range spectra to average,",
     "                   usually equal to NotchUpdateRate."},
    {"NotchCutoff   : Number of dB above average signal strength, where notches are",
     "                inserted. [Number of dB = 10 * log((abs(range spectrum))^2) ]"},
    {"NotchMedianKernLen : Length of median filter, used to find average signal",
     "                     strength. If interference peaks are lumped very close",
     "                     together, try increasing this value."},
    {"STCFileName : ASCII file containing STC curve as space- or line-delimited",
     "              floats. Best to remove STC for rng compress or interference."},
    {"DopCentroid : Removed in time domain."},
};

// Only lower-case y and n are mapped. Any other character comes back unchanged, so checkFlags can
// still refuse it.
char upperFlag(char c) {
  if (c == 'y') return 'Y';
  if (c == 'n') return 'N';
  return c;
}

// The file must start with a step count of 1 or more, followed by that many doubles. Any values
// after the count-th are never read. stepFreqs is replaced with the values read.
void readStepFile(Config& c) {
  const Params& p = c.p;
  sig::File f(p.stepFreqUserFile, "r", 0);
  if (!f.is_open()) sig::fail("ERROR - step freq user file %s not opened!\n", p.stepFreqUserFile.c_str());
  long count = 0;
  // The trailing \n in the format makes fscanf skip any whitespace after the number. A count of 0
  // or less, or a non-number, is fatal.
  if (std::fscanf(f, "%ld\n", &count) != 1 || count < 1)
    sig::fail("ERROR - step freq user file %s does not start with a number of steps of 1 or more!\n",
              p.stepFreqUserFile.c_str());
  // Cleared first, so values from an earlier call never mix with the new ones.
  c.stepFreqs.clear();
  try {
    // The reservation is capped at 65536 entries, so a huge announced count does not claim memory
    // up front. For example, a count of 10 reserves 10, while a count of 5000000 reserves 65536
    // and the vector grows only as values are actually read.
    c.stepFreqs.reserve(static_cast<size_t>(std::min<long>(count, 1 << 16)));
    for (long i = 0; i < count; ++i) {
      double v = 0.0;
      // A short file ends the run here, naming the announced count. Example: a count of 4 with
      // three values fails on the fourth fscanf.
      if (std::fscanf(f, "%lf\n", &v) != 1)
        sig::fail("ERROR - step freq user file %s holds fewer than the %ld frequencies announced!\n",
                  p.stepFreqUserFile.c_str(), count);
      c.stepFreqs.push_back(v);
    }
  } catch (const std::bad_alloc&) {
    sig::fail("ERROR - in step freq array mem allocation!\n");
  }
}

}  // namespace

void printUsage(FILE* out) {
  sig::printLines(out, {"Range compression for SAR data.\n\n", "USAGE: pulsor [cmd file]\n",
                        "To see command file structure, type `pulsor -tmpl'\n",
                        "(generates a template command file `pulsor.tmp')\n\n"});
}

// Returns 0 on success and 1 if the file cannot be opened or fails to close. The file holds a
// title line, the version line, a rule of 47 dashes, the required keys under their group titles,
// then the notes.
int WritePulsorTmplCmdFile(const char* path) {
  sig::File f(path, "w", 0);
  if (!f.is_open()) return 1;
  std::fprintf(f, "Command file for Pulsor (SAR range compression)\n");
  std::fprintf(f, "$ProgramVersion (rvk) => %s\n", kVersion);
  std::fprintf(f, "%s\n\n", std::string(47, '-').c_str());
  // Starts at -1 so the first group's title is printed without a blank line before it.
  int group = -1;
  for (const KeyDef& k : kKeys) {
    // Optional keys are never put in the template.
    if (k.group == kOptional) continue;
    if (k.group != group) {
      if (group >= 0) std::fprintf(f, "\n");
      group = k.group;
      std::fprintf(f, "%s\n", kGroupTitles[group]);
    }
    std::string label = k.key;
    // Keys with an empty note print bare. Example: "$CarrierFreq [Hz - SRC,RW,Trk]" is padded to
    // 39 columns, then followed by "=> 141.0e+06".
    if (*k.note) label += std::string(" ") + k.note;
    std::fprintf(f, "%-39s=> %s\n", label.c_str(), k.value);
  }
  std::fprintf(f, "\n");
  std::fprintf(f, "Notes:\n------\n");
  bool firstNote = true;
  for (const auto& note : kNotes) {
    // The blank line goes between paragraphs, never before the first one.
    if (!firstNote) std::fprintf(f, "\n");
    firstNote = false;
    for (const char* line : note) std::fprintf(f, "%s\n", line);
  }
  // The status comes from close, so a write failure that only shows when the file is flushed is
  // still reported.
  return f.close() ? 0 : 1;
}

// Required keys are always read. Optional ones are read only when present in the file. A missing
// version line only prints a message to out; the run continues.
Params readCommandFile(const std::string& path, FILE* out) {
  sig::CommandFile cf(path);
  if (!cf.is_open()) sig::fail("ERROR - command file %s not found/opened!\n", path.c_str());
  Params p;
  // The version read from the file is kept in p.fileVersion.
  if (!cf.readVersion(p.fileVersion)) std::fputs(sig::kVersionMissingProg, out);
  for (const KeyDef& k : kKeys)
    if (k.group != kOptional || hasKey(cf, k.key)) readKey(cf, k, p);
  // The geometry of the full-swath correction has no default but the terrain height.
  if (p.devFile != "null")
    for (const char* key : kDeviationKeys)
      if (!hasKey(cf, key)) sig::fail("ERROR - %s must be given with $MocompDevFile!\n", key);
  // Parse errors are counted across all keys and turned into a single failure after closing. That
  // way every bad key has been met before the run stops.
  cf.close();
  if (cf.errors() != 0) sig::fail(sig::kParseErrorsFmt, static_cast<long>(cf.errors()));
  return p;
}

namespace {

void addIf(std::vector<std::string>& names, bool on, const std::string& name) {
  if (on) names.push_back(name);
}

// Accepts either case, so refuseOverwrites does not depend on checkFlags having upper-cased the
// flags.
bool isOn(char flag) { return flag == 'Y' || flag == 'y'; }

}  // namespace

// The output file must differ from the command file, the input file, and each auxiliary file
// actually in use. A trakel or STC file counts only when its flag is on; a step or deviation file
// counts only when it is not "null". The log must also differ from the output.
void refuseOverwrites(const Params& p, const std::string& commandFile) {
  std::vector<std::string> inputs = {commandFile, p.inputFile};
  addIf(inputs, isOn(p.trakelFlg), p.trakelFileName);
  addIf(inputs, isOn(p.stcFlg), p.stcFileName);
  addIf(inputs, p.stepFreqUserFile != "null", p.stepFreqUserFile);
  addIf(inputs, p.devFile != "null", p.devFile);
  sig::refuseOverwrite("output", p.outputFile, inputs);
  // The output is appended only after its own check, so the log is checked against it as well.
  inputs.push_back(p.outputFile);
  sig::refuseOverwrite("log", p.logFile, inputs);
}

// A name of "null" means no log. Failing to open a named log is fatal. Otherwise the program
// banner is written into the log first.
void openLog(sig::Report& report, const std::string& name) {
  if (name == "null") return;
  if (!report.openLog(name)) sig::fail("ERROR - log file %s not opened!\n", name.c_str());
  std::fprintf(report.out(), "Prog: PULSOR (Ver. %s) Log File\n", kVersion);
  std::fprintf(report.out(), "%s\n", sig::kAuthorship);  // the banner's authorship line, then a blank line
}

namespace {

// Memory the range-shift interpolation may take (padded line and kernel).
constexpr double kMaxInterpBytes = 256.0 * 1024 * 1024;

// Flags: y/n taken as Y/N; anything else is refused.
void checkFlags(Config& c) {
  // All flags are upper-cased before any is checked. The later checks compare only with 'Y' and
  // 'N', so a lower-case 'y' left as it was would read as off. An error names the first bad flag
  // in this table's order.
  Params& p = c.p;
  const struct {
    const char* name;
    char* value;
  } flags[] = {{"PulsorFlg", &p.pulsorFlg},
               {"STCFlg", &p.stcFlg},
               {"TrakelFlg", &p.trakelFlg},
               {"TrakelRngShiftFlg", &p.trakelRngShiftFlg},
               {"SRCFlg", &p.srcFlg},
               {"LmsFlg", &p.lmsFlg},
               {"NotchFlg", &p.notchFlg},
               {"RngWalkRngShiftFlg", &p.rngWalkRngShiftFlg},
               {"RngWalkPhaseShiftFlg", &p.rngWalkPhaseShiftFlg},
               {"RngRefExactAxisFlg", &p.exactRefAxisFlg}};
  for (const auto& f : flags) *f.value = upperFlag(*f.value);
  for (const auto& f : flags)
    if (*f.value != 'Y' && *f.value != 'N') sig::fail("ERROR - flag %s must be Y or N!\n", f.name);
}

// Counts and sizes the run cannot do without; numbers that must be finite.
void checkCounts(Config& c) {
  const Params& p = c.p;
  // The negated test also refuses NaN, which fails every comparison.
  if (!(p.screenUpdateRate > 0.0) || !std::isfinite(p.screenUpdateRate))
    sig::fail("ERROR - invalid value for ScreenUpdateRate %g!\n", p.screenUpdateRate);
  // Each count with the least value it may take. Example: RngBinsToProcess 0 fails because its
  // minimum is 1, while HeaderBytes 0 passes because its minimum is 0.
  const struct {
    const char* name;
    int64_t value;
    int64_t least;
  } counts[] = {{"InputFileRngBins", p.inputFileRngBins, 1},   {"RngBinsToProcess", p.rngBinsToProcess, 1},
                {"PreSummedPulsesToUse", p.preSummedPulsesToUse, 1}, {"PreSumRatio", p.preSumRatio, 1},
                {"HeaderBytes", p.headerBytes, 0},             {"FooterBytes", p.footerBytes, 0},
                {"StartProcessPRI", p.startProcessPRI, 0},     {"StartRngBin", p.startRngBin, 0}};
  for (const auto& k : counts)
    if (k.value < k.least) sig::fail("ERROR - invalid value for %s %ld!\n", k.name, k.value);
  // Negative ratios pass; only zero and non-finite values are refused.
  if (p.inputIQRatio == 0.0 || !std::isfinite(p.inputIQRatio))
    sig::fail("ERROR - invalid value for InputIQRatio %f!\n", p.inputIQRatio);
  // Every real-valued key must be finite. k.key + 1 skips the leading '$', so the name is printed
  // without it.
  for (const KeyDef& k : kKeys)
    if (k.kind == Kind::Real) sig::requireFinite(k.key + 1, p.*k.real);
}

// Runs after checkFlags, so flags are already 'Y' or 'N' here. Without a step file, stepFreqs
// holds just the carrier frequency and the run is not stepped. With one, the file is read and
// several features are refused.
void checkStepped(Config& c) {
  Params& p = c.p;
  // With motion compensation off, the trakel range shift is cleared. Later checks and
  // Config::trakelShift then ignore whatever the command file gave for it.
  if (p.trakelFlg == 'N') p.trakelRngShiftFlg = 'N';
  if (p.stepFreqUserFile == "null") {
    c.stepped = false;
    c.stepFreqs.assign(1, p.carrierFreq);
    return;
  }
  readStepFile(c);
  c.stepped = true;
  for (double f : c.stepFreqs) sig::requireFinite("step frequency", f);
  // Stepped mode refuses SRC, a presum ratio other than 1, a non-zero Doppler centroid and range
  // walk phase shift.
  if (p.srcFlg == 'Y' || p.preSumRatio != 1 || p.dopCentroid != 0.0 || p.rngWalkPhaseShiftFlg == 'Y')
    sig::fail(
        "ERROR - SRC, pre-sum, Doppler centroid removal, and range walk\n"
        "        phase shift not supported with step freq mode!\n");
  // The only interference suppression allowed with stepped mode is LMS with update rate 1. Notch
  // is always refused here.
  if ((p.lmsFlg == 'Y' && p.lmsUpdateRate != 1) || p.notchFlg == 'Y')
    sig::fail(
        "ERROR - interference suppression with stepped freq mode is\n"
        "        only supported for update rate of unity with LMS filter.\n");
}

// Both values are already known non-negative from checkCounts. The window must end within the
// file. Example: start 100 plus 2000 bins gives 2100, which fails for a file of 2048 bins. An
// overflowing sum fails before that comparison.
void checkRangeWindow(Config& c) {
  const Params& p = c.p;
  int64_t lastBin = 0;
  if (__builtin_add_overflow(p.startRngBin, p.rngBinsToProcess, &lastBin))
    sig::fail("ERROR - Attempt to process beyond valid range data!\n%ld bins would be needed",
              std::numeric_limits<int64_t>::max());
  if (lastBin > p.inputFileRngBins)
    sig::fail("ERROR - Attempt to process beyond valid range data!\n%ld bins would be needed", lastBin);
}

void checkShifts(Config& c) {
  const Params& p = c.p;
  // The interpolation size matters only when a trakel or range walk range shift is on.
  if (p.trakelRngShiftFlg == 'Y' || p.rngWalkRngShiftFlg == 'Y') {
    const int64_t K = p.rngShiftInterpSize;
    // K must be 1, or even and at least 2. Examples: 0, 3 and negative values fail.
    if (!(K == 1 || (K >= 2 && K % 2 == 0))) sig::fail("ERROR - Rng shift interp size must be 1 or even!\n");
    // The padded line (n + K - 1 complex doubles) and the kernel (K doubles).
    const double bytes = (static_cast<double>(p.rngBinsToProcess) + static_cast<double>(K) - 1.0) * 16.0 +
                         static_cast<double>(K) * 8.0;
    if (K > 1 && bytes > kMaxInterpBytes)
      sig::fail("ERROR - Rng shift interp size %ld would need %.1f MiB of interpolation memory (at most %.0f)!\n", K,
                bytes / 1048576.0, kMaxInterpBytes / 1048576.0);
  }
  // At least one range update is needed whenever motion compensation is on.
  if (p.trakelFlg == 'Y' && p.trakelRngUpdates < 1)
    sig::fail("ERROR - invalid value for TrakelRngUpdates %ld!\n", p.trakelRngUpdates);
  // The shift index must lie in 0 .. TrakelRngUpdates - 1. Example: with 4 updates, index 4 fails.
  if (p.trakelFlg == 'Y' && p.trakelRngShiftFlg == 'Y') {
    if (p.trakelRngShiftIndex >= p.trakelRngUpdates) sig::fail("ERROR - TrakelRngShiftIndex >= TrakelRngUpdates!\n");
    if (p.trakelRngShiftIndex < 0)
      sig::fail("ERROR - invalid value for TrakelRngShiftIndex %ld!\n", p.trakelRngShiftIndex);
  }
}

// Only the enabled method is checked, and LMS and notch may not both be on. LMS needs 2 to
// RngBinsToProcess weights and a sidelobe order of 0 to 3. Notch needs 1 to PreSummedPulsesToUse
// FFT lines and a median kernel of 3 to RngBinsToProcess.
void checkInterference(Config& c) {
  const Params& p = c.p;
  if (p.lmsFlg == 'Y') {
    if (p.notchFlg == 'Y') sig::fail("ERROR - LmsFlg and NotchFlg may not both be set to Y!\n");
    if (p.lmsNumWeights < 2 || p.lmsNumWeights > p.rngBinsToProcess)
      sig::fail("ERROR - invalid value for LmsNumWeights %ld!\n", p.lmsNumWeights);
    if (p.lmsSidelobeOrder < 0 || p.lmsSidelobeOrder > 3)
      sig::fail("ERROR - invalid value for LmsSidelobeOrder %ld!\n", p.lmsSidelobeOrder);
    if (p.lmsUpdateRate < 1) sig::fail("ERROR - invalid value for LmsUpdateRate %ld!\n", p.lmsUpdateRate);
  } else if (p.notchFlg == 'Y') {
    if (p.notchNumFFTLines < 1 || p.notchNumFFTLines > p.preSummedPulsesToUse)
      sig::fail("ERROR - invalid value for NotchNumFFTLines %ld!\n", p.notchNumFFTLines);
    if (p.notchMedianKernLen < 3 || p.notchMedianKernLen > p.rngBinsToProcess)
      sig::fail("ERROR - invalid value for NotchMedianKernLen %ld!\n", p.notchMedianKernLen);
    if (p.notchUpdateRate < 1) sig::fail("ERROR - invalid value for NotchUpdateRate %ld!\n", p.notchUpdateRate);
  }
}

// Besides checking the feature combination and data types, this caches each flag as a bool in
// Config. checkLineLoop, checkFullSwath, derive and checkDerived read those bools, which is why
// checkTypes comes before them in kChecks.
void checkTypes(Config& c) {
  const Params& p = c.p;
  if (p.srcFlg == 'Y' && p.pulsorFlg == 'N') sig::fail("ERROR - no SRC without rng compression!\n");
  if (p.inputDataType != 0 && p.inputDataType != 3)
    sig::fail("ERROR - invalid input data type %ld!\n", p.inputDataType);
  if (p.outputDataType != 0 && p.outputDataType != 3)
    sig::fail("ERROR - invalid input data type %ld!\n", p.outputDataType);
  c.compress = p.pulsorFlg == 'Y';
  c.motionComp = p.trakelFlg == 'Y';
  c.trakelShift = p.trakelRngShiftFlg == 'Y';
  c.walkShift = p.rngWalkRngShiftFlg == 'Y';
  c.walkPhase = p.rngWalkPhaseShiftFlg == 'Y';
  c.lms = p.lmsFlg == 'Y';
  c.notch = p.notchFlg == 'Y';
  c.stc = p.stcFlg == 'Y';
  c.src = p.srcFlg == 'Y';
  c.exactAxis = p.exactRefAxisFlg == 'Y';
  // The full-swath correction is on exactly when a deviation file is named.
  c.fullSwath = p.devFile != "null";
}

// Quantities the line loop needs to be finite and in range.
void checkLineLoop(Config& c) {
  const Params& p = c.p;
  if (c.compress) {
    // The reference length in bins is pulse length times sampling rate. Example: 1e-6 sec × 12e6
    // Hz gives 12 bins. Values below 1 or at or above kMaxFFTSize are refused, and the negated
    // tests also catch NaN.
    const double len = p.pulsorPulseLen * p.a2dFreq;
    if (!(len >= 1.0) || !(len < static_cast<double>(kMaxFFTSize)))
      sig::fail("ERROR - range reference function of %g bins (PulsorPulseLen times A2DFreq) is not usable!\n", len);
  }
  // Any range shift, or the full-swath correction, needs a positive finite sampling rate.
  if ((c.trakelShift || c.walkShift || c.fullSwath) && !(p.a2dFreq > 0.0 && std::isfinite(p.a2dFreq)))
    sig::fail("ERROR - invalid value for A2DFreq %e!\n", p.a2dFreq);
  // Doppler centroid removal and range walk need a positive finite PRF.
  if ((p.dopCentroid != 0.0 || c.walkShift || c.walkPhase) && !(p.inputPRF > 0.0 && std::isfinite(p.inputPRF)))
    sig::fail("ERROR - invalid value for InputPRF %f!\n", p.inputPRF);
  if (p.rngBinsToProcess > kMaxFFTSize)
    sig::fail("ERROR - range FFT size for %ld bins too large!\n", p.rngBinsToProcess);
}

// The full-swath correction rides on the motion compensation it refines.
void checkFullSwath(Config& c) {
  // Checked only when a deviation file is given. It needs motion compensation with a single range
  // update, a delay of zero or more, a track height above the terrain height, and a positive
  // carrier frequency.
  const Params& p = c.p;
  if (!c.fullSwath) return;
  if (!c.motionComp) sig::fail("ERROR - MocompDevFile needs TrakelFlg Y!\n");
  if (p.trakelRngUpdates != 1) sig::fail("ERROR - MocompDevFile needs TrakelRngUpdates 1!\n");
  if (!(p.devDelay0 >= 0.0)) sig::fail("ERROR - invalid value for MocompDevDelay0 %g!\n", p.devDelay0);
  if (!(p.devTrackHeight > p.devTerrainHeight))
    sig::fail("ERROR - MocompDevTrackHeight %g must lie above MocompDevTerrainHeight %g!\n", p.devTrackHeight,
              p.devTerrainHeight);
  if (!(p.carrierFreq > 0.0)) sig::fail("ERROR - invalid value for CarrierFreq %e!\n", p.carrierFreq);
}

// Computes the derived values, then refuses a range FFT above kMaxFFTSize, a non-finite SRC chirp
// rate, or non-finite range walk values.
void checkDerived(Config& c) {
  const Params& p = c.p;
  derive(c);
  if (c.fftSize > kMaxFFTSize) sig::fail("ERROR - range FFT size for %ld bins too large!\n", p.rngBinsToProcess);
  if (c.src && !std::isfinite(c.refChirpRate))
    sig::fail("ERROR - SRC chirp rate is not finite (check SRCFocusRng, NomGroundSpeed, CarrierFreq)!\n");
  if ((c.walkShift || c.walkPhase) && !(std::isfinite(c.walkPerLine) && std::isfinite(c.walkPhaseStep)))
    sig::fail("ERROR - range walk per line is not finite (check RngWalkAzBeamwidth, SquintAngle, CarrierFreq)!\n");
}

// The checks in the order they are made; the first that fails stops the run.
void (*const kChecks[])(Config&) = {checkFlags,      checkCounts, checkStepped,  checkRangeWindow, checkShifts,
                                    checkInterference, checkTypes, checkLineLoop, checkFullSwath,   checkDerived};

}  // namespace

// Works on a copy of params; the checks may change c.p, as checkFlags and checkStepped do. The
// first check to fail stops the run. With compression on, a warning is printed when the reference
// length exceeds half the bins. Example: 2048 bins and a reference length of 1100 exceed 1024, so
// the warning appears.
Config validate(const Params& params, FILE* out) {
  Config c;
  c.p = params;
  for (auto check : kChecks) check(c);
  if (c.compress && c.p.rngBinsToProcess / 2 < c.refLength)
    std::fputs("\n WARNING: less than half output bins will be valid!\n\n", out);
  return c;
}

void derive(Config& c) {
  const Params& p = c.p;
  const double C = kLightSpeed, pi = kPi;
  // Type 3 points take 8 bytes (two floats); any other type takes 2.
  c.bytesPerPoint = p.inputDataType == 3 ? 8 : 2;
  // The cast truncates, so 12.7 bins becomes 12. Without compression the length is 0.
  c.refLength = c.compress ? static_cast<int64_t>(p.pulsorPulseLen * p.a2dFreq) : 0;
  const int64_t want = p.rngBinsToProcess + c.refLength;
  // A sum above kMaxFFTSize is kept as it is rather than rounded up, so checkDerived's limit test
  // sees it and fails.
  c.fftSize = want > kMaxFFTSize ? want : nextPowerOfTwo(want);
  // The user scale is divided by the FFT size. Example: scale 1e-6 with an FFT size of 4096 gives
  // about 2.44e-10.
  c.outScale = p.scale / static_cast<double>(c.fftSize);
  c.rngSpacing = C / (2.0 * p.a2dFreq);
  // A zero pulse length gives a chirp rate of 0 instead of dividing by zero.
  c.chirpRate = p.pulsorPulseLen != 0.0 ? p.pulsorChirpBandwidth / p.pulsorPulseLen : 0.0;
  // With no bandwidth given, the resolution falls back to c·T/2 from the pulse length.
  c.rngResolution =
      p.pulsorChirpBandwidth != 0.0 ? C / (2.0 * p.pulsorChirpBandwidth) : p.pulsorPulseLen * C * 0.5;
  c.wavelength = C / p.carrierFreq;
  c.refChirpRate = c.chirpRate;
  if (c.src) {
    const double V = p.nomGroundSpeed, R = p.srcFocusRng, lambda = c.wavelength;
    // This is -2V²/(Rλ). The adjusted reference chirp rate built from it is checked for finiteness
    // by checkDerived.
    const double Ka = -2.0 * V * V / (R * lambda);
    // The squint angle is given in degrees and converted to radians here.
    const double s = 2.0 * V * std::sin(pi * p.squintAngle / 180.0) / lambda / p.carrierFreq;
    c.refChirpRate = c.chirpRate / (1.0 - (c.chirpRate / Ka) * s * s);
  }
  c.walkPerLine = 0.0;
  if (c.walkShift || c.walkPhase) {
    // a and b are half the beamwidth minus and plus the squint, in radians. The denominator equals
    // sin(a + b). Example: beamwidth 60 and squint 0 give a = b = 30°, so cos a - cos b = 0 and
    // the walk per line is 0.
    const double a = (p.rngWalkAzBeamwidth / 2.0 - p.squintAngle) * pi / 180.0;
    const double b = (p.rngWalkAzBeamwidth / 2.0 + p.squintAngle) * pi / 180.0;
    // The distance moved per presummed line is PreSumRatio × NomGroundSpeed / InputPRF.
    c.walkPerLine = (std::cos(a) - std::cos(b)) * (static_cast<double>(p.preSumRatio) * p.nomGroundSpeed / p.inputPRF) /
                    (std::cos(a) * std::sin(b) + std::cos(b) * std::sin(a));
  }
  // The phase step is sign × 4π × walk / λ. It stays 0 when walk phase correction is off.
  c.walkPhaseStep =
      c.walkPhase ? static_cast<double>(p.trakelPhaseSign) * 4.0 * pi * c.walkPerLine / c.wavelength : 0.0;
}

// Prints the settings and derived values actually in effect. Section lines appear only for enabled
// features.
void printReport(FILE* out, const Config& c) {
  const Params& p = c.p;
  // Only types 0 and 3 pass checkTypes, so any non-zero type is shown as float.
  auto typeText = [](int64_t t) { return t == 0 ? "unsigned char (0 - 255)" : "float (+-3.4x10^(+-28))"; };
  std::fprintf(out, "MESSAGES:\n");
  std::fprintf(out, "Input file                     : %s\n", p.inputFile.c_str());
  std::fprintf(out, "Output file                    : %s\n", p.outputFile.c_str());
  std::fprintf(out, "Input data type                : %s\n", typeText(p.inputDataType));
  std::fprintf(out, "Output data type               : %s\n", typeText(p.outputDataType));
  std::fprintf(out, "Start PRI to process           : %ld\n", p.startProcessPRI);
  std::fprintf(out, "Rng compress presum ratio      : %ld\n", p.preSumRatio);
  std::fprintf(out, "Pre-summed pulses to use       : %ld\n", p.preSummedPulsesToUse);
  // The bins are shown as an inclusive range. Example: start 0 with 2048 bins prints 0 - 2047.
  std::fprintf(out, "Range bins to process          : %ld (%ld - %ld from a possible %ld)\n", p.rngBinsToProcess,
               p.startRngBin, p.startRngBin + p.rngBinsToProcess - 1, p.inputFileRngBins);
  std::fprintf(out, "Header / footer bytes (input)  : %ld / %ld\n", p.headerBytes, p.footerBytes);
  std::fprintf(out, "Input DC offset I              : %f\n", p.inputDCOffsetI);
  std::fprintf(out, "Input DC offset Q              : %f\n", p.inputDCOffsetQ);
  std::fprintf(out, "Input I/Q ratio                : %f\n", p.inputIQRatio);
  std::fprintf(out, "Carrier frequency              : %e Hz\n", p.carrierFreq);
  if (c.stepped) {
    std::fprintf(out, "Step freq user file            : %s\n", p.stepFreqUserFile.c_str());
    std::fprintf(out, "Step freq steps                : %ld\n", static_cast<int64_t>(c.stepFreqs.size()));
  }
  std::fprintf(out, "A2D sampling frequency         : %e Hz\n", p.a2dFreq);
  std::fprintf(out, "Range sample spacing           : %.3f m\n", c.rngSpacing);
  std::fprintf(out, "Range FFT size                 : %ld\n", c.fftSize);
  std::fprintf(out, "Multiplicative scale factor    : %f\n", c.outScale);
  if (!c.compress) {
    std::fprintf(out, "Rng compression                : no\n");
    std::fprintf(out, "Nominal range resolution       : unknown\n");
  } else {
    std::fprintf(out, "Range compression              : yes\n");
    std::fprintf(out, "Reference func phase sign      : %ld\n", p.pulsorRefFuncPhaseSign);
    std::fprintf(out, "Rng compression chirp BW       : %.4f MHz\n", p.pulsorChirpBandwidth * 1e-6);
    std::fprintf(out, "Pulse length                   : %.4e sec\n", p.pulsorPulseLen);
    std::fprintf(out, "Nominal range resolution       : %.4f m\n", c.rngResolution);
    std::fprintf(out, "Window time domain constant    : %.4f\n", p.pulsorWinConstTime);
    std::fprintf(out, "Range ref function length      : %ld rng bins\n", c.refLength);
    // Valid bins are the processed bins minus the reference length. Example: 2048 - 12 = 2036.
    std::fprintf(out, "Num valid output bins          : %ld of %ld\n", p.rngBinsToProcess - c.refLength,
                 p.rngBinsToProcess);
  }
  if (!c.motionComp) {
    std::fprintf(out, "Motion compensation            : no\n");
  } else {
    std::fprintf(out, "Motion comp. file              : %s\n", p.trakelFileName.c_str());
    std::fprintf(out, "Motion comp. start PRI to use  : %ld\n", p.trakelStartPRI);
    std::fprintf(out, "Motion comp. range updates     : %ld\n", p.trakelRngUpdates);
    if (c.trakelShift) {
      std::fprintf(out, "Motion compensation            : phase and rng shift\n");
      std::fprintf(out, "Motion comp. range shift sign  : %ld\n", p.trakelRngShiftSign);
      std::fprintf(out, "Motion com. range shift index  : %ld\n", p.trakelRngShiftIndex);
    } else {
      std::fprintf(out, "Motion compensation            : phase shift only\n");
    }
    std::fprintf(out, "Motion comp. phase sign        : %ld\n", p.trakelPhaseSign);
  }
  // The range walk line appears only when the walk range shift is on.
  if (c.walkShift)
    std::fprintf(out, c.walkPhase ? "Range walk correction          : shift and phase\n"
                                  : "Range walk correction          : shift only\n");
  // The interpolation line appears when either kind of range shift is on. K of 1 means nearest
  // neighbour.
  if (c.trakelShift || c.walkShift) {
    if (p.rngShiftInterpSize == 1)
      std::fprintf(out, "Range shifts                   : nearest neighbour\n");
    else
      std::fprintf(out, "Range shifts                   : %ld pt interp\n", p.rngShiftInterpSize);
  }
  if (!c.lms) {
    std::fprintf(out, "LMS interference suppression   : no\n");
  } else {
    std::fprintf(out, "LMS interference suppression   : yes\n");
    std::fprintf(out, "LMS update rate                : %ld\n", p.lmsUpdateRate);
    std::fprintf(out, "LMS number of weights          : %ld\n", p.lmsNumWeights);
    std::fprintf(out, "LMS sidelobe order             : %ld\n", p.lmsSidelobeOrder);
  }
  if (!c.notch) {
    std::fprintf(out, "Notch interference suppression : no\n");
  } else {
    std::fprintf(out, "Notch interference suppression : yes\n");
    std::fprintf(out, "Notch update rate              : %ld\n", p.notchUpdateRate);
    std::fprintf(out, "Notch number of FFT lines      : %ld\n", p.notchNumFFTLines);
    std::fprintf(out, "Notch cutoff                   : %f\n", p.notchCutoff);
    std::fprintf(out, "Notch median length            : %ld\n", p.notchMedianKernLen);
  }
  if (c.stc) {
    std::fprintf(out, "STC removal during processing  : yes\n");
    std::fprintf(out, "STC file                       : %s\n", p.stcFileName.c_str());
  } else {
    std::fprintf(out, "STC removal during processing  : no\n");
  }
  if (c.exactAxis) std::fprintf(out, "Range ref function time axis   : samples 1/A2DFreq apart\n");
  if (c.fullSwath) {
    std::fprintf(out, "Full-swath motion comp. file   : %s\n", p.devFile.c_str());
    std::fprintf(out, "Full-swath ref bin / delay0    : %ld / %.6e sec\n", p.devRefBin, p.devDelay0);
    std::fprintf(out, "Full-swath track/terrain height: %.2f / %.2f m\n", p.devTrackHeight, p.devTerrainHeight);
  }
  if (c.src) std::fprintf(out, "SRC old/new chirps             : %.4e/%.4e (Hz/sec)\n", c.chirpRate, c.refChirpRate);
  if (p.dopCentroid != 0.0) std::fprintf(out, "Doppler centroid               : removal %.4f Hz\n", p.dopCentroid);
  std::fprintf(out, "\n");
}

}  // namespace pulsor
