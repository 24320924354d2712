// The image routines' size arithmetic: unblocking, ground-range projection,
// the AIRSAR writer and the Sun raster row sizes, with sizes, types and
// counts taken from the input (eight 64-bit words) over a small image.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzutil.h"
#include "imagetools.h"
#include "progrun.h"
#include "sunraster.h"

namespace {

int64_t word(const uint8_t* data, size_t size, size_t k) {
  int64_t v = 0;
  if (size >= (k + 1) * 8) std::memcpy(&v, data + k * 8, 8);
  return v;
}

// Small values most of the time, so that the routines get past their checks.
int64_t small(int64_t v) { return (v & 0x100) ? v : v % 64; }

// The ground-range kernel: odd, even, negative and 1 as they come, longer
// ones folded to 16 or 17 taps. The projection's time is lines x bins x
// taps, all three the caller's to choose; 1 MiB of zero fill already allows
// a million output bins, and a kernel of hundreds of taps on top is only
// slow (tens of seconds under the sanitizers), not a fault.
int64_t kernelOf(int64_t v) {
  const int64_t k = small(v);
  return k > 16 ? 16 + (k & 1) : k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  fuzzutil::InWorkDir inWork;
  const size_t header = 64;
  fuzzutil::writeFile("img", size > header ? data + header : data, size > header ? size - header : 0);
  const int64_t which = word(data, size, 0) & 3;
  const int64_t type = small(word(data, size, 1));
  const int64_t detection = small(word(data, size, 2));
  const int64_t a = small(word(data, size, 3)), b = small(word(data, size, 4)), c = small(word(data, size, 5));
  try {
    // Widths as pictor's arguments allow them (the row size of a wider image
    // overflows: a finding of its own, not one to meet again on every run).
    pictor::SunRasterRowBytes(type, detection == 0, a & 0x7fffffff);
    switch (which) {
      case 0:
        UnBlockDpfFile(fuzzutil::sink(), "img", "out", detection, type, a, b, c);
        break;
      case 1: {
        double dg = 0;
        ProjImageToGrndRng(fuzzutil::sink(), "img", "out", a, b, type, 1000.0 + static_cast<double>(c), 1.5,
                           500.0, &dg, kernelOf(word(data, size, 6)));
        break;
      }
      case 2: {
        AirsarOldHeader oldHeader;
        AirsarParamHeader paramHeader;
        WriteAIRSARFormat(fuzzutil::sink(), "img", "out", type, detection, a, b, &oldHeader, &paramHeader);
        break;
      }
      default: {
        const std::string w = std::to_string(a), h = std::to_string(b), t = std::to_string(type),
                          d = std::to_string(detection);
        const char* args[] = {"img", "out", t.c_str(), d.c_str(), w.c_str(), h.c_str()};
        pictor::WriteSunRaster(pictor::ReadSunRasterArgs(args), fuzzutil::sink());
      }
    }
  } catch (const sig::FatalError&) {
  }
  return 0;
}
