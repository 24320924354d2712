// dopfor's command file: reading, every check, the derived sizes and the
// parameter report, for any text.
#include <cstdint>

#include "cmdfile.h"
#include "config.h"
#include "fuzzutil.h"
#include "progrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  fuzzutil::MemFile cmd(data, size);
  try {
    sig::CommandFile cf(cmd.path());
    if (!cf.is_open()) return 0;
    const dopfor::Params p = dopfor::readParams(cf);
    if (cf.errors() != 0) return 0;
    const dopfor::Config c = dopfor::configure(p);
    dopfor::printReport(fuzzutil::sink(), c.p, c.d);
  } catch (const sig::FatalError&) {
  }
  return 0;
}
