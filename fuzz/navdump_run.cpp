// navdump on any recording: the header, the search for the motion records
// and their decoding, the flight summary.
#include <cstdint>

#include "fuzzutil.h"
#include "navdump.h"
#include "progrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  fuzzutil::MemFile rec(data, size);
  NavdumpParams p;
  p.zovFile = rec.path();
  p.outFile = "motion.txt";
  fuzzutil::InWorkDir inWork;
  try {
    RunNavdump(p, fuzzutil::sink());
  } catch (const sig::FatalError&) {
  }
  return 0;
}
