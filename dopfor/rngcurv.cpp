/*
 * Corrects range curvature in the Doppler domain. CurvKernel precomputes the per-Doppler-bin
 * migration factors and the sinc tap tables. RngCurvStraighten uses them to resample each Doppler
 * bin of a batch of range rows from a window of already transformed rows, either by nearest row or
 * by an interp-tap sinc kernel. CurvatureWindow owns that window: fillRow reads, transforms and
 * half-swaps one range row. prepare must run once to fill the window and straighten the first
 * batch; each nextSpectrum call then hands out one straightened row, sliding the window by bt rows
 * and straightening again when a batch is used up.
 */
#include "rngcurv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "planfft.h"
#include "progrun.h"
#include "reader.h"

namespace dopfor {

namespace {
constexpr const char* kAllocError = "ERROR - in rng curv array memory allocation\n";
}

// The tap tables stay empty when interpSize is 1, because the nearest-row path uses no weights.
CurvKernel::CurvKernel(int64_t halfBandBins, int64_t interpSize, int64_t batchSize, double freqStep2)
    : migration(static_cast<size_t>(halfBandBins)),
      tapCos(static_cast<size_t>(interpSize > 1 ? interpSize : 0)),
      tapSin(tapCos.size()),
      taps(tapCos.size()),
      rowRange(static_cast<size_t>(batchSize)) {
  for (int64_t k = 0; k < halfBandBins; ++k) {
    const double kk = static_cast<double>(k);
    // freqStep2 is the square of the per-bin step of sin(theta): with a step of 0.01 and k = 30,
    // cos = sqrt(0.91) ≈ 0.954 and the factor is ≈ 0.0483. k × step must stay below 1, or the root
    // is NaN.
    const double cosTheta = std::sqrt(1.0 - kk * kk * freqStep2);
    migration[static_cast<size_t>(k)] = 1.0 / cosTheta - 1.0;
  }
  // When unsquinted, both sides of the band share one table.
  migrationBelow = migration;
  const double eps = kPi - M_PI;
  for (size_t t = 0; t < tapCos.size(); ++t) {
    const double te = static_cast<double>(t) * eps;
    // The alternating sign supplies the (-1)^t of the tap identity.
    const double sign = (t % 2) ? -1.0 : 1.0;
    tapCos[t] = sign * std::cos(te);
    tapSin[t] = sign * std::sin(te);
  }
}

// The upper-side bin N/2 + i is passed to squintMigration as i, and the lower-side bin N/2 - 1 - i
// as -1 - i.
void CurvKernel::squint(const Derived& d, int64_t leadRows) {
  squinted = true;
  lead = leadRows;
  const int64_t k = static_cast<int64_t>(migration.size());
  for (int64_t i = 0; i < k; ++i) {
    migration[static_cast<size_t>(i)] = squintMigration(d, i);
    migrationBelow[static_cast<size_t>(i)] = squintMigration(d, -1 - i);
  }
}

float sincWeight(double a) {
  // Below 1e-5 in magnitude, sin(a)/a differs from 1 by less than float resolution, and this test
  // also avoids dividing by zero.
  if (a > -1e-5 && a < 1e-5) return 1.0f;
  return static_cast<float>(std::sin(a) / a);
}

void sincWeights(double x, int64_t n, const CurvKernel& kern, float* w) {
  // sa and ca are taken once, so each tap then costs two products, a difference and a division.
  const double a = x * kPi;
  const double sa = std::sin(a), ca = std::cos(a);
  for (int64_t t = 0; t < n; ++t) {
    const double arg = (x - static_cast<double>(t)) * kPi;
    // The same near-zero cutoff as sincWeight, applied to each tap's own argument.
    if (arg > -1e-5 && arg < 1e-5) {
      w[t] = 1.0f;
    } else {
      const size_t i = static_cast<size_t>(t);
      w[t] = static_cast<float>((sa * kern.tapCos[i] - ca * kern.tapSin[i]) / arg);
    }
  }
}

namespace {

// One Doppler column (float offset col in every row) of a squinted batch:
// output row r takes the input rows about r + lead + half + migration, the
// migration (negative where the range walk goes below the row) rounded down.
void straightenColumn(float* const* outRows, int64_t col, double q, int64_t bt, const float* const* inRows,
                      int64_t inRowCount, double fs, double dr, int64_t interp, CurvKernel& kern) {
  // half centres the kernel: with interp 8, half is 4 and the taps cover rows first .. first + 7.
  const int64_t half = interp > 1 ? interp / 2 : 0;
  float* wt = kern.taps.data();
  for (int64_t r = 0; r < bt; ++r) {
    // m is the range migration at this output row's slant range, and s is that migration in whole
    // range bins.
    const double m = q * kern.rowRange[static_cast<size_t>(r)];
    // floor keeps the rounding to nearest for negative migrations too: m/dr = -1.3 gives
    // floor(-0.8) = -1.
    const int64_t s = static_cast<int64_t>(std::floor(m / dr + 0.5));
    float* out = outRows[r] + col;
    const int64_t first = r + kern.lead + s;
    if (interp == 1) {
      const bool inside = first >= 0 && first < inRowCount;
      out[0] = inside ? inRows[first][col] : 0.0f;
      out[1] = inside ? inRows[first][col + 1] : 0.0f;
      continue;
    }
    // The sinc is centred at the migration in range samples (2m/c × fs) plus half, less the whole
    // rows already in first: 2.3 samples, half 4 and s 2 centre it at 4.3.
    sincWeights(m * 2.0 / kC0 * fs + static_cast<double>(half) - static_cast<double>(s), interp, kern, wt);
    float re = 0, im = 0;
    for (int64_t t = 0; t < interp; ++t) {
      const int64_t row = first + t;
      // Taps beyond either end of the window are dropped, and the remaining weights are not
      // rescaled.
      if (row < 0 || row >= inRowCount) continue;
      re += wt[t] * inRows[row][col];
      im += wt[t] * inRows[row][col + 1];
    }
    out[0] = re;
    out[1] = im;
  }
}

}  // namespace

int RngCurvStraighten(float* const* outRows, int64_t n, int64_t k, int64_t& batchPos, int64_t bt,
                      const float* const* inRows, int64_t inRowCount, double fs, double dr, int64_t interp, double& rc, int64_t& rowsDone, int64_t& batchIdx, CurvKernel& kern) {
  const int64_t half = interp > 1 ? interp / 2 : 0;
  for (int64_t r = 0; r < bt; ++r) {
    // Every output row's slant range is recorded first, leaving rc at the row after the batch: rc
    // 1000 m, dr 2 m and bt 4 record 1000, 1002, 1004 and 1006, and leave 1008.
    kern.rowRange[static_cast<size_t>(r)] = rc;
    rc += dr;
    ++rowsDone;
  }
  if (kern.squinted) {
    // Each side of the band migrates on its own: one column at a time.
    for (int64_t kk = 0; kk < k; ++kk) {
      // Columns are float offsets: bin N/2 + kk starts at 2(N/2 + kk), and its imaginary part is
      // one further on.
      straightenColumn(outRows, 2 * (n / 2 + kk), kern.migration[static_cast<size_t>(kk)], bt, inRows, inRowCount, fs,
                       dr, interp, kern);
      straightenColumn(outRows, 2 * (n / 2 - 1 - kk), kern.migrationBelow[static_cast<size_t>(kk)], bt, inRows,
                       inRowCount, fs, dr, interp, kern);
    }
    batchPos += bt;
    batchIdx = 0;
    return 0;
  }
  float* wt = kern.taps.data();
  // Doppler index outermost: the rows an index touches stay in cache while
  // the output rows move down the batch.
  for (int64_t kk = 0; kk < k; ++kk) {
    // P and Q mirror each other about zero Doppler: N 16 and kk 0 give bins 8 and 7, at offsets 16
    // and 14.
    const int64_t P = 2 * (n / 2 + kk);
    const int64_t Q = 2 * (n / 2 - 1 - kk);
    // Both sides use the same factor here, since migrationBelow equals migration when unsquinted.
    const double q = kern.migration[static_cast<size_t>(kk)];
    for (int64_t r = 0; r < bt; ++r) {
      const double m = q * kern.rowRange[static_cast<size_t>(r)];
      // The conversion truncates toward zero, so it rounds to nearest while m/dr + 0.5 is not
      // negative.
      const int64_t s = static_cast<int64_t>(m / dr + 0.5);
      float* out = outRows[r];
      if (interp == 1) {
        // With one tap, the row is copied directly, with no half offset, and a row outside the
        // window yields zeros.
        const int64_t row = r + s;
        if (row >= 0 && row < inRowCount) {
          const float* in = inRows[row];
          out[P] = in[P];
          out[P + 1] = in[P + 1];
          out[Q] = in[Q];
          out[Q + 1] = in[Q + 1];
        } else {
          out[P] = out[P + 1] = out[Q] = out[Q + 1] = 0.0f;
        }
        continue;
      }
      const double x = m * 2.0 / kC0 * fs + static_cast<double>(half);
      sincWeights(x - static_cast<double>(s), interp, kern, wt);
      float pr = 0, pi = 0, qr = 0, qi = 0;
      // The kernel starts at row r + s here, with no lead; half is carried in x instead of in the
      // row index.
      const int64_t first = r + s;
      for (int64_t t = 0; t < interp; ++t) {
        const int64_t row = first + t;
        if (row < 0 || row >= inRowCount) continue;
        const float* in = inRows[row];
        const float wv = wt[t];
        pr += wv * in[P];
        pi += wv * in[P + 1];
        qr += wv * in[Q];
        qi += wv * in[Q + 1];
      }
      out[P] = pr;
      out[P + 1] = pi;
      out[Q] = qr;
      out[Q + 1] = qi;
    }
  }
  // Both paths advance the counters in the same way and return 0.
  batchPos += bt;
  batchIdx = 0;
  return 0;
}

CurvatureWindow::CurvatureWindow(const Config& c, InputReader& reader, const sig::PlannedFFT& forward, double* lineBuf)
    : c_(c),
      reader_(reader),
      forward_(forward),
      lineBuf_(lineBuf),
      n_(c.d.fftSize),
      k_(c.d.halfBandBins),
      bt_(c.p.rngCurvBatchSize),
      e_(curvExtraRows(c.p, c.d)),
      half_(curvHalf(c.p)),
      kern_(0, 0, 0, 0.0) {
  // Eight bytes per complex float point: N 4096, E 100 and Bt 16 give 132 × 32768 ≈ 4.3 MB,
  // checked against physical memory before anything is allocated.
  const double rowBytes = 8.0 * static_cast<double>(n_);
  const double bytes = (static_cast<double>(e_) + 2.0 * static_cast<double>(bt_)) * rowBytes;
  checkMemory(bytes, kAllocError);
  allocatedBytes_ = static_cast<int64_t>(bytes);
  try {
    const double lambda = c.d.wavelength;
    const double step = lambda * c.p.inputPRF / (2.0 * c.p.nomGroundSpeed * static_cast<double>(n_));
    // kern_ is replaced by assignment because its sizes are only known here; the member
    // initialiser made an empty kernel.
    kern_ = CurvKernel(k_, c.p.rngCurvInterpSize, bt_, step * step);
    // curvLead less half_ becomes kern_.lead, the row offset added to each output row before its
    // migration.
    if (c.p.squinted()) kern_.squint(c.d, curvLead(c.p, c.d) - half_);
    windowStore_.assign(static_cast<size_t>((e_ + bt_) * 2 * n_), 0.0f);
    batchStore_.assign(static_cast<size_t>(bt_ * 2 * n_), 0.0f);
    window_.resize(static_cast<size_t>(e_ + bt_));
    batch_.resize(static_cast<size_t>(bt_));
  } catch (const std::bad_alloc&) {
    throw sig::FatalError(kAllocError);
  } catch (const std::length_error&) {
    throw sig::FatalError(kAllocError);
  }
  // These are row pointers into the two flat stores; the window is later slid by rotating these
  // pointers, never by moving the row data.
  for (int64_t i = 0; i < e_ + bt_; ++i) window_[static_cast<size_t>(i)] = windowStore_.data() + i * 2 * n_;
  for (int64_t i = 0; i < bt_; ++i) batch_[static_cast<size_t>(i)] = batchStore_.data() + i * 2 * n_;
}

void CurvatureWindow::fillRow(float* row) {
  if (row_ >= c_.p.inputFileRngBins) {
    // Beyond the far edge of the input: a row of zeros (its spectrum is zero).
    std::memset(row, 0, static_cast<size_t>(2 * n_) * sizeof(float));
    // These rows are counted for the closing report.
    ++extraZeros_;
    ++row_;
    return;
  }
  reader_.readLine(lineBuf_);
  // The last file row has no following row to skip to.
  if (row_ < c_.p.inputFileRngBins - 1) reader_.skip();
  ++row_;
  // The transform runs in place in lineBuf_, and the result is then narrowed to float.
  forward_.run(lineBuf_);
  // Stored with the halves exchanged: zero Doppler at index N/2.
  const int64_t h = n_ / 2;
  // With N 8, complex points 4..7 go to 0..3, and points 0..3 go to 4..7.
  for (int64_t i = 0; i < 2 * (n_ - h); ++i) row[i] = static_cast<float>(lineBuf_[2 * h + i]);
  for (int64_t i = 0; i < 2 * h; ++i) row[2 * (n_ - h) + i] = static_cast<float>(lineBuf_[i]);
}

void CurvatureWindow::straighten() {
  int64_t unusedIdx = 0;
  // The batchIdx out-parameter is discarded here; the member is reset below.
  RngCurvStraighten(batch_.data(), n_, k_, batchPos_, bt_, window_.data(), e_ + bt_, c_.p.a2dFreq,
                    c_.d.rngBinSpacing, c_.p.rngCurvInterpSize, rc_, rowsDone_, unusedIdx, kern_);
  batchIdx_ = 0;
}

void CurvatureWindow::prepare(int64_t leadingZeros, int64_t firstFileRow) {
  row_ = firstFileRow;
  // The zero rows cover bins before the file start, and their count is capped at the window size.
  for (int64_t i = 0; i < leadingZeros && i < e_ + bt_; ++i)
    std::memset(window_[static_cast<size_t>(i)], 0, static_cast<size_t>(2 * n_) * sizeof(float));
  // Starting at leadingZeros means nothing is read when leadingZeros reaches the window size.
  for (int64_t i = leadingZeros; i < e_ + bt_; ++i) fillRow(window_[static_cast<size_t>(i)]);
  // rc_ starts at the first output row's slant range, and each straighten moves it on by bt bins.
  rc_ = steppedNearRange(c_.p, c_.d);
  straighten();
}

void CurvatureWindow::nextSpectrum(double* lineSpectrum) {
  if (batchIdx_ >= bt_) {
    // Keep the last E rows at the front (pointer rotation), refill the rest.
    std::rotate(window_.begin(), window_.begin() + bt_, window_.end());
    for (int64_t i = e_; i < e_ + bt_; ++i) fillRow(window_[static_cast<size_t>(i)]);
    straighten();
  }
  // Only the Doppler band N/2 - K ... N/2 + K - 1 is ever non-zero in a
  // straightened row; the rest of lineSpectrum stays as the caller zeroed it.
  const float* src = batch_[static_cast<size_t>(batchIdx_)];
  // With N 16 and K 3, doubles 10..21 are copied, which are bins 5..10.
  for (int64_t i = 2 * (n_ / 2 - k_); i < 2 * (n_ / 2 + k_); ++i) lineSpectrum[i] = static_cast<double>(src[i]);
  ++batchIdx_;
}

}  // namespace dopfor
