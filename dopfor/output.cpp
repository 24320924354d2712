/*
 * Turns one range bin's focused looks into a stored output line, updating the run-wide counters in
 * OutputStats. detectSamples folds each look's samples into an accumulator, postSum combines
 * adjacent values into output pixels, toDecibels and trackMax work on the summed line, and
 * convertLine packs it into the output type's bytes.
 */
#include "output.h"

#include <cmath>
#include <cstring>

namespace dopfor {

void detectSamples(const double* samples, int64_t count, int64_t method, double s, double* acc) {
  // Method 0 overwrites acc, so only the last call's samples remain. The other methods add to acc,
  // which must start at zero.
  if (method == 0) {
    for (int64_t i = 0; i < 2 * count; ++i) acc[i] = samples[i] * s;
  } else if (method == 1) {
    for (int64_t i = 0; i < count; ++i) {
      const double re = samples[2 * i], im = samples[2 * i + 1];
      acc[i] += std::sqrt(re * re + im * im) * s;
    }
  } else {
    for (int64_t i = 0; i < count; ++i) {
      const double re = samples[2 * i], im = samples[2 * i + 1];
      acc[i] += (re * re + im * im) * s;
    }
  }
}

// acc must hold nOut * ratio values (pairs when complex). With ratio 2, out[0] = acc[0] + acc[1].
void postSum(const double* acc, int64_t nOut, int64_t ratio, bool complexOut, double* out) {
  if (complexOut) {
    for (int64_t m = 0; m < nOut; ++m) {
      double re = 0, im = 0;
      for (int64_t i = m * ratio; i < m * ratio + ratio; ++i) {
        re += acc[2 * i];
        im += acc[2 * i + 1];
      }
      out[2 * m] = re;
      out[2 * m + 1] = im;
    }
  } else {
    for (int64_t m = 0; m < nOut; ++m) {
      double v = 0;
      for (int64_t i = m * ratio; i < m * ratio + ratio; ++i) v += acc[i];
      out[m] = v;
    }
  }
}

void trackMax(const double* line, int64_t nValues, bool complexOut, bool decibels, int64_t rngBin, OutputStats& st) {
  for (int64_t m = 0; m < nValues; ++m) {
    const double a = std::fabs(line[m]);
    // A strict comparison keeps the earlier of equal magnitudes. The initial -1 lets the first
    // value, even 0, be recorded.
    if (a > st.maxMagnitude) {
      st.maxMagnitude = a;
      st.maxValue = decibels ? 10.0 * std::log10(line[m]) : line[m];
      // Complex lines interleave real and imaginary parts, so value m belongs to pixel m / 2.
      st.maxAzPixel = complexOut ? m / 2 : m;
      st.maxRngBin = rngBin;
    }
  }
}

void toDecibels(double* line, int64_t nValues, OutputStats& st) {
  for (int64_t m = 0; m < nValues; ++m) {
    if (line[m] != 0.0) {
      line[m] = 10.0 * std::log10(line[m]);
    } else {
      line[m] = kMinDb;
      ++st.dbZeros;
    }
  }
}

namespace {

// Types 0 and 1. A value that is not a number is stored as 0, like a zero.
template <typename T>
void convertSmall(const double* line, int64_t n, bool complexOut, int64_t dc, int64_t clipMax, OutputStats& st,
                  unsigned char* out) {
  const double top = static_cast<double>(clipMax);
  const double dcv = static_cast<double>(dc);
  for (int64_t m = 0; m < n; ++m) {
    // Adding 0.5 before truncating rounds to the nearest integer: 3.4 gives 3 and 3.6 gives 4. The
    // DC offset lifts only complex values.
    const double x = line[m] + (complexOut ? dcv : 0.0) + 0.5;
    T v = 0;
    if (x > top) {
      v = static_cast<T>(clipMax);
      ++st.overflows;
    } else if (!(x >= 1.0)) {
      if (complexOut && !std::isnan(x))
        ++st.overflows;
      else
        ++st.zeros;
    } else {
      v = static_cast<T>(static_cast<int64_t>(x));
      // A complex value that rounds to the DC offset is a zero: with dc 128, 0.2 gives 128.7 and
      // stores 128.
      if (complexOut && x >= dcv && x < dcv + 1.0) ++st.zeros;
    }
    std::memcpy(out + m * sizeof(T), &v, sizeof(T));
  }
}

}  // namespace

int64_t convertLine(const double* line, int64_t nValues, int64_t outputDataType, bool complexOut, int64_t dcOffset,
                    int64_t clipMax, OutputStats& st, unsigned char* out) {
  switch (outputDataType) {
    case 0:
      convertSmall<uint8_t>(line, nValues, complexOut, dcOffset, clipMax, st, out);
      return nValues;
    case 1:
      convertSmall<uint16_t>(line, nValues, complexOut, dcOffset, clipMax, st, out);
      return 2 * nValues;
    case 2: {
      // Rounded, then clipped to the signed 32-bit range like the small types.
      for (int64_t m = 0; m < nValues; ++m) {
        const double x = std::trunc(line[m] + 0.5);
        int32_t v;
        if (x > 2147483647.0) {
          v = INT32_MAX;
          ++st.overflows;
        } else if (x < -2147483648.0) {
          v = INT32_MIN;
          ++st.overflows;
        } else if (std::isnan(x)) {
          v = 0;
          ++st.overflows;
        } else {
          v = static_cast<int32_t>(x);
        }
        std::memcpy(out + 4 * m, &v, 4);
      }
      return 4 * nValues;
    }
    case 3:
      for (int64_t m = 0; m < nValues; ++m) {
        const float v = static_cast<float>(line[m]);
        std::memcpy(out + 4 * m, &v, 4);
      }
      return 4 * nValues;
    // Type 4 and any unlisted type store the doubles unchanged.
    default:
      std::memcpy(out, line, static_cast<size_t>(nValues) * sizeof(double));
      return 8 * nValues;
  }
}

}  // namespace dopfor
