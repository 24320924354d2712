// The image read as power, and bilinear interpolation of it.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "chunks.h"
#include "datatype.h"
#include "geocode.h"
#include "progrun.h"

namespace geocode {

namespace {

template <typename T>
double sampleAt(const unsigned char* raw, int64_t i) {
  T v;
  std::memcpy(&v, raw + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
  return static_cast<double>(v);
}

double sample(const unsigned char* raw, int64_t i, int64_t type) {
  switch (type) {
    case 0: return raw[i];
    case 1: return sampleAt<unsigned short>(raw, i);
    case 2: return sampleAt<int32_t>(raw, i);
    case 3: return sampleAt<float>(raw, i);
    default: return sampleAt<double>(raw, i);
  }
}

// The value complex unsigned images store for zero signal.
double complexDc(int64_t type) { return type == 0 ? 127.0 : type == 1 ? 32767.0 : 0.0; }

float finiteOrNaN(double v) {
  return std::isfinite(v) ? static_cast<float>(v) : std::numeric_limits<float>::quiet_NaN();
}

// Large buffers in 2 MiB pages where the kernel offers them on request: a
// few dozen page faults instead of tens of thousands for a large image.
void adviseHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void pixelsToPower(const unsigned char* raw, int64_t n, int64_t type, int64_t detection, float* power) {
  if (type == 3 && detection == 2) {  // float power: as it is
    for (int64_t i = 0; i < n; ++i) power[i] = finiteOrNaN(sampleAt<float>(raw, i));
    return;
  }
  const double dc = complexDc(type);
  for (int64_t i = 0; i < n; ++i) {
    double p = 0;
    switch (detection) {
      case 0: {
        const double re = sample(raw, 2 * i, type) - dc, im = sample(raw, 2 * i + 1, type) - dc;
        p = re * re + im * im;
        break;
      }
      case 1: p = sample(raw, i, type) * sample(raw, i, type); break;
      case 2: p = sample(raw, i, type); break;
      default: p = std::pow(10.0, sample(raw, i, type) / 10.0); break;
    }
    power[i] = finiteOrNaN(p);
  }
}

// Two threads read alternate blocks of about 4 MiB, each through its own
// stream, and turn them into power in place.
std::vector<float> readPower(const ImageDesc& desc, FILE* progress) {
  std::array<sig::File, 2> in;
  for (sig::File& f : in) {
    f = sig::File(desc.file, "rb", 0);
    if (!f.is_open()) sig::fail("ERROR - input image file %s not found/opened!\n", desc.file.c_str());
  }
  const int64_t rowBytes = desc.width * pixelBytes(desc.type, desc.detection);
  std::vector<float> power;
  power.reserve(static_cast<size_t>(desc.width * desc.height));
  adviseHugePages(power.data(), power.capacity() * sizeof(float));
  power.resize(power.capacity());
  const int64_t rowsPerRead = std::max<int64_t>(1, (int64_t{4} << 20) / rowBytes);
  // Float power is read straight into place and checked there.
  const bool inPlace = desc.type == 3 && desc.detection == 2;
  std::array<std::vector<unsigned char>, 2> buf;
  std::atomic<int64_t> rowsRead{0};
  inChunks(desc.height, rowsPerRead, [&](int thread, int64_t r, int64_t end) {
    const int64_t n = end - r;
    float* dst = power.data() + r * desc.width;
    std::vector<unsigned char>& b = buf[static_cast<size_t>(thread)];
    if (!inPlace) b.resize(static_cast<size_t>(rowsPerRead * rowBytes));
    unsigned char* raw = inPlace ? reinterpret_cast<unsigned char*>(dst) : b.data();
    FILE* f = in[static_cast<size_t>(thread)];
    if (fseeko(f, static_cast<off_t>(r * rowBytes), SEEK_SET) != 0 ||
        !sig::readAll(f, raw, static_cast<size_t>(n * rowBytes)))
      sig::fail("ERROR - input image file %s ends before row %ld!\n", desc.file.c_str(), static_cast<long>(end));
    pixelsToPower(raw, n * desc.width, desc.type, desc.detection, dst);
    const int64_t total = rowsRead += n;
    if (progress != nullptr && thread == 0) {
      std::fprintf(progress, "Rows read: %ld\r", static_cast<long>(total));
      std::fflush(progress);
    }
  });
  if (progress != nullptr) std::fprintf(progress, "                              \r");
  return power;
}

float bilinear(const float* power, int64_t rows, int64_t cols, double row, double col) {
  constexpr double kEdge = 1e-6;  // pixel centres on the outline count as inside
  if (!(row >= -kEdge && row <= static_cast<double>(rows - 1) + kEdge && col >= -kEdge &&
        col <= static_cast<double>(cols - 1) + kEdge))
    return std::numeric_limits<float>::quiet_NaN();
  int64_t r0 = static_cast<int64_t>(std::floor(row)), c0 = static_cast<int64_t>(std::floor(col));
  r0 = std::clamp<int64_t>(r0, 0, std::max<int64_t>(rows - 2, 0));
  c0 = std::clamp<int64_t>(c0, 0, std::max<int64_t>(cols - 2, 0));
  const int64_t r1 = std::min(r0 + 1, rows - 1), c1 = std::min(c0 + 1, cols - 1);
  const double fr = std::clamp(row - static_cast<double>(r0), 0.0, 1.0);
  const double fc = std::clamp(col - static_cast<double>(c0), 0.0, 1.0);
  const float* a = power + r0 * cols;
  const float* b = power + r1 * cols;
  const double top = a[c0] + (a[c1] - a[c0]) * fc;
  const double bottom = b[c0] + (b[c1] - b[c0]) * fc;
  return static_cast<float>(top + (bottom - top) * fr);
}

namespace {

// Output pixel (r, c) of halve by the general rule: the mean of its source
// pixels that are not NaN, NaN when none is; edge pixels repeated by the
// min() count once.
float meanOfValid(const float* in, int64_t rows, int64_t cols, int64_t r, int64_t c) {
  const int64_t ra = 2 * r, rb = std::min(2 * r + 1, rows - 1);
  const int64_t ca = 2 * c, cb = std::min(2 * c + 1, cols - 1);
  const float v[4] = {in[ra * cols + ca], in[ra * cols + cb], in[rb * cols + ca], in[rb * cols + cb]};
  const bool use[4] = {true, cb != ca, rb != ra, cb != ca && rb != ra};
  double sum = 0;
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    if (use[k] && !std::isnan(v[k])) {
      sum += v[k];
      ++n;
    }
  }
  return n > 0 ? static_cast<float>(sum / n) : std::numeric_limits<float>::quiet_NaN();
}

// Output rows [r0, r1) of halve. Where all four source pixels are there (the
// swath's inside) the four are summed in one order, and where none is the
// sum is NaN: one pass that vectorizes. The swath's edge, where some are
// NaN, and the image's last row and column then take the general rule.
void halveRows(const float* in, int64_t rows, int64_t cols, int64_t r0, int64_t r1, float* out) {
  const int64_t hc = (cols + 1) / 2;
  std::vector<uint8_t> valid(static_cast<size_t>(hc));
  for (int64_t r = r0; r < r1; ++r) {
    const int64_t ra = 2 * r, rb = std::min(2 * r + 1, rows - 1);
    const float* a = in + ra * cols;
    const float* b = in + rb * cols;
    float* o = out + r * hc;
    const int64_t inner = rb != ra ? cols / 2 : 0;
    for (int64_t c = 0; c < inner; ++c) {
      const float a0 = a[2 * c], a1 = a[2 * c + 1], b0 = b[2 * c], b1 = b[2 * c + 1];
      o[c] = static_cast<float>((((0.0 + a0) + a1) + b0 + b1) / 4);
      valid[static_cast<size_t>(c)] =
          static_cast<uint8_t>((a0 == a0) + (a1 == a1) + (b0 == b0) + (b1 == b1));  // NaN != NaN
    }
    for (int64_t c = 0; c < inner; ++c) {
      const uint8_t n = valid[static_cast<size_t>(c)];
      if (n != 0 && n != 4) o[c] = meanOfValid(in, rows, cols, r, c);
    }
    for (int64_t c = inner; c < hc; ++c) o[c] = meanOfValid(in, rows, cols, r, c);
  }
}

}  // namespace

// Large strips a few rows at a time on two threads.
std::vector<float> halve(const std::vector<float>& in, int64_t rows, int64_t cols) {
  const int64_t hr = (rows + 1) / 2, hc = (cols + 1) / 2;
  std::vector<float> out(static_cast<size_t>(hr * hc));
  const int64_t chunk = hr * hc < (int64_t{1} << 16) ? hr : 16;
  inChunks(hr, chunk,
           [&](int, int64_t begin, int64_t end) { halveRows(in.data(), rows, cols, begin, end, out.data()); });
  return out;
}

}  // namespace geocode
