// pinpoint: point-target quality (resolution, sidelobes, position) of an image.
#include <cstdio>

#include "pinpoint.h"
#include "program.h"
#include "progrun.h"

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "pinpoint", pinpoint::kVersion, pinpoint::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] {
    sig::printBanner(stdout, "PINPOINT", pinpoint::kVersion);
    // argc counts the program name, so at least five positional arguments are needed; with fewer,
    // the usage is printed and 1 is returned before parseArgs runs.
    if (argc < 6) {
      pinpoint::printUsage(stdout);
      return 1;
    }
    return pinpoint::run(pinpoint::parseArgs(argc, argv), report.out());
  });
}
