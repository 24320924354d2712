// trakel on any motion file: the first line of the input holds extra
// arguments (they follow and override the fixed ones), the rest is the
// motion file. Arguments, checks, the motion reader and the whole run.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "program.h"
#include "progrun.h"
#include "trakel/trakel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  size_t line = 0;
  while (line < size && data[line] != '\n') ++line;
  std::vector<std::string> extra;
  if (!fuzzutil::splitArgs(data, line, extra, 8)) return 0;
  const size_t start = line < size ? line + 1 : size;
  fuzzutil::MemFile mot(data + start, size - start);
  std::vector<std::string> args = {"MotF=" + mot.path(), "OutF=out.trk", "LogF=trakel.log",
                                   "Delay0=2.66851683834e-05", "RefBin=112", "A2DFreq=12000000", "PRF=136.364",
                                   "DataStartLP=1000", "ProcStartLP=1000", "ProcEndLP=1199", "LPIncr=1"};
  for (const auto& e : extra) {
    if (e.rfind("MotF=", 0) == 0 || e.rfind("OutF=", 0) == 0 || e.rfind("LogF=", 0) == 0 ||
        e.rfind("OutTxtF=", 0) == 0 || e.rfind("DevF=", 0) == 0)
      continue;  // the files stay the fuzzer's own
    args.push_back(e);
  }
  fuzzutil::InWorkDir inWork;
  try {
    trakel::Params p = trakel::parseArgs(args);
    if (trakel::reportMissing(p, fuzzutil::sink()) != 0) return 0;
    trakel::fillDefaults(p);
    if (trakel::reportBadValues(p, fuzzutil::sink()) != 0) return 0;
    sig::Report report;  // standard output, which the fuzzer discards
    trakel::run(p, report);
  } catch (const sig::FatalError&) {
  }
  return 0;
}
