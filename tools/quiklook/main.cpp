// quiklook: PNG quicklook, ENVI header and KML overlay of an image.
#include <cstdio>
#include <new>

#include "progrun.h"
#include "quiklook.h"

int main(int argc, char** argv) {
  sig::printBanner(stdout, "QUIKLOOK", quiklook::kVersion);
  if (argc < 6) {
    quiklook::printUsage(stdout);
    return 1;
  }
  try {
    const quiklook::Options opt = quiklook::parseArgs(argc, argv);
    quiklook::printSettings(stdout, opt);
    quiklook::run(opt, stdout);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), stdout);
    return e.status();
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR - quicklook array mem alloc!\n", stdout);
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("ERROR - report not written to standard output!\n", stderr);
    return 1;
  }
  return 0;
}
