// pictor: writes a flat binary image as a Sun raster file.
#include <cstdio>

#include "mapped.h"
#include "progrun.h"
#include "sunraster.h"

int main(int argc, char** argv) {
  // pictor's banner is its one program line, without a rule or authorship line.
  std::fprintf(stdout, "\nProg: PICTOR (Ver. %s)\n", pictor::kPictorVersion);
  sig::guardMappedInput(1);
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
