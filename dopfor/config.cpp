/*
 * Reads the azimuth-compression parameters from a command file, checks them, and derives the sizes
 * and geometry the processing works with. readParams walks the commandKeys table, which also
 * drives the template writer, so each required key is read and written from one list; a few
 * optional keys are looked up only when present. configure runs checkBasics, then derive, then the
 * checks that need derived values, and returns Params and Derived together. The remaining helpers
 * compute segment ranges, reference lengths, look positions, range-migration extents and element
 * sizes from a Params and its Derived, and printReport prints the chosen settings.
 */
#include "config.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "cmdfile.h"
#include "progrun.h"
#include "sigcore.h"

namespace dopfor {

namespace {

// Compares v with 2 raised to the truncated log2 of v + 0.1. For v = 8, log2(8.1) is about 3.02,
// truncated to 3, and 2^3 equals 8; v = 6 gives 2 and 4, unequal. v = 0 gives e = -3 and 0.125,
// unequal, and v <= -1 makes the log NaN, which isfinite rejects.
bool isPowerOfTwo(int64_t v) {
  // The recorder-era test: compare with 2 raised to the truncated log2.
  const double e = std::trunc(std::log(static_cast<double>(v) + 0.1) / std::log(2.0));
  return std::isfinite(e) && static_cast<double>(v) == std::pow(2.0, e);
}

void needLong(const char* key, int64_t v, int64_t min) {
  if (v < min) sig::fail("ERROR - %s %ld invalid (must be %ld or more)!\n", key, static_cast<long>(v), static_cast<long>(min));
}

void needPositive(const char* key, double v) {
  // Written as a negated conjunction so NaN and infinities are refused too.
  if (!(std::isfinite(v) && v > 0)) sig::fail("ERROR - %s %g invalid (must be above 0)!\n", key, v);
}

void needFinite(const char* key, double v, double min) {
  if (!(std::isfinite(v) && v >= min)) sig::fail("ERROR - %s %g invalid (must be %g or more)!\n", key, v, min);
}

void needNumber(const char* key, double v) {
  if (!std::isfinite(v)) sig::fail("ERROR - %s %g invalid (must be a finite number)!\n", key, v);
}

void needUnit(const char* key, double v) {
  // NaN fails both comparisons and is refused.
  if (!(v >= 0.0 && v <= 1.0)) sig::fail("ERROR - %s %g invalid (must be 0.0 to 1.0)!\n", key, v);
}

}  // namespace

// Truncates toward zero without an out-of-range cast: NaN gives 0, and values at or beyond about
// 9.2e18 in magnitude saturate to the int64_t limits, which lie just beyond that bound.
int64_t truncLong(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// One ordered table serves both readParams and WriteDopforTmplCmdFile, so keys are read and
// written in the same order. Each entry points at the Params member it fills, and the member's
// type decides how it is read. The static vector is built once, on the first call.
const std::vector<KeySpec>& commandKeys() {
  // Template value as the template writes it; the remark follows the key.
  static const std::vector<KeySpec> keys = {
      {"$ScreenUpdateRate", "", "10", &Params::screenUpdateRate},
      {"$LogFileName", "('null' for none)", "null", &Params::logFileName},
      {"$InputStartSampleDelay", "[see note]", "9.0e-05", &Params::inputStartSampleDelay},
      {"$CarrierFreq", "[Hz]", "1.41e+08", &Params::carrierFreq},
      {"$InputPRF", "[Hz]", "500.0", &Params::inputPRF},
      {"$NomGroundSpeed", "[m/s]", "250.0", &Params::nomGroundSpeed},
      {"$InputFileAzPts", "", "1001", &Params::inputFileAzPts},
      {"$StartProcessAzPt", "", "0", &Params::startProcessAzPt},
      {"$AzPtsToProcess", "", "1001", &Params::azPtsToProcess},
      {"$InputFileRngBins", "", "2048", &Params::inputFileRngBins},
      {"$StartProcessRngBin", "", "0", &Params::startProcessRngBin},
      {"$RngBinsToProcess", "[see note]", "2048", &Params::rngBinsToProcess},
      {"$InputDCOffsetI", "", "127.0", &Params::inputDCOffsetI},
      {"$InputDCOffsetQ", "", "127.0", &Params::inputDCOffsetQ},
      {"$InvFFTSizeReduc", "[power of 2]", "1", &Params::invFFTSizeReduc},
      {"$InputFileName", "", "tmpq5.cor", &Params::inputFileName},
      {"$OutputFileName", "", "tmpq5.dpf", &Params::outputFileName},
      {"$AppendExistOutFileFlg", "[Y/N]", "N", &Params::appendFlag},
      {"$RngFocSegments", "[see note]", "128", &Params::rngFocSegments},
      {"$RefFuncSign", "[+-1]", "-1", &Params::refFuncSign},
      {"$A2DFreq", "[Hz]", "30.0e+06", &Params::a2dFreq},
      {"$NomAzRes", "[m - see note]", "20.0", &Params::nomAzRes},
      {"$WinConstTime", "[0.0-1.0 - see note]", "0.08", &Params::winConstTime},
      {"$NumLooks", "", "1", &Params::numLooks},
      {"$LookOverlapFrac", "[0.0-1.0]", "0.5", &Params::lookOverlapFrac},
      {"$WinConstFreq", "[0.0-1.0 - see note]", "1.0", &Params::winConstFreq},
      {"$RngCurvInterpSize", "[see note]", "8", &Params::rngCurvInterpSize},
      {"$RngCurvBatchSize", "[see note]", "256", &Params::rngCurvBatchSize},
      {"$PostSumRatio", "", "1", &Params::postSumRatio},
      {"$DetectMethod", "[see note]", "2", &Params::detectMethod},
      {"$InputDataType", "[see note]", "0", &Params::inputDataType},
      {"$OutputDataType", "[see note]", "0", &Params::outputDataType},
      {"$Scale", "[see note]", "2.8e-07", &Params::scale},
      {"$ReportMax", "[1/0]", "1", &Params::reportMax},
  };
  return keys;
}

Params readParams(sig::CommandFile& cf) {
  Params p;
  for (const KeySpec& k : commandKeys()) {
    std::visit(
        [&](auto member) {
          // member is the Params member pointer held in the variant and T its type; the final
          // branch takes the one remaining alternative and reads it as a flag.
          auto& v = p.*member;
          using T = std::remove_reference_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int64_t>)
            cf.getLong(k.key, v);
          else if constexpr (std::is_same_v<T, double>)
            cf.getDouble(k.key, v);
          else if constexpr (std::is_same_v<T, std::string>)
            cf.getString(k.key, v);
          else
            cf.getFlag(k.key, v);
        },
        k.target);
  }
  // Optional keys: looked up without counting an absent one.
  if (cf.stream() && SeekP(cf.stream(), "$FreqDomainRefFlg", "=>", -1, 0) == 0) ReadChar(cf.stream(), &p.freqDomainRefFlg);
  // A malformed number of a present optional key counts as an error.
  for (auto [key, member] : {std::pair{"$AzFFTSize", &Params::azFFTSize}, std::pair{"$RngOriginBin", &Params::rngOriginBin}})
    if (cf.stream() && SeekP(cf.stream(), key, "=>", -1, 0) == 0) cf.getLong(key, p.*member);
  // Without this key dopCentroid keeps its Params default.
  if (cf.stream() && SeekP(cf.stream(), "$DopCentroid", "=>", -1, 0) == 0) cf.getDouble("$DopCentroid", p.dopCentroid);
  return p;
}

// Checks that need only Params. configure runs it before derive, so the divisions there see
// positive frequencies, speed and resolution, PostSumRatio and InvFFTSizeReduc of at least 1, and,
// with NumLooks >= 1 and LookOverlapFrac <= 1, an effective look count of at least 1.
void checkBasics(const Params& p) {
  needLong("ScreenUpdateRate", p.screenUpdateRate, 1);
  needFinite("InputStartSampleDelay", p.inputStartSampleDelay, 0.0);
  needPositive("CarrierFreq", p.carrierFreq);
  needPositive("InputPRF", p.inputPRF);
  needPositive("NomGroundSpeed", p.nomGroundSpeed);
  needLong("InputFileAzPts", p.inputFileAzPts, 1);
  needLong("StartProcessAzPt", p.startProcessAzPt, 0);
  needLong("AzPtsToProcess", p.azPtsToProcess, 1);
  needLong("InputFileRngBins", p.inputFileRngBins, 1);
  needLong("StartProcessRngBin", p.startProcessRngBin, 0);
  needLong("RngBinsToProcess", p.rngBinsToProcess, 1);
  needNumber("InputDCOffsetI", p.inputDCOffsetI);
  needNumber("InputDCOffsetQ", p.inputDCOffsetQ);
  if (p.invFFTSizeReduc < 1 || !isPowerOfTwo(p.invFFTSizeReduc))
    sig::fail("ERROR - InvFFTSizeReduc %ld not power of two!\n", static_cast<long>(p.invFFTSizeReduc));
  if (p.refFuncSign != 1 && p.refFuncSign != -1)
    sig::fail("ERROR - RefFuncSign %ld invalid (must be +1 or -1)!\n", static_cast<long>(p.refFuncSign));
  needPositive("A2DFreq", p.a2dFreq);
  needPositive("NomAzRes", p.nomAzRes);
  needUnit("WinConstTime", p.winConstTime);
  needLong("NumLooks", p.numLooks, 1);
  needUnit("LookOverlapFrac", p.lookOverlapFrac);
  needUnit("WinConstFreq", p.winConstFreq);
  needLong("RngCurvInterpSize", p.rngCurvInterpSize, 0);
  needLong("RngCurvBatchSize", p.rngCurvBatchSize, 1);
  needLong("PostSumRatio", p.postSumRatio, 1);
  needNumber("Scale", p.scale);
  needLong("AzFFTSize", p.azFFTSize, 0);
  // -1 is let through as the not-given value; otherwise RngOriginBin may not lie after
  // StartProcessRngBin.
  if (p.rngOriginBin < -1 || p.rngOriginBin > p.startProcessRngBin)
    sig::fail("ERROR - RngOriginBin %ld invalid (must be 0 to StartProcessRngBin %ld)!\n", static_cast<long>(p.rngOriginBin),
              static_cast<long>(p.startProcessRngBin));
  needNumber("DopCentroid", p.dopCentroid);
  // A centroid is only known modulo the PRF: the one removed lies within half of it.
  if (!(std::fabs(p.dopCentroid) <= 0.5 * p.inputPRF))
    sig::fail("ERROR - DopCentroid %.4f Hz invalid (must be within +-PRF/2, %.4f Hz)!\n", p.dopCentroid, 0.5 * p.inputPRF);

  // The aperture constant G = 4 dA^2 / lambda^2 - 0.25 must be positive:
  // the full-aperture resolution must exceed a quarter wavelength.
  const double leff = static_cast<double>(p.numLooks) - static_cast<double>(p.numLooks - 1) * p.lookOverlapFrac;
  const double lambda = kC0 / p.carrierFreq;
  const double dA = p.nomAzRes / leff;
  // A full-aperture resolution equal to the wavelength gives 4 - 0.25 = 3.75; one quarter of the
  // wavelength gives 0.25 - 0.25 = 0 and is refused.
  const double g = 4.0 * dA * dA / (lambda * lambda) - 0.25;
  if (!(std::isfinite(g) && g > 0))
    sig::fail("ERROR - NomAzRes %.4f m too small (must exceed %.4f m, a quarter wavelength per effective look)!\n",
              p.nomAzRes, 0.25 * lambda * leff);
}

// Computes every derived quantity without checks of its own; configure validates the results
// afterwards. Slant ranges are a bin index times the bin spacing plus half of kC0 times the start
// delay.
Derived derive(const Params& p) {
  Derived d;
  const double nRng = static_cast<double>(p.rngBinsToProcess);
  d.wavelength = kC0 / p.carrierFreq;
  d.rngBinSpacing = kC0 / (2.0 * p.a2dFreq);
  d.nearRange = static_cast<double>(p.startProcessRngBin) * d.rngBinSpacing + kC0 * p.inputStartSampleDelay * 0.5;
  // Far range is one bin spacing past the last processed bin.
  d.farRange = nRng * d.rngBinSpacing + d.nearRange;
  d.originRange = static_cast<double>(p.originBin()) * d.rngBinSpacing + kC0 * p.inputStartSampleDelay * 0.5;
  d.effLooks = static_cast<double>(p.numLooks) - static_cast<double>(p.numLooks - 1) * p.lookOverlapFrac;
  d.fullRes = p.nomAzRes / d.effLooks;
  const double ratio2 = d.fullRes * d.fullRes / (d.wavelength * d.wavelength);
  d.apertureG = 4.0 * ratio2 - 0.25;
  // 16 * ratio2 - 1 equals 4 * apertureG, which checkBasics keeps positive, so the root and the
  // division are defined.
  d.curvH = std::sqrt(1.0 / (16.0 * ratio2 - 1.0) + 1.0);
  d.curvMidBins = ((d.rngBinSpacing * nRng * 0.5 + d.nearRange) / d.rngBinSpacing) * (d.curvH - 1.0);
  d.curvFarBins = (d.curvH - 1.0) * d.farRange / d.rngBinSpacing;
  // Rounded G^-1/2 * PRF * range / speed at the far range, the same formula refLength applies at
  // any range.
  d.masterRefLen = truncLong(std::pow(d.apertureG, -0.5) * p.inputPRF * d.farRange / p.nomGroundSpeed + 0.5);
  // Sizes beyond the largest FFT stop at one past it (refused below).
  const int64_t span =
      d.masterRefLen > kMaxFFTSize || p.azPtsToProcess > kMaxFFTSize ? kMaxFFTSize + 1 : d.masterRefLen + p.azPtsToProcess;
  d.neededFFTSize = nextPowerOfTwo(span);
  d.fftSize = p.azFFTSize > 0 ? p.azFFTSize : d.neededFFTSize;
  d.invFFTSize = d.fftSize / p.invFFTSizeReduc;
  // Integer division in two steps: 1001 points with PostSumRatio 2 and InvFFTSizeReduc 2 give 1001
  // / 2 = 500, then 250.
  d.outAzPts = p.azPtsToProcess / p.postSumRatio / p.invFFTSizeReduc;
  const double n = static_cast<double>(d.fftSize);
  // Rounded look width in FFT bins. Example with the template's speed 250 m/s, resolution 20 m and
  // PRF 500 Hz on a 4096-point FFT: 4096 * 12.5 / 500 = 102.4, so 102 bins; halfBandBins is then
  // trunc(4096 * 12.5 / 1000) = 51 for one look, and lookStartOffset trunc(0.5 * (4096 - 102)) =
  // 1997.
  d.lookFreqPts = truncLong(n * (p.nomGroundSpeed / p.nomAzRes) / p.inputPRF + 0.5);
  d.totalBandwidth = (p.nomGroundSpeed / p.nomAzRes) * d.effLooks;
  d.halfBandBins = truncLong(n * d.totalBandwidth / (2.0 * p.inputPRF));
  d.lookStartOffset = truncLong(0.5 * (n - d.effLooks * static_cast<double>(d.lookFreqPts)));
  d.valuesPerLine = p.complexOutput() ? 2 * std::min(d.outAzPts, kMaxFFTSize + 1) : d.outAzPts;
  d.clipMax = p.outputDataType == 1 ? 65535 : 255;
  // Complex output offsets the unsigned types to mid-range, 127 for bytes and 32767 for shorts,
  // and the other types by 0.
  if (p.complexOutput())
    d.outDCOffset = p.outputDataType == 0 ? 127 : (p.outputDataType == 1 ? 32767 : 0);
  const bool power = p.detectMethod == 2 || p.detectMethod == 3;
  // Power detection is divided by n squared, magnitude and complex output by n; a Scale of 0 is
  // treated as 1.
  const double gain = power ? n * n : n;
  d.internalScale = (p.scale == 0.0 ? 1.0 : p.scale) / gain;
  d.bytesPerPoint = p.inputDataType == 3 ? 8 : 2;
  // Saturates for absurd row lengths; the input size check refuses those.
  if (__builtin_mul_overflow(d.bytesPerPoint, p.inputFileAzPts - p.azPtsToProcess, &d.inputSkip))
    d.inputSkip = std::numeric_limits<int64_t>::max();
  // RngFocSegments below 1, such as -1, gives one segment per range bin; binsPerSegment is a
  // truncating division.
  d.focusSegments = p.rngFocSegments < 1 ? p.rngBinsToProcess : p.rngFocSegments;
  d.binsPerSegment = d.focusSegments > 0 ? p.rngBinsToProcess / d.focusSegments : 0;
  // Change in the sine of the look angle per Doppler bin, lambda * (PRF / n) / (2 V); squintSin is
  // the same relation applied to the centroid.
  d.dopplerStep = d.wavelength * p.inputPRF / (2.0 * p.nomGroundSpeed * n);
  d.squintSin = d.wavelength * p.dopCentroid / (2.0 * p.nomGroundSpeed);
  // The clamp at 0 keeps the root defined when |squintSin| exceeds 1; configure then refuses such
  // a centroid through the edge test.
  d.squintCos = std::sqrt(std::max(0.0, 1.0 - d.squintSin * d.squintSin));
  return d;
}

// The data type is checked first, then checkBasics, then derive, so the later checks can rely on
// derived sizes.
Config configure(const Params& p) {
  if (p.inputDataType != 0 && p.inputDataType != 3)
    sig::fail("ERROR - input data type %ld invalid!\n", static_cast<long>(p.inputDataType));
  checkBasics(p);
  Config c{p, derive(p)};
  const Derived& d = c.d;
  // A given AzFFTSize must be a power of two at least as large as needed; when even the needed
  // size is too big, the check below reports that instead.
  if (p.azFFTSize > 0 && (p.azFFTSize < d.neededFFTSize || !isPowerOfTwo(p.azFFTSize)) && d.neededFFTSize <= kMaxFFTSize)
    sig::fail("ERROR - AzFFTSize %ld invalid (must be a power of two of at least %ld pts)!\n",
              static_cast<long>(p.azFFTSize), static_cast<long>(d.neededFFTSize));
  // When the master reference length alone exceeds the limit, the message names it rather than the
  // capped FFT size.
  if (d.fftSize > kMaxFFTSize)
    sig::fail("ERROR - FFT size needed (%ld pts) is beyond the largest supported (%ld pts)!\n",
              static_cast<long>(d.masterRefLen > kMaxFFTSize ? d.masterRefLen : d.fftSize), static_cast<long>(kMaxFFTSize));
  if (p.outputDataType < 0 || p.outputDataType > 4)
    sig::fail("ERROR - output data type (%ld) invalid!!\n", static_cast<long>(p.outputDataType));
  // Detection 0 means complex output, which is allowed only with a single look.
  if (p.detectMethod != 0) {
    if (p.detectMethod < 1 || p.detectMethod > 3)
      sig::fail("ERROR - detection option (%ld) invalid!!\n", static_cast<long>(p.detectMethod));
  } else if (p.numLooks != 1) {
    sig::fail("ERROR - complex output only with single look!\n");
  }
  if (!isPowerOfTwo(d.fftSize)) sig::fail("ERROR - FFTSize %ld not power of two!\n", static_cast<long>(d.fftSize));
  if (!isPowerOfTwo(p.invFFTSizeReduc))
    sig::fail("ERROR - InvFFTSizeReduc %ld not power of two!\n", static_cast<long>(p.invFFTSizeReduc));
  if (d.invFFTSize < d.lookFreqPts)
    sig::fail("\nERROR : InvFFTSize (%ld) < LookFreqPts (%ld)\n", static_cast<long>(d.invFFTSize),
              static_cast<long>(d.lookFreqPts));
  if (d.totalBandwidth > p.inputPRF)
    sig::fail("ERROR - Total Doppler bandwidth needed (%.3f Hz) is > PRF (%.3f Hz)\n", d.totalBandwidth, p.inputPRF);
  // Written as a subtraction so start plus count is never formed.
  if (p.startProcessRngBin > p.inputFileRngBins - p.rngBinsToProcess)
    sig::fail("ERROR - attempt to process beyond valid range data!\n");
  if (p.startProcessAzPt > p.inputFileAzPts - p.azPtsToProcess)
    sig::fail("ERROR - attempt to process beyond valid az data!\n");
  if (p.rngFocSegments > p.rngBinsToProcess)
    sig::fail("ERROR - Rng focus segments %ld out of range (max rng bins %ld)!\n", static_cast<long>(p.rngFocSegments),
              static_cast<long>(p.rngBinsToProcess));
  // Sizes the processing relies on.
  if (d.lookFreqPts < 1)
    sig::fail("ERROR - look size in freq domain (%ld pts) too small!\n", static_cast<long>(d.lookFreqPts));
  // lookStart places look k at trunc(k * (1 - overlap) * lookFreqPts + lookStartOffset); with
  // 102-bin looks, overlap 0.5 and offset 1997, look 1 starts at trunc(51 + 1997) = 2048. The
  // first must not start before 0, and the last must end inside the FFT.
  const int64_t lastStart = lookStart(p, d, p.numLooks - 1);
  if (d.lookStartOffset < 0 || lookStart(p, d, 0) < 0 || lastStart > d.fftSize - d.lookFreqPts)
    sig::fail("ERROR - looks of %ld pts do not fit into FFT size %ld!\n", static_cast<long>(d.lookFreqPts),
              static_cast<long>(d.fftSize));
  if (p.squinted()) {
    // Every Doppler bin of the band, the centroid added back, must be a look
    // angle: |sin| below 1.
    const double edge = std::fabs(d.squintSin) + d.dopplerStep * static_cast<double>(d.halfBandBins + 1);
    // edge bounds the largest |sine| over the band's bins -halfBandBins..halfBandBins-1, plus one
    // step of margin.
    if (!(edge < 1.0))
      sig::fail("ERROR - DopCentroid %.4f Hz with a Doppler band of %.3f Hz reaches beyond 2 V / lambda (%.3f Hz)!\n",
                p.dopCentroid, d.totalBandwidth, 2.0 * p.nomGroundSpeed / d.wavelength);
  }
  // Integer division can leave no output samples when the reductions exceed the input length.
  if (d.outAzPts < 1)
    sig::fail("ERROR - no output azimuth samples (%ld input points, PostSumRatio %ld, InvFFTSizeReduc %ld)!\n",
              static_cast<long>(p.azPtsToProcess), static_cast<long>(p.postSumRatio),
              static_cast<long>(p.invFFTSizeReduc));
  return c;
}

// Centre range of bins first..last, which count from StartProcessRngBin; shift converts them to
// bins counted from the origin. Example: bins 0..15 with start 100 and origin 0 give (0 + 15 +
// 200) * 0.5 = 107.5 bin spacings beyond originRange.
double segmentRange(const Params& p, const Derived& d, int64_t first, int64_t last) {
  const int64_t shift = 2 * (p.startProcessRngBin - p.originBin());
  return static_cast<double>(first + last + shift) * d.rngBinSpacing * 0.5 + d.originRange;
}

// Adds the spacing once per bin from the origin up to StartProcessRngBin instead of multiplying;
// an origin at or after the start leaves originRange unchanged.
double steppedNearRange(const Params& p, const Derived& d) {
  double r = d.originRange;
  for (int64_t b = p.originBin(); b < p.startProcessRngBin; ++b) r += d.rngBinSpacing;
  return r;
}

int64_t refLength(const Params& p, const Derived& d, double range) {
  return truncLong(std::pow(d.apertureG, -0.5) * p.inputPRF * range / p.nomGroundSpeed + 0.5);
}

int64_t lookStart(const Params& p, const Derived& d, int64_t look) {
  return truncLong(static_cast<double>(look) * (1.0 - p.lookOverlapFrac) * static_cast<double>(d.lookFreqPts) +
                   static_cast<double>(d.lookStartOffset));
}

// Half the interpolator length for sizes above 1, e.g. 8 gives 4; none and nearest neighbour give
// 0.
int64_t curvHalf(const Params& p) { return p.rngCurvInterpSize > 1 ? p.rngCurvInterpSize / 2 : 0; }

int64_t curvExtraRows(const Params& p, const Derived& d) {
  // In double, so that an absurd curvature saturates instead of overflowing
  // (the memory check then refuses it).
  if (p.squinted()) {
    double lo = 0, hi = 0;
    squintMigrationSpan(d, lo, hi);
    const double whole = std::trunc(std::max(hi, 0.0) * d.farRange / d.rngBinSpacing) + 1.0;
    const double lead = static_cast<double>(curvLead(p, d) - curvHalf(p));
    // The squinted case adds the interpolator length, the whole bins of the largest far-range
    // migration plus one, and the lead rows beyond the interpolator's half.
    return truncLong(static_cast<double>(p.rngCurvInterpSize > 1 ? p.rngCurvInterpSize : 0) + whole + lead);
  }
  const double whole = std::trunc(d.curvFarBins) + 1.0;
  // Example: 3.4 bins of far-swath curvature with an 8-point interpolator give 8 + 3 + 1 = 12
  // extra rows.
  return truncLong(p.rngCurvInterpSize > 1 ? static_cast<double>(p.rngCurvInterpSize) + whole : whole);
}

// Relative extra range at Doppler bin i, squintCos / cos(look angle) - 1; it is 0 at bin 0, where
// the sine equals squintSin.
double squintMigration(const Derived& d, int64_t i) {
  const double u = d.squintSin + d.dopplerStep * static_cast<double>(i);
  return d.squintCos / std::sqrt(1.0 - u * u) - 1.0;
}

// Spans bins -halfBandBins..halfBandBins-1. Clamping 0 into the band's sine interval gives the
// sine nearest 0, where migration is least, and the maximum lies at one of the two band edges.
void squintMigrationSpan(const Derived& d, double& lo, double& hi) {
  // Convex in the sine of the look angle, least where that sine is 0.
  const double uLo = d.squintSin - d.dopplerStep * static_cast<double>(d.halfBandBins);
  const double uHi = d.squintSin + d.dopplerStep * static_cast<double>(d.halfBandBins - 1);
  const double uMin = std::clamp(0.0, std::min(uLo, uHi), std::max(uLo, uHi));
  lo = d.squintCos / std::sqrt(1.0 - uMin * uMin) - 1.0;
  hi = std::max(squintMigration(d, -d.halfBandBins), squintMigration(d, d.halfBandBins - 1));
}

int64_t curvLead(const Params& p, const Derived& d) {
  if (!p.squinted() || !p.curvatureOn()) return curvHalf(p);
  double lo = 0, hi = 0;
  squintMigrationSpan(d, lo, hi);
  // Half the interpolator plus the whole bins of the most negative migration at far range, plus
  // one; only squinted data with curvature correction gets more than curvHalf.
  return curvHalf(p) + truncLong(std::max(-lo, 0.0) * d.farRange / d.rngBinSpacing) + 1;
}

// Bytes per output element for types 0 to 4; configure allows no other type.
int64_t outputElementBytes(int64_t outputDataType) {
  switch (outputDataType) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 4;
    default: return 8;
  }
}

