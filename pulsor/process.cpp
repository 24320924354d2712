// pulsor: the range compression run: files, reference, line loop, report.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "adaptfilt.h"
#include "pulsor.h"
#include "rowfetch.h"
#include "specnull.h"

namespace pulsor {

namespace {

// This is the saturation value of satMul and satAdd; as a start position it also marks one that
// cannot be reached.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// a * b and a + b of counts (not negative), or the largest 64-bit value
// when they do not fit.
int64_t satMul(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kInt64Max : r;
}
int64_t satAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? kInt64Max : r;
}

// pri / rate without a fractional part.
bool onMultiple(int64_t pri, double rate) {
  // With rate 100, pri 300 gives 3.0 and is on a multiple, while pri 250 gives 2.5 and is not.
  const double q = static_cast<double>(pri) / rate;
  return q == std::trunc(q);
}

// Without STC every gain is 1. With it, the file's first startRngBin numbers are skipped and the
// next n are kept. For example, startRngBin 100 and n 500 need 600 values and keep values 100 to
// 599; fewer values fail the run.
void readStc(const Config& c, double* stc) {
  const Params& p = c.p;
  const int64_t n = p.rngBinsToProcess;
  if (!c.stc) {
    for (int64_t b = 0; b < n; ++b) stc[b] = 1.0;
    return;
  }
  sig::File f(p.stcFileName, "r", 0);
  if (!f.is_open()) sig::fail("ERROR - STC file not found/opened!\n");
  double v = 0.0;
  for (int64_t i = 0; i < p.startRngBin + n; ++i) {
    if (std::fscanf(f, "%lf", &v) != 1)
      sig::fail("ERROR - STC file %s holds fewer than the %ld values needed!\n", p.stcFileName.c_str(),
                p.startRngBin + n);
    if (i >= p.startRngBin) stc[i - p.startRngBin] = v;
  }
}

}  // namespace

void makeReference(int64_t L, double a2dFreq, int64_t phaseSign, double chirpRate, double winConst, double* ref,
                   bool exactAxis) {
  // This case also avoids the division by L − 1 below.
  if (L == 1) {  // one sample: an impulse at t = 0
    ref[0] = 1.0;
    ref[1] = 0.0;
    return;
  }
  const double Ld = static_cast<double>(L);
  for (int64_t i = 0; i < L; ++i) {
    const double id = static_cast<double>(i);
    // Spread over the pulse length, or 1/fs apart; both centred on (L - 1) / 2.
    const double t = exactAxis ? (id - (Ld - 1.0) / 2.0) / a2dFreq : (Ld * id / (Ld - 1.0) - Ld / 2.0) / a2dFreq;
    const double phase = (static_cast<double>(phaseSign) * kPi * chirpRate) * t * t;
    // The window is winConst at both ends and 1 at the centre; winConst 0.5 with L = 5 gives 0.5,
    // 0.75, 1, 0.75, 0.5.
    const double s = std::sin(kPi * id / (Ld - 1.0));
    const double window = winConst + (1.0 - winConst) * s * s;
    ref[2 * i] = window * std::cos(phase);
    // The imaginary part is negated, so ref holds the conjugate of the chirp e^(i·phase).
    ref[2 * i + 1] = -window * std::sin(phase);
  }
}

// Rotates the reference left by L / 2 into N zero-padded bins, so its centre lands on bin 0 and
// its first half wraps to the end, then transforms it in place. For L = 4 and N = 8, bins 0 and 1
// take samples 2 and 3, bins 6 and 7 take samples 0 and 1, and the rest are zero. With L ≤ N each
// sample is placed once.
void referenceSpectrum(const double* ref, int64_t L, int64_t N, const sig::PlannedFFT& forward, double* multiplier) {
  for (int64_t j = 0; j < N; ++j) {
    const int64_t src = (j + L / 2) % N;
    multiplier[2 * j] = src < L ? ref[2 * src] : 0.0;
    multiplier[2 * j + 1] = src < L ? ref[2 * src + 1] : 0.0;
  }
  forward.run(multiplier);
}

// Computes a bin-by-bin complex product. Each bin's inputs are read before its output is written,
// so out may be the same array as a, as compressLine uses it.
void multiplyBins(const double* a, const double* b, double* out, int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    out[2 * k] = ar * br - ai * bi;
    out[2 * k + 1] = ar * bi + ai * br;
  }
}

