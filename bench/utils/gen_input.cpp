// Writes a benchmark input of the given size: "iq" gives unsigned char IQ
// points scattered around the DC level 127, "float" gives positive floats of
// an image-like spread. Deterministic, fast, no randomness from the system.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: utils_bench_gen iq|float OUTFILE MiB\n");
    return 1;
  }
  const bool iq = std::strcmp(argv[1], "iq") == 0;
  const long mib = std::atol(argv[3]);
  FILE* out = std::fopen(argv[2], "wb");
  if (!out || mib <= 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::vector<uint8_t> block(size_t{1} << 20);
  uint32_t seed = 2463534242u;
  for (long m = 0; m < mib; ++m) {
    if (iq) {
      for (auto& b : block) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        b = static_cast<uint8_t>(127 + static_cast<int>(seed % 61) - 30);
      }
    } else {
      for (size_t k = 0; k < block.size(); k += 4) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        const float v = static_cast<float>(seed % 100000) * 0.01f;
        std::memcpy(&block[k], &v, 4);
      }
    }
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
