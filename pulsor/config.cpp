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

struct TemplateKey {
  const char* key;
  const char* note;  // annotation, "" for none
  const char* value;
};

struct TemplateGroup {
  const char* title;
  std::initializer_list<TemplateKey> keys;
};

const TemplateGroup kGroups[] = {
    {"--General (required)--",
     {{"$ScreenUpdateRate", "", "10"},
      {"$LogFile", "('null' for none)", "null"},
      {"$InputFile", "", "tmpq5.raw"},
      {"$OutputFile", "", "tmpq5.pls"},
      {"$InputDataType", "[see note]", "0"},
      {"$OutputDataType", "[see note]", "3"},
      {"$StartProcessPRI", "", "0"},
      {"$PreSumRatio", "", "1"},
      {"$PreSummedPulsesToUse", "", "1001"},
      {"$InputFileRngBins", "", "2048"},
      {"$StartRngBin", "", "0"},
      {"$RngBinsToProcess", "", "2048"},
      {"$HeaderBytes", "", "0"},
      {"$FooterBytes", "", "0"},
      {"$InputDCOffsetI", "", "127.0"},
      {"$InputDCOffsetQ", "", "127.0"},
      {"$InputIQRatio", "", "1.0"}}},
    {"--Misc (required)--",
     {{"$CarrierFreq", "[Hz - SRC,RW,Trk]", "141.0e+06"},
      {"$StepFreqUserFile", "[note]", "null"},
      {"$A2DFreq", "[Hz]", "12.0e+06"},
      {"$RngShiftInterpSize", "[RW,Trk - note]", "8"},
      {"$Scale", "", "1.0e-6"}}},
    {"--Range compression specific (RC)--",
     {{"$PulsorFlg", "[Y/N - SRC]", "N"},
      {"$PulsorRefFuncPhaseSign", "[+-1]", "-1"},
      {"$PulsorChirpBandwidth", "[Hz]", "0.0"},
      {"$PulsorPulseLen", "[sec]", "83.333e-09"},
      {"$PulsorWinConstTime", "", "0.08"}}},
    {"--Motion compensation specific (Trk)--",
     {{"$TrakelFlg", "[Y/N]", "N"},
      {"$TrakelFileName", "", "tmpq5.trk"},
      {"$TrakelRngShiftFlg", "[Y/N]", "N"},
      {"$TrakelRngShiftSign", "[+-1 - note]", "1"},
      {"$TrakelRngShiftIndex", "[note]", "0"},
      {"$TrakelPhaseSign", "[+-1]", "-1"},
      {"$TrakelRngUpdates", "[note]", "1"},
      {"$TrakelStartPRI", "[note]", "0"}}},
    {"--LMS interference suppression (LMS)--",
     {{"$LmsFlg", "[Y/N]", "N"},
      {"$LmsUpdateRate", "[note]", "1"},
      {"$LmsNumWeights", "", "512"},
      {"$LmsSidelobeOrder", "[note]", "0"}}},
    {"--Notch interference suppression (Notch)--",
     {{"$NotchFlg", "[Y/N]", "N"},
      {"$NotchUpdateRate", "", "100"},
      {"$NotchNumFFTLines", "[note]", "100"},
      {"$NotchCutoff", "[dB - note]", "3"},
      {"$NotchMedianKernLen", "[note]", "33"}}},
    {"--STC specific (STC)--", {{"$STCFlg", "[Y/N]", "N"}, {"$STCFileName", "[note]", "tmpq5.stc"}}},
    {"--SRC, Doppler centroid and range walk specific (SRC,DOPC,RW)--",
     {{"$SRCFlg", "[Y/N]", "N"},
      {"$DopCentroid", "[Hz - note]", "0.0"},
      {"$RngWalkRngShiftFlg", "[Y/N]", "N"},
      {"$RngWalkPhaseShiftFlg", "[Y/N]", "N"},
      {"$RngWalkAzBeamwidth", "[deg - RW]", "60.0"},
      {"$SRCFocusRng", "[m - SRC]", "0.0"},
      {"$NomGroundSpeed", "[m/s - SRC,RW]", "72.0"},
      {"$SquintAngle", "[deg - SRC,RW]", "0.0"},
      {"$InputPRF", "[Hz - RW,DOPC]", "136.364"}}},
};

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

