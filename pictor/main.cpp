// pictor: writes a flat binary image as a Sun raster file.
#include <cstdio>

#include "progrun.h"
#include "sunraster.h"

int main(int argc, char** argv) {
  sig::printBanner(stdout, "PICTOR", pictor::kPictorVersion);
  if (argc < 7) {
    pictor::PrintPictorUsage(stdout);
    return 1;
  }
  std::fputs("\n", stdout);
  try {
    const pictor::SunRasterJob job = pictor::ReadSunRasterArgs(argv + 1);
    pictor::WriteSunRaster(job, stdout);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), stdout);
    return e.status();
  }
  return 0;
}
