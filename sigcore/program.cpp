/*
 * Implements the program boundary. The report stream switches from standard output to a log once
 * one opens. Help and version are recognised only as the first argument. runMain turns a body's
 * outcome into an exit status. The remaining functions compare file identities and check that
 * values are finite. Errors raised with fail travel as FatalError up to runMain's catch set, which
 * prints them on the report stream.
 */
#include "program.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <new>

namespace sig {

bool Report::openLog(const std::string& path) {
  log_ = File(path, "w");
  return log_.is_open();
}

bool standardOption(int argc, char** argv, const char* name, const char* version,
                    const std::function<void(FILE*)>& usage) {
  // Only the first argument is examined, so a later --help is left to the caller's own parsing.
  if (argc < 2 || argv[1] == nullptr) return false;
  const char* a = argv[1];
  if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
    usage(stdout);
    return true;
  }
  if (std::strcmp(a, "--version") == 0) {
    std::printf("%s %s\n", name, version);
    return true;
  }
  return false;
}

namespace {

// Prints an error on the report stream; when that is a log that cannot take
// it (a full disk), on standard output as well, so that it is never lost.
void printError(Report& report, const std::string& text) {
  if (text.empty()) return;
  FILE* out = report.out();
  std::fputs(text.c_str(), out);
  // The log is flushed here so that a write failure shows at once; standard output gets a copy
  // only in that case.
  if (report.toLog() && (std::fflush(out) != 0 || std::ferror(out))) std::fputs(text.c_str(), stdout);
}

}  // namespace

int runMain(Report& report, const std::function<int()>& body, const char* allocMessage) {
  int status = 1;
  try {
    status = body();
  } catch (const FatalError& e) {
    printError(report, e.what());
    status = e.status();
  } catch (const std::bad_alloc&) {
    printError(report, allocMessage);
    status = 1;
  } catch (const std::exception& e) {
    printError(report, std::string("ERROR - ") + e.what() + "!\n");
    status = 1;
  }
  // A failed log close turns success into 1 but never replaces an error status that is already
  // set.
  if (!report.closeLog() && status == 0) status = 1;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (status == 0) status = 1;
  }
  return status;
}

bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  // stat follows symbolic links, which is why a link and its target compare equal; if either stat
  // fails, the names are taken as different.
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuseOverwrite(const char* what, const std::string& output, const std::vector<std::string>& inputs) {
  if (output.empty() || output == "null") return;
  for (const std::string& in : inputs) {
    if (in.empty() || in == "null") continue;
    // fail throws, so the first input that matches ends the loop.
    if (sameFile(output, in))
      fail("ERROR - %s file %s is the same file as %s!\n", what, output.c_str(), in.c_str());
  }
}

void requireFinite(const char* name, double value) {
  if (!std::isfinite(value)) fail("ERROR - %s must be a finite number!\n", name);
}

}  // namespace sig
