// The submoc program: command line, files and report.
#pragma once

#include <cstdio>
#include <string>

#include "submoc.h"

namespace submoc {

struct Options {
  std::string inFile, outFile, devFile;
  int64_t rows = 0, cols = 0;
  int64_t devStartPri = INT64_MIN;  // PRI of column 0's deviation record; unset: the file's first
  int64_t devStep = 1;              // deviation records per column
  int64_t block = 64;
  int64_t threads = 0;              // rows corrected at once; 0: one per core (up to 8)
  Geometry geometry;
};

void printUsage(FILE* out);
// Parses "InFile OutFile Key=value ..."; throws sig::FatalError naming what is wrong.
Options parseArguments(int argc, char** argv);
// Reads the deviations, corrects the corner-turned file row by row and
// writes the result; reports on `out`.
void runFiles(const Options& o, FILE* out);

}  // namespace submoc
