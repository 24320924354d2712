// Small helpers the five data utilities share: argument scanning with the
// forgiving rules of scanf-style conversions, file-name limits, whole-block
// reads, overflow-safe size arithmetic and the banner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "inputwindow.h"
#include "numscan.h"
#include "program.h"
#include "progrun.h"

namespace utl {

// Data moves in blocks of about this many bytes (whole rows or lines where
// they fit): small enough to stay in the processor's cache between the read,
// the work and the write.
constexpr size_t kBlockBytes = size_t{128} << 10;
// No buffer is larger than this (a value or in-place line beyond it is
// refused as an allocation failure rather than tried).
constexpr int64_t kMaxBufferBytes = int64_t{1} << 30;

// File names are kept in 150-byte fields: at most sig::kMaxNameChars characters.
inline bool nameTooLong(const char* name) {
  size_t n = 0;
  while (name[n] != '\0') {
    if (++n > sig::kMaxNameChars) return true;
  }
  return false;
}

// A block buffer, page aligned (the system copies file data fastest to and
// from aligned memory). Left uninitialised; throws std::bad_alloc.
struct PageFree {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
};
using Buffer = std::unique_ptr<uint8_t[], PageFree>;
inline Buffer allocBuffer(size_t bytes) {
  return Buffer(static_cast<uint8_t*>(::operator new[](bytes > 0 ? bytes : 1, std::align_val_t{4096})));
}

// Opens a data file without a stdio buffer: every block read and written
// goes straight to the system, with no copy in between.
sig::File openData(const char* path, const char* mode);

// True when text begins with prefix.
bool startsWith(const char* text, const char* prefix);

// The name, or an ERROR (exit `status`) when it is longer than 149 characters.
const char* checkedName(const char* name, int status = 1);

// A count argument: an ERROR (exit `status`) when it is not a number or negative.
long requiredCount(const char* text, const char* what, int status = 1);

// Conversions as "%ld", "%f", "%lf" and "%s" do them (leading white space,
// then the longest number at the start; trailing text ignored; false and the
// value kept when no number starts the text): the suite's lenient scan.
using sig::scanDouble;
using sig::scanFloat;
using sig::scanLong;
using sig::scanWord;

// The number after the first `prefixLen` characters of a key=value argument;
// "ERROR - parameter <arg> is not a number!" (exit 1) when none starts there.
float floatValue(const char* arg, size_t prefixLen);
long longValue(const char* arg, size_t prefixLen);

// a * b and a + b for non-negative values, saturating at INT64_MAX.
int64_t satMul(int64_t a, int64_t b);
int64_t satAdd(int64_t a, int64_t b);

// Opens an input for binary reading; not open (check is_open()) when the
// name cannot be opened or is a directory.
sig::File openInput(const char* path);

// Refuses, before the output is opened, an output that is the input file by
// any name or link: "ERROR - output file <out> is the same file as <in>!",
// exit `status`.
void refuseOverwrite(const char* outFile, const char* inFile, int status = 1);

// A value that must be a finite number: "ERROR - <name> must be a finite
// number!", exit `status`.
void requireFinite(const char* name, double value, int status = 1);

// Reads up to n bytes, looping over short reads; returns the bytes read.
size_t readUpTo(FILE* fp, void* data, size_t n);

// Prints rule, "Prog: NAME (Ver. VERSION)\n" and the authorship line.
void printBanner(FILE* out, const char* rule, const char* name, const char* version);
// The name line alone (what goes into a log file).
void printNameLine(FILE* out, const char* name, const char* version);

}  // namespace utl
