// geocode: a detected image of the suite as a GeoTIFF on the map.
#include "geocode.h"
#include "program.h"
#include "progrun.h"

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "geocode", geocode::kVersion, geocode::printUsage)) return 0;
  sig::printBanner(stdout, "GEOCODE", geocode::kVersion);
  if (argc < 3) {
    geocode::printUsage(stdout);
    return 1;
  }
  sig::Report report;
  return sig::runMain(
      report,
      [&] {
        const geocode::Options opt = geocode::parseArgs(argc, argv);
        geocode::run(opt, report.out());
        return 0;
      },
      "ERROR - geocode array mem alloc (image or grid too large)!\n");
}