// Indexes kDetect by detectMethod and kOutType by outputDataType, so it needs values already
// limited by configure to 0-3 and 0-4.
void printReport(FILE* out, const Params& p, const Derived& d) {
  auto L = [](int64_t v) { return static_cast<long>(v); };
  std::fprintf(out, "MESSAGES:\n");
  std::fprintf(out, "Input file                     : %s\n", p.inputFileName.c_str());
  std::fprintf(out, "Output file                    : %s\n", p.outputFileName.c_str());
  std::fprintf(out, "Appending output file          : %c\n", p.appendFlag);
  std::fprintf(out, "Nominal azimuth resolution     : %.3f m\n", p.nomAzRes);
  std::fprintf(out, "Num looks                      : %ld\n", L(p.numLooks));
  std::fprintf(out, "Look overlap fraction          : %.3f\n", p.lookOverlapFrac);
  std::fprintf(out, "Doppler bandwidth processed    : %.3f Hz\n", d.totalBandwidth);
  std::fprintf(out, "Master ref func (time domain)  : %ld pts (far swath)\n", L(d.masterRefLen));
  std::fprintf(out, "FFT size                       : %ld pts\n", L(d.fftSize));
  if (p.azFFTSize > 0)
    std::fprintf(out, "FFT size given (AzFFTSize)     : %ld pts (%ld needed)\n", L(p.azFFTSize), L(d.neededFFTSize));
  std::fprintf(out, "Look size in freq domain       : %ld pts\n", L(d.lookFreqPts));
  std::fprintf(out, "Input azimuth samples          : %ld\n", L(p.azPtsToProcess));
  std::fprintf(out, "Output azimuth samples         : %ld\n", L(d.outAzPts));
  std::fprintf(out, "Input azimuth sample spacing   : %.4f m\n", p.nomGroundSpeed / p.inputPRF);
  std::fprintf(out, "Output azimuth sample spacing  : %.4f m\n",
               static_cast<double>(p.invFFTSizeReduc) * p.nomGroundSpeed * static_cast<double>(p.postSumRatio) / p.inputPRF);
  std::fprintf(out, "Range samples to process       : %ld from %ld (samples %ld - %ld)\n", L(p.rngBinsToProcess),
               L(p.inputFileRngBins), L(p.startProcessRngBin), L(p.startProcessRngBin + p.rngBinsToProcess - 1));
  std::fprintf(out, "Processed near slant range     : %.3f m\n", d.nearRange);
  std::fprintf(out, "Processed far slant range      : %.3f m\n", d.farRange);
  std::fprintf(out, "Range bins per focus segment   : %ld\n", L(d.binsPerSegment));
  if (p.rngOriginBin >= 0)
    std::fprintf(out, "Ranges counted from range bin  : %ld (%.3f m)\n", L(p.rngOriginBin), d.originRange);
  std::fprintf(out, "Range curv at mid / far swath  : %.2f / %.2f bins\n", d.curvMidBins, d.curvFarBins);
  if (p.rngCurvInterpSize == 0)
    std::fprintf(out, "Range curvature correction     : none\n");
  else if (p.rngCurvInterpSize == 1)
    std::fprintf(out, "Range curvature correction     : nearest neighbour \n");
  else
    std::fprintf(out, "Range curvature correction     : %ld pt interpolation\n", L(p.rngCurvInterpSize));
  static const char* const kDetect[] = {"none (complex output)", "magnitude", "power", "power in dB"};
  std::fprintf(out, "Detection method               : %s\n", kDetect[p.detectMethod]);
  if (p.inputDataType == 0)
    std::fprintf(out, "Input data type                : unsigned char (1 byte I, 1 byte Q)\n");
  else
    std::fprintf(out, "Input data type                : float (4 bytes I, 4 bytes Q)\n");
  static const char* const kOutType[] = {
      "unsigned char (0 - 255)", "unsigned short int (0 - 65535)", "long int (+- 2 147 483 647)",
      "float (+-3.4x10^(+-28))", "double (+- 1.7*10^(+-308))"};
  std::fprintf(out, "Output data type               : %s\n", kOutType[p.outputDataType]);
  std::fprintf(out, "DC offset for output           : %ld\n", L(d.outDCOffset));
  if (p.squinted()) {
    std::fprintf(out, "Doppler centroid removed       : %.4f Hz (squint %.4f deg)\n", p.dopCentroid,
                 std::asin(d.squintSin) * 180.0 / M_PI);
    std::fprintf(out, "Reference function             : frequency domain (squinted, flat over the look band)\n");
    if (p.curvatureOn()) {
      double lo = 0, hi = 0;
      squintMigrationSpan(d, lo, hi);
      std::fprintf(out, "Range migration at far swath   : %.2f to %.2f bins (walk and curvature)\n",
                   lo * d.farRange / d.rngBinSpacing, hi * d.farRange / d.rngBinSpacing);
    }
  } else if (p.freqDomainRef()) {
    std::fprintf(out, "Reference function             : frequency domain (flat over the look band)\n");
  }
  if (p.scale == 0.0)
    std::fprintf(out, "Auto scaling not yet implemented - scale factor set to unity!\n");
  else if (p.scale == 1.0)
    std::fprintf(out, "No scaling of output (scale factor = 1).\n");
  else
    std::fprintf(out, "Multiplicative scale factor    : %6.4e\n", p.scale);
}

