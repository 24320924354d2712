// The range loop's workspace: files, sizes, buffers and transform plans made
// once; the per-line step; the closing statistics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "output.h"
#include "planfft.h"
#include "progrun.h"
#include "reader.h"
#include "rngcurv.h"

namespace dopfor {

// An error whose line belongs on standard output whatever the report stream
// (the input that cannot be opened), or on both standard output and the
// report stream (an input that is too short).
class ConsoleError : public sig::FatalError {
 public:
  ConsoleError(const std::string& message, bool alsoReport) : sig::FatalError(message), alsoReport_(alsoReport) {}
  bool alsoReport() const { return alsoReport_; }

 private:
  bool alsoReport_;
};

// Bytes of the working arrays of the range loop, without and with the range
// curvature window and batch.
double processingBytes(const Config& c);
double curvatureBytes(const Config& c);

// Refuses working arrays larger than the memory this process can have, with
// the values that call for them, before anything is allocated.
void checkWorkingMemory(const Config& c);

class Workspace {
 public:
  // Opens and checks the input, checks the memory, allocates the arrays,
  // plans both transforms, fills and straightens the first curvature batch
  // (its allocation is reported on rep) and only then opens the output, so
  // that a refused run leaves an existing image alone. The output may not be
  // the log (logName, "null" for none).
  Workspace(const Config& c, FILE* rep, const std::string& logName);
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The reference and the look references of the focus segment of range
  // bins first ... last; returns its focus range.
  double startSegment(int64_t first, int64_t last);

  // One range bin (relative index): line spectrum, looks, detection, the
  // finished line written to the output, the progress line.
  void focusLine(int64_t bin);

  // The clearing line when the report is on standard output; closes the
  // output, checking every write.
  void finish(bool reportOnStdout);

  const OutputStats& stats() const { return stats_; }
  int64_t extraZeros() const { return curv_ ? curv_->extraZeros() : 0; }

 private:
  void openInput();
  void allocate();
  void openOutput(const std::string& logName);

  const Config& c_;
  FILE* rep_;
  sig::File in_, out_;
  std::unique_ptr<InputReader> reader_;
  sig::ComplexBuffer lineBuf_, lineSpectrum_, invBuf_, refBuf_, refSpectrum_;
  std::vector<double> lookRefs_, freqWin_, detLine_, outLine_;
  std::vector<unsigned char> typedLine_;
  std::vector<int64_t> lookStarts_;
  sig::PlannedFFT forward_{0, -1}, inverse_{0, +1};
  std::unique_ptr<CurvatureWindow> curv_;
  OutputStats stats_;
  double focusRange_ = 0;
  int64_t offset_ = 0;  // first sample taken from each inverse transform
};

// The closing statistics, from the extra zeros to the last maximum line.
void printClosingStatistics(FILE* rep, const Config& c, const OutputStats& st, int64_t extraZeros);

}  // namespace dopfor
