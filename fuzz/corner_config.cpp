// corner's command file: reading, the checks, the derived layout and the
// report, for any text.
#include <cstdint>

#include "corner.h"
#include "fuzzutil.h"
#include "progrun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  fuzzutil::MemFile cmd(data, size);
  try {
    const corner::Params p = corner::readCommandFile(cmd.path(), fuzzutil::sink());
    corner::validate(p);
    const corner::Layout l = corner::derive(p);
    corner::printReport(fuzzutil::sink(), p, l);
  } catch (const sig::FatalError&) {
  }
  return 0;
}
