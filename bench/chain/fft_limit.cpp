// fft_limit N COUNT [N2 COUNT2 ...]: wall time, in seconds, of COUNT forward
// and COUNT inverse planned transforms of N points for each pair, summed.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "planfft.h"
#include "progrun.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: fft_limit N COUNT [N COUNT ...]\n");
    return 1;
  }
  double total = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    int64_t n = 0, count = 0;
    if (!sig::parseLong(argv[i], n) || !sig::parseLong(argv[i + 1], count) || n < 1 || n > (1 << 24) || count < 0) {
      std::fprintf(stderr, "bad size or count\n");
      return 1;
    }
    sig::PlannedFFT fwd(n, -1), inv(n, 1);
    sig::ComplexBuffer data(static_cast<size_t>(2 * n));
    for (int64_t k = 0; k < 2 * n; ++k) data[static_cast<size_t>(k)] = static_cast<double>((k * 37) % 255) - 127.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t c = 0; c < count; ++c) {
      fwd.run(data.data());
      inv.run(data.data());
      for (auto& v : data) v *= 1.0 / static_cast<double>(n);  // keep the values bounded, as the processors scale
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::printf("%.4f\n", total);
  return 0;
}
