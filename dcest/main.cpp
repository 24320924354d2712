// dcest: Doppler centroid estimation from raw or range-compressed lines.
#include <cstdio>

#include "dcest.h"
#include "program.h"

int main(int argc, char** argv) {
  // When sig::standardOption reports that it handled the arguments, the run ends with 0 before the
  // banner or any parsing.
  if (sig::standardOption(argc, argv, "dcest", dcest::kVersion, dcest::printUsage)) return 0;
  sig::Report report;
  // Parsing, estimation, table and output file run in this order inside sig::runMain, which
  // produces the exit status.
  return sig::runMain(report, [&] {
    sig::printBanner(stdout, "DCEST", dcest::kVersion);
    const dcest::Options options = dcest::parseArguments(argc, argv);
    const dcest::Estimate e = dcest::estimate(options);
    dcest::printTable(stdout, options, e);
    dcest::writeCommandLines(options, e);
    std::printf("\nCommand-file lines written to %s\nDCEST done\n", options.outFile.c_str());
    return 0;
  });
}
