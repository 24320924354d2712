// tamreproc: from a recording and its raw IQ file to a focused image.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "program.h"
#include "tamreproc.h"

namespace fs = std::filesystem;

namespace {

// The products and plan files of a run: never one of the inputs.
const char* const kOutputs[] = {"image.dat", "image.dat.hdr", "image.png", "image.kml", "report.md", "report.json",
                                "run.sh", "motion.txt", "shifts.trk", "pulses.pls", "pulses.cor",
                                "image.tif", "image-map.png", "deviations.bin",
                                "dcest.txt", "autofocus.txt", "pulses-af.cor", "pulses-sm.cor"};

// Report.json, run.sh or cmd/ in the output directory count as an earlier run and need
// Overwrite=Y. Each product path is then checked against the recording and raw paths.
void refuseEarlierRun(const tamre::Options& o) {
  const bool earlier = fs::exists(tamre::joinPath(o.outDir, "report.json")) ||
                       fs::exists(tamre::joinPath(o.outDir, "run.sh")) || fs::exists(tamre::joinPath(o.outDir, "cmd"));
  if (earlier && !o.flag("Overwrite"))
    sig::fail("ERROR - %s holds an earlier run (report.json, run.sh or cmd/); give Overwrite=Y to replace it!\n",
              o.outDir.c_str());
  for (const char* name : kOutputs)
    sig::refuseOverwrite("output", tamre::joinPath(o.outDir, name), {o.recording, o.raw});
}

// The Bin key, made absolute, wins. Otherwise the directory of the running executable is read from
// /proc/self/exe, and "." is used if that fails.
std::string binDir(const tamre::Options& o) {
  if (!o.get("Bin").empty()) return tamre::absolutePath(o.get("Bin"));
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// Splits PATH on ':', skipping empty entries, and is true at the first directory holding an
// executable `name`. An unset PATH gives false, and pos <= size lets the last segment be checked.
bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  size_t pos = 0;
  while (pos <= p.size()) {
    const size_t c = p.find(':', pos);
    const std::string dir = p.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (c == std::string::npos) break;
    pos = c + 1;
  }
  return false;
}

// Removes only the plan and log directories; products in the output directory itself are left to
// be overwritten.
void clearEarlier(const tamre::Options& o) {
  for (const char* d : {"cmd", "logs", "blocks", "slurm"}) fs::remove_all(tamre::joinPath(o.outDir, d));
}

void printPlan(const tamre::Plan& p) {
  const tamre::Table& t = p.params;
  std::printf("Channel %s: %ld PRIs x %ld range bins, PRF %s Hz, carrier %s Hz\n", t.str("Channel").c_str(),
              static_cast<long>(t.integer("Pulses")), static_cast<long>(t.integer("RangeBins")), t.str("PRF").c_str(),
              t.str("CarrierFreq").c_str());
  std::printf("Motion: %s records (%s), ground speed %s m/s, motion compensation %s\n", t.str("MotionRecords").c_str(),
              t.str("Nav").c_str(), t.str("GroundSpeed").c_str(), p.motion ? "on" : "off");
  std::printf("Azimuth resolution %s m, reference bin %s, range curvature correction %s points\n",
              t.str("AzRes").c_str(), t.str("RefBin").c_str(), t.str("RCC").c_str());
  std::printf("Image: %ld rows (range bins) x %ld columns, %s\n", static_cast<long>(p.rows), static_cast<long>(p.cols),
              p.complexOut ? "complex" : "power");
  if (p.blocks > 1) std::printf("Blocks: %ld, jobs: %ld\n", static_cast<long>(p.blocks), static_cast<long>(p.jobs));
  if (!p.blockNote.empty()) std::printf("Note: %s\n", p.blockNote.c_str());
}

// stdout is flushed before system() so the plan printed so far comes before the child's output. A
// non-zero status ends the run.
int submit(const tamre::Plan& p) {
  const std::string script = tamre::absolutePath(tamre::joinPath(p.opt.outDir, "slurm/submit.sh"));
  std::fflush(stdout);
  const int rc = std::system(("bash " + tamre::shellQuote(script)).c_str());
  if (rc != 0) sig::fail("ERROR - submitting the Slurm jobs failed (%s)!\n", script.c_str());
  std::printf("Submitted; the jobs write %s\n", tamre::joinPath(p.opt.outDir, p.dopfor.str("$OutputFileName")).c_str());
  return 0;
}

// Bin is resolved into the options before planning. GNU parallel is required only for the local
// engine with more than one job. Plan=Y stops after the plan files, and the slurm engine stops
// after writing its scripts unless Submit is given.
int run(int argc, char** argv) {
  sig::printBanner(stdout, "TAMREPROC", tamre::kVersion);
  if (argc < 4) {
    tamre::printUsage(stdout);
    return 1;
  }
  tamre::Options o = tamre::parseArgs(argc, argv);
  o.keys["Bin"] = binDir(o);
  refuseEarlierRun(o);
  tamre::Recording rec = tamre::readRecording(o, stdout);
  tamre::Plan p = tamre::makePlan(o, std::move(rec), stdout);
  if (p.jobs > 1 && p.params.str("Engine") == "local" && !onPath("parallel"))
    sig::fail("ERROR - Jobs=%ld needs GNU parallel (Debian package parallel)!\n", static_cast<long>(p.jobs));
  fs::create_directories(o.outDir);
  // Runs after create_directories and only with Overwrite, which refuseEarlierRun has already
  // required if an earlier run exists.
  if (o.flag("Overwrite")) clearEarlier(o);
  std::vector<tamre::StageResult> early;
  if (p.dcest) {
    // The estimate decides pulsor's command file and blocks: it runs now.
    fs::create_directories(tamre::joinPath(o.outDir, "logs"));
    early.push_back(tamre::runSingleStage(p, "dcest"));
    tamre::applyCentroid(p, tamre::readCentroid(p));
    std::printf("Doppler centroid: %s Hz estimated by dcest; pulsor removes %s Hz (%s)\n",
                p.params.str("DopCentroidEstimate").c_str(), p.pulsor.str("$DopCentroid").c_str(),
                p.params.at("DopCentroid").source.c_str());
  }
  tamre::writePlanFiles(p);
  tamre::writeReports(p, early, "planned");
  printPlan(p);
  std::printf("Plan: %s/cmd/, %s/run.sh\n", o.outDir.c_str(), o.outDir.c_str());
  if (o.flag("Plan")) return 0;
  if (p.params.str("Engine") == "slurm") {
    std::printf("Slurm scripts: %s/slurm/ (submit.sh chains them)\n", o.outDir.c_str());
    return o.flag("Submit") ? submit(p) : 0;
  }
  // Started after planning, so the time printed covers only the stages' run.
  sig::RunClock clock;
  const auto results = tamre::runPlan(p, early);
  if (p.autofocus) tamre::noteAutofocus(p);
  tamre::writeReports(p, results, "done");
  std::printf("Image: %s/%s (+ .hdr), quicklook %s/image.png%s%s\n", o.outDir.c_str(),
              p.dopfor.str("$OutputFileName").c_str(), o.outDir.c_str(), p.motion ? ", KML image.kml" : "",
              p.geocode ? ", GeoTIFF image.tif" : "");
  std::printf("Report: %s/report.md, %s/report.json\n", o.outDir.c_str(), o.outDir.c_str());
  clock.printDone(stdout, "TAMREPROC done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "tamreproc", tamre::kVersion, tamre::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] { return run(argc, argv); });
}
