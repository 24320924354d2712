#include "run.h"

#include <cstring>
#include <new>
#include <vector>

#include "cmdfile.h"
#include "focus.h"
#include "output.h"
#include "planfft.h"
#include "reader.h"
#include "rngcurv.h"

namespace dopfor {

namespace {

constexpr const char* kArraysError = "ERROR - in memory allocation of processing arrays\n";

long L(int64_t v) { return static_cast<long>(v); }

int64_t accumulationValues(const Config& c) {
  const int64_t n = c.p.postSumRatio * c.d.outAzPts;
  return c.p.complexOutput() ? 2 * n : n;
}

// The working arrays of the range loop, all made before it starts.
struct Arrays {
  sig::ComplexBuffer lineBuf, lineSpectrum, invBuf, refBuf, refSpectrum;
  std::vector<double> lookRefs, freqWin, detLine, outLine;
  std::vector<unsigned char> typedLine;
};

}  // namespace

void printBanner(FILE* out) { sig::printBanner(out, "DOPFOR", kVersion, "\n-----------\n"); }

void printUsage(FILE* out) {
  sig::printLines(out, {"Azimuth compression for SAR data.\n\n", "USAGE: dopfor [cmd file]\n",
                        "To see command file structure, type `dopfor -tmpl'\n",
                        "(generates a template command file `dopfor.tmp')\n\n"});
}

void Session::openLog(const std::string& name) {
  log_ = sig::File(name, "w");
  if (!log_.is_open()) sig::fail("ERROR - log file %s not opened!\n", name.c_str());
  std::fprintf(log_.get(), "Prog: DOPFOR (Ver. %s) Log File\n", kVersion);
  std::fputs(sig::kAuthorship, log_.get());
  std::fputs("\n", log_.get());
}

double processingBytes(const Config& c) {
  const double n = static_cast<double>(c.d.fftSize);
  double b = 4 * 16.0 * n + 16.0 * static_cast<double>(c.d.invFFTSize);  // line, spectrum, reference, its spectrum
  b += 16.0 * static_cast<double>(c.p.numLooks) * static_cast<double>(c.d.lookFreqPts);
  b += 8.0 * static_cast<double>(c.d.lookFreqPts);
  if (c.p.postSumRatio != 1) b += 8.0 * static_cast<double>(accumulationValues(c));
  b += 8.0 * static_cast<double>(c.d.valuesPerLine);
  b += static_cast<double>(outputElementBytes(c.p.outputDataType)) * static_cast<double>(c.d.valuesPerLine);
  b += (c.p.inputDataType == 3 ? 8.0 : 2.0) * static_cast<double>(c.p.azPtsToProcess);
  return b;
}

double curvatureBytes(const Config& c) {
  if (!c.p.curvatureOn()) return 0;
  const double rows = static_cast<double>(curvExtraRows(c.p, c.d)) + 2.0 * static_cast<double>(c.p.rngCurvBatchSize);
  return rows * 8.0 * static_cast<double>(c.d.fftSize);
}

void runCommandFile(const std::string& path, Session& session) {
  std::fputs("\n", stdout);
  sig::CommandFile cf(path);
  if (!cf.is_open()) sig::fail("ERROR - command file %s not found/opened!\n", path.c_str());
  std::string version;
  if (!cf.readVersion(version)) std::fputs(sig::kVersionMissingProgram, stdout);
  const Params p = readParams(cf);
  cf.close();
  if (cf.errors() != 0) sig::fail(sig::kParseErrorsFmt, L(cf.errors()));
  if (p.logFileName != "null") session.openLog(p.logFileName);
  sig::warnVersion(session.report(), sig::kVersionDiffersCommand, version, kVersion);
  const Config c = configure(p);
  printReport(session.report(), c.p, c.d);
  process(c, session);
}

void process(const Config& c, Session& session) {
  const Params& p = c.p;
  const Derived& d = c.d;
  FILE* rep = session.report();

  // The input is checked before the output is created or truncated, so that a
  // refused run never empties an existing image.
  sig::File in(p.inputFileName, "rb");
  if (!in.is_open()) {
    std::fputs("ERROR: Input file not found/opened!\n", stdout);
    throw sig::FatalError("");
  }
  const int64_t size = sig::streamSize(in);
  int64_t need = 0;
  if (__builtin_mul_overflow(p.inputFileAzPts, p.inputFileRngBins, &need) ||
      __builtin_mul_overflow(need, d.bytesPerPoint, &need))
    need = INT64_MAX;
  if (size < need) {
    if (session.logging())
      std::fprintf(stdout, "ERROR - Input file size of %ld bytes is too small (%ld required)!\n", L(size), L(need));
    sig::fail("ERROR - Input file size of %ld bytes is too small (%ld required)!\n", L(size), L(need));
  }
  sig::File out(p.outputFileName, p.appending() ? "ab" : "wb");
  if (!out.is_open()) sig::fail("ERROR: Output file not opened!\n");

  // With interpolation, reading starts half a kernel before the first bin.
  const int64_t half = curvHalf(p);
  const int64_t backOff = p.curvatureOn() ? std::min(half, p.startProcessRngBin) : 0;
  const int64_t firstRow = p.startProcessRngBin - backOff;
  if (fseeko(in, d.bytesPerPoint * (p.inputFileAzPts * firstRow + p.startProcessAzPt), SEEK_SET) != 0)
    sig::fail("ERROR - in reading input file!\n");

  const int64_t n = d.fftSize;
  checkMemory(processingBytes(c), kArraysError);
  Arrays a;
  try {
    a.lineBuf.assign(static_cast<size_t>(2 * n), 0.0);
    a.lineSpectrum.assign(static_cast<size_t>(2 * n), 0.0);
    a.refBuf.assign(static_cast<size_t>(2 * n), 0.0);
    a.refSpectrum.assign(static_cast<size_t>(2 * n), 0.0);
    a.invBuf.assign(static_cast<size_t>(2 * d.invFFTSize), 0.0);
    a.lookRefs.assign(static_cast<size_t>(2 * p.numLooks * d.lookFreqPts), 0.0);
  } catch (const std::bad_alloc&) {
    throw sig::FatalError(kArraysError);
  }
  InputReader reader(in, c);
  try {
    if (p.postSumRatio != 1) a.detLine.assign(static_cast<size_t>(accumulationValues(c)), 0.0);
  } catch (const std::bad_alloc&) {
    throw sig::FatalError("ERROR - in memory allocation of DetectedAzLine array\n");
  }
  try {
    a.outLine.assign(static_cast<size_t>(d.valuesPerLine), 0.0);
    a.typedLine.assign(static_cast<size_t>(d.valuesPerLine * outputElementBytes(p.outputDataType)), 0);
  } catch (const std::bad_alloc&) {
    throw sig::FatalError("ERROR - in memory allocation of output arrays\n");
  }
  try {
    a.freqWin.assign(static_cast<size_t>(d.lookFreqPts), 0.0);
  } catch (const std::bad_alloc&) {
    throw sig::FatalError("ERROR - in Window array memory allocation\n");
  }
  // Both transform sizes are planned once, before the range loop.
  sig::PlannedFFT forward(0, -1), inverse(0, +1);
  try {
    forward = sig::PlannedFFT(n, -1);
    inverse = sig::PlannedFFT(d.invFFTSize, +1);
  } catch (const std::exception&) {
    throw sig::FatalError(kArraysError);
  }

  std::unique_ptr<CurvatureWindow> curv;
  if (p.curvatureOn()) {
    curv = std::make_unique<CurvatureWindow>(c, reader, forward, a.lineBuf.data());
    std::fprintf(rep, "Range curv array allocated     : %ld bytes (%ld rng bin(s))\n", L(curv->allocatedBytes()),
                 L(p.rngCurvBatchSize));
    curv->prepare(half - backOff, firstRow);
  }

  sig::RunClock clock;
  OutputStats st;
  std::vector<int64_t> starts(static_cast<size_t>(p.numLooks));
  for (int64_t j = 0; j < p.numLooks; ++j) starts[static_cast<size_t>(j)] = lookStart(p, d, j);
  frequencyWindow(p.winConstFreq, a.freqWin.data(), d.lookFreqPts);
  const int64_t nRng = p.rngBinsToProcess;
  const int64_t segs = d.focusSegments;
  const int64_t perSeg = nRng / segs;
  const int64_t takeCount = p.postSumRatio * d.outAzPts;
  double* acc = p.postSumRatio == 1 ? a.outLine.data() : a.detLine.data();
  const size_t accBytes = static_cast<size_t>(accumulationValues(c)) * sizeof(double);
  const size_t lineBytes = a.typedLine.size();

  for (int64_t s = 0; s < segs; ++s) {
    const int64_t first = s * perSeg;
    const int64_t last = s == segs - 1 ? nRng - 1 : first + perSeg - 1;
    const double rf = static_cast<double>(first + last) * d.rngBinSpacing * 0.5 + d.nearRange;
    const int64_t m = refLength(p, d, rf);
    const int64_t offset = m / (2 * p.invFFTSizeReduc);
    if (offset < 0 || offset + takeCount > d.invFFTSize)
      sig::fail("ERROR - reference of %ld pts too long for the inverse FFT size %ld!\n", L(m), L(d.invFFTSize));
    computeReference(p, rf, m, a.refBuf.data(), n);
    forward.run(a.refBuf.data());
    swapHalves(a.refBuf.data(), a.refSpectrum.data(), n);
    buildLookRefs(p, d, a.refSpectrum.data(), a.freqWin.data(), a.lookRefs.data());

    for (int64_t b = first; b <= last; ++b) {
      std::memset(acc, 0, accBytes);
      if (curv) {
        curv->nextSpectrum(a.lineSpectrum.data());
      } else {
        reader.readLine(a.lineBuf.data());
        if (b != nRng - 1) reader.skip();
        forward.run(a.lineBuf.data());
        swapHalves(a.lineBuf.data(), a.lineSpectrum.data(), n);
      }
      for (int64_t j = 0; j < p.numLooks; ++j) {
        focusLook(d, a.lineSpectrum.data(), a.lookRefs.data() + 2 * j * d.lookFreqPts, starts[static_cast<size_t>(j)],
                  inverse, a.invBuf.data());
        detectSamples(a.invBuf.data() + 2 * offset, takeCount, p.detectMethod, d.internalScale, acc);
      }
      if (p.postSumRatio != 1) postSum(acc, d.outAzPts, p.postSumRatio, p.complexOutput(), a.outLine.data());
      if (p.reportMax != 0) trackMax(a.outLine.data(), d.valuesPerLine, p.complexOutput(), p.detectMethod == 3, b, st);
      if (p.detectMethod == 3) toDecibels(a.outLine.data(), d.valuesPerLine, st);
      convertLine(a.outLine.data(), d.valuesPerLine, p.outputDataType, p.complexOutput(), d.outDCOffset, d.clipMax, st,
                  a.typedLine.data());
      if (!sig::writeAll(out, a.typedLine.data(), lineBytes))
        sig::fail("ERROR - in writing output file %s!\n", p.outputFileName.c_str());
      if (b % p.screenUpdateRate == 0) {
        std::fprintf(stdout, "Focus rng / output rng bin     : %.4f m / %ld\r", rf, L(b));
        std::fflush(stdout);  // a carriage-return line would otherwise wait in the buffer
      }
    }
  }
  if (!session.logging()) std::fprintf(stdout, "%60s\n", " ");
  if (!out.close()) sig::fail("ERROR - in writing output file %s!\n", p.outputFileName.c_str());

  if (curv)
    std::fprintf(rep, "Extra zeros used at far rng    : %ld (by rng curv correction)\n", L(curv->extraZeros()));
  if (p.outputDataType <= 1) {
    const double total = static_cast<double>(d.valuesPerLine) * static_cast<double>(nRng);
    std::fprintf(rep, "Percentage overflows/zeros     : %.4e / %.4e\n", static_cast<double>(st.overflows) * 100.0 / total,
                 static_cast<double>(st.zeros) * 100.0 / total);
  }
  if (p.reportMax != 0) {
    if (d.outDCOffset != 0)
      std::fprintf(rep, "Max value after processing     : %8.6e (incl. DC offset %ld)\n",
                   st.maxValue + static_cast<double>(d.outDCOffset), L(d.outDCOffset));
    else
      std::fprintf(rep, "Max value after processing     : %8.6e (no DC offset)\n", st.maxValue);
    std::fprintf(rep, "Max at output az / rng pixel   : %ld / %ld\n", L(st.maxAzPixel), L(st.maxRngBin));
  }
  if (p.detectMethod == 3) std::fprintf(rep, "Zeros set to min dB val. (%d): %ld\n", static_cast<int>(kMinDb), L(st.dbZeros));
  clock.printDone(rep, "\nAZ COMPRESSION DONE");
  if (session.logging()) {
    std::fputs("\nAz Compression Done!\n", stdout);
    if (!session.closeLog()) sig::fail("ERROR - in writing log file %s!\n", p.logFileName.c_str());
  }
}

}  // namespace dopfor
