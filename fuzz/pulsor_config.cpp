// pulsor's command file: reading, every check, the derived sizes and the
// parameter report, for any text.
#include <cstdint>
#include <exception>

#include "fuzzutil.h"
#include "pulsor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  fuzzutil::MemFile cmd(data, size);
  try {
    const pulsor::Params p = pulsor::readCommandFile(cmd.path(), fuzzutil::sink());
    const pulsor::Config c = pulsor::validate(p, fuzzutil::sink());
    pulsor::printReport(fuzzutil::sink(), c);
  } catch (const sig::FatalError&) {
  }
  return 0;
}
