// Detection, post-summing, maximum tracking and conversion of one output
// line to the stored data type.
#pragma once

#include <cstdint>

namespace dopfor {

inline constexpr double kMinDb = -135.0;  // stands for a power of exactly zero

// Counters kept over the whole run.
struct OutputStats {
  int64_t overflows = 0;
  int64_t zeros = 0;
  int64_t dbZeros = 0;
  double maxMagnitude = -1.0;
  double maxValue = 0.0;
  int64_t maxAzPixel = 0;
  int64_t maxRngBin = 0;  // relative to the first processed range bin
};

// Detects count complex samples into acc with the internal scale s:
// method 2/3 add power, 1 adds magnitude, 0 stores the scaled complex value.
void detectSamples(const double* samples, int64_t count, int64_t method, double s, double* acc);

// Sums groups of ratio adjacent values (complex: real and imaginary apart)
// of acc into nOut output values of out.
void postSum(const double* acc, int64_t nOut, int64_t ratio, bool complexOut, double* out);

// Records the largest |value| of the line (ties keep the earlier one).
void trackMax(const double* line, int64_t nValues, bool complexOut, bool decibels, int64_t rngBin, OutputStats& st);

// 10 log10 of every value; an exact zero becomes kMinDb and is counted.
void toDecibels(double* line, int64_t nValues, OutputStats& st);

// Converts nValues values to the output type (0 uchar, 1 ushort, 2 int32,
// 3 float, 4 double) into out, with rounding, DC offset and clipping.
// Returns the number of bytes stored.
int64_t convertLine(const double* line, int64_t nValues, int64_t outputDataType, bool complexOut, int64_t dcOffset,
                    int64_t clipMax, OutputStats& st, unsigned char* out);

}  // namespace dopfor
