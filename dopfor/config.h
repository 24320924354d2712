// dopfor configuration: the command file, its template, the checks, the
// quantities derived from the parameters and the parameter report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace sig {
class CommandFile;
}

namespace dopfor {

inline constexpr const char* kVersion = "1.1";
inline constexpr double kC0 = 2.99792e8;       // propagation speed used throughout (m/s)
inline constexpr double kPi = 3.141592654;     // the value of pi of the reference and sinc kernels
inline constexpr int64_t kMaxFFTSize = int64_t{1} << 30;

// The command-file keys, in file order.
struct Params {
  int64_t screenUpdateRate = 0;
  std::string logFileName = "null";
  double inputStartSampleDelay = 0;
  double carrierFreq = 0;
  double inputPRF = 0;
  double nomGroundSpeed = 0;
  int64_t inputFileAzPts = 0;
  int64_t startProcessAzPt = 0;
  int64_t azPtsToProcess = 0;
  int64_t inputFileRngBins = 0;
  int64_t startProcessRngBin = 0;
  int64_t rngBinsToProcess = 0;
  double inputDCOffsetI = 0;
  double inputDCOffsetQ = 0;
  int64_t invFFTSizeReduc = 0;
  std::string inputFileName;
  std::string outputFileName;
  char appendFlag = ' ';
  int64_t rngFocSegments = 0;
  int64_t refFuncSign = 0;
  double a2dFreq = 0;
  double nomAzRes = 0;
  double winConstTime = 0;
  int64_t numLooks = 0;
  double lookOverlapFrac = 0;
  double winConstFreq = 0;
  int64_t rngCurvInterpSize = 0;
  int64_t rngCurvBatchSize = 0;
  int64_t postSumRatio = 0;
  int64_t detectMethod = 0;
  int64_t inputDataType = 0;
  int64_t outputDataType = 0;
  double scale = 0;
  int64_t reportMax = 0;
  // Optional keys: absent, the run is as it always was.
  char freqDomainRefFlg = 'N';  // "$FreqDomainRefFlg": Y/y forms the reference in the frequency domain
  int64_t azFFTSize = 0;        // "$AzFFTSize": the azimuth FFT size (0: the smallest that holds the run)
  int64_t rngOriginBin = -1;    // "$RngOriginBin": bin the ranges are counted from (-1: $StartProcessRngBin)
  double dopCentroid = 0;       // "$DopCentroid": Hz removed from the lines (0: the zero-Doppler geometry)