char upperFlag(char c) {
  if (c == 'y') return 'Y';
  if (c == 'n') return 'N';
  return c;
}

void readStepFile(Config& c) {
  const Params& p = c.p;
  sig::File f(p.stepFreqUserFile, "r", 0);
  if (!f.is_open()) sig::fail("ERROR - step freq user file %s not opened!\n", p.stepFreqUserFile.c_str());
  long count = 0;
  if (std::fscanf(f, "%ld\n", &count) != 1 || count < 1)
    sig::fail("ERROR - step freq user file %s does not start with a number of steps of 1 or more!\n",
              p.stepFreqUserFile.c_str());
  c.stepFreqs.clear();
  try {
    c.stepFreqs.reserve(static_cast<size_t>(std::min<long>(count, 1 << 16)));
    for (long i = 0; i < count; ++i) {
      double v = 0.0;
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

int WritePulsorTmplCmdFile(const char* path) {
  sig::File f(path, "w", 0);
  if (!f.is_open()) return 1;
  std::fprintf(f, "Command file for Pulsor (SAR range compression)\n");
  std::fprintf(f, "$ProgramVersion (rvk) => %s\n", kVersion);
  std::fprintf(f, "%s\n\n", std::string(47, '-').c_str());
  for (const TemplateGroup& g : kGroups) {
    std::fprintf(f, "%s\n", g.title);
    for (const TemplateKey& k : g.keys) {
      std::string label = k.key;
      if (*k.note) label += std::string(" ") + k.note;
      std::fprintf(f, "%-39s=> %s\n", label.c_str(), k.value);
    }
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "Notes:\n------\n");
  bool firstNote = true;
  for (const auto& note : kNotes) {
    if (!firstNote) std::fprintf(f, "\n");
    firstNote = false;
    for (const char* line : note) std::fprintf(f, "%s\n", line);
  }
  return f.close() ? 0 : 1;
}

Params readCommandFile(const std::string& path, FILE* out) {
  sig::CommandFile cf(path);
  if (!cf.is_open()) sig::fail("ERROR - command file %s not found/opened!\n", path.c_str());
  Params p;
  if (!cf.readVersion(p.fileVersion)) std::fputs(sig::kVersionMissingProg, out);
  cf.getDouble("$ScreenUpdateRate", p.screenUpdateRate);
  cf.getString("$LogFile", p.logFile);
  cf.getString("$InputFile", p.inputFile);
  cf.getString("$OutputFile", p.outputFile);
  cf.getLong("$InputDataType", p.inputDataType);
  cf.getLong("$OutputDataType", p.outputDataType);
  cf.getLong("$StartProcessPRI", p.startProcessPRI);
  cf.getLong("$PreSumRatio", p.preSumRatio);
  cf.getLong("$PreSummedPulsesToUse", p.preSummedPulsesToUse);
  cf.getLong("$InputFileRngBins", p.inputFileRngBins);
  cf.getLong("$StartRngBin", p.startRngBin);
  cf.getLong("$RngBinsToProcess", p.rngBinsToProcess);
  cf.getLong("$HeaderBytes", p.headerBytes);
  cf.getLong("$FooterBytes", p.footerBytes);
  cf.getDouble("$InputDCOffsetI", p.inputDCOffsetI);
  cf.getDouble("$InputDCOffsetQ", p.inputDCOffsetQ);
  cf.getDouble("$InputIQRatio", p.inputIQRatio);
  cf.getDouble("$CarrierFreq", p.carrierFreq);
  cf.getString("$StepFreqUserFile", p.stepFreqUserFile);
  cf.getDouble("$A2DFreq", p.a2dFreq);
  cf.getLong("$RngShiftInterpSize", p.rngShiftInterpSize);
  cf.getDouble("$Scale", p.scale);
  cf.getFlag("$PulsorFlg", p.pulsorFlg);
  cf.getLong("$PulsorRefFuncPhaseSign", p.pulsorRefFuncPhaseSign);
  cf.getDouble("$PulsorChirpBandwidth", p.pulsorChirpBandwidth);
  cf.getDouble("$PulsorPulseLen", p.pulsorPulseLen);
  cf.getDouble("$PulsorWinConstTime", p.pulsorWinConstTime);
  cf.getFlag("$TrakelFlg", p.trakelFlg);
  cf.getToken("$TrakelFileName", p.trakelFileName);
  cf.getFlag("$TrakelRngShiftFlg", p.trakelRngShiftFlg);
  cf.getLong("$TrakelRngShiftSign", p.trakelRngShiftSign);
  cf.getLong("$TrakelRngShiftIndex", p.trakelRngShiftIndex);
  cf.getLong("$TrakelPhaseSign", p.trakelPhaseSign);
  cf.getLong("$TrakelRngUpdates", p.trakelRngUpdates);
  cf.getLong("$TrakelStartPRI", p.trakelStartPRI);
  cf.getFlag("$LmsFlg", p.lmsFlg);
  cf.getLong("$LmsUpdateRate", p.lmsUpdateRate);
  cf.getLong("$LmsNumWeights", p.lmsNumWeights);
  cf.getLong("$LmsSidelobeOrder", p.lmsSidelobeOrder);
  cf.getFlag("$NotchFlg", p.notchFlg);
  cf.getLong("$NotchUpdateRate", p.notchUpdateRate);
  cf.getLong("$NotchNumFFTLines", p.notchNumFFTLines);
  cf.getDouble("$NotchCutoff", p.notchCutoff);
  cf.getLong("$NotchMedianKernLen", p.notchMedianKernLen);
  cf.getFlag("$STCFlg", p.stcFlg);
  cf.getString("$STCFileName", p.stcFileName);
  cf.getFlag("$SRCFlg", p.srcFlg);
  cf.getDouble("$DopCentroid", p.dopCentroid);
  cf.getFlag("$RngWalkRngShiftFlg", p.rngWalkRngShiftFlg);
  cf.getFlag("$RngWalkPhaseShiftFlg", p.rngWalkPhaseShiftFlg);
  cf.getDouble("$RngWalkAzBeamwidth", p.rngWalkAzBeamwidth);
  cf.getDouble("$SRCFocusRng", p.srcFocusRng);
  cf.getDouble("$NomGroundSpeed", p.nomGroundSpeed);
  cf.getDouble("$SquintAngle", p.squintAngle);
  cf.getDouble("$InputPRF", p.inputPRF);
  cf.close();
  if (cf.errors() != 0) sig::fail(sig::kParseErrorsFmt, static_cast<long>(cf.errors()));
  return p;
}

void Report::openLog(const std::string& name) {
  if (name == "null") return;
  sig::File f(name, "w");
  if (!f.is_open()) sig::fail("ERROR - log file %s not opened!\n", name.c_str());
  std::fprintf(f, "Prog: PULSOR (Ver. %s) Log File\n", kVersion);
  std::fprintf(f, "%s\n", sig::kAuthorship);  // the banner's authorship line, then a blank line
  log_ = std::move(f);
}

Config validate(const Params& params, FILE* out) {
  Config c;
  c.p = params;
  Params& p = c.p;

  // Flags: y/n taken as Y/N; anything else is refused.
  struct FlagRef {
    const char* name;
    char* value;
  };
  const FlagRef flags[] = {{"PulsorFlg", &p.pulsorFlg},
                           {"STCFlg", &p.stcFlg},
                           {"TrakelFlg", &p.trakelFlg},
                           {"TrakelRngShiftFlg", &p.trakelRngShiftFlg},
                           {"SRCFlg", &p.srcFlg},
                           {"LmsFlg", &p.lmsFlg},
                           {"NotchFlg", &p.notchFlg},
                           {"RngWalkRngShiftFlg", &p.rngWalkRngShiftFlg},
                           {"RngWalkPhaseShiftFlg", &p.rngWalkPhaseShiftFlg}};
  for (const FlagRef& f : flags) *f.value = upperFlag(*f.value);
  for (const FlagRef& f : flags)
    if (*f.value != 'Y' && *f.value != 'N') sig::fail("ERROR - flag %s must be Y or N!\n", f.name);

  // Counts and sizes the run cannot do without.
  if (!(p.screenUpdateRate > 0.0) || !std::isfinite(p.screenUpdateRate))
    sig::fail("ERROR - invalid value for ScreenUpdateRate %g!\n", p.screenUpdateRate);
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

  if (p.inputIQRatio == 0.0 || !std::isfinite(p.inputIQRatio))
    sig::fail("ERROR - invalid value for InputIQRatio %f!\n", p.inputIQRatio);

  if (p.trakelFlg == 'N') p.trakelRngShiftFlg = 'N';

  if (p.stepFreqUserFile == "null") {
    c.stepped = false;
    c.stepFreqs.assign(1, p.carrierFreq);
  } else {
    readStepFile(c);
    c.stepped = true;
    if (p.srcFlg == 'Y' || p.preSumRatio != 1 || p.dopCentroid != 0.0 || p.rngWalkPhaseShiftFlg == 'Y')
      sig::fail(
          "ERROR - SRC, pre-sum, Doppler centroid removal, and range walk\n"
          "        phase shift not supported with step freq mode!\n");
    if ((p.lmsFlg == 'Y' && p.lmsUpdateRate != 1) || p.notchFlg == 'Y')
      sig::fail(
          "ERROR - interference suppression with stepped freq mode is\n"
          "        only supported for update rate of unity with LMS filter.\n");
  }

  int64_t lastBin = 0;
  if (__builtin_add_overflow(p.startRngBin, p.rngBinsToProcess, &lastBin)) lastBin = std::numeric_limits<int64_t>::max();
  if (lastBin > p.inputFileRngBins)
    sig::fail("ERROR - Attempt to process beyond valid range data!\n%ld bins would be needed", lastBin);

  if (p.trakelRngShiftFlg == 'Y' || p.rngWalkRngShiftFlg == 'Y') {
    const int64_t K = p.rngShiftInterpSize;
    if (!(K == 1 || (K >= 2 && K % 2 == 0))) sig::fail("ERROR - Rng shift interp size must be 1 or even!\n");
    if (K > kMaxFFTSize) sig::fail("ERROR - Rng shift interp size %ld too large!\n", K);
  }
  if (p.trakelFlg == 'Y' && p.trakelRngUpdates < 1)
    sig::fail("ERROR - invalid value for TrakelRngUpdates %ld!\n", p.trakelRngUpdates);
  if (p.trakelFlg == 'Y' && p.trakelRngShiftFlg == 'Y') {
    if (p.trakelRngShiftIndex >= p.trakelRngUpdates) sig::fail("ERROR - TrakelRngShiftIndex >= TrakelRngUpdates!\n");
    if (p.trakelRngShiftIndex < 0)
      sig::fail("ERROR - invalid value for TrakelRngShiftIndex %ld!\n", p.trakelRngShiftIndex);
  }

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

  // Quantities the line loop needs to be finite and in range.
  if (c.compress) {
    const double len = p.pulsorPulseLen * p.a2dFreq;
    if (!(len >= 1.0) || !(len < static_cast<double>(kMaxFFTSize)))
      sig::fail("ERROR - range reference function of %g bins (PulsorPulseLen times A2DFreq) is not usable!\n", len);
  }
  if ((c.trakelShift || c.walkShift) && !(p.a2dFreq > 0.0 && std::isfinite(p.a2dFreq)))
    sig::fail("ERROR - invalid value for A2DFreq %e!\n", p.a2dFreq);
  if ((p.dopCentroid != 0.0 || c.walkShift || c.walkPhase) && !(p.inputPRF > 0.0 && std::isfinite(p.inputPRF)))
    sig::fail("ERROR - invalid value for InputPRF %f!\n", p.inputPRF);

  if (p.rngBinsToProcess > kMaxFFTSize)
    sig::fail("ERROR - range FFT size for %ld bins too large!\n", p.rngBinsToProcess);
  derive(c);

  if (c.fftSize > kMaxFFTSize) sig::fail("ERROR - range FFT size for %ld bins too large!\n", p.rngBinsToProcess);
  if (c.src && !std::isfinite(c.refChirpRate))
    sig::fail("ERROR - SRC chirp rate is not finite (check SRCFocusRng, NomGroundSpeed, CarrierFreq)!\n");
  if ((c.walkShift || c.walkPhase) && !(std::isfinite(c.walkPerLine) && std::isfinite(c.walkPhaseStep)))
    sig::fail("ERROR - range walk per line is not finite (check RngWalkAzBeamwidth, SquintAngle, CarrierFreq)!\n");

  if (c.compress && p.rngBinsToProcess / 2 < c.refLength)
    std::fputs("\n WARNING: less than half output bins will be valid!\n\n", out);
  return c;
}

void derive(Config& c) {
  const Params& p = c.p;
  const double C = kLightSpeed, pi = kPi;
  c.bytesPerPoint = p.inputDataType == 3 ? 8 : 2;
  c.refLength = c.compress ? static_cast<int64_t>(p.pulsorPulseLen * p.a2dFreq) : 0;
  const int64_t want = p.rngBinsToProcess + c.refLength;
  c.fftSize = want > kMaxFFTSize ? want : nextPowerOfTwo(want);
  c.outScale = p.scale / static_cast<double>(c.fftSize);
  c.rngSpacing = C / (2.0 * p.a2dFreq);
  c.chirpRate = p.pulsorPulseLen != 0.0 ? p.pulsorChirpBandwidth / p.pulsorPulseLen : 0.0;
  c.rngResolution =
      p.pulsorChirpBandwidth != 0.0 ? C / (2.0 * p.pulsorChirpBandwidth) : p.pulsorPulseLen * C * 0.5;
  c.wavelength = C / p.carrierFreq;
  c.refChirpRate = c.chirpRate;
  if (c.src) {
    const double V = p.nomGroundSpeed, R = p.srcFocusRng, lambda = c.wavelength;
    const double Ka = -2.0 * V * V / (R * lambda);
    const double s = 2.0 * V * std::sin(pi * p.squintAngle / 180.0) / lambda / p.carrierFreq;
    c.refChirpRate = c.chirpRate / (1.0 - (c.chirpRate / Ka) * s * s);
  }
  c.walkPerLine = 0.0;
  if (c.walkShift || c.walkPhase) {
    const double a = (p.rngWalkAzBeamwidth / 2.0 - p.squintAngle) * pi / 180.0;
    const double b = (p.rngWalkAzBeamwidth / 2.0 + p.squintAngle) * pi / 180.0;
    c.walkPerLine = (std::cos(a) - std::cos(b)) * (static_cast<double>(p.preSumRatio) * p.nomGroundSpeed / p.inputPRF) /
                    (std::cos(a) * std::sin(b) + std::cos(b) * std::sin(a));
  }
  c.walkPhaseStep =
      c.walkPhase ? static_cast<double>(p.trakelPhaseSign) * 4.0 * pi * c.walkPerLine / c.wavelength : 0.0;
}

void printReport(FILE* out, const Config& c) {
  const Params& p = c.p;
  auto typeText = [](int64_t t) { return t == 0 ? "unsigned char (0 - 255)" : "float (+-3.4x10^(+-28))"; };
  std::fprintf(out, "MESSAGES:\n");
  std::fprintf(out, "Input file                     : %s\n", p.inputFile.c_str());
  std::fprintf(out, "Output file                    : %s\n", p.outputFile.c_str());
  std::fprintf(out, "Input data type                : %s\n", typeText(p.inputDataType));
  std::fprintf(out, "Output data type               : %s\n", typeText(p.outputDataType));
  std::fprintf(out, "Start PRI to process           : %ld\n", p.startProcessPRI);
  std::fprintf(out, "Rng compress presum ratio      : %ld\n", p.preSumRatio);
  std::fprintf(out, "Pre-summed pulses to use       : %ld\n", p.preSummedPulsesToUse);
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
  if (c.walkShift)
    std::fprintf(out, c.walkPhase ? "Range walk correction          : shift and phase\n"
                                  : "Range walk correction          : shift only\n");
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
  if (c.src) std::fprintf(out, "SRC old/new chirps             : %.4e/%.4e (Hz/sec)\n", c.chirpRate, c.refChirpRate);
  if (p.dopCentroid != 0.0) std::fprintf(out, "Doppler centroid               : removal %.4f Hz\n", p.dopCentroid);
  std::fprintf(out, "\n");
}

}  // namespace pulsor