namespace {

// One component as a byte with DC level 127; clipped (or not-a-number)
// values count in `clipped`.
inline unsigned char toByte(double v, int64_t& clipped, bool& wasClipped) {
  if (v > 128.0) {
    ++clipped;
    wasClipped = true;
    return 255;
  }
  if (v < -127.0) {
    ++clipped;
    wasClipped = true;
    return 0;
  }
  // NaN fails both comparisons above, so it is caught only here.
  if (std::isnan(v)) {
    ++clipped;
    wasClipped = true;
    return 127;
  }
  // Values in (−127, 128] are shifted by 127.5 and truncated: 0 gives 127, −0.6 gives 126, and 128
  // gives 255.
  return static_cast<unsigned char>(static_cast<int>(v + 127.5));
}

}  // namespace

// Scales each component by its STC gain and by scale, then writes floats for type 3 or DC-127
// bytes otherwise. Across the run, stats keeps the clip and DC counts and the largest magnitude
// with its line and bin.
void quantiseLine(const double* work, const double* stc, int64_t n, double scale, int64_t outType, int64_t pri,
                  OutputStats& stats, unsigned char* bytes, float* floats) {
  // The largest magnitude of the line first (NaN never wins); only when it
  // beats the run's largest is its first position looked for, which is where
  // a point-by-point search with a strict comparison would have stopped.
  double lineMax = -1.0;
  if (outType == 3) {
    // Four running maxima (the largest value does not depend on the order)
    // keep the comparisons out of one long dependency chain.
    double m[4] = {-1.0, -1.0, -1.0, -1.0};
    int64_t b = 0;
    for (; b + 1 < n; b += 2) {
      const double I0 = (work[2 * b] * stc[b]) * scale;
      const double Q0 = (stc[b] * work[2 * b + 1]) * scale;
      const double I1 = (work[2 * b + 2] * stc[b + 1]) * scale;
      const double Q1 = (stc[b + 1] * work[2 * b + 3]) * scale;
      m[0] = std::max(m[0], std::fabs(I0));
      m[1] = std::max(m[1], std::fabs(Q0));
      m[2] = std::max(m[2], std::fabs(I1));
      m[3] = std::max(m[3], std::fabs(Q1));
      floats[2 * b] = static_cast<float>(I0);
      floats[2 * b + 1] = static_cast<float>(Q0);
      floats[2 * b + 2] = static_cast<float>(I1);
      floats[2 * b + 3] = static_cast<float>(Q1);
    }
    for (; b < n; ++b) {
      const double I = (work[2 * b] * stc[b]) * scale;
      const double Q = (stc[b] * work[2 * b + 1]) * scale;
      m[0] = std::max(m[0], std::fabs(I));
      m[1] = std::max(m[1], std::fabs(Q));
      floats[2 * b] = static_cast<float>(I);
      floats[2 * b + 1] = static_cast<float>(Q);
    }
    lineMax = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
  } else {
    for (int64_t b = 0; b < n; ++b) {
      const double I = (work[2 * b] * stc[b]) * scale;
      const double Q = (stc[b] * work[2 * b + 1]) * scale;
      lineMax = std::max(lineMax, std::fabs(I));
      lineMax = std::max(lineMax, std::fabs(Q));
      bool clipped = false;
      const unsigned char bi = toByte(I, stats.clipped, clipped);
      const unsigned char bq = toByte(Q, stats.clipped, clipped);
      // A bin counts at DC level only when both bytes land on 127 without clipping, such as I = Q
      // = 0, so a NaN's 127 does not count.
      if (!clipped && bi == 127 && bq == 127) ++stats.dcLevel;
      bytes[2 * b] = bi;
      bytes[2 * b + 1] = bq;
    }
  }
  if (!(lineMax > stats.maxAbs)) return;
  for (int64_t b = 0; b < n; ++b) {
    const double I = (work[2 * b] * stc[b]) * scale;
    const double Q = (stc[b] * work[2 * b + 1]) * scale;
    if (std::fabs(I) == lineMax || std::fabs(Q) == lineMax) {
      const double v = std::fabs(I) == lineMax ? I : Q;
      stats.maxAbs = lineMax;
      stats.maxValue = v;
      stats.maxLine = pri;
      stats.maxBin = b;
      return;
    }
  }
}

