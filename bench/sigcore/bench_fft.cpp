// Planned FFT (FFTW underneath) against the reference CFFT, sizes 2^8 .. 2^16.
// Prints the time per transform of each and the ratio planned / reference.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "planfft.h"
#include "sigcore.h"

namespace {

template <typename F>
double secondsPerCall(F&& f) {
  using clock = std::chrono::steady_clock;
  int64_t calls = 0;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 8; ++i) f();
    calls += 8;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < 0.25);
  return elapsed / static_cast<double>(calls);
}

}  // namespace

int main() {
  std::printf("%8s %14s %14s %10s\n", "n", "CFFT (us)", "planned (us)", "ratio");
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int64_t n = 256; n <= 65536; n *= 2) {
    sig::ComplexBuffer data(static_cast<size_t>(2 * n));
    for (auto& v : data) v = u(gen);
    sig::PlannedFFT fwd(n, -1), inv(n, 1);
    // Forward and inverse alternate so the values stay bounded.
    const double tRef = secondsPerCall([&] {
      CFFT(data.data(), n, -1);
      CFFT(data.data(), n, 1);
    }) / 2;
    const double tPlan = secondsPerCall([&] {
      fwd.run(data.data());
      inv.run(data.data());
    }) / 2;
    std::printf("%8ld %14.2f %14.2f %10.3f\n", static_cast<long>(n), tRef * 1e6, tPlan * 1e6, tPlan / tRef);
  }
  return 0;
}
