// navdump: IMU unpacker of recording files.
#include <cstdio>
#include <exception>

#include "navdump.h"
#include "progrun.h"

int main(int argc, char** argv) {
  PrintNavdumpBanner(stdout);
  int status = 0;
  try {
    NavdumpParams params;
    if (!ParseNavdumpArgs(argc, argv, params)) {
      PrintNavdumpUsage(stdout);
      status = 1;
    } else {
      RunNavdump(params, stdout);
    }
  } catch (const sig::FatalError& e) {
    if (*e.what()) std::fputs(e.what(), stdout);
    status = e.status();
  } catch (const std::exception& e) {
    std::printf("ERROR - %s!\n", e.what());
    status = 1;
  }
  if (std::fflush(stdout) != 0 && status == 0) status = 1;
  return status;
}
