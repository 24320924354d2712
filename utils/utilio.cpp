#include "utilio.h"

#include <sys/stat.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utl {

sig::File openData(const char* path, const char* mode) {
  sig::File f(path, mode, 0);
  if (f.is_open()) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool scanLong(const char* text, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  out = v;  // strtol saturates at LONG_MIN / LONG_MAX
  return true;
}

bool scanFloat(const char* text, float& out) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (end == text) return false;
  out = v;
  return true;
}

bool scanDouble(const char* text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  out = v;
  return true;
}

bool scanWord(const char* text, char* out, size_t outSize, bool& tooLong) {
  tooLong = false;
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  size_t n = 0;
  while (text[n] != '\0' && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
  if (n == 0) return false;
  if (n + 1 > outSize) {
    tooLong = true;
    return false;
  }
  std::memcpy(out, text, n);
  out[n] = '\0';
  return true;
}

int64_t satMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

int64_t regularFileSize(FILE* fp) {
  struct stat st {};
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool isDirectory(FILE* fp) {
  struct stat st {};
  return fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode);
}

size_t readUpTo(FILE* fp, void* data, size_t n) {
  size_t got = 0;
  auto* p = static_cast<unsigned char*>(data);
  while (got < n) {
    const size_t r = std::fread(p + got, 1, n - got, fp);
    if (r == 0) break;
    got += r;
  }
  return got;
}

namespace {

// The bytes of every 16-bit word swapped, then the words of each value
// reversed by `shuffle` (applied to both halves of the vector).
#if defined(__SSE2__)
template <int kShuffle, bool kWords>
size_t swapVectors(const uint8_t* src, uint8_t* dst, size_t bytes) {
  size_t k = 0;
  for (; k + 16 <= bytes; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    if (kWords) x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, kShuffle), kShuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), x);
  }
  return k;
}
#endif

template <typename T, typename Swap>
void swapTail(const uint8_t* src, uint8_t* dst, size_t from, size_t count, Swap swap) {
  for (size_t k = from; k < count; ++k) {
    T v;
    std::memcpy(&v, src + k * sizeof(T), sizeof(T));
    v = swap(v);
    std::memcpy(dst + k * sizeof(T), &v, sizeof(T));
  }
}

}  // namespace

void swapBytes2(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t done = 0;
#if defined(__SSE2__)
  done = swapVectors<0, false>(src, dst, count * 2) / 2;
#endif
  swapTail<uint16_t>(src, dst, done, count, [](uint16_t v) { return __builtin_bswap16(v); });
}

void swapBytes4(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t done = 0;
#if defined(__SSE2__)
  done = swapVectors<_MM_SHUFFLE(2, 3, 0, 1), true>(src, dst, count * 4) / 4;
#endif
  swapTail<uint32_t>(src, dst, done, count, [](uint32_t v) { return __builtin_bswap32(v); });
}

void swapBytes8(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t done = 0;
#if defined(__SSE2__)
  done = swapVectors<_MM_SHUFFLE(0, 1, 2, 3), true>(src, dst, count * 8) / 8;
#endif
  swapTail<uint64_t>(src, dst, done, count, [](uint64_t v) { return __builtin_bswap64(v); });
}

void printNameLine(FILE* out, const char* name, const char* version) {
  std::fprintf(out, "Prog: %s (Ver. %s)\n", name, version);
}

void printBanner(FILE* out, const char* rule, const char* name, const char* version) {
  sig::printBanner(out, name, version, rule);
}

const char* checkedName(const char* name, int status) {
  if (nameTooLong(name)) sig::failWith(status, "ERROR - file name longer than 149 characters: %s\n", name);
  return name;
}

long requiredCount(const char* text, const char* what, int status) {
  long v = 0;
  if (!scanLong(text, v)) sig::failWith(status, "ERROR - %s (%s) is not a number!\n", what, text);
  if (v < 0) sig::failWith(status, "ERROR - %s (%ld) must not be negative!\n", what, v);
  return v;
}

}  // namespace utl
