// A dopfor run: arguments, command file, log file, configuration, then the
// range loop.
#pragma once

#include <cstdio>
#include <string>

#include "config.h"
#include "program.h"

namespace dopfor {

// The banner of every run: rule, program line, authorship line.
void printBanner(FILE* out);
void printUsage(FILE* out);

// The program body under sig::runMain: banner, then usage (status 1),
// template (status 1) or a run of the command file (status 0). An error is
// shown where it belongs (see showError) and rethrown without its text.
int runProgram(int argc, char** argv, sig::Report& report);

// Shows an error's line: on the report stream, and on standard output as
// well when the log cannot take it; a ConsoleError on standard output (and
// on the log too when it says so).
void showError(const sig::FatalError& e, sig::Report& report);

// Refuses, before anything is opened for writing, a log or an output that
// is the command file, the input or (for the log) the output.
void refuseClashes(const std::string& commandFile, const Params& p);

// Reads the command file, opens the log, checks and reports the parameters,
// then processes. Throws sig::FatalError on any failure.
void runCommandFile(const std::string& path, sig::Report& report);

// Builds the workspace, runs the focus segments and their range bins, then
// prints the closing statistics and closes the log.
void process(const Config& c, sig::Report& report);

}  // namespace dopfor
