// pulsor: range compression for SAR data.
#include <cstdio>
#include <cstring>

#include "cmdfile.h"
#include "program.h"
#include "pulsor.h"

namespace {

// Returns 0 after a standard option, a written template or a finished run, and 1 for a wrong
// argument count or a failed template or log write. Once the command file is read, the steps run
// in a fixed order: overwrites are refused, the log opens, the version is compared, and the
// parameters become a Config, which is reported and then processed.
int runPulsor(int argc, char** argv, sig::Report& report) {
  if (sig::standardOption(argc, argv, "pulsor", pulsor::kVersion, pulsor::printUsage)) return 0;
  sig::printBanner(stdout, "PULSOR", pulsor::kVersion);
  if (argc != 2) {
    pulsor::printUsage(stdout);
    return 1;
  }
  if (std::strcmp(argv[1], "-tmpl") == 0) {
    if (pulsor::WritePulsorTmplCmdFile(pulsor::kTemplateName) == 0) {
      std::printf("Template command file `%s' written!\n", pulsor::kTemplateName);
      return 0;
    }
    std::printf("ERROR - in writing template command file!\n");
    return 1;
  }
  const pulsor::Params params = pulsor::readCommandFile(argv[1], stdout);
  pulsor::refuseOverwrites(params, argv[1]);
  pulsor::openLog(report, params.logFile);
  sig::warnVersion(report.out(), sig::kVersionDiffersFile, params.fileVersion, pulsor::kVersion);
  const pulsor::Config config = pulsor::validate(params, report.out());
  pulsor::printReport(report.out(), config);
  pulsor::process(config, report);
  // Only a run that reports to a log closes it here and prints the closing line.
  if (report.toLog()) {
    if (!report.closeLog()) {
      std::printf("ERROR - in writing log file %s!\n", params.logFile.c_str());
      return 1;
    }
    std::printf("\nRng Compression Done!\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sig::Report report;
  return sig::runMain(report, [&] { return runPulsor(argc, argv, report); });
}
