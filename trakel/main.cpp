// trakel: motion-compensation range shifts for TAMRE data.
#include <cstdio>
#include <string>
#include <vector>

#include "program.h"
#include "progrun.h"
#include "trakel/trakel.h"

// Handles the standard options first and returns 0 when one was taken; otherwise prints the banner
// and shows the usage for fewer than seven arguments. It returns 1 when a required parameter is
// missing or a value is refused, and otherwise fills the default file names and runs.
int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "trakel", trakel::kVersion, trakel::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(
      report,
      [&] {
        sig::printBanner(stdout, "TRAKEL", trakel::kVersion);
        if (argc < 8) {
          trakel::printUsage(stdout);
          return 1;
        }
        trakel::Params params = trakel::parseArgs(std::vector<std::string>(argv + 1, argv + argc));
        if (trakel::reportMissing(params, stdout) > 0) return 1;
        trakel::fillDefaults(params);
        if (trakel::reportBadValues(params, stdout) > 0) return 1;
        trakel::run(params, report);
        return 0;
      },
      "ERROR - in shift array allocation!\n");
}