namespace {

// Everything the line loop works with, built once before it: files, sizes,
// buffers, transforms and the corrections' state.
struct Workspace {
  sig::File in, out;
  // shifts is set only with motion compensation; deviations and swath are set only with the
  // full-swath correction.
  std::optional<RangeShiftFile> shifts;
  std::optional<DeviationFile> deviations;
  std::optional<SwathGeometry> swath;
  rangeline::ReadSetup setup;
  // The line is read, filtered, transformed, multiplied, transformed back,
  // corrected and quantised in one buffer.
  sig::ComplexBuffer line, multiplier, transfer, reference, refSpectrum, weights, padded, scratch;
  std::vector<double> stc, kernel, residual, residualBins;
  std::vector<unsigned char> outBytes;
  std::vector<float> outFloats;
  std::unique_ptr<rangeline::ReadBuffers> readBuffers;
  std::unique_ptr<sig::PlannedFFT> forward, inverse;
  std::unique_ptr<rangeline::LmsWork> lmsWork;
  std::unique_ptr<rangeline::NotchWork> notchWork;
  bool freqDomain = false;
  OutputStats stats;
  int64_t counter = 0;  // input lines read, for the Doppler phase
  // This is the position in c.stepFreqs. It advances once per line, only while a motion file is
  // read, and wraps at the array's size.
  size_t stepIndex = 0;
};

// The line reader's errors go to standard output, also while the report
// goes to a log.
template <typename Read>
void readOnStdout(const sig::Report& report, Read read) {
  // When logging, the message goes to standard output and the error is thrown again with an empty
  // message and the same status; otherwise it is rethrown unchanged.
  try {
    read();
  } catch (const sig::FatalError& e) {
    if (!report.toLog()) throw;
    std::fputs(e.what(), stdout);
    std::fflush(stdout);
    throw sig::FatalError("", e.status());
  }
}

// Input, its size and start position, and the side files; all before the
// output is created.
void openInputs(const Config& c, sig::Report& report, Workspace& ws) {
  const Params& p = c.p;
  const int64_t w = c.bytesPerPoint, M = p.preSumRatio, lines = p.preSummedPulsesToUse;
  ws.in = sig::File(p.inputFile, "rb", 1 << 22);
  if (!ws.in.is_open()) sig::fail("ERROR - Input file %s not opened!\n", p.inputFile.c_str());
  // lineBytes = w × bins + header + footer. For example, w = 2, 2048 bins and 32 header bytes give
  // 4128, so 1000 lines at M = 2 need 8,256,000 bytes. Saturation turns an overflow into a size
  // that no file reaches.
  const int64_t lineBytes = satAdd(satMul(w, p.inputFileRngBins), satAdd(p.headerBytes, p.footerBytes));
  const int64_t required = satMul(satMul(lines, M), lineBytes);
  const int64_t size = sig::streamSize(ws.in);
  if (size < required) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "ERROR - Input file size of %ld bytes is too small (%ld required)!\n", size,
                  required);
    // The message is shown on screen when logging; the thrown error also carries it.
    if (report.toLog()) std::fputs(msg, stdout);
    throw sig::FatalError(msg, 1);
  }
  if (c.motionComp)
    ws.shifts.emplace(p.trakelFileName, p.trakelRngUpdates, p.trakelStartPRI, lines, M, report.out());
  if (c.fullSwath) {
    ws.deviations.emplace(p.devFile, p.trakelStartPRI, lines, M);
    ws.swath.emplace(c);
  }
  // This is the first processed bin: startProcessPRI whole lines in, then past the header and
  // startRngBin samples.
  const int64_t start =
      satAdd(satMul(lineBytes, p.startProcessPRI), satAdd(satMul(w, p.startRngBin), p.headerBytes));
  // A position beyond the end shows as a read error of the first line; one
  // that cannot be reached at all is the same error now.
  if (start == kInt64Max || fseeko(ws.in, start, SEEK_SET) != 0)
    readOnStdout(report, [] { sig::fail("ERROR - in read from input file!\n"); });
  rangeline::ReadSetup& s = ws.setup;
  s.fftSize = c.fftSize;
  s.bins = p.rngBinsToProcess;
  s.presum = M;
  s.sampleType = p.inputDataType;
  // These are the bytes from the last processed bin of one line to the first processed bin of the
  // next. With 32 header bytes, no footer, w = 2, 2048 file bins and 1500 processed bins, that is
  // 1128.
  s.skipBytes = p.footerBytes + p.headerBytes + w * (p.inputFileRngBins - p.rngBinsToProcess);
  s.dopCentroid = p.dopCentroid;
  s.prf = p.inputPRF;
  s.dcOffsetI = p.inputDCOffsetI;
  s.dcOffsetQ = p.inputDCOffsetQ;
  s.iqRatio = p.inputIQRatio;
}

