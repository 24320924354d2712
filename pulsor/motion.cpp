// pulsor: motion-compensation and range-walk corrections of a range line.
#include <cmath>
#include <cstring>
#include <new>

#include "pulsor.h"

namespace pulsor {

// Reads the first 32-bit value as PRI0, then checks that the file holds (4U + 4) bytes for each of
// lines × presum + startPRI − PRI0 records. With U = 8, 100 lines, presum 2, startPRI 1010 and
// PRI0 1000, that is 210 records of 36 bytes, or 7560 bytes. An overflow anywhere in that product
// fails the same way as a short file.
RangeShiftFile::RangeShiftFile(const std::string& path, int64_t updates, int64_t startPRI, int64_t lines,
                               int64_t presum, FILE* out)
    : updates_(updates), presum_(presum) {
  fp_ = sig::File(path, "rb", 1 << 16);
  if (!fp_.is_open()) sig::fail("ERROR - Input motion file not found/opened!\n");
  const int64_t length = sig::streamSize(fp_);
  int32_t first = 0;
  if (!sig::readAll(fp_, &first, sizeof first)) sig::fail("ERROR - trakel file size %ld too small!\n", length);
  pri0_ = first;
  std::fprintf(out, "1st PRI in motion comp data file: %ld\n", static_cast<int64_t>(pri0_));
  // Bytes needed: (4U + 4)(lines M + start - PRI0); beyond 64 bits it cannot be there.
  int64_t recordBytes = 0, count = 0, offset = 0, needed = 0;
  bool overflow = __builtin_mul_overflow(updates, int64_t{4}, &recordBytes) ||
                  __builtin_add_overflow(recordBytes, int64_t{4}, &recordBytes) ||
                  __builtin_mul_overflow(lines, presum, &count) ||
                  __builtin_sub_overflow(startPRI, static_cast<int64_t>(pri0_), &offset) ||
                  __builtin_add_overflow(count, offset, &count) || __builtin_mul_overflow(recordBytes, count, &needed);
  if (overflow || length < needed) sig::fail("ERROR - trakel file size %ld too small!\n", length);
  // A start before PRI0 would give a negative offset into the file.
  if (startPRI < pri0_)
    sig::fail("ERROR - attempt to seek beyond start of motion file!\nPRI0: %ld\n", static_cast<int64_t>(pri0_));
  try {
    shifts_.assign(static_cast<size_t>(updates), 0.0f);
    record_.assign(static_cast<size_t>(updates), 0.0f);
  } catch (const std::exception&) {
    sig::fail("ERROR in rcor array memory allocation!\n");
  }
  // The file starts with the 4-byte PRI0 field, and records are 4U + 4 bytes, so the +4 lands on
  // the U floats of record startPRI − PRI0.
  fseeko(fp_, recordBytes * (startPRI - pri0_) + 4, SEEK_SET);
}

void RangeShiftFile::next(bool last) {
  // A short read (which the size check rules out) keeps the previous shifts.
  if (sig::readAll(fp_, record_.data(), record_.size() * sizeof(float))) shifts_ = record_;
  // After one record's floats, skips presum − 1 whole records plus the next record's 4-byte field,
  // landing on the floats presum records further on. With U = 8 and presum 2 that skip is 40
  // bytes. On the last line there is no seek.
  if (!last) fseeko(fp_, (4 * updates_ + 4) * (presum_ - 1) + 4, SEEK_CUR);
}

// Multiplies each of the n interleaved complex samples by cos(angle) + i sin(angle), which is a
// pure rotation.
void applyPhase(double* work, int64_t n, double angle) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  for (int64_t b = 0; b < n; ++b) {
    const double re = work[2 * b], im = work[2 * b + 1];
    work[2 * b] = re * cs - im * sn;
    work[2 * b + 1] = re * sn + im * cs;
  }
}

// Splits the line into U segments of n / U bins. Each segment is rotated by phaseSign × 4π × shift
// × freq / kLightSpeed, plus the walk angle. With n = 1003 and U = 8, each segment holds 125 bins
// and the last 3 bins get no phase.
void applySegmentPhases(double* work, int64_t n, const float* shifts, int64_t U, int64_t phaseSign, double freq,
                        double walkAngle) {
  const int64_t seg = n / U;
  for (int64_t u = 0; u < U; ++u) {
    double angle = (static_cast<double>(shifts[u]) * (static_cast<double>(phaseSign) * 4.0 * kPi)) * freq / kLightSpeed;
    angle += walkAngle;
    applyPhase(work + 2 * u * seg, seg, angle);
  }
}

