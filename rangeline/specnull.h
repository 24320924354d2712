// specnull: the notch filter against narrow-band interference, designed from
// the averaged power spectra of the current line and the lines after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "planfft.h"
#include "rowfetch.h"

namespace rangeline {

// Work space of `notch`, allocated once before the line loop.
class NotchWork {
 public:
  NotchWork(int64_t fftSize, int64_t kernLen);
  int64_t fftSize() const { return fftSize_; }
  int64_t kernLen() const { return kernLen_; }

  sig::ComplexBuffer spectrum;  // one line and its transform
  std::vector<double> power;    // summed power, then dB (P)
  std::vector<double> rotated;  // P from the negative to the positive frequencies
  std::vector<double> filtered; // running median of `rotated`
  std::vector<double> window;   // one median window
  sig::PlannedFFT forward;

 private:
  int64_t fftSize_, kernLen_;
};

// Designs the notch filter for line `currentLine` of a run of `linesInRun`
// lines: sums |X|^2 of `line` (fftSize complex, time domain) and of the next
// numFFTLines - 1 lines of `in` (fewer near the end of the run), read with
// PulsorReadLine like the caller reads them; converts to dB, takes a running
// median of kernLen bins as the background and writes to `filter` (fftSize
// complex) 0 where the power stands more than cutoffDb above it, 1 elsewhere,
// with the neighbours of each notch halved. The file position and
// `lineCounter` are the same afterwards as on entry.
void notch(int64_t numFFTLines, int64_t kernLen, FILE* in, const ReadSetup& setup, int64_t linesInRun,
           double cutoffDb, int64_t currentLine, int64_t& lineCounter, ReadBuffers& buffers, const double* stc,
           const double* line, double* filter, NotchWork& work);

}  // namespace rangeline
