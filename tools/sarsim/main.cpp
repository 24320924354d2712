// sarsim: simulated TAMRE flight over point targets.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "program.h"
#include "progrun.h"
#include "sarsim.h"

namespace {

// The same usage text is printed when out= is missing and is handed to sig::standardOption.
void printUsage(FILE* out) {
  sig::printLines(out, {
      "Simulates a TAMRE flight over point targets: raw IQ, recording and truth files.\n\n",
      "USAGE : sarsim out=DIR [scene=vhf|curv|lband] [key=value ...]\n",
      "Writes DIR/raw.iq, DIR/rec.zov and DIR/truth.env.\n",
      "Settings (SI units; angles in degrees):\n",
      "  carrier a2d bandwidth pulselen prf delay0 bins pulses beamwidth aperture\n",
      "  lat lon height heading speed antenna=L/R\n",
      "  cross crosscycles vert vertcycles   - sinusoidal deviations from the track\n",
      "  squint                              - beam centre off broadside, forward positive\n",
      "  naverr.drift naverr.cross naverr.vert naverr.cycles - recorded minus true track\n",
      "  target=range,pulse[,amplitude] (adds one; notargets clears the scene's)\n",
      "  clutter cluttercount seed noise gain type=0/3 header footer\n",
      "  startlp motionevery recordbins      - recording bookkeeping\n",
      "  navtext=1                           - also DIR/nav.txt: the recorded positions\n",
      "                                        unrounded (PRI UTC lat lon height)\n\n",
  });
}

// Makes two passes over argv. The first picks out= and scene= wherever they appear, so the preset
// is chosen before any setting can override it. The second applies every other argument in
// command-line order, so later settings win.
int run(int argc, char** argv) {
  sig::printBanner(stdout, "SARSIM", "1.0");
  std::string outDir, sceneName = "vhf";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "out=", 4) == 0) outDir = argv[i] + 4;
    if (std::strncmp(argv[i], "scene=", 6) == 0) sceneName = argv[i] + 6;
  }
  if (outDir.empty()) {
    printUsage(stdout);
    return 1;
  }
  // truth.env is the longest name written into DIR (nav.txt, raw.iq and rec.zov are shorter), so
  // this one check covers them all.
  if (outDir.size() + std::strlen("/truth.env") > sig::kMaxNameChars)
    sig::fail("ERROR - out=%s: the names of its files would be longer than %zu characters!\n", outDir.c_str(),
              sig::kMaxNameChars);
  sarsim::Scene scene = sarsim::presetScene(sceneName);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "out=", 4) == 0 || std::strncmp(argv[i], "scene=", 6) == 0) continue;
    // A bare notargets has no '=', which applySetting would reject, so it is handled here. It
    // clears targets at its position, so target= arguments after it still add.
    if (std::strcmp(argv[i], "notargets") == 0) {
      scene.targets.clear();
      continue;
    }
    sarsim::applySetting(scene, argv[i]);
  }
  // Validation runs before the directory or any file is created, so a bad setting leaves no
  // partial output.
  sarsim::validate(scene);
  std::error_code ec;
  // Errors from create_directories are ignored; a directory that cannot be made shows up when the
  // writers fail to open their files.
  std::filesystem::create_directories(outDir, ec);
  sig::RunClock clock;
  sarsim::writeRaw(scene, outDir + "/raw.iq");
  sarsim::writeRecording(scene, outDir + "/rec.zov");
  sarsim::writeTruth(scene, outDir + "/truth.env");
  std::printf("Scene %s: %ld pulses x %ld range bins, %zu target(s), carrier %.1f MHz\n", scene.name.c_str(),
              static_cast<long>(scene.pulses), static_cast<long>(scene.rangeBins), scene.targets.size(),
              scene.carrier / 1e6);
  std::printf("Written %s/raw.iq, %s/rec.zov, %s/truth.env\n", outDir.c_str(), outDir.c_str(), outDir.c_str());
  clock.printDone(stdout, "SIMULATION done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // When sig::standardOption reports it handled the arguments, the program exits with 0 without
  // simulating.
  if (sig::standardOption(argc, argv, "sarsim", "1.0", printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] { return run(argc, argv); });
}
