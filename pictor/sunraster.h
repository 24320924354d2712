// The Sun raster writer: wraps a flat binary image into a Sun raster file,
// samples converted to big-endian order, rows padded to an even length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pictor {

inline constexpr const char* kPictorVersion = "1997-12-08";

struct SunRasterJob {
  std::string inFile;
  std::string outFile;
  int64_t dataType = 0;   // sample data-type code 0-4
  int64_t detection = 2;  // 0 complex, anything else detected (real)
  int64_t width = 0;      // pixels per row
  int64_t height = 0;     // rows
  bool complex() const { return detection == 0; }
};

// Bits per pixel and raster type word; 0 / 0 for an unknown data type.
struct RasterFormat {
  int64_t depth = 0;
  int64_t type = 0;
};
RasterFormat SunRasterFormat(int64_t dataType, bool complex);

// The 32-byte header: magic, width, height, depth, length, type, maptype,
// maplength, each most significant byte first.
inline constexpr int64_t kSunRasterMagic = 0x59a66a95;
inline constexpr int64_t kSunRasterHeaderBytes = 32;

// Bytes of one output row (with the pad byte of odd 8-bit rows).
int64_t SunRasterRowBytes(int64_t dataType, bool complex, int64_t width);

void PrintPictorUsage(FILE* out);

// Reads the six arguments InFile OutFile Type Detection Width Height (args
// holds exactly those), numbers as "%ld" reads them. A Detection that is not
// a number means detected data (2). Throws sig::FatalError for a Type, Width
// or Height that is not a number, a name longer than sig::kMaxNameChars or a
// width or height outside 0 .. 2147483647.
SunRasterJob ReadSunRasterArgs(const char* const* args);

// Reports the job and writes the raster file; every report line goes to
// report. Throws sig::FatalError (status 1) on any failure.
void WriteSunRaster(const SunRasterJob& job, FILE* report);

}  // namespace pictor
