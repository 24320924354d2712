// dopfor: azimuth compression of corner-turned SAR data.
#include "config.h"
#include "program.h"
#include "run.h"

// Returns 0 when sig::standardOption handles the arguments; otherwise sig::runMain runs runProgram
// and is given the memory-allocation ERROR line.
int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "dopfor", dopfor::kVersion, dopfor::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] { return dopfor::runProgram(argc, argv, report); },
                      "ERROR - in memory allocation of processing arrays\n");
}
