// Reading the corner-turned input one azimuth line at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "config.h"

namespace dopfor {

// Throws the given allocation error line when bytes exceed what the machine
// can hold (the arrays are then not even tried).
void checkMemory(double bytes, const char* errorLine);

// Bytes of memory this process can have now: the memory the system reports
// available, less where an address-space, data or resident-set limit is set.
double availableMemoryBytes();

class InputReader {
 public:
  InputReader(FILE* fp, const Config& c);

  // Zeroes lineBuf (N complex) and stores the next row's processed points
  // less the DC offsets at indices 0 .. AzPts-1. Throws on a short read.
  void readLine(double* lineBuf);
  // Moves forward over the unprocessed points to the next row.
  void skip();

 private:
  FILE* fp_;
  const Config& c_;
  std::vector<unsigned char> bytes_;
  std::vector<float> floats_;
};

}  // namespace dopfor
