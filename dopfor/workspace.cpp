/*
 * Owns the arrays, transforms, files and optional curvature window of one run, and focuses one
 * range line per call. Construction opens and size-checks the input, weighs the whole working set
 * against available memory, allocates, and seeks to the first row to read. It then prepares the
 * curvature window when curvature is on, and only after that opens the output. startSegment builds
 * the reference spectrum and per-look references for one focus range, and must precede that
 * segment's focusLine calls. focusLine takes the next spectrum, focuses and detects each look,
 * then post-sums, converts and writes the line. finish closes the output, and
 * printClosingStatistics reports what stats_ gathered.
 */
#include "workspace.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "focus.h"
#include "program.h"

namespace dopfor {

namespace {

constexpr const char* kArraysError = "ERROR - in memory allocation of processing arrays\n";
constexpr double kMiB = 1048576.0;

long L(int64_t v) { return static_cast<long>(v); }

int64_t accumulationValues(const Config& c) {
  // With postSumRatio 4 and outAzPts 500 this gives 2000 values, or 4000 when the output is
  // complex.
  const int64_t n = c.p.postSumRatio * c.d.outAzPts;
  return c.p.complexOutput() ? 2 * n : n;
}

// Assigns count zeros to v, turning a failed allocation into the error line.
template <typename V>
void zeroed(V& v, int64_t count, const char* errorLine) {
  // Both bad_alloc and length_error (a count beyond max_size) become the same error line.
  try {
    v.assign(static_cast<size_t>(count), typename V::value_type{});
  } catch (const std::bad_alloc&) {
    throw sig::FatalError(errorLine);
  } catch (const std::length_error&) {
    throw sig::FatalError(errorLine);
  }
}

}  // namespace

double processingBytes(const Config& c) {
  const double n = static_cast<double>(c.d.fftSize);
  // Sixteen bytes per complex double, for four N-point buffers plus the inverse-transform buffer.
  double b = 4 * 16.0 * n + 16.0 * static_cast<double>(c.d.invFFTSize);  // line, spectrum, reference, its spectrum
  b += 16.0 * static_cast<double>(c.p.numLooks) * static_cast<double>(c.d.lookFreqPts);
  b += 8.0 * static_cast<double>(c.d.lookFreqPts);
  if (c.p.postSumRatio != 1) b += 8.0 * static_cast<double>(accumulationValues(c));
  b += 8.0 * static_cast<double>(c.d.valuesPerLine);
  b += static_cast<double>(outputElementBytes(c.p.outputDataType)) * static_cast<double>(c.d.valuesPerLine);
  // The raw input line: two floats (8 bytes) or two bytes per azimuth point.
  b += (c.p.inputDataType == 3 ? 8.0 : 2.0) * static_cast<double>(c.p.azPtsToProcess);
  return b;
}

double curvatureBytes(const Config& c) {
  if (!c.p.curvatureOn()) return 0;
  // This matches the count CurvatureWindow allocates and checks for itself.
  const double rows = static_cast<double>(curvExtraRows(c.p, c.d)) + 2.0 * static_cast<double>(c.p.rngCurvBatchSize);
  return rows * 8.0 * static_cast<double>(c.d.fftSize);
}

void checkWorkingMemory(const Config& c) {
  const double need = processingBytes(c) + curvatureBytes(c);
  const double available = availableMemoryBytes();
  if (need <= available) return;
  const Params& p = c.p;
  const Derived& d = c.d;
  // This stays empty when curvature is off, so the message then ends at the FFT size.
  char curvature[160] = "";
  if (p.curvatureOn())
    std::snprintf(curvature, sizeof curvature, ", range curvature %.2f bins at far swath (a window of %.0f rows)",
                  d.curvFarBins,
                  static_cast<double>(curvExtraRows(p, d)) + 2.0 * static_cast<double>(p.rngCurvBatchSize));
  sig::fail("ERROR - the working arrays would need %.1f MiB, %.1f MiB of memory are available: far slant range "
            "%.3f m ($InputStartSampleDelay %g s, $A2DFreq %g Hz), master reference %ld pts, FFT size %ld pts%s!\n",
            need / kMiB, available / kMiB, d.farRange, p.inputStartSampleDelay, p.a2dFreq, L(d.masterRefLen),
            L(d.fftSize), curvature);
}

Workspace::Workspace(const Config& c, FILE* rep, const std::string& logName) : c_(c), rep_(rep) {
  openInput();
  // The reader made in allocate needs in_ open, and the curvature window needs both the reader and
  // forward_ from allocate.
  checkWorkingMemory(c);
  allocate();
  const int64_t half = curvLead(c.p, c.d);
  // With curvLead 6 and start bin 4, backOff is 4: reading starts at row 0, and the window's first
  // 2 rows are zeros.
  const int64_t backOff = c.p.curvatureOn() ? std::min(half, c.p.startProcessRngBin) : 0;
  const int64_t firstRow = c.p.startProcessRngBin - backOff;
  // With interpolation, reading starts half a kernel before the first bin
  // (and with a centroid, as far again as the range walk reaches below it).
  if (fseeko(in_, c.d.bytesPerPoint * (c.p.inputFileAzPts * firstRow + c.p.startProcessAzPt), SEEK_SET) != 0)
    sig::fail("ERROR - in reading input file!\n");
  if (c.p.curvatureOn()) {
    curv_ = std::make_unique<CurvatureWindow>(c, *reader_, forward_, lineBuf_.data());
    std::fprintf(rep, "Range curv array allocated     : %ld bytes (%ld rng bin(s))\n", L(curv_->allocatedBytes()),
                 L(c.p.rngCurvBatchSize));
    curv_->prepare(half - backOff, firstRow);
  }
  openOutput(logName);
}

void Workspace::openInput() {
  const Params& p = c_.p;
  in_ = sig::File(p.inputFileName, "rb");
  // false: the line goes to standard output only.
  if (!in_.is_open()) throw ConsoleError("ERROR: Input file not found/opened!\n", false);
  const int64_t size = sig::streamSize(in_);
  int64_t need = 0;
  // An overflowing product saturates to INT64_MAX, so the size test then fails.
  if (__builtin_mul_overflow(p.inputFileAzPts, p.inputFileRngBins, &need) ||
      __builtin_mul_overflow(need, c_.d.bytesPerPoint, &need))
    need = INT64_MAX;
  if (size < need) {
    char line[160];
    std::snprintf(line, sizeof line, "ERROR - Input file size of %ld bytes is too small (%ld required)!\n", L(size),
                  L(need));
    // true: the line goes to the log as well.
    throw ConsoleError(line, true);
  }
}

void Workspace::allocate() {
  const Params& p = c_.p;
  const Derived& d = c_.d;
  const int64_t n = d.fftSize;
  checkMemory(processingBytes(c_), kArraysError);
  for (sig::ComplexBuffer* b : {&lineBuf_, &lineSpectrum_, &refBuf_, &refSpectrum_}) zeroed(*b, 2 * n, kArraysError);
  zeroed(invBuf_, 2 * d.invFFTSize, kArraysError);
  zeroed(lookRefs_, 2 * p.numLooks * d.lookFreqPts, kArraysError);
  try {
    // InputReader sizes its raw buffer when constructed, so bad_alloc can come from here too.
    reader_ = std::make_unique<InputReader>(in_, c_);
  } catch (const std::bad_alloc&) {
    throw sig::FatalError(kArraysError);
  }
  if (p.postSumRatio != 1)
    zeroed(detLine_, accumulationValues(c_), "ERROR - in memory allocation of DetectedAzLine array\n");
  zeroed(outLine_, d.valuesPerLine, "ERROR - in memory allocation of output arrays\n");
  zeroed(typedLine_, d.valuesPerLine * outputElementBytes(p.outputDataType),
         "ERROR - in memory allocation of output arrays\n");
  zeroed(freqWin_, d.lookFreqPts, "ERROR - in Window array memory allocation\n");
  // Both transform sizes are planned once, before the range loop.
  try {
    forward_ = sig::PlannedFFT(n, -1);
    inverse_ = sig::PlannedFFT(d.invFFTSize, +1);
  } catch (const std::exception&) {
    // Any exception from planning becomes the arrays error line.
    throw sig::FatalError(kArraysError);
  }
  lookStarts_.resize(static_cast<size_t>(p.numLooks));
  // The first bin of each look is computed once and reused by every segment.
  for (int64_t j = 0; j < p.numLooks; ++j) lookStarts_[static_cast<size_t>(j)] = lookStart(p, d, j);
  frequencyWindow(p.winConstFreq, freqWin_.data(), d.lookFreqPts);
}

void Workspace::openOutput(const std::string& logName) {
  const Params& p = c_.p;
  // The log exists by now: an output named like it would overwrite it.
  sig::refuseOverwrite("output", p.outputFileName, {logName});
  out_ = sig::File(p.outputFileName, p.appending() ? "ab" : "wb");
  if (!out_.is_open()) sig::fail("ERROR: Output file not opened!\n");
}

double Workspace::startSegment(int64_t first, int64_t last) {
  const Params& p = c_.p;
  const Derived& d = c_.d;
  focusRange_ = segmentRange(p, d, first, last);
  const int64_t m = refLength(p, d, focusRange_);
  // This is where the kept output begins in the inverse buffer: m 2000 with invFFTSizeReduc 2
  // gives 500.
  offset_ = m / (2 * p.invFFTSizeReduc);
  // An offset of 500 plus 4 × 500 output points needs an invFFTSize of at least 2500.
  if (offset_ < 0 || offset_ + p.postSumRatio * d.outAzPts > d.invFFTSize)
    sig::fail("ERROR - reference of %ld pts too long for the inverse FFT size %ld!\n", L(m), L(d.invFFTSize));
  if (p.freqDomainRef() || p.squinted()) {
    // Only the looks' bins are ever read.
    computeReferenceSpectrum(p, focusRange_, m, refSpectrum_.data(), d.fftSize, lookStarts_.front(),
                             lookStarts_.back() + d.lookFreqPts);
  } else {
    computeReference(p, focusRange_, m, refBuf_.data(), d.fftSize);
    forward_.run(refBuf_.data());
    // The reference is half-swapped like each line spectrum, so that the two index alike.
    swapHalves(refBuf_.data(), refSpectrum_.data(), d.fftSize);
  }
  buildLookRefs(p, d, refSpectrum_.data(), freqWin_.data(), lookRefs_.data());
  return focusRange_;
}

void Workspace::focusLine(int64_t bin) {
  const Params& p = c_.p;
  const Derived& d = c_.d;
  double* acc = p.postSumRatio == 1 ? outLine_.data() : detLine_.data();
  // Cleared for each line, before the looks are detected into it.
  std::memset(acc, 0, static_cast<size_t>(accumulationValues(c_)) * sizeof(double));
  if (curv_) {
    // Only the band is written here, relying on the rest of lineSpectrum_ still holding the zeros
    // from allocate.
    curv_->nextSpectrum(lineSpectrum_.data());
  } else {
    reader_->readLine(lineBuf_.data());
    // The last bin processed has no following row to skip to.
    if (bin != p.rngBinsToProcess - 1) reader_->skip();
    forward_.run(lineBuf_.data());
    swapHalves(lineBuf_.data(), lineSpectrum_.data(), d.fftSize);
  }
  for (int64_t j = 0; j < p.numLooks; ++j) {
    focusLook(d, lineSpectrum_.data(), lookRefs_.data() + 2 * j * d.lookFreqPts, lookStarts_[static_cast<size_t>(j)],
              inverse_, invBuf_.data());
    // 2 × offset_ doubles skips the leading part of the inverse output.
    detectSamples(invBuf_.data() + 2 * offset_, p.postSumRatio * d.outAzPts, p.detectMethod, d.internalScale, acc);
  }
  if (p.postSumRatio != 1) postSum(acc, d.outAzPts, p.postSumRatio, p.complexOutput(), outLine_.data());
  if (p.reportMax != 0) trackMax(outLine_.data(), d.valuesPerLine, p.complexOutput(), p.detectMethod == 3, bin, stats_);
  if (p.detectMethod == 3) toDecibels(outLine_.data(), d.valuesPerLine, stats_);
  convertLine(outLine_.data(), d.valuesPerLine, p.outputDataType, p.complexOutput(), d.outDCOffset, d.clipMax, stats_,
              typedLine_.data());
  if (!sig::writeAll(out_, typedLine_.data(), typedLine_.size()))
    sig::fail("ERROR - in writing output file %s!\n", p.outputFileName.c_str());
  // screenUpdateRate must be non-zero here.
  if (bin % p.screenUpdateRate == 0) {
    std::fprintf(stdout, "Focus rng / output rng bin     : %.4f m / %ld\r", focusRange_, L(bin));
    std::fflush(stdout);  // a carriage-return line would otherwise wait in the buffer
  }
}

void Workspace::finish(bool reportOnStdout) {
  // Sixty characters of blank overwrite the last carriage-return progress line.
  if (reportOnStdout) std::fprintf(stdout, "%60s\n", " ");
  // Closing is checked because buffered writes may first fail there.
  if (!out_.close()) sig::fail("ERROR - in writing output file %s!\n", c_.p.outputFileName.c_str());
}

void printClosingStatistics(FILE* rep, const Config& c, const OutputStats& st, int64_t extraZeros) {
  const Params& p = c.p;
  const Derived& d = c.d;
  if (p.curvatureOn())
    std::fprintf(rep, "Extra zeros used at far rng    : %ld (by rng curv correction)\n", L(extraZeros));
  // The overflow and zero percentages are printed for output types 0 and 1 only.
  if (p.outputDataType <= 1) {
    const double total = static_cast<double>(d.valuesPerLine) * static_cast<double>(p.rngBinsToProcess);
    std::fprintf(rep, "Percentage overflows/zeros     : %.4e / %.4e\n", static_cast<double>(st.overflows) * 100.0 / total,
                 static_cast<double>(st.zeros) * 100.0 / total);
  }
  if (p.reportMax != 0) {
    // maxValue excludes the DC offset, which is added back for the report.
    if (d.outDCOffset != 0)
      std::fprintf(rep, "Max value after processing     : %8.6e (incl. DC offset %ld)\n",
                   st.maxValue + static_cast<double>(d.outDCOffset), L(d.outDCOffset));
    else
      std::fprintf(rep, "Max value after processing     : %8.6e (no DC offset)\n", st.maxValue);
    std::fprintf(rep, "Max at output az / rng pixel   : %ld / %ld\n", L(st.maxAzPixel), L(st.maxRngBin));
  }
  if (p.detectMethod == 3) std::fprintf(rep, "Zeros set to min dB val. (%d): %ld\n", static_cast<int>(kMinDb), L(st.dbZeros));
}

}  // namespace dopfor
