// Power in dB of an image, averaged down in blocks; percentile stretch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "progrun.h"
#include "quiklook.h"

namespace quiklook {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the sample from a byte copy, so unaligned raw bytes are fine; with swap the bytes of the
// sample are taken in reverse order first.
template <typename T>
inline double loadSample(const unsigned char* p, bool swap) {
  unsigned char b[sizeof(T)];
  if (swap) {
    for (size_t k = 0; k < sizeof(T); ++k) b[k] = p[sizeof(T) - 1 - k];
  } else {
    std::memcpy(b, p, sizeof(T));
  }
  T v;
  std::memcpy(&v, b, sizeof(T));
  return static_cast<double>(v);
}

// Complex pixels are interleaved pairs of samples (2 x sizeof(T) bytes each). A complex unsigned
// char pixel of 130 and 124 with DC 127 gives 3 and -3, so power 18. The default branch handles
// detection 3 and any other code as dB.
template <typename T>
void toPower(const unsigned char* raw, int64_t n, int64_t detection, bool swap, double dc, double* power) {
  constexpr int64_t S = sizeof(T);
  switch (detection) {
    case 0:
      for (int64_t i = 0; i < n; ++i) {
        const double re = loadSample<T>(raw + 2 * i * S, swap) - dc;
        const double im = loadSample<T>(raw + (2 * i + 1) * S, swap) - dc;
        power[i] = re * re + im * im;
      }
      break;
    case 1:
      for (int64_t i = 0; i < n; ++i) {
        const double v = loadSample<T>(raw + i * S, swap);
        power[i] = v * v;
      }
      break;
    case 2:
      for (int64_t i = 0; i < n; ++i) power[i] = loadSample<T>(raw + i * S, swap);
      break;
    default:
      // A stored 30 dB becomes 10^3 = 1000.
      for (int64_t i = 0; i < n; ++i) power[i] = std::pow(10.0, loadSample<T>(raw + i * S, swap) / 10.0);
      break;
  }
  // Infinities from the input or from pow become NaN, so the block averages skip them like any
  // other non-number.
  for (int64_t i = 0; i < n; ++i) {
    if (!std::isfinite(power[i])) power[i] = kNaN;
  }
}

}  // namespace

void pixelsToPower(const unsigned char* raw, int64_t n, const ImageDesc& desc, double* power) {
  // The DC level is removed only from complex samples; detected values are used as stored.
  const double dc = desc.detection == 0 ? complexDcLevel(desc.type) : 0.0;
  switch (desc.type) {
    case 0: toPower<uint8_t>(raw, n, desc.detection, desc.swapped, dc, power); break;
    case 1: toPower<uint16_t>(raw, n, desc.detection, desc.swapped, dc, power); break;
    case 2: toPower<int32_t>(raw, n, desc.detection, desc.swapped, dc, power); break;
    case 3: toPower<float>(raw, n, desc.detection, desc.swapped, dc, power); break;
    case 4: toPower<double>(raw, n, desc.detection, desc.swapped, dc, power); break;
    // An unknown type code yields only NaN, i.e. no signal.
    default: std::fill(power, power + n, kNaN); break;
  }
}

// Ceiling division: a 5000 x 3000 image with maxSize 2048 gives ceil(5000 / 2048) = 3.
int64_t blockFactor(int64_t width, int64_t height, int64_t maxSize) {
  const int64_t longer = std::max(width, height);
  if (maxSize <= 0 || longer <= maxSize) return 1;
  return (longer + maxSize - 1) / maxSize;
}

// azAvg must be at least 1. Example: width 10000, azAvg 4 gives 2500 columns; with height 3000 and
// maxSize 2048 the square factor is 2, so colFactor 8, rowFactor 2, 1250 x 1500 blocks.
Blocks averagingBlocks(int64_t width, int64_t height, int64_t maxSize, int64_t azAvg) {
  Blocks b;
  const int64_t azCols = (width + azAvg - 1) / azAvg;
  const int64_t f = blockFactor(azCols, height, maxSize);
  b.rowFactor = f;
  b.colFactor = azAvg * f;
  b.cols = (azCols + f - 1) / f;
  b.rows = (height + f - 1) / f;
  return b;
}

