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

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// a * b + c, or the largest 64-bit value when it does not fit.
int64_t saturatingMulAdd(int64_t a, int64_t b, int64_t c) {
  int64_t m = 0, r = 0;
  if (__builtin_mul_overflow(a, b, &m) || __builtin_add_overflow(m, c, &r)) return kInt64Max;
  return r;
}

// pri / rate without a fractional part.
bool onMultiple(int64_t pri, double rate) {
  const double q = static_cast<double>(pri) / rate;
  return q == std::trunc(q);
}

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

void makeReference(int64_t L, double a2dFreq, int64_t phaseSign, double chirpRate, double winConst, double* ref) {
  if (L == 1) {  // one sample: an impulse at t = 0
    ref[0] = 1.0;
    ref[1] = 0.0;
    return;
  }
  const double Ld = static_cast<double>(L);
  for (int64_t i = 0; i < L; ++i) {
    const double id = static_cast<double>(i);
    const double t = (Ld * id / (Ld - 1.0) - Ld / 2.0) / a2dFreq;
    const double phase = (static_cast<double>(phaseSign) * kPi * chirpRate) * t * t;
    const double s = std::sin(kPi * id / (Ld - 1.0));
    const double window = winConst + (1.0 - winConst) * s * s;
    ref[2 * i] = window * std::cos(phase);
    ref[2 * i + 1] = -window * std::sin(phase);
  }
}

void referenceSpectrum(const double* ref, int64_t L, int64_t N, const sig::PlannedFFT& forward, double* multiplier) {
  for (int64_t j = 0; j < N; ++j) {
    const int64_t src = (j + L / 2) % N;
    multiplier[2 * j] = src < L ? ref[2 * src] : 0.0;
    multiplier[2 * j + 1] = src < L ? ref[2 * src + 1] : 0.0;
  }
  forward.run(multiplier);
}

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
  if (std::isnan(v)) {
    ++clipped;
    wasClipped = true;
    return 127;
  }
  return static_cast<unsigned char>(static_cast<int>(v + 127.5));
}

}  // namespace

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