// The working arrays, all allocated here, none in the loop.
void allocate(const Config& c, Workspace& ws) {
  const Params& p = c.p;
  const int64_t n = p.rngBinsToProcess, N = c.fftSize;
  try {
    // The FFT buffers hold N complex values and the per-bin ones hold n; output is floats for type
    // 3 and bytes otherwise.
    const size_t cplx = static_cast<size_t>(2 * N);
    ws.line.assign(cplx, 0.0);
    ws.multiplier.assign(cplx, 0.0);
    ws.transfer.assign(cplx, 0.0);
    ws.stc.assign(static_cast<size_t>(n), 1.0);
    ws.readBuffers = std::make_unique<rangeline::ReadBuffers>(n, p.inputDataType);
    if (p.outputDataType == 3)
      ws.outFloats.assign(static_cast<size_t>(2 * n), 0.0f);
    else
      ws.outBytes.assign(static_cast<size_t>(2 * n), 0);
    if (c.compress) {
      ws.reference.assign(cplx, 0.0);
      ws.refSpectrum.assign(cplx, 0.0);
    }
    if (c.lms) {
      ws.weights.assign(static_cast<size_t>(2 * p.lmsNumWeights), 0.0);
      ws.lmsWork = std::make_unique<rangeline::LmsWork>(N, n, p.lmsNumWeights);
    }
    if (c.notch) ws.notchWork = std::make_unique<rangeline::NotchWork>(N, p.notchMedianKernLen);
    if (c.fullSwath) {
      ws.residual.assign(static_cast<size_t>(n), 0.0);
      ws.residualBins.assign(static_cast<size_t>(n), 0.0);
      ws.scratch.assign(static_cast<size_t>(2 * n), 0.0);
    }
    ws.forward = std::make_unique<sig::PlannedFFT>(N, -1);
    ws.inverse = std::make_unique<sig::PlannedFFT>(N, +1);
  } catch (const std::exception&) {
    sig::fail("ERROR - in array memory allocation!\n");
  }
  const int64_t K = p.rngShiftInterpSize;
  // The padding and kernel are needed only by the sinc shift, which is used when K > 1.
  if ((c.trakelShift || c.walkShift) && K > 1) {
    try {
      ws.padded.assign(static_cast<size_t>(2 * (n + K - 1)), 0.0);
      ws.kernel.assign(static_cast<size_t>(K), 0.0);
    } catch (const std::exception&) {
      sig::fail("ERROR in interpolation arrays' memory allocation!\n");
    }
  }
  // LMS with update rate 1 alone leaves the line in the range domain, because compressLine takes
  // its transfer into the multiplier only for rates above 1.
  ws.freqDomain = c.compress || (c.lms && p.lmsUpdateRate >= 2) || c.notch;
}

void prepareReference(const Config& c, Workspace& ws) {
  const Params& p = c.p;
  if (!c.compress) return;
  makeReference(c.refLength, p.a2dFreq, p.pulsorRefFuncPhaseSign, c.refChirpRate, p.pulsorWinConstTime,
                ws.reference.data(), c.exactAxis);
  // multiplier serves as scratch for the spectrum, which is then kept in refSpectrum. The
  // multiplier stays the bare reference until a filter sets a transfer.
  referenceSpectrum(ws.reference.data(), c.refLength, c.fftSize, *ws.forward, ws.multiplier.data());
  ws.refSpectrum = ws.multiplier;
}

// Sets the multiplier from a new filter transfer function.
void takeTransfer(const Config& c, Workspace& ws) {
  // With compression, the filter's transfer is combined with the reference spectrum; otherwise the
  // transfer alone becomes the multiplier.
  if (c.compress)
    multiplyBins(ws.refSpectrum.data(), ws.transfer.data(), ws.multiplier.data(), c.fftSize);
  else
    std::memcpy(ws.multiplier.data(), ws.transfer.data(), static_cast<size_t>(2 * c.fftSize) * sizeof(double));
}