Reduced reduceImage(FILE* in, const ImageDesc& desc, int64_t rowFactor, int64_t colFactor, FILE* progress) {
  const int64_t pb = pixelBytes(desc.type, desc.detection);
  if (pb == 0 || desc.width < 1 || desc.height < 1 || rowFactor < 1 || colFactor < 1)
    sig::fail("ERROR - image or averaging blocks of no size!\n");
  Reduced r;
  r.rowFactor = rowFactor;
  r.colFactor = colFactor;
  r.cols = (desc.width + colFactor - 1) / colFactor;
  r.rows = (desc.height + rowFactor - 1) / rowFactor;
  // Compared by division so that rows x cols cannot overflow before the limit is checked.
  if (r.rows > kMaxQuicklookPixels / r.cols)
    sig::fail("ERROR - quicklook of %ld x %ld pixels is too large (set MaxSize)!\n", static_cast<long>(r.cols),
              static_cast<long>(r.rows));
  // Every block starts as NaN, so blocks never reached by the read stay black.
  r.db.assign(static_cast<size_t>(r.rows * r.cols), static_cast<float>(kNaN));

  // Rows are read in chunks of at most about 1 MiB, so that a very wide
  // image never needs a buffer of a whole row.
  const int64_t chunk = std::clamp<int64_t>((int64_t{1} << 20) / pb, 1, desc.width);
  std::vector<unsigned char> raw(static_cast<size_t>(chunk * pb));
  std::vector<double> power(static_cast<size_t>(chunk));
  // Running sums and counts of one band of rowFactor rows, one slot per output column, reset by
  // flushBand.
  std::vector<double> sum(static_cast<size_t>(r.cols), 0.0);
  std::vector<int64_t> count(static_cast<size_t>(r.cols), 0);

  // A band whose mean power is zero or below, or whose block saw no finite value, keeps its NaN.
  auto flushBand = [&](int64_t band) {
    float* out = r.db.data() + band * r.cols;
    for (int64_t j = 0; j < r.cols; ++j) {
      if (count[j] > 0) {
        const double mean = sum[j] / static_cast<double>(count[j]);
        if (mean > 0.0) out[j] = static_cast<float>(10.0 * std::log10(mean));
      }
      sum[j] = 0.0;
      count[j] = 0;
    }
  };

  bool ended = false;
  for (int64_t row = 0; row < desc.height && !ended; ++row) {
    for (int64_t c0 = 0; c0 < desc.width; c0 += chunk) {
      const int64_t n = std::min(chunk, desc.width - c0);
      // fread counts whole pixels, so a partial pixel at the end of the file is dropped.
      const int64_t got =
          static_cast<int64_t>(std::fread(raw.data(), static_cast<size_t>(pb), static_cast<size_t>(n), in));
      // A short read without a stream error is taken as the end of the file; the pixels that were
      // read still count.
      if (got < n) {
        if (std::ferror(in)) sig::fail("ERROR - reading image file %s failed!\n", desc.file.c_str());
        ended = true;
      }
      pixelsToPower(raw.data(), got, desc, power.data());
      // One column block at a time: no division per pixel.
      for (int64_t i = 0; i < got;) {
        const int64_t j = (c0 + i) / colFactor;
        const int64_t blockEnd = std::min(got, (j + 1) * colFactor - c0);
        double s = 0.0;
        int64_t k = 0;
        for (; i < blockEnd; ++i) {
          if (!std::isnan(power[i])) {
            s += power[i];
            ++k;
          }
        }
        sum[j] += s;
        count[j] += k;
      }
      if (ended) break;
    }
    // The band cut off by the end of the file is still averaged from what it holds; the partial
    // row is not counted in rowsRead.
    if (ended) {
      flushBand(row / rowFactor);
      break;
    }
    ++r.rowsRead;
    if ((row + 1) % rowFactor == 0 || row + 1 == desc.height) flushBand(row / rowFactor);
    if (progress && (row + 1) % 2000 == 0)
      std::fprintf(progress, "Row %ld of %ld read\r", static_cast<long>(row + 1), static_cast<long>(desc.height));
  }
  // Blanks the last carriage-return progress line.
  if (progress && desc.height >= 2000) std::fprintf(progress, "%40s\r", "");
  return r;
}

