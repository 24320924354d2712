// Range curvature correction: a sliding window of range bins transformed to
// the Doppler domain, straightened batch by batch.
#pragma once

#include <cstdint>
#include <vector>

#include "config.h"

namespace sig {
class PlannedFFT;
}

namespace dopfor {

class InputReader;

// Tables and scratch of the straightening kernel, made once before the range
// loop so that straightening allocates nothing.
struct CurvKernel {
  CurvKernel(int64_t halfBandBins, int64_t interpSize, int64_t batchSize, double freqStep2);
  // A squinted flight's tables: each side of the band its own migration
  // (squintMigration), and leadRows window rows before the kernel's own.
  void squint(const Derived& d, int64_t leadRows);
  std::vector<double> migration;  // 1 / cos(theta_k) - 1 per Doppler index k
  std::vector<double> migrationBelow;  // bin N/2 - 1 - k; equal to migration unless squinted
  bool squinted = false;
  int64_t lead = 0;               // window rows before row r + half (squinted: the walk below it)
  std::vector<double> tapCos;     // cos(t eps), sin(t eps): eps = kPi - pi, see sincWeights
  std::vector<double> tapSin;
  std::vector<float> taps;        // the weights of one output value
  std::vector<double> rowRange;   // slant range of each output row of a batch
};

// sinc(a) as the kernel uses it: sin(a) / a rounded to float, 1 near zero.
float sincWeight(double a);

// The n weights sinc((x - t) kPi), t = 0 .. n-1, with one sine and one cosine
// of (x kPi) instead of one sine per tap: sin((x - t) kPi) equals
// (-1)^t sin(x kPi - t eps), eps = kPi - pi, expanded with the tap tables.
void sincWeights(double x, int64_t n, const CurvKernel& kern, float* w);

// Straightens one batch: output row r (0 .. bt-1) takes, for each Doppler
// bin N/2 +- k (k < K), the input window rows around r + half + migration.
// Bins outside the band are not written (the caller keeps them zero). Taps
// that would fall outside the inRows input rows are left out. Advances
// batchPos by bt, rc by bt range bins, rowsDone by bt; sets batchIdx to 0.
// The Doppler frequency step (squared) is in kern's migration table.
int RngCurvStraighten(float* const* outRows, int64_t n, int64_t k, int64_t& batchPos, int64_t bt,
                      const float* const* inRows, int64_t inRowCount, double fs, double dr, int64_t interp,
                      double& rc, int64_t& rowsDone, int64_t& batchIdx, CurvKernel& kern);

// The window of transformed range bins and the straightened batch.
class CurvatureWindow {
 public:
  // Allocates (E + Bt) + Bt rows of N complex floats; throws the allocation
  // error when they cannot be had.
  CurvatureWindow(const Config& c, InputReader& reader, const sig::PlannedFFT& forward, double* lineBuf);

  int64_t allocatedBytes() const { return allocatedBytes_; }
  int64_t batchRows() const { return bt_; }

  // Fills the window: leadingZeros rows of zeros, then rows read from the
  // input, whose next row is file row firstFileRow; straightens batch one.
  void prepare(int64_t leadingZeros, int64_t firstFileRow);

  // The next straightened line spectrum (N complex doubles, halves swapped);
  // writes the band N/2 +- K only: the caller keeps the rest zero.
  void nextSpectrum(double* lineSpectrum);

  int64_t extraZeros() const { return extraZeros_; }

 private:
  void fillRow(float* row);
  void straighten();

  const Config& c_;
  InputReader& reader_;
  const sig::PlannedFFT& forward_;
  double* lineBuf_;
  int64_t n_, k_, bt_, e_, half_;
  int64_t allocatedBytes_ = 0;
  std::vector<float> windowStore_, batchStore_;
  std::vector<float*> window_, batch_;
  CurvKernel kern_;
  int64_t row_ = 0;         // file row of the next input row
  int64_t extraZeros_ = 0;
  int64_t batchPos_ = 0, batchIdx_ = 0, rowsDone_ = 0;
  double rc_ = 0;
};

}  // namespace dopfor
