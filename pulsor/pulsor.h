// pulsor: range compression of raw IQ radar lines.
//
// Configuration (command file, checks, derived quantities, report, template)
// is kept apart from the processing, which works on buffers owned by the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "planfft.h"
#include "program.h"
#include "progrun.h"

namespace pulsor {

inline constexpr const char* kVersion = "1.3";
inline constexpr const char* kTemplateName = "pulsor.tmp";
inline constexpr double kLightSpeed = 299792000.0;
inline constexpr double kPi = 3.141592654;

// The command-file parameters, as read.
struct Params {
  std::string fileVersion;
  double screenUpdateRate = 0.0;
  std::string logFile = "null";
  std::string inputFile;
  std::string outputFile;
  int64_t inputDataType = 0;
  int64_t outputDataType = 0;
  int64_t startProcessPRI = 0;
  int64_t preSumRatio = 0;
  int64_t preSummedPulsesToUse = 0;
  int64_t inputFileRngBins = 0;
  int64_t startRngBin = 0;
  int64_t rngBinsToProcess = 0;
  int64_t headerBytes = 0;
  int64_t footerBytes = 0;
  double inputDCOffsetI = 0.0;
  double inputDCOffsetQ = 0.0;
  double inputIQRatio = 1.0;
  double carrierFreq = 0.0;
  std::string stepFreqUserFile = "null";
  double a2dFreq = 0.0;
  int64_t rngShiftInterpSize = 0;
  double scale = 0.0;
  char pulsorFlg = 'N';
  int64_t pulsorRefFuncPhaseSign = 0;
  double pulsorChirpBandwidth = 0.0;
  double pulsorPulseLen = 0.0;
  double pulsorWinConstTime = 0.0;
  char trakelFlg = 'N';
  std::string trakelFileName;
  char trakelRngShiftFlg = 'N';
  int64_t trakelRngShiftSign = 0;
  int64_t trakelRngShiftIndex = 0;
  int64_t trakelPhaseSign = 0;
  int64_t trakelRngUpdates = 0;
  int64_t trakelStartPRI = 0;
  char lmsFlg = 'N';
  int64_t lmsUpdateRate = 0;
  int64_t lmsNumWeights = 0;
  int64_t lmsSidelobeOrder = 0;
  char notchFlg = 'N';
  int64_t notchUpdateRate = 0;
  int64_t notchNumFFTLines = 0;
  double notchCutoff = 0.0;
  int64_t notchMedianKernLen = 0;
  char stcFlg = 'N';
  std::string stcFileName;
  char srcFlg = 'N';
  double dopCentroid = 0.0;
  char rngWalkRngShiftFlg = 'N';
  char rngWalkPhaseShiftFlg = 'N';
  double rngWalkAzBeamwidth = 0.0;
  double srcFocusRng = 0.0;
  double nomGroundSpeed = 0.0;
  double squintAngle = 0.0;
  double inputPRF = 0.0;
  // Optional keys (absent: off, and the run is what it was without them).
  char exactRefAxisFlg = 'N';          // reference samples exactly 1/A2DFreq apart
  std::string devFile = "null";        // deviation file of trakel for the full-swath correction
  double devDelay0 = 0.0;              // s, two-way delay of input range bin 0
  int64_t devRefBin = 0;               // trakel's reference range bin (input line bins)
  double devTrackHeight = 0.0;         // m above the ellipsoid, the reference track
  double devTerrainHeight = 0.0;       // m above the ellipsoid, flat terrain
};

// The parameters after the checks, with the quantities derived from them.
struct Config {
  Params p;
  bool compress = false;       // range compression
  bool motionComp = false;     // motion-compensation phase (and range shift)
  bool trakelShift = false;    // motion-compensation range shift
  bool walkShift = false;      // range-walk range shift
  bool walkPhase = false;      // range-walk phase
  bool lms = false;
  bool notch = false;
  bool stc = false;
  bool src = false;
  bool stepped = false;
  bool exactAxis = false;      // reference time axis of samples 1/fs apart
  bool fullSwath = false;      // range-dependent residual motion compensation
  std::vector<double> stepFreqs;  // one entry (the carrier) when not stepped

