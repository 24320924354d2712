/*
 * Wraps an FFTW plan for an in-place complex transform of one fixed size. The constructor plans on
 * its own scratch buffer and records that buffer's alignment. run executes the plan directly on
 * the caller's data when the alignment matches, and otherwise copies the data through the scratch
 * buffer. Sizes 0 and 1 make no plan, and run then does nothing. A move hands the plan over and
 * leaves the source without one.
 */
#include "planfft.h"

#include <fftw3.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace sig {

PlannedFFT::PlannedFFT(int64_t n, int isign, bool measure) : n_(n), isign_(isign) {
  // The upper bound keeps 2 n within size_t and n within the int that FFTW takes.
  if (n < 0 || n > (int64_t{1} << 30)) throw std::invalid_argument("PlannedFFT: bad size");
  if (n <= 1) return;  // identity
  scratch_.assign(static_cast<size_t>(2 * n), 0.0);
  auto* buf = reinterpret_cast<fftw_complex*>(scratch_.data());
  const unsigned flags = measure ? FFTW_MEASURE : FFTW_ESTIMATE;
  // The plan is made on the scratch buffer, not on caller data, because FFTW_MEASURE overwrites
  // the array it plans on.
  plan_ = fftw_plan_dft_1d(static_cast<int>(n), buf, buf, isign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, flags);
  if (!plan_) throw std::runtime_error("PlannedFFT: FFTW could not plan");
  alignment_ = fftw_alignment_of(scratch_.data());
}

PlannedFFT::~PlannedFFT() {
  if (plan_) fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

PlannedFFT::PlannedFFT(PlannedFFT&& o) noexcept
    : n_(o.n_), isign_(o.isign_), plan_(std::exchange(o.plan_, nullptr)), alignment_(o.alignment_),
      scratch_(std::move(o.scratch_)) {}

PlannedFFT& PlannedFFT::operator=(PlannedFFT&& o) noexcept {
  if (this != &o) {
    if (plan_) fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    n_ = o.n_;
    isign_ = o.isign_;
    plan_ = std::exchange(o.plan_, nullptr);
    alignment_ = o.alignment_;
    scratch_ = std::move(o.scratch_);
  }
  return *this;
}

void PlannedFFT::run(double* data) const {
  if (!plan_) return;
  auto plan = static_cast<fftw_plan>(plan_);
  // FFTW's new-array execute needs arrays with the plan's alignment, so other buffers go through
  // the scratch copy; for n = 1024 that copy is 16384 bytes each way.
  if (fftw_alignment_of(data) == alignment_) {
    auto* p = reinterpret_cast<fftw_complex*>(data);
    fftw_execute_dft(plan, p, p);
    return;
  }
  const size_t bytes = static_cast<size_t>(2 * n_) * sizeof(double);
  std::memcpy(scratch_.data(), data, bytes);
  auto* s = reinterpret_cast<fftw_complex*>(scratch_.data());
  fftw_execute_dft(plan, s, s);
  std::memcpy(data, scratch_.data(), bytes);
}

}  // namespace sig
