/*
 * Drives one dopfor run from the command line to the closing report. runProgram chooses between
 * usage, the template, or a command-file run. runCommandFile reads the parameters, refuses
 * file-name clashes before any write, opens the log and derives the configuration. process then
 * walks the range bins segment by segment through a Workspace. Errors travel as sig::FatalError:
 * runProgram shows the line once through showError, then rethrows with empty text and the same
 * status.
 */
#include "run.h"

#include <sys/stat.h>

#include <cstring>

#include "cmdfile.h"
#include "progrun.h"
#include "workspace.h"

namespace dopfor {

namespace {

// A narrowing cast so that int64 values can be passed to %ld formats.
long L(int64_t v) { return static_cast<long>(v); }

void openLog(sig::Report& report, const std::string& name) {
  if (!report.openLog(name)) sig::fail("ERROR - log file %s not opened!\n", name.c_str());
  std::fprintf(report.out(), "Prog: DOPFOR (Ver. %s) Log File\n", kVersion);
  std::fputs(sig::kAuthorship, report.out());
  std::fputs("\n", report.out());
}

// Devices such as /dev/null take any number of writers without loss.
bool isDevice(const std::string& name) {
  struct stat st {};
  // Only character devices count; a failed stat counts as not a device.
  return ::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

void printBanner(FILE* out) { sig::printBanner(out, "DOPFOR", kVersion, "\n-----------\n"); }

void printUsage(FILE* out) {
  sig::printLines(out, {"Azimuth compression for SAR data.\n\n", "USAGE: dopfor [cmd file]\n",
                        "To see command file structure, type `dopfor -tmpl'\n",
                        "(generates a template command file `dopfor.tmp')\n\n"});
}

int runProgram(int argc, char** argv, sig::Report& report) {
  printBanner(stdout);
  if (argc != 2) {
    printUsage(stdout);
    return 1;
  }
  if (std::strcmp(argv[1], "-tmpl") == 0) {
    // The template path returns status 1 whether or not the write succeeds.
    if (WriteDopforTmplCmdFile("dopfor.tmp") == 0)
      std::printf("Template command file `dopfor.tmp' written!\n");
    else
      std::printf("ERROR - in writing template command file!!\n");
    return 1;
  }
  try {
    runCommandFile(argv[1], report);
  } catch (const sig::FatalError& e) {
    showError(e, report);
    // The empty text makes any later showError return at once, so the line is shown only once.
    throw sig::FatalError("", e.status());
  }
  return 0;
}

void showError(const sig::FatalError& e, sig::Report& report) {
  const char* line = e.what();
  if (!*line) return;
  if (const auto* console = dynamic_cast<const ConsoleError*>(&e)) {
    // A ConsoleError always goes to standard output, and to the log only when alsoReport is set
    // and a log is open.
    if (console->alsoReport() && report.toLog()) std::fputs(line, report.out());
    std::fputs(line, stdout);
    return;
  }
  // Other errors go to the report stream, which is the log when one is open.
  std::fputs(line, report.out());
  // A log that cannot be written (a full disk) must not swallow the error.
  if (report.toLog() && (std::fflush(report.out()) != 0 || std::ferror(report.out()))) std::fputs(line, stdout);
}

void refuseClashes(const std::string& commandFile, const Params& p) {
  const bool logIsDevice = isDevice(p.logFileName);
  sig::refuseOverwrite("log", p.logFileName, {commandFile, p.inputFileName});
  // A device log may share its name with the output, while a regular file may not.
  if (!logIsDevice) sig::refuseOverwrite("log", p.logFileName, {p.outputFileName});
  sig::refuseOverwrite("output", p.outputFileName, {commandFile, p.inputFileName});
}

void runCommandFile(const std::string& path, sig::Report& report) {
  std::fputs("\n", stdout);
  sig::CommandFile cf(path);
  if (!cf.is_open()) sig::fail("ERROR - command file %s not found/opened!\n", path.c_str());
  std::string version;
  // A missing version line only prints a notice, and the run continues.
  if (!cf.readVersion(version)) std::fputs(sig::kVersionMissingProgram, stdout);
  const Params p = readParams(cf);
  cf.close();
  // Parse errors are counted while reading and are reported together once the file is closed.
  if (cf.errors() != 0) sig::fail(sig::kParseErrorsFmt, L(cf.errors()));
  refuseClashes(path, p);
  // The name null means no log file is opened.
  if (p.logFileName != "null") openLog(report, p.logFileName);
  sig::warnVersion(report.out(), sig::kVersionDiffersCommand, version, kVersion);
  const Config c = configure(p);
  printReport(report.out(), c.p, c.d);
  process(c, report);
}

void process(const Config& c, sig::Report& report) {
  FILE* rep = report.out();
  const bool logging = report.toLog();
  // The Workspace's own overwrite check receives the log name only when logging to a non-device
  // file, and null otherwise.
  Workspace ws(c, rep, logging && !isDevice(c.p.logFileName) ? c.p.logFileName : "null");
  sig::RunClock clock;
  const int64_t nRng = c.p.rngBinsToProcess;
  const int64_t segs = c.d.focusSegments;
  // With 1000 bins in 3 segments, perSeg is 333, giving 0..332, 333..665 and 666..999; the last
  // segment takes the remainder.
  const int64_t perSeg = nRng / segs;
  for (int64_t s = 0; s < segs; ++s) {
    const int64_t first = s * perSeg;
    const int64_t last = s == segs - 1 ? nRng - 1 : first + perSeg - 1;
    ws.startSegment(first, last);
    for (int64_t b = first; b <= last; ++b) ws.focusLine(b);
  }
  // Without a log the report is on standard output, so finish blanks the progress line first.
  ws.finish(!logging);
  printClosingStatistics(rep, c, ws.stats(), ws.extraZeros());
  clock.printDone(rep, "\nAZ COMPRESSION DONE");
  if (logging) {
    // The log is closed (its writes checked) before standard output hears
    // that the run is done.
    if (!report.closeLog()) sig::fail("ERROR - in writing log file %s!\n", c.p.logFileName.c_str());
    std::fputs("\nAz Compression Done!\n", stdout);
  }
}

}  // namespace dopfor
