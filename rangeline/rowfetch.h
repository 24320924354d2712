// rowfetch: reads one presummed, DC-corrected, Doppler-derotated and
// STC-normalised complex range line from a raw IQ file.
//
// Raw IQ file layout: lines of H header bytes, P points of I then Q (two
// unsigned bytes, or two host-order floats), F footer bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace rangeline {

// Everything about the reads that stays fixed over a run.
struct ReadSetup {
  int64_t fftSize = 0;     // N: length of the output line in complex samples
  int64_t bins = 0;        // n: points read per input line (n <= N)
  int64_t presum = 1;      // M: input lines averaged into one output line
  int64_t sampleType = 0;  // 0 unsigned char IQ, 3 float IQ
  int64_t skipBytes = 0;   // bytes from the end of the n points to bin s of the next line
  double dopCentroid = 0.0;  // Hz, 0 turns the derotation off
  double prf = 1.0;          // Hz
  double dcOffsetI = 0.0;
  double dcOffsetQ = 0.0;
  double iqRatio = 1.0;      // I is divided by it before its offset is removed
};

// Work buffers of the reader, sized once for n points.
struct ReadBuffers {
  ReadBuffers(int64_t bins, int64_t sampleType);
  std::vector<unsigned char> bytes;  // 2n bytes (type 0)
  std::vector<float> floats;         // 2n floats (type 3)
};

// Reads M input lines of n points from `in` (standing on the start bin of the
// next line), averages them and writes N complex samples to `out`: bins 0..n-1
// the data divided by stc[j] * M, bins n..N-1 zero. `lineCounter` counts input
// lines across calls and sets the Doppler phase. `outputLine` is not used.
// A short read throws sig::FatalError "ERROR - in read from input file!"
// with status 1; the caller prints it (on standard output, by convention).
void PulsorReadLine(FILE* in, const ReadSetup& setup, int64_t outputLine, int64_t& lineCounter,
                    ReadBuffers& buffers, const double* stc, double* out);

}  // namespace rangeline