double percentile(const std::vector<float>& values, double p) {
  std::vector<float> v;
  v.reserve(values.size());
  for (float x : values) {
    if (std::isfinite(x)) v.push_back(x);
  }
  if (v.empty()) return kNaN;
  // With 5 finite values, p = 90 gives rank 3.6: index 3 plus 0.6 of the way to the next value.
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(std::floor(rank));
  const double frac = rank - static_cast<double>(i);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  const double a = v[i];
  if (frac <= 0.0 || i + 1 >= v.size()) return a;
  // After nth_element everything past index i is no smaller than v[i], so the tail's minimum is
  // the next value in sorted order.
  const double b = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, v.end());
  return a + frac * (b - a);
}

Stretch chooseStretch(const std::vector<float>& db, double pctLo, double pctHi, StretchMode mode) {
  Stretch s;
  s.lo = percentile(db, pctLo);
  s.hi = percentile(db, pctHi);
  // The low percentile is NaN only when no value is finite, so this alone decides whether any
  // signal exists.
  s.signal = !std::isnan(s.lo);
  if (!s.signal) return s;
  s.percentileSpan = s.hi - s.lo;
  // Receiver noise keeps the low percentile within a few tens of dB of the
  // high one. Percentiles further apart than the range shown below the peak
  // mean an image without noise (a simulation): its dark end is numerical
  // residue, and a percentile stretch would spend the grey levels on it.
  if (mode == StretchMode::Peak || (mode == StretchMode::Auto && s.percentileSpan > kPeakRangeDb)) {
    // Percentiles at -80 and +10 dB lie 90 dB apart, more than 60, so Auto shows the peak and 60
    // dB below it.
    s.hi = percentile(db, 100.0);
    s.lo = s.hi - kPeakRangeDb;
    s.fromPeak = true;
  }
  return s;
}

std::vector<uint8_t> stretch(const std::vector<float>& db, double lo, double hi) {
  std::vector<uint8_t> grey(db.size(), 0);
  const double span = hi - lo;
  for (size_t k = 0; k < db.size(); ++k) {
    const double v = db[k];
    if (std::isnan(v) || v < lo) {
      grey[k] = 0;
    } else if (v > hi) {
      grey[k] = 255;
    } else if (!(span > 0.0)) {
      grey[k] = 128;  // equal limits: the one level of signal as mid grey
    } else {
      // With lo -20 and hi 40, a value of 10 dB gives 255 x 30 / 60 = 127.5, rounded to 128.
      const long g = std::lround(255.0 * (v - lo) / span);
      grey[k] = static_cast<uint8_t>(std::clamp<long>(g, 0, 255));
    }
  }
  return grey;
}

std::vector<uint8_t> orient(const std::vector<uint8_t>& grey, int64_t rows, int64_t cols, bool transpose) {
  if (!transpose) return grey;
  std::vector<uint8_t> t(grey.size());
  for (int64_t i = 0; i < rows; ++i) {
    // Element (i, j) of the rows x cols layout moves to (j, i) of the cols x rows layout.
    for (int64_t j = 0; j < cols; ++j) t[static_cast<size_t>(j * rows + i)] = grey[static_cast<size_t>(i * cols + j)];
  }
  return t;
}

}  // namespace quiklook