void process(const Config& c, Report& report) {
  const Params& p = c.p;
  FILE* out = report.out();
  const int64_t n = p.rngBinsToProcess, N = c.fftSize, M = p.preSumRatio, P = p.inputFileRngBins;
  const int64_t H = p.headerBytes, F = p.footerBytes, w = c.bytesPerPoint, lines = p.preSummedPulsesToUse;
  const int64_t L = c.refLength;
  sig::RunClock clock;

  // Files.
  sig::File in(p.inputFile, "rb", 1 << 22);
  if (!in.is_open()) sig::fail("ERROR - Input file %s not opened!\n", p.inputFile.c_str());
  const int64_t lineBytes = saturatingMulAdd(w, P, 0) > kInt64Max - H - F ? kInt64Max : w * P + H + F;
  const int64_t required = saturatingMulAdd(saturatingMulAdd(lines, M, 0), lineBytes, 0);
  const int64_t size = sig::streamSize(in);
  if (size < required) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "ERROR - Input file size of %ld bytes is too small (%ld required)!\n", size,
                  required);
    if (report.toLog()) std::fputs(msg, stdout);
    throw sig::FatalError(msg, 1);
  }
  sig::File outFile(p.outputFile, "wb", 1 << 22);
  if (!outFile.is_open()) sig::fail("ERROR - Output file not opened!\n");
  std::optional<RangeShiftFile> shifts;
  if (c.motionComp)
    shifts.emplace(p.trakelFileName, p.trakelRngUpdates, p.trakelStartPRI, lines, M, out);
  const int64_t start = saturatingMulAdd(lineBytes, p.startProcessPRI, saturatingMulAdd(w, p.startRngBin, H));
  // A position beyond the end shows as a read error of the first line; one
  // that cannot be reached at all is the same error now.
  if (start == kInt64Max || fseeko(in, start, SEEK_SET) != 0) {
    std::fputs("ERROR - in read from input file!\n", stdout);
    throw sig::FatalError("", 1);
  }
  rangeline::ReadSetup setup;
  setup.fftSize = N;
  setup.bins = n;
  setup.presum = M;
  setup.sampleType = p.inputDataType;
  setup.skipBytes = F + H + w * (P - n);
  setup.dopCentroid = p.dopCentroid;
  setup.prf = p.inputPRF;
  setup.dcOffsetI = p.inputDCOffsetI;
  setup.dcOffsetQ = p.inputDCOffsetQ;
  setup.iqRatio = p.inputIQRatio;

  // Working arrays, all allocated here, none in the loop.
  const bool freqDomain = c.compress || (c.lms && p.lmsUpdateRate >= 2) || c.notch;
  const bool shiftOn = c.trakelShift || c.walkShift;
  const int64_t K = p.rngShiftInterpSize;
  // The line is read, filtered, transformed, multiplied, transformed back,
  // corrected and quantised in one buffer.
  sig::ComplexBuffer line, multiplier, transfer, reference, refSpectrum, weights;
  std::vector<double> stc;
  std::vector<unsigned char> outBytes;
  std::vector<float> outFloats;
  std::unique_ptr<rangeline::ReadBuffers> readBuffers;
  std::unique_ptr<sig::PlannedFFT> forward, inverse;
  std::unique_ptr<rangeline::LmsWork> lmsWork;
  std::unique_ptr<rangeline::NotchWork> notchWork;
  try {
    const size_t cplx = static_cast<size_t>(2 * N);
    line.assign(cplx, 0.0);
    multiplier.assign(cplx, 0.0);
    transfer.assign(cplx, 0.0);
    stc.assign(static_cast<size_t>(n), 1.0);
    readBuffers = std::make_unique<rangeline::ReadBuffers>(n, p.inputDataType);
    if (p.outputDataType == 3)
      outFloats.assign(static_cast<size_t>(2 * n), 0.0f);
    else
      outBytes.assign(static_cast<size_t>(2 * n), 0);
    if (c.compress) {
      reference.assign(cplx, 0.0);
      refSpectrum.assign(cplx, 0.0);
    }
    if (c.lms) {
      weights.assign(static_cast<size_t>(2 * p.lmsNumWeights), 0.0);
      lmsWork = std::make_unique<rangeline::LmsWork>(N, n, p.lmsNumWeights);
    }
    if (c.notch) notchWork = std::make_unique<rangeline::NotchWork>(N, p.notchMedianKernLen);
    forward = std::make_unique<sig::PlannedFFT>(N, -1);
    inverse = std::make_unique<sig::PlannedFFT>(N, +1);
  } catch (const std::exception&) {
    sig::fail("ERROR - in array memory allocation!\n");
  }
  sig::ComplexBuffer padded;
  std::vector<double> kernel;
  if (shiftOn && K > 1) {
    try {
      padded.assign(static_cast<size_t>(2 * (n + K - 1)), 0.0);
      kernel.assign(static_cast<size_t>(K), 0.0);
    } catch (const std::exception&) {
      sig::fail("ERROR in interpolation arrays' memory allocation!\n");
    }
  }

  readStc(c, stc.data());

  if (c.compress) {
    makeReference(L, p.a2dFreq, p.pulsorRefFuncPhaseSign, c.refChirpRate, p.pulsorWinConstTime, reference.data());
    referenceSpectrum(reference.data(), L, N, *forward, multiplier.data());
    refSpectrum = multiplier;
  }

  std::fprintf(out, "Processing the %ld output range lines....\n", lines);
  std::fflush(out);

  OutputStats stats;
  int64_t counter = 0;
  size_t stepIndex = 0;
  const size_t outBytesPerLine =
      p.outputDataType == 3 ? static_cast<size_t>(2 * n) * sizeof(float) : static_cast<size_t>(2 * n);
  const void* outData = p.outputDataType == 3 ? static_cast<const void*>(outFloats.data())
                                              : static_cast<const void*>(outBytes.data());

  // Sets the multiplier from a new filter transfer function.
  auto takeTransfer = [&]() {
    if (c.compress)
      multiplyBins(refSpectrum.data(), transfer.data(), multiplier.data(), N);
    else
      std::memcpy(multiplier.data(), transfer.data(), static_cast<size_t>(2 * N) * sizeof(double));
  };

  for (int64_t pri = 0; pri < lines; ++pri) {
    rangeline::PulsorReadLine(in, setup, pri, counter, *readBuffers, stc.data(), line.data());

    if (c.lms && pri % p.lmsUpdateRate == 0) {
      rangeline::lms(line.data(), N, n, p.lmsNumWeights, p.lmsSidelobeOrder, weights.data(),
                     static_cast<double>(p.lmsUpdateRate), transfer.data(), *lmsWork);
      if (p.lmsUpdateRate > 1) takeTransfer();
    }
    if (c.notch && pri % p.notchUpdateRate == 0) {
      rangeline::notch(p.notchNumFFTLines, p.notchMedianKernLen, in, setup, lines, p.notchCutoff, pri, counter,
                       *readBuffers, stc.data(), line.data(), transfer.data(), *notchWork);
      takeTransfer();
    }

    double* work = line.data();
    if (freqDomain) {
      forward->run(work);
      multiplyBins(work, multiplier.data(), work, N);
      inverse->run(work);
    }

    // Motion compensation and range walk.
    double s = 0.0;
    const double walkAngle = c.walkPhase ? static_cast<double>(pri) * c.walkPhaseStep : 0.0;
    if (shifts) {
      shifts->next(pri == lines - 1);
      const float* sh = shifts->shifts().data();
      applySegmentPhases(work, n, sh, p.trakelRngUpdates, p.trakelPhaseSign, c.stepFreqs[stepIndex],
                         walkAngle);
      stepIndex = (stepIndex + 1) % c.stepFreqs.size();
      if (c.trakelShift)
        s = static_cast<double>(sh[p.trakelRngShiftIndex]) * static_cast<double>(p.trakelRngShiftSign);
    } else if (c.walkPhase) {
      applyPhase(work, n, walkAngle);
    }
    if (c.walkShift) {
      const double D = c.walkPerLine;
      s += static_cast<double>(pri) * D - static_cast<double>(lines) * D * 0.5;
    }
    if (s != 0.0) {
      const double x = s / c.rngSpacing;
      if (K == 1)
        shiftNearest(work, n, x);
      else
        shiftSinc(work, n, x, K, padded.data(), kernel.data());
    }

    quantiseLine(work, stc.data(), n, c.outScale, p.outputDataType, pri, stats, outBytes.data(),
                 outFloats.data());
    if (!sig::writeAll(outFile, outData, outBytesPerLine))
      sig::fail("ERROR - in write to output file %s!\n", p.outputFile.c_str());

    if (onMultiple(pri, p.screenUpdateRate)) {
      std::fprintf(stdout, "PRI : %ld / rng shift : %.4f m\r", pri, s);
      std::fflush(stdout);
    }
  }
  if (!outFile.close()) sig::fail("ERROR - in write to output file %s!\n", p.outputFile.c_str());

  const double points = static_cast<double>(lines) * static_cast<double>(n);
  if (p.outputDataType == 0) {
    std::fprintf(out, "Percentage overflows/zeros : %.4e / %.4e\n", 100.0 * static_cast<double>(stats.clipped) / points,
                 100.0 * static_cast<double>(stats.dcLevel) / points);
    std::fprintf(out, "Max value after processing : %8.6e (incl. DC offset 127)\n", stats.maxValue + 127.5);
  } else {
    std::fprintf(out, "Max value after processing : %8.6e (float output - no DC offset)\n", stats.maxValue);
  }
  std::fprintf(out, "Max processed : output PRI %ld / rng bin %ld\n", stats.maxLine, stats.maxBin);
  clock.printDone(out, "\nRNG COMPRESSION DONE");
}

}  // namespace pulsor
