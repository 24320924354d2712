// The sample data-type codes that name the values of every data and image
// file of the suite: 0 unsigned char, 1 unsigned short, 2 signed 32-bit
// integer, 3 float, 4 double, all in the host's byte order.
#pragma once

#include <cstdint>

namespace sig {

// Bytes of one stored value of the type, 0 for an unknown code.
constexpr int64_t sampleBytes(int64_t type) {
  switch (type) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 4;
    case 4: return 8;
    default: return 0;
  }
}

}  // namespace sig