// Writes the key table with its template values and the notes; returns 0 on success and 1 when the
// file cannot be opened or closed.
int WriteDopforTmplCmdFile(const char* path) {
  sig::File f(path, "w", 0);
  if (!f.is_open()) return 1;
  FILE* fp = f.get();
  std::fprintf(fp, "Command file for Dopfor (SAR Azimuth Compression)\n");
  std::fprintf(fp, "$ProgramVersion (rvk) => %s\n", kVersion);
  std::fprintf(fp, "------------------------------------------------\n\n");
  for (const KeySpec& k : commandKeys()) {
    // An empty remark leaves the key alone; the label is padded to 37 characters before the arrow.
    const std::string label = *k.remark ? std::string(k.key) + " " + k.remark : std::string(k.key);
    std::fprintf(fp, "%-37s=> %s\n", label.c_str(), k.templateValue);
  }
  std::fprintf(fp, "\nNotes:\n------\n\n");
  static const char* const kNotes =
      "InputStartSampleDelay : [in secs]\n"
      "     This value is coresponds to the start of the input file and is\n"
      "     independent of which range bin is selected here for processing.\n"
      "     Note the value may not be the same as in the range compression\n"
      "     program. There are two reasons for this:\n"
      "       1) Early range compression version introduce a delay of half pulse\n"
      "          length (subtract here - only for pulsor version < 1999-01-27).\n"
      "       2) A subsection of range bins may have been selected in the\n"
      "          compression/corner turn.\n"
      "\n"
      "RngBinsToProcess : If required for the range curvature correction,\n"
      "                   the program will automatically make use of more\n"
      "                   range bins than specified here, if available.\n"
      "\n"
      "RngFocSegments : -1 - max number of az. ref. function updates\n"
      "               : else less than or equal to RngBinsToProcess\n"
      "\n"
      "NomAzRes : The nominal azimuth resolution in metres assuming a\n"
      "           window broadening factor of unity.\n"
      "\n"
      "WinConstTime : The constant for the window to be applied over the\n"
      "               length of the time-domain reference function.\n"
      "             : 1.0 - rectangular window\n"
      "             : 0.08 - Hamming window\n"
      "\n"
      "WinConstFreq : The constant for the window to be applied over the\n"
      "               length of each look in the azimuth frequency domain.\n"
      "             : 1.0 - rectangular window\n"
      "             : 0.08 - Hamming window\n"
      "\n"
      "RngCurvInterpSize : 0 - none\n"
      "                  : 1 - nearest neighbour\n"
      "                  : even (8 pt or more recommended)\n"
      "\n"
      "RngCurvBatchSize : The number of range bins to undergo range\n"
      "                   curvature correction at once. A smaller number\n"
      "                   will reduce memory requirements, but run slower.\n"
      "\n"
      "DetectMethod : 0 - none (complex output)\n"
      "             : 1 - magnitude\n"
      "             : 2 - power\n"
      "             : 3 - power in dB\n"
      "\n"
      "OutputDataType : 0 - unsigned char\n"
      "               : 1 - unsigned short int (2 bytes)\n"
      "               : 2 - long int (4 bytes)\n"
      "               : 3 - float (4 bytes)\n"
      "               : 4 - double (8 bytes)\n"
      "\n"
      "InputDataType : 0 - unsigned char IQ (2*1 bytes per point)\n"
      "              : 3 - float IQ (2*4 bytes per point)\n"
      "\n"
      "Scale : 0 - auto (not implemented yet)\n"
      "      : 1 - none\n"
      "      : other (double)\n"
      "\n";
  std::fputs(kNotes, fp);
  return f.close() ? 0 : 1;
}

}  // namespace dopfor
