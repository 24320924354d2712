// trakel's motion reader on any text: records until the first that is not
// five numbers, then once more after a rewind.
#include <cstdint>
#include <cstdio>

#include "fuzzutil.h"
#include "trakel/trakel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  fuzzutil::MemFile mot(data, size);
  FILE* fp = std::fopen(mot.path().c_str(), "rb");
  if (!fp) return 0;
  trakel::MotionReader reader(fp);
  trakel::MotRec rec;
  for (int pass = 0; pass < 2; ++pass) {
    while (trakel::ReadMotRec(reader, rec) == 0) {
    }
    if (!reader.rewind()) break;
  }
  std::fclose(fp);
  return 0;
}
