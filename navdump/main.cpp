// navdump: IMU unpacker of recording files.
#include <cstdio>

#include "navdump.h"
#include "program.h"

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "navdump", kNavdumpVersion, PrintNavdumpUsage)) return 0;
  sig::Report report;  // navdump writes no log: everything goes to standard output
  return sig::runMain(report, [&] {
    PrintNavdumpBanner(stdout);
    NavdumpParams params;
    if (!ParseNavdumpArgs(argc, argv, params)) {
      PrintNavdumpUsage(stdout);
      return 1;
    }
    RunNavdump(params, stdout);
    return 0;
  });
}
