// autofocus: removes the phase error the navigation missed from corner-turned data.
#include "cli.h"
#include "program.h"

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "autofocus", autofocus::kVersion, autofocus::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] {
    sig::printBanner(stdout, "AUTOFOCUS", autofocus::kVersion);
    const autofocus::Options options = autofocus::parseArguments(argc, argv);
    autofocus::runFiles(options, stdout);
    return 0;
  });
}
