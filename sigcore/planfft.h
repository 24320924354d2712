// A planned FFT for processing loops: the same transform as CFFT (in place,
// interleaved complex doubles, isign -1 forward / +1 inverse, no scaling),
// computed by FFTW with a plan made once before the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace sig {

// Allocator that aligns to 64 bytes, so that buffers take FFTW's fast path.
template <typename T>
struct AlignedAllocator {
  using value_type = T;
  static constexpr std::size_t kAlign = 64;
  AlignedAllocator() = default;
  template <typename U>
  AlignedAllocator(const AlignedAllocator<U>&) {}
  T* allocate(std::size_t n) {
    std::size_t bytes = (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
    void* p = std::aligned_alloc(kAlign, bytes == 0 ? kAlign : bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <typename U>
  bool operator==(const AlignedAllocator<U>&) const { return true; }
};

// Interleaved complex doubles (2 per sample), 64-byte aligned.
using ComplexBuffer = std::vector<double, AlignedAllocator<double>>;

class PlannedFFT {
 public:
  // Plans a transform of n complex samples. `measure` asks FFTW to time
  // candidate algorithms (slower to plan; results may then differ from run
  // to run in the last bit), otherwise its deterministic estimate is used.
  PlannedFFT(int64_t n, int isign, bool measure = false);
  ~PlannedFFT();
  PlannedFFT(const PlannedFFT&) = delete;
  PlannedFFT& operator=(const PlannedFFT&) = delete;
  PlannedFFT(PlannedFFT&&) noexcept;
  PlannedFFT& operator=(PlannedFFT&&) noexcept;

  int64_t size() const { return n_; }
  int sign() const { return isign_; }

  // Transforms the n complex samples at data (2n doubles) in place. Any
  // alignment works; 64-byte aligned buffers avoid a copy.
  void run(double* data) const;

 private:
  int64_t n_ = 0;
  int isign_ = -1;
  void* plan_ = nullptr;  // fftw_plan
  int alignment_ = 0;
  mutable ComplexBuffer scratch_;  // for buffers of another alignment
};

}  // namespace sig
