// adaptfilt: the LMS adaptive linear predictor that removes narrow-band
// interference from range lines.
#pragma once

#include <cstdint>

#include "planfft.h"

namespace rangeline {

// Work space of `lms`, allocated once before the line loop: the zero-prefixed
// copy of the line, the phase ramp and the planned transform.
class LmsWork {
 public:
  LmsWork(int64_t fftSize, int64_t nSamples, int64_t numWeights);
  int64_t fftSize() const { return fftSize_; }
  int64_t nSamples() const { return nSamples_; }
  int64_t numWeights() const { return numWeights_; }

  sig::ComplexBuffer u;     // numWeights + nSamples complex samples
  sig::ComplexBuffer ramp;  // exp(-j 2 pi m / fftSize), m = 0..fftSize-1
  sig::PlannedFFT forward;

 private:
  int64_t fftSize_, nSamples_, numWeights_;
};

// One LMS step over the first nSamples samples of `line` (interleaved complex).
// updateRate 1: the line is filtered in place (prediction error) and the
// weights adapted; `transfer` is not touched. Any other rate: the weights are
// adapted on the line without changing it and `transfer` (fftSize complex)
// receives the prediction-error response raised to the sidelobe order
// (1 - (1 - z)^(order + 1)). A line of zero power leaves the weights as they
// were (and, at rate 1, the line too). `work` must match the sizes.
void lms(double* line, int64_t fftSize, int64_t nSamples, int64_t numWeights, int64_t sidelobeOrder,
         double* weights, double updateRate, double* transfer, LmsWork& work);

// The same with a work space made for this call.
void lms(double* line, int64_t fftSize, int64_t nSamples, int64_t numWeights, int64_t sidelobeOrder,
         double* weights, double updateRate, double* transfer);

}  // namespace rangeline
