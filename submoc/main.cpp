// submoc: the squint-dependent residual of motion compensation, removed from corner-turned data.
#include "cli.h"
#include "program.h"
#include "progrun.h"

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "submoc", submoc::kVersion, submoc::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] {
    sig::printBanner(stdout, "SUBMOC", submoc::kVersion);
    const submoc::Options options = submoc::parseArguments(argc, argv);
    submoc::runFiles(options, stdout);
    return 0;
  });
}
