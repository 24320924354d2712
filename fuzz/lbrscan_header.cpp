// The recording header parser: the enabled channels and every section's
// values, for any bytes.
#include <array>
#include <cstdint>
#include <cstdio>

#include "fuzzutil.h"
#include "lbrscan/lbrscan.h"
#include "progrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  fuzzutil::MemFile rec(data, size);
  FILE* fp = std::fopen(rec.path().c_str(), "rb");
  if (!fp) return 0;
  try {
    int16_t count = 0;
    std::array<ZOVChannel, kMaxZOVChannels> channels{};
    ParseZOVFile(fuzzutil::sink(), fp, count, channels);
  } catch (const sig::FatalError&) {
  }
  std::fclose(fp);
  return 0;
}
