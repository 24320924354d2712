// Reversing the byte order of every value in a buffer, for moving data
// between hosts of either byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sig {

// Reverses the bytes of each of `count` values of 2, 4 or 8 bytes from src
// into dst. dst may be src itself (in place); otherwise they do not overlap.
void swapBytes2(const uint8_t* src, uint8_t* dst, size_t count);
void swapBytes4(const uint8_t* src, uint8_t* dst, size_t count);
void swapBytes8(const uint8_t* src, uint8_t* dst, size_t count);

// The same for values of any width (1 copies, 0 does nothing).
void swapBytes(const uint8_t* src, uint8_t* dst, size_t count, size_t width);

}  // namespace sig
