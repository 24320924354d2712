// dopfor: azimuth compression of corner-turned SAR data.
#include <cstdio>
#include <cstring>
#include <new>

#include "config.h"
#include "progrun.h"
#include "run.h"

int main(int argc, char** argv) {
  dopfor::printBanner(stdout);
  if (argc != 2) {
    dopfor::printUsage(stdout);
    return 1;
  }
  if (std::strcmp(argv[1], "-tmpl") == 0) {
    if (dopfor::WriteDopforTmplCmdFile("dopfor.tmp") == 0)
      std::printf("Template command file `dopfor.tmp' written!\n");
    else
      std::printf("ERROR - in writing template command file!!\n");
    return 1;
  }
  dopfor::Session session;
  try {
    dopfor::runCommandFile(argv[1], session);
    return 0;
  } catch (const sig::FatalError& e) {
    if (*e.what()) std::fputs(e.what(), session.report());
    // When the log itself cannot be written, the error still shows.
    if (session.logging() && !session.closeLog() && *e.what()) std::fputs(e.what(), stdout);
    return e.status();
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR - in memory allocation of processing arrays\n", session.report());
    return 1;
  }
}
