#include "imageio.h"

#include "datatype.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

namespace pictor {

int SampleBytes(int64_t dataType) { return static_cast<int>(sig::sampleBytes(dataType)); }

bool ByteBuffer::allocate(int64_t bytes) {
  data_.reset();
  size_ = 0;
  if (bytes < 0 || bytes > kMaxBufferBytes) return false;
  // At least one byte, so that data() is never null for an empty row.
  data_.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bytes > 0 ? bytes : 1)]);
  if (!data_) return false;
  size_ = static_cast<size_t>(bytes);
  return true;
}

namespace {

// The loops are built twice where the compiler can: once for processors with
// AVX2, where they become vector byte shuffles, and once for any x86-64; the
// better one is chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PICTOR_SWAP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PICTOR_SWAP_CLONES
#endif

PICTOR_SWAP_CLONES void swap16(const unsigned char* in, unsigned char* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint16_t w;
    std::memcpy(&w, in + 2 * i, 2);
    w = __builtin_bswap16(w);
    std::memcpy(out + 2 * i, &w, 2);
  }
}

PICTOR_SWAP_CLONES void swap32(const unsigned char* in, unsigned char* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t w;
    std::memcpy(&w, in + 4 * i, 4);
    w = __builtin_bswap32(w);
    std::memcpy(out + 4 * i, &w, 4);
  }
}

PICTOR_SWAP_CLONES void swap64(const unsigned char* in, unsigned char* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t w;
    std::memcpy(&w, in + 8 * i, 8);
    w = __builtin_bswap64(w);
    std::memcpy(out + 8 * i, &w, 8);
  }
}

}  // namespace

void ToBigEndian(const unsigned char* in, unsigned char* out, size_t count, int sampleBytes,
                 bool hostBigEndian) {
  if (count == 0 || sampleBytes <= 0) return;
  if (hostBigEndian || sampleBytes == 1) {
    if (out != in) std::memcpy(out, in, count * static_cast<size_t>(sampleBytes));
    return;
  }
  switch (sampleBytes) {
    case 2: swap16(in, out, count); break;
    case 4: swap32(in, out, count); break;
    case 8: swap64(in, out, count); break;
    default:
      for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < sampleBytes / 2; ++b) {
          const unsigned char lo = in[i * sampleBytes + b];
          const unsigned char hi = in[i * sampleBytes + (sampleBytes - 1 - b)];
          out[i * sampleBytes + b] = hi;
          out[i * sampleBytes + (sampleBytes - 1 - b)] = lo;
        }
  }
}

bool RowReader::read(unsigned char* buf, int64_t rows) {
  const size_t want = static_cast<size_t>(rows * rowBytes_);
  if (want == 0) return true;
  const size_t got = std::fread(buf, 1, want, fp_);
  if (got < want) {
    // Only whole samples are kept; the rest of the slab becomes zero samples.
    const size_t kept = got - got % static_cast<size_t>(sampleBytes_);
    std::memset(buf + kept, 0, want - kept);
    const int64_t wholeRows = static_cast<int64_t>(got / static_cast<size_t>(rowBytes_));
    shortRows_ += rows - wholeRows;
    if (std::ferror(fp_)) return false;
  }
  return true;
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void ReportShortRows(FILE* report, int64_t shortRows, int64_t totalRows) {
  if (shortRows <= 0) return;
  std::fprintf(report, "WARNING - Input file too short: %ld of %ld rows completed with zeros!\n",
               static_cast<long>(shortRows), static_cast<long>(totalRows));
}

int64_t CheckedProduct(int64_t a, int64_t b, int64_t c) {
  if (a < 0 || b < 0 || c < 0) return -1;
  int64_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return -1;
  return abc;
}

}  // namespace pictor
