// The autofocus program: command line, files and report.
#pragma once

#include <cstdio>
#include <string>

#include "autofocus.h"

namespace autofocus {

struct Options {
  std::string inFile, outFile, phaseFile = "autofocus.txt";
  int64_t rows = 0, cols = 0;
  Geometry geometry;
  Settings settings;
};

void printUsage(FILE* out);
// Parses "InFile OutFile Key=value ..."; throws sig::FatalError naming what is wrong.
Options parseArguments(int argc, char** argv);
// Reads the corner-turned float IQ file, estimates and removes the phase
// error, writes the corrected file and the phase file; reports on `out`.
Estimate runFiles(const Options& o, FILE* out);

}  // namespace autofocus
