// pulsor: range compression for SAR data.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cmdfile.h"
#include "pulsor.h"

namespace {

int runPulsor(int argc, char** argv, pulsor::Report& report) {
  sig::printBanner(stdout, "PULSOR", pulsor::kVersion);
  if (argc != 2) {
    pulsor::printUsage(stdout);
    return 0;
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
  report.openLog(params.logFile);
  sig::warnVersion(report.out(), sig::kVersionDiffersFile, params.fileVersion, pulsor::kVersion);
  const pulsor::Config config = pulsor::validate(params, report.out());
  pulsor::printReport(report.out(), config);
  pulsor::process(config, report);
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
  pulsor::Report report;
  try {
    return runPulsor(argc, argv, report);
  } catch (const sig::FatalError& e) {
    if (*e.what()) std::fputs(e.what(), report.out());
    report.closeLog();
    return e.status();
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR - in array memory allocation!\n", report.out());
    report.closeLog();
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(report.out(), "ERROR - %s!\n", e.what());
    report.closeLog();
    return 1;
  }
}