  int64_t bytesPerPoint = 2;  // w
  int64_t refLength = 0;      // L, range bins
  int64_t fftSize = 1;        // N
  double outScale = 0.0;      // Scale / N
  double rngSpacing = 0.0;    // m per range bin
  double chirpRate = 0.0;     // k, Hz/s
  double refChirpRate = 0.0;  // the rate the reference uses (the SRC rate with SRC)
  double rngResolution = 0.0; // m
  double wavelength = 0.0;    // m
  double walkPerLine = 0.0;   // D, m per output line
  double walkPhaseStep = 0.0; // rad per output line
};

// ---- configuration (config.cpp) ----

// Prints the usage text.
void printUsage(FILE* out);

// Writes the commented template command file. 0 on success, 1 on failure.
int WritePulsorTmplCmdFile(const char* path);

// Reads the command file: every key, counting the missing ones and numbers
// that do not convert. The missing-version warning goes to `out`. Throws
// sig::FatalError when the file cannot be opened or keys are in error.
Params readCommandFile(const std::string& path, FILE* out);

// Normalises the flags and runs every check in order, reading the stepped
// frequency file; computes the derived quantities. The warning about valid
// output bins goes to `out`. Throws sig::FatalError on a failed check.
Config validate(const Params& params, FILE* out);

// The derived quantities of an already checked configuration.
void derive(Config& c);

// The parameter report.
void printReport(FILE* out, const Config& c);

// Refuses a log or an output that is one of the run's inputs (the command
// file included), before anything is opened for writing.
void refuseOverwrites(const Params& p, const std::string& commandFile);

// Creates the log (unless the name is "null") and writes its heading.
void openLog(sig::Report& report, const std::string& name);

// ---- processing (process.cpp, motion.cpp) ----

// The range reference function: L complex samples (2L doubles) of a
// raised-cosine windowed linear FM chirp; L = 1 gives a single 1. The
// default time axis spreads the L samples over the whole pulse length (L/fs);
// `exactAxis` puts them 1/fs apart, centred on the same point.
void makeReference(int64_t L, double a2dFreq, int64_t phaseSign, double chirpRate, double winConst, double* ref,
                   bool exactAxis = false);

// Puts the reference centre at index 0 of `multiplier` (N complex samples)
// and transforms it forward: the reference spectrum.
void referenceSpectrum(const double* ref, int64_t L, int64_t N, const sig::PlannedFFT& forward, double* multiplier);

// out[k] = a[k] * b[k] for n complex samples; out may be a.
void multiplyBins(const double* a, const double* b, double* out, int64_t n);

// Statistics of the output stage.
struct OutputStats {
  int64_t clipped = 0;
  int64_t dcLevel = 0;
  double maxAbs = -99.0;
  double maxValue = -99.0;
  int64_t maxLine = -99;
  int64_t maxBin = -99;
};

// Scales bins 0..n-1 of `work` by stc[b] * scale and stores them as bytes
// (type 0, DC level 127) or floats (type 3) in `bytes` / `floats`,
// updating the statistics for output line `pri`.
void quantiseLine(const double* work, const double* stc, int64_t n, double scale, int64_t outType, int64_t pri,
                  OutputStats& stats, unsigned char* bytes, float* floats);

// The range-shift file written by trakel: records of a 32-bit PRI and U
// float shifts in metres.
class RangeShiftFile {
 public:
  // Opens and positions the file on the first shift of `startPRI`; prints
  // the first PRI on out. Throws sig::FatalError with the run's messages.
  RangeShiftFile(const std::string& path, int64_t updates, int64_t startPRI, int64_t lines, int64_t presum,
                 FILE* out);
  // Reads the shifts of the next output line into shifts (U values); unless
  // `last`, skips to the record of the next output line.
  void next(bool last);
  const std::vector<float>& shifts() const { return shifts_; }
  int32_t firstPRI() const { return pri0_; }

 private:
  sig::File fp_;
  int64_t updates_ = 1;
  int64_t presum_ = 1;
  int32_t pri0_ = 0;
  std::vector<float> shifts_;
  std::vector<float> record_;
};

// Multiplies bins [u seg, (u + 1) seg) of `work` (seg = n / U) by
// exp(i angle_u), angle_u = (shift[u] (phaseSign 4 pi)) freq / C + walkAngle.
void applySegmentPhases(double* work, int64_t n, const float* shifts, int64_t U, int64_t phaseSign, double freq,
                        double walkAngle);

// Multiplies bins 0..n-1 by exp(i angle).
void applyPhase(double* work, int64_t n, double angle);

// Nearest-neighbour range shift by x bins (rounded, halves away from zero).
void shiftNearest(double* work, int64_t n, double x);

// K-tap sinc range shift by x bins; `padded` holds n + K - 1 complex samples,
// `kernel` K values.
void shiftSinc(double* work, int64_t n, double x, int64_t K, double* padded, double* kernel);

// The deviation file written by trakel: 12-byte records of a 32-bit PRI and
// the cross-track (toward the swath) and vertical (up) deviations in metres
// of the platform from the reference track, one per range-shift record.
class DeviationFile {
 public:
  // Opens and positions the file on the record of `startPRI`. Throws
  // sig::FatalError when it cannot be opened, is too small or starts late.
  DeviationFile(const std::string& path, int64_t startPRI, int64_t lines, int64_t presum);
  // Reads the deviations of output line `line` and checks its PRI.
  void next(int64_t line, double& cross, double& vert);

 private:
  sig::File fp_;
  int64_t startPRI_ = 0;
  int64_t presum_ = 1;
  int64_t pri0_ = 0;
};

// Flat-terrain geometry of the output bins for the full-swath correction.
class SwathGeometry {
 public:
  SwathGeometry(const Config& c);
  // Residual shift (metres, range-shift file convention: nominal range less
  // true range) of bin b left after the first-order correction, for a
  // platform `cross` metres toward the swath and `vert` metres up: the
  // model's shift of bin b less the model's shift of the reference bin, or,
  // with a reference bin below 0, less `applied` (trakel's shift of the line).
  void residuals(double cross, double vert, double applied, double* dr) const;
  int64_t bins() const { return static_cast<int64_t>(range_.size()); }

 private:
  // True range less nominal range at nominal range R and look angle (s, c).
  static double excess(double R, double s, double c, double cross, double vert);
  std::vector<double> range_, sinLook_, cosLook_;
  double refRange_ = 0.0, refSin_ = 0.0, refCos_ = 0.0;
  bool againstApplied_ = false;
};

// Multiplies bin b of `work` by exp(i dr[b] phaseSign 4 pi freq / C).
void applyBinPhases(double* work, int64_t n, const double* dr, int64_t phaseSign, double freq);

// Range shift of x[b] bins at bin b where |x[b]| exceeds a tenth of a bin
// (new bin b takes the old line at b - x[b]; nearest neighbour for K = 1,
// else the K-tap sinc of `shiftSinc`); other bins keep their value.
// `scratch` holds n complex samples.
void shiftPerBin(double* work, int64_t n, const double* x, int64_t K, double* scratch);

// The whole run after the report: files, reference, line loop, closing
// report. Throws sig::FatalError on failure.
void process(const Config& c, sig::Report& report);

}  // namespace pulsor