  bool appending() const { return appendFlag == 'Y' || appendFlag == 'y'; }
  bool complexOutput() const { return detectMethod == 0; }
  bool curvatureOn() const { return rngCurvInterpSize != 0; }
  bool freqDomainRef() const { return freqDomainRefFlg == 'Y' || freqDomainRefFlg == 'y'; }
  int64_t originBin() const { return rngOriginBin < 0 ? startProcessRngBin : rngOriginBin; }
  // A squinted flight: the lines were derotated by the centroid, and the
  // reference and the range migration follow the squinted range history.
  bool squinted() const { return dopCentroid != 0.0; }
};

// Quantities derived once from the parameters.
struct Derived {
  double wavelength = 0;      // c0 / fc
  double rngBinSpacing = 0;   // c0 / (2 fs)
  double nearRange = 0;       // R0
  double farRange = 0;        // Rfar
  double originRange = 0;     // slant range of the origin bin (R0 when it is the first processed bin)
  double effLooks = 0;        // Leff
  double fullRes = 0;         // dA
  double apertureG = 0;       // G
  double curvH = 0;           // h
  double curvMidBins = 0;
  double curvFarBins = 0;
  int64_t masterRefLen = 0;   // Lmaster
  int64_t fftSize = 0;        // N
  int64_t neededFFTSize = 0;  // the smallest N that holds the reference and the azimuth points
  int64_t invFFTSize = 0;
  int64_t outAzPts = 0;       // NOut
  int64_t lookFreqPts = 0;
  double totalBandwidth = 0;  // Btot
  int64_t halfBandBins = 0;   // K
  int64_t lookStartOffset = 0;
  int64_t valuesPerLine = 0;
  int64_t clipMax = 0;
  int64_t outDCOffset = 0;
  double internalScale = 0;
  int64_t bytesPerPoint = 0;
  int64_t inputSkip = 0;      // bytes between the processed points of two rows
  int64_t focusSegments = 0;  // RngFocSegments after a value below 1 became NRng
  int64_t binsPerSegment = 0;
  double dopplerStep = 0;     // sine of the look angle per Doppler bin: lambda PRF / (2 V N)
  double squintSin = 0;       // sine and cosine of the beam centre's angle off broadside
  double squintCos = 1;       // (lambda $DopCentroid / (2 V); 0 and 1 without a centroid)
};

struct Config {
  Params p;
  Derived d;
};

// One command-file key: its name, the remark the template writes after it,
// the template's value and the parameter it fills. The one table of keys
// drives the reader and the template writer.
struct KeySpec {
  using Target = std::variant<int64_t Params::*, double Params::*, std::string Params::*, char Params::*>;
  const char* key;
  const char* remark;
  const char* templateValue;
  Target target;
};

// The 34 keys in command-file order.
const std::vector<KeySpec>& commandKeys();

// Reads the 34 keys; every missing key, or a number that does
// not convert, is counted in cf.errors(). Then the optional keys, which the
// template does not list and whose absence is no error.
Params readParams(sig::CommandFile& cf);

// Saturating truncation toward zero of a derived real (NaN gives 0).
int64_t truncLong(double v);

// The derived quantities. Needs parameters that passed checkBasics().
Derived derive(const Params& p);

// Checks that must hold before anything is derived (counts, signs, ranges,
// the aperture constant). Throws sig::FatalError.
void checkBasics(const Params& p);

// The whole check sequence: input type, the basic checks, derivation, then
// the checks on the derived quantities, in the order the program reports
// them. Throws sig::FatalError with the ERROR line.
Config configure(const Params& p);

// Slant range of a focus segment of processed bins first ... last (relative
// to the first processed bin), counted from the origin bin: a run over a part
// of the swath given the whole run's origin computes the whole run's values.
double segmentRange(const Params& p, const Derived& d, int64_t first, int64_t last);

// The slant range of the first processed bin as range curvature correction
// steps it: the origin's range plus one bin spacing per bin up to it.
double steppedNearRange(const Params& p, const Derived& d);

// Reference length (points) of the time-domain reference at slant range R.
int64_t refLength(const Params& p, const Derived& d, double range);

// Start bin of each look in the half-swapped spectrum.
int64_t lookStart(const Params& p, const Derived& d, int64_t look);

// Rows kept between range-curvature batches (E), and the kernel half width.
int64_t curvExtraRows(const Params& p, const Derived& d);
int64_t curvHalf(const Params& p);

// Range migration of a squinted flight at Doppler bin N/2 + i (i from -K to
// K - 1), as a fraction of the beam-centre range: a target whose beam centre
// crossed it at range Rc (its closest approach Rc cos(squint)) lies at
// Rc cos(squint) / cos(theta) there, theta the look angle of the bin's true
// Doppler frequency (the centroid added back). Linear in i to first order
// (the range walk), curved about it.
double squintMigration(const Derived& d, int64_t i);

// The smallest and largest squintMigration over the band -K ... K - 1.
void squintMigrationSpan(const Derived& d, double& lo, double& hi);

// Rows the curvature window holds before an output row's own (the kernel's
// half width, and with a centroid the rows that the range walk reaches
// below it).
int64_t curvLead(const Params& p, const Derived& d);

// Bytes per output element of an output data type.
int64_t outputElementBytes(int64_t outputDataType);

// The parameter report.
void printReport(FILE* out, const Params& p, const Derived& d);

// Writes the commented template command file. 0 on success.
int WriteDopforTmplCmdFile(const char* path);

}  // namespace dopfor
