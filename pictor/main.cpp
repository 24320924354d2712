// pictor: writes a flat binary image as a Sun raster file.
#include <cstdio>

#include "mapped.h"
#include "program.h"
#include "progrun.h"
#include "sunraster.h"

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "pictor", pictor::kPictorVersion, pictor::PrintPictorUsage)) return 0;
  sig::Report report;
  return sig::runMain(
      report,
      [&] {
        // pictor's banner is its one program line, without a rule or authorship line.
        std::fprintf(stdout, "\nProg: PICTOR (Ver. %s)\n", pictor::kPictorVersion);
        sig::guardMappedInput(1);
        if (argc < 7) {
          pictor::PrintPictorUsage(stdout);
          return 1;
        }
        std::fputs("\n", stdout);
        const pictor::SunRasterJob job = pictor::ReadSunRasterArgs(argv + 1);
        pictor::WriteSunRaster(job, stdout);
        return 0;
      },
      "ERROR - in raster file conversion array mem alloc!\n");
}