// Reads, filters and compresses output line `pri` into ws.line.
void compressLine(const Config& c, const sig::Report& report, Workspace& ws, int64_t pri) {
  const Params& p = c.p;
  const int64_t n = p.rngBinsToProcess, N = c.fftSize;
  readOnStdout(report, [&] {
    rangeline::PulsorReadLine(ws.in, ws.setup, pri, ws.counter, *ws.readBuffers, ws.stc.data(), ws.line.data());
  });
  if (c.lms && pri % p.lmsUpdateRate == 0) {
    rangeline::lms(ws.line.data(), N, n, p.lmsNumWeights, p.lmsSidelobeOrder, ws.weights.data(),
                   static_cast<double>(p.lmsUpdateRate), ws.transfer.data(), *ws.lmsWork);
    if (p.lmsUpdateRate > 1) takeTransfer(c, ws);
  }
  if (c.notch && pri % p.notchUpdateRate == 0) {
    readOnStdout(report, [&] {
      rangeline::notch(p.notchNumFFTLines, p.notchMedianKernLen, ws.in, ws.setup, p.preSummedPulsesToUse,
                       p.notchCutoff, pri, ws.counter, *ws.readBuffers, ws.stc.data(), ws.line.data(),
                       ws.transfer.data(), *ws.notchWork);
    });
    takeTransfer(c, ws);
  }
  // Runs one forward transform, a multiplication by the combined reference and filter spectrum,
  // and one inverse transform, all in place.
  if (ws.freqDomain) {
    double* work = ws.line.data();
    ws.forward->run(work);
    multiplyBins(work, ws.multiplier.data(), work, N);
    ws.inverse->run(work);
  }
}

// The residual of the motion compensation across the swath: a phase per
// bin and, with the range shift on, a shift per bin where it matters.
void correctSwath(const Config& c, Workspace& ws, int64_t pri, double freq, double applied) {
  const Params& p = c.p;
  const int64_t n = p.rngBinsToProcess;
  double cross = 0.0, vert = 0.0;
  ws.deviations->next(pri, cross, vert);
  ws.swath->residuals(cross, vert, applied, ws.residual.data());
  applyBinPhases(ws.line.data(), n, ws.residual.data(), p.trakelPhaseSign, freq);
  if (!c.trakelShift) return;
  const double sign = static_cast<double>(p.trakelRngShiftSign);
  // Residuals are in metres; dividing by the range spacing turns them into per-bin shifts in bins.
  for (int64_t b = 0; b < n; ++b) ws.residualBins[b] = ws.residual[b] * sign / c.rngSpacing;
  shiftPerBin(ws.line.data(), n, ws.residualBins.data(), p.rngShiftInterpSize, ws.scratch.data());
}

// Motion compensation and range walk of ws.line; returns the range shift
// applied to the whole line, in metres.
double correctLine(const Config& c, Workspace& ws, int64_t pri) {
  const Params& p = c.p;
  const int64_t n = p.rngBinsToProcess, lines = p.preSummedPulsesToUse, K = p.rngShiftInterpSize;
  double* work = ws.line.data();
  double s = 0.0;
  // The walk phase grows linearly with the output line.
  const double walkAngle = c.walkPhase ? static_cast<double>(pri) * c.walkPhaseStep : 0.0;
  const double freq = c.stepFreqs[ws.stepIndex];
  if (ws.shifts) {
    // Passing the last line tells the file not to seek past its final record.
    ws.shifts->next(pri == lines - 1);
    const float* sh = ws.shifts->shifts().data();
    // The walk angle is added to the segment phases here, so it is not applied again below.
    applySegmentPhases(work, n, sh, p.trakelRngUpdates, p.trakelPhaseSign, freq, walkAngle);
    // Step frequencies advance one per line, and only in this branch.
    ws.stepIndex = (ws.stepIndex + 1) % c.stepFreqs.size();
    if (c.trakelShift) s = static_cast<double>(sh[p.trakelRngShiftIndex]) * static_cast<double>(p.trakelRngShiftSign);
  } else if (c.walkPhase) {
    applyPhase(work, n, walkAngle);
  }
  if (c.walkShift) {
    const double D = c.walkPerLine;
    s += static_cast<double>(pri) * D - static_cast<double>(lines) * D * 0.5;
  }
  if (s != 0.0) {
    // Converts metres to bins, so −5 m at 1.5 m spacing is −3.33 bins. K = 1 moves samples to the
    // nearest bin; a larger K uses a K-tap sinc.
    const double x = s / c.rngSpacing;
    if (K == 1)
      shiftNearest(work, n, x);
    else
      shiftSinc(work, n, x, K, ws.padded.data(), ws.kernel.data());
  }
  // The residual takes the first segment's shift as the one already applied.
  if (ws.swath) correctSwath(c, ws, pri, freq, ws.shifts->shifts()[0]);
  return s;
}

