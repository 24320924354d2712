/*
 * Reverses the byte order of arrays of 2-, 4- and 8-byte values and of values of any other width.
 * With SSE2, whole 16-byte blocks go through one vector routine that swaps the two bytes of each
 * 16-bit lane and then, for wider values, reorders the lanes. The scalar tail then handles the
 * values from the index the vector pass reached. Without SSE2 the scalar loop does all of them.
 * Both passes load a block or value before storing it, which is what lets dst equal src.
 */
#include "byteswap.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sig {

namespace {

// The bytes of every 16-bit word swapped, then the words of each value
// reversed by `kShuffle` (applied to both halves of the vector).
#if defined(__SSE2__)
template <int kShuffle, bool kWords>
size_t swapVectors(const uint8_t* src, uint8_t* dst, size_t bytes) {
  // Returns the bytes done, a multiple of 16 no greater than `bytes`, which the callers divide by
  // the value width.
  size_t k = 0;
  for (; k + 16 <= bytes; k += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    // (2,3,0,1) swaps the two 16-bit halves of each 32-bit value; (0,1,2,3) reverses the four
    // lanes of each 64-bit half, completing an 8-byte reversal.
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
    // memcpy avoids unaligned loads and stores on the byte pointers.
    std::memcpy(&v, src + k * sizeof(T), sizeof(T));
    v = swap(v);
    std::memcpy(dst + k * sizeof(T), &v, sizeof(T));
  }
}

}  // namespace

void swapBytes2(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t done = 0;
#if defined(__SSE2__)
  // Example: 11 values are 22 bytes; the vector pass does 16 bytes, or 8 values, and the tail does
  // values 8 to 10.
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

void swapBytes(const uint8_t* src, uint8_t* dst, size_t count, size_t width) {
  switch (width) {
    case 0: return;
    case 1:
      if (dst != src) std::memcpy(dst, src, count);
      return;
    case 2: return swapBytes2(src, dst, count);
    case 4: return swapBytes4(src, dst, count);
    case 8: return swapBytes8(src, dst, count);
    default:
      for (size_t k = 0; k < count; ++k) {
        uint8_t* d = dst + k * width;
        // In-place use is told apart per value, since reverse_copy must not write over the value
        // it reads.
        if (d == src + k * width) {
          std::reverse(d, d + width);
        } else {
          std::reverse_copy(src + k * width, src + (k + 1) * width, d);
        }
      }
  }
}

}  // namespace sig
