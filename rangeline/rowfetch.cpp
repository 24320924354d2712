#include "rowfetch.h"

#include <cmath>
#include <cstring>

#include "progrun.h"

namespace rangeline {

ReadBuffers::ReadBuffers(int64_t bins, int64_t sampleType) {
  const size_t values = static_cast<size_t>(2 * bins);
  if (sampleType == 3)
    floats.assign(values, 0.0f);
  else
    bytes.assign(values, 0);
}

namespace {

// Adds (or, for the first line, stores 0 + value) the corrected points of
// one input line, rotated by exp(i phi) when derotating.
// A ratio of exactly 1 skips the division (I / 1.0 is I, bit for bit).
template <typename Sample, bool kUnitRatio>
void accumulate(const Sample* raw, int64_t n, const ReadSetup& s, bool first, bool derotate, double cs,
                double sn, double* out) {
  const double r = s.iqRatio, dcI = s.dcOffsetI, dcQ = s.dcOffsetQ;
  for (int64_t j = 0; j < n; ++j) {
    const double I = static_cast<double>(raw[2 * j]);
    const double x = (kUnitRatio ? I : I / r) - dcI;
    const double y = static_cast<double>(raw[2 * j + 1]) - dcQ;
    double re = x, im = y;
    if (derotate) {
      re = x * cs - y * sn;
      im = y * cs + x * sn;
    }
    if (first) {
      out[2 * j] = 0.0 + re;
      out[2 * j + 1] = 0.0 + im;
    } else {
      out[2 * j] += re;
      out[2 * j + 1] += im;
    }
  }
}

template <typename Sample>
void accumulateLine(const Sample* raw, int64_t n, const ReadSetup& s, bool first, bool derotate, double cs,
                    double sn, double* out) {
  if (s.iqRatio == 1.0)
    accumulate<Sample, true>(raw, n, s, first, derotate, cs, sn, out);
  else
    accumulate<Sample, false>(raw, n, s, first, derotate, cs, sn, out);
}

[[noreturn]] void readFailed() { sig::fail("ERROR - in read from input file!\n"); }

}  // namespace

void PulsorReadLine(FILE* in, const ReadSetup& setup, int64_t /*outputLine*/, int64_t& lineCounter,
                    ReadBuffers& buffers, const double* stc, double* out) {
  const int64_t n = setup.bins;
  const int64_t N = setup.fftSize;
  // The zero padding beyond the data; bins 0..n-1 are stored by the first line.
  if (N > n) std::memset(out + 2 * n, 0, static_cast<size_t>(2 * (N - n)) * sizeof(double));
  const bool derotate = setup.dopCentroid != 0.0;
  for (int64_t line = 0; line < setup.presum; ++line) {
    const bool first = line == 0;
    const size_t values = static_cast<size_t>(2 * n);
    const int64_t m = lineCounter;
    double cs = 1.0, sn = 0.0;
    if (derotate) {
      const double phi = (-6.283185308 * setup.dopCentroid) * static_cast<double>(m) / setup.prf;
      cs = std::cos(phi);
      sn = std::sin(phi);
    }
    if (setup.sampleType == 3) {
      if (std::fread(buffers.floats.data(), sizeof(float), values, in) != values) readFailed();
      ++lineCounter;
      accumulateLine(buffers.floats.data(), n, setup, first, derotate, cs, sn, out);
    } else {
      if (std::fread(buffers.bytes.data(), 1, values, in) != values) readFailed();
      ++lineCounter;
      accumulateLine(buffers.bytes.data(), n, setup, first, derotate, cs, sn, out);
    }
    if (setup.skipBytes != 0) fseeko(in, setup.skipBytes, SEEK_CUR);  // a bad seek shows as a short read next
  }
  const double M = static_cast<double>(setup.presum);
  for (int64_t j = 0; j < n; ++j) {
    const double d = stc[j] * M;
    if (d != 1.0) {  // dividing by exactly 1 changes nothing
      out[2 * j] /= d;
      out[2 * j + 1] /= d;
    }
  }
}

}  // namespace rangeline
