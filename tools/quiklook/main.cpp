// quiklook: PNG quicklook, ENVI header and KML overlay of an image.
#include <cstdio>

#include "program.h"
#include "progrun.h"
#include "quiklook.h"

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "quiklook", quiklook::kVersion, quiklook::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(
      report,
      [&] {
        sig::printBanner(stdout, "QUIKLOOK", quiklook::kVersion);
        // The five positional arguments (InFile, Type, Detection, Width, Height) fill argv[1] to
        // argv[5], so with fewer than six entries only the usage is printed and the exit code is
        // 1.
        if (argc < 6) {
          quiklook::printUsage(stdout);
          return 1;
        }
        const quiklook::Options opt = quiklook::parseArgs(argc, argv);
        quiklook::printSettings(report.out(), opt);
        quiklook::run(opt, report.out());
        return 0;
      },
      "ERROR - quicklook array mem alloc!\n");
}
