// Decoding a PNG in the tests, with libpng's simplified reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedPng {
  bool ok = false;
  bool grey8 = false;  // stored as 8-bit greyscale without alpha
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // height rows of width grey levels
  int at(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

DecodedPng decodePng(const std::string& bytes);
