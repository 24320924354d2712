// dcest: the Doppler centroid of raw or range-compressed radar lines.
//
// The fractional part comes from the average cross-correlation of successive
// lines at each range bin: its phase is 2 pi fdc / PRF. The whole centroid
// (which multiple of the PRF) comes from the beat between two range looks:
// the centroid scales with the radio frequency, so the correlation phase of
// the upper half of the range band runs ahead of the lower half's by
// 2 pi fdc (dF / F0) / PRF, dF being the distance between the look centres.
//
// Sign: the value is the one pulsor's "$DopCentroid" removes, so that lines
// derotated with it have their centroid at zero.
#pragma once

#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "planfft.h"

namespace dcest {

inline constexpr const char* kVersion = "1.0";

struct Options {
  std::string inFile;
  std::string outFile = "dcest.txt";
  int64_t bins = 0;        // IQ points per line
  int64_t dataType = 0;    // 0 unsigned char IQ, 3 float IQ
  int64_t header = 0;      // bytes before the points of every line
  int64_t footer = 0;      // bytes after them
  int64_t startLine = 0;   // first line used
  int64_t lines = 0;       // lines used (0: to the end of the file)
  int64_t block = 64;      // range bins per table row
  double prf = 0;          // Hz
  double dcLevel = -1;     // subtracted from I and Q (default 127 for type 0, 0 for type 3)
  double carrier = 0;      // Hz; with `bandwidth` and `a2dFreq`: the whole centroid
  double bandwidth = 0;    // Hz, transmitted chirp bandwidth
  double a2dFreq = 0;      // Hz, range sampling frequency
};

// Parses "InFile Key=value ..."; throws sig::FatalError naming what is wrong.
Options parseArguments(int argc, char** argv);
void printUsage(FILE* out);

struct BlockEstimate {
  int64_t firstBin = 0, lastBin = 0;
  double centroidHz = 0;  // fractional part, (-PRF/2, PRF/2]
  double coherence = 0;   // |sum x[n+1] x*[n]| / sum |x|^2, 0..1
};

struct Estimate {
  std::vector<BlockEstimate> blocks;
  double fractionalHz = 0;  // over the whole swath, energy weighted
  double coherence = 0;
  bool beatMeasured = false;  // the range looks were formed
  double beatHz = 0;          // whole centroid from the look beat
  double beatSpreadHz = 0;    // its standard error (from azimuth segments)
  bool resolved = false;      // the ambiguity is known
  int64_t ambiguity = 0;      // multiples of the PRF
  double centroidHz = 0;      // fractionalHz + ambiguity * PRF (fractional when unresolved)
};

// Sums of successive-line products, fed one line at a time.
class Accumulator {
 public:
  // `fftSize` 0: no range looks (fractional centroid only).
  Accumulator(int64_t bins, int64_t fftSize, int64_t segments);
  // One line of `bins` complex samples; `segment` (0..segments-1) is the
  // azimuth part the line belongs to.
  void addLine(const std::complex<double>* line, int64_t segment);
  Estimate finish(const Options& o) const;

 private:
  int64_t bins_, fft_, segments_;
  std::unique_ptr<sig::PlannedFFT> plan_;
  std::vector<std::complex<double>> prev_, prevSpec_, spec_;
  std::vector<std::complex<double>> corr_;      // per range bin
  std::vector<double> power_;                   // per range bin
  std::vector<std::complex<double>> specCorr_;  // per segment and range-frequency bin
  std::vector<double> specPower_;               // per range-frequency bin
  bool havePrev_ = false;
  int64_t prevSegment_ = -1;
};

// Reads the lines of the input and estimates the centroid.
Estimate estimate(const Options& o);

// The table on `out`; the command-file lines into o.outFile.
void printTable(FILE* out, const Options& o, const Estimate& e);
void writeCommandLines(const Options& o, const Estimate& e);

}  // namespace dcest
