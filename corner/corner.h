// corner: transposes (corner-turns) a binary line file so that each chosen
// input column becomes one output row, within a memory limit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corner {

inline constexpr const char* kVersion = "1999-01-26";
inline constexpr const char* kTemplateName = "corner.tmp";

struct Params {
  std::string inFile;
  std::string outFile;
  int64_t maxInputCols = 0;
  int64_t startRow = 0;
  int64_t endRow = 0;
  int64_t bytesPerValue = 0;
  int64_t startCol = 0;
  int64_t endCol = 0;
  int64_t header = 0;
  int64_t footer = 0;
  double maxMem = 100.0;  // MBytes
  std::string fileVersion;  // command-file form only
};

// Sizes derived once from the parameters.
struct Layout {
  int64_t nRows = 0;
  int64_t nCols = 0;
  int64_t colsPerSeg = 0;
  int64_t nSegs = 0;
  int64_t lastSegCols = 0;
  int64_t rowLength = 0;  // bytes of one input row, header and footer included
  double actualMemMB = 0.0;
};

// What the command line asks for.
enum class Form { Usage, Template, CommandFile, Positional };
Form classify(int argc);

// Positional form: argv[1..6] and the optional key=value arguments.
// Throws sig::FatalError for a number that does not convert.
Params parsePositional(int argc, const char* const* argv);

// Command-file form. Prints the version warning on out; throws
// sig::FatalError on a missing file or missing keys.
Params readCommandFile(const std::string& path, FILE* out);

// Throws sig::FatalError for parameters the corner turn cannot work with.
void validate(const Params& p);

Layout derive(const Params& p);

void printUsage(FILE* out);
void printReport(FILE* out, const Params& p, const Layout& l);

// Writes the commented template command file. 0 on success, 1 on failure.
int WriteCornerTmplCmdFile(const char* fileName);

// Transposes the rows x cols block of `src` (rows srcPitchBytes apart) into
// `dst`, where output row k (pitch dstPitch values) holds column k: value j
// of output row k = value k of input row j. Values are `bpv` bytes.
void transposeBlock(const unsigned char* src, int64_t rows, int64_t cols, int64_t srcPitchBytes,
                    unsigned char* dst, int64_t dstPitch, int64_t bpv);

// The whole corner turn: opens the files, checks the ranges against the
// input, runs the segments and prints progress on out. Throws
// sig::FatalError on every failure. The input is mapped into memory when it
// can be (`mapInput`), else each segment is read into a working block.
void run(const Params& p, const Layout& l, FILE* out, bool mapInput = true);

// A mapped input that shrinks during the run ends the process with an ERROR
// line and status 1 instead of a bus error. Called once by main.
void guardMappedInput();

}  // namespace corner