void writeLine(const Config& c, Workspace& ws, int64_t pri) {
  const Params& p = c.p;
  const int64_t n = p.rngBinsToProcess;
  quantiseLine(ws.line.data(), ws.stc.data(), n, c.outScale, p.outputDataType, pri, ws.stats, ws.outBytes.data(),
               ws.outFloats.data());
  const bool floats = p.outputDataType == 3;
  // A line is 2n bytes, or 8n bytes as floats.
  const size_t bytes = floats ? static_cast<size_t>(2 * n) * sizeof(float) : static_cast<size_t>(2 * n);
  const void* data = floats ? static_cast<const void*>(ws.outFloats.data()) : static_cast<const void*>(ws.outBytes.data());
  if (!sig::writeAll(ws.out, data, bytes)) sig::fail("ERROR - in write to output file %s!\n", p.outputFile.c_str());
}

void closingReport(const Config& c, const OutputStats& stats, FILE* out) {
  const Params& p = c.p;
  const double points = static_cast<double>(p.preSummedPulsesToUse) * static_cast<double>(p.rngBinsToProcess);
  // Percentages are of lines × bins points. Type 0 adds back the 127.5 offset that toByte used to
  // the largest value; all other types print it bare.
  if (p.outputDataType == 0) {
    std::fprintf(out, "Percentage overflows/zeros : %.4e / %.4e\n", 100.0 * static_cast<double>(stats.clipped) / points,
                 100.0 * static_cast<double>(stats.dcLevel) / points);
    std::fprintf(out, "Max value after processing : %8.6e (incl. DC offset 127)\n", stats.maxValue + 127.5);
  } else {
    std::fprintf(out, "Max value after processing : %8.6e (float output - no DC offset)\n", stats.maxValue);
  }
  std::fprintf(out, "Max processed : output PRI %ld / rng bin %ld\n", stats.maxLine, stats.maxBin);
}

}  // namespace

// Before the output file is created, the inputs and side files are checked, the arrays allocated,
// the STC read and the reference built. Then each line is compressed, corrected and written in
// turn, and the report closes the run.
void process(const Config& c, sig::Report& report) {
  const Params& p = c.p;
  FILE* out = report.out();
  sig::RunClock clock;
  Workspace ws;
  openInputs(c, report, ws);
  allocate(c, ws);
  readStc(c, ws.stc.data());
  prepareReference(c, ws);
  ws.out = sig::File(p.outputFile, "wb", 1 << 22);
  if (!ws.out.is_open()) sig::fail("ERROR - Output file not opened!\n");

  const int64_t lines = p.preSummedPulsesToUse;
  std::fprintf(out, "Processing the %ld output range lines....\n", lines);
  std::fflush(out);
  for (int64_t pri = 0; pri < lines; ++pri) {
    compressLine(c, report, ws, pri);
    const double s = correctLine(c, ws, pri);
    writeLine(c, ws, pri);
    // Progress goes to the screen every screenUpdateRate lines, overwriting itself with a carriage
    // return.
    if (onMultiple(pri, p.screenUpdateRate)) {
      std::fprintf(stdout, "PRI : %ld / rng shift : %.4f m\r", pri, s);
      std::fflush(stdout);
    }
  }
  // A failed close fails the run just as a failed write does.
  if (!ws.out.close()) sig::fail("ERROR - in write to output file %s!\n", p.outputFile.c_str());
  closingReport(c, ws.stats, out);
  clock.printDone(out, "\nRNG COMPRESSION DONE");
}

}  // namespace pulsor