void shiftNearest(double* work, int64_t n, double x) {
  if (!(std::fabs(x) < static_cast<double>(n))) {  // the whole line moves out (or x is not a number)
    std::memset(work, 0, static_cast<size_t>(2 * n) * sizeof(double));
    return;
  }
  // Rounds half away from zero. An x of 2.6 becomes 3, moving bin 0 to bin 3 and zeroing bins 0 to
  // 2. An x of −0.4 becomes 0 and leaves the line as it is.
  const int64_t a = x < 0 ? static_cast<int64_t>(x - 0.5) : static_cast<int64_t>(x + 0.5);
  // Rounding can still reach ±n when |x| is at least n − 0.5.
  if (a <= -n || a >= n) {
    std::memset(work, 0, static_cast<size_t>(2 * n) * sizeof(double));
  } else if (a < 0) {
    const int64_t k = -a;
    std::memmove(work, work + 2 * k, static_cast<size_t>(2 * (n - k)) * sizeof(double));
    std::memset(work + 2 * (n - k), 0, static_cast<size_t>(2 * k) * sizeof(double));
  } else if (a > 0) {
    std::memmove(work + 2 * a, work, static_cast<size_t>(2 * (n - a)) * sizeof(double));
    std::memset(work, 0, static_cast<size_t>(2 * a) * sizeof(double));
  }
}

void shiftSinc(double* work, int64_t n, double x, int64_t K, double* padded, double* kernel) {
  if (!(std::fabs(x) < static_cast<double>(n))) {
    std::memset(work, 0, static_cast<size_t>(2 * n) * sizeof(double));
    return;
  }
  // t truncates toward zero and f is the fractional distance, so x = −2.25 gives t = −2 and f =
  // 0.25. With K = 4 the taps sit at (f + 1 − j)π for j = 0 to 3. A tap within 1e-5 of zero takes
  // the sinc's limit of 1.
  const int64_t t = static_cast<int64_t>(x);
  const double f = std::fabs(x - static_cast<double>(t));
  for (int64_t j = 0; j < K; ++j) {
    const double z = (f + static_cast<double>(K / 2) - 1.0 - static_cast<double>(j)) * kPi;
    kernel[j] = std::fabs(z) < 1e-5 ? 1.0 : std::sin(z) / z;
  }
  const int64_t padLen = n + K - 1;
  std::memset(padded, 0, static_cast<size_t>(2 * padLen) * sizeof(double));
  // The line sits K/2 − 1 samples (negative x) or K/2 samples into zero padding of length n + K −
  // 1, so taps that reach past either end of the line read zeros.
  const int64_t start = x < 0 ? K / 2 - 1 : K / 2;
  std::memcpy(padded + 2 * start, work, static_cast<size_t>(2 * n) * sizeof(double));
  if (x < 0) {
    for (int64_t b = 0; b < n; ++b) {
      double re = 0.0, im = 0.0;
      // Output bins whose tap window would start beyond the line stay zero.
      if (b - t < n) {
        const double* src = padded + 2 * (b - t);
        for (int64_t j = 0; j < K; ++j) {
          re += kernel[j] * src[2 * j];
          im += kernel[j] * src[2 * j + 1];
        }
      }
      work[2 * b] = re;
      work[2 * b + 1] = im;
    }
  } else {
    for (int64_t b = n - 1; b >= 0; --b) {
      double re = 0.0, im = 0.0;
      // Bins below the whole-sample shift t have no source and stay zero; here the taps run
      // backward from base.
      if (b >= t) {
        const int64_t base = b + K - 1 - t;
        for (int64_t j = 0; j < K; ++j) {
          re += kernel[j] * padded[2 * (base - j)];
          im += kernel[j] * padded[2 * (base - j) + 1];
        }
      }
      work[2 * b] = re;
      work[2 * b + 1] = im;
    }
  }
}

}  // namespace pulsor
