// trakel: motion-compensation range shifts for TAMRE data.
#include <cstdio>
#include <string>
#include <vector>

#include "progrun.h"
#include "trakel/trakel.h"

int main(int argc, char** argv) {
  sig::printBanner(stdout, "TRAKEL", trakel::kVersion);
  if (argc < 8) {
    trakel::printUsage(stdout);
    return 1;
  }
  try {
    trakel::Params params = trakel::parseArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (trakel::reportMissing(params, stdout) > 0) return 1;
    trakel::fillDefaults(params);
    if (trakel::reportBadValues(params, stdout) > 0) return 1;
    trakel::run(params, stdout);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), stdout);
    std::fflush(stdout);
    return e.status();
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
