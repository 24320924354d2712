// A dopfor run: command file, log file, configuration, then the range loop.
#pragma once

#include <cstdio>
#include <string>

#include "config.h"
#include "progrun.h"

namespace dopfor {

// The banner of every run: rule, program line, authorship line.
void printBanner(FILE* out);
void printUsage(FILE* out);

// Where the report goes: standard output until a log file is opened.
class Session {
 public:
  FILE* report() const { return log_.is_open() ? log_.get() : stdout; }
  bool logging() const { return log_.is_open(); }
  void openLog(const std::string& name);  // throws the log-file error
  bool closeLog() { return log_.close(); }

 private:
  sig::File log_;
};

// Bytes of the working arrays of the range loop, without and with the range
// curvature window and batch.
double processingBytes(const Config& c);
double curvatureBytes(const Config& c);

// Reads the command file, opens the log, checks and reports the parameters,
// then processes. Throws sig::FatalError on any failure.
void runCommandFile(const std::string& path, Session& session);

// Opens the files, allocates the arrays and runs the range loop through to
// the closing statistics.
void process(const Config& c, Session& session);

}  // namespace dopfor
