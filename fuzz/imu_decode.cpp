// The IMU message decoder and the motion text line, for any 112 bytes, and
// the message reader on a file cut anywhere.
#include <cstdint>
#include <cstdio>

#include "fuzzutil.h"
#include "lbrscan/imumsg5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  if (size >= 112) {
    IMUMsg5 rec{};
    DecodeIMUMsg5(data, rec);
    WriteMotion(fuzzutil::sink(), static_cast<int64_t>(size), rec);
    for (int k = 0; k < 28; ++k) ConvMsg5Val(Msg5Word(data, k), 180.0);
  }
  fuzzutil::MemFile file(data, size);
  FILE* fp = std::fopen(file.path().c_str(), "rb");
  if (!fp) return 0;
  IMUMsg5 rec{};
  while (ReadIMUMsg5(fp, rec) == 0) WriteMotion(fuzzutil::sink(), 0, rec);
  std::fclose(fp);
  return 0;
}
