/*
 * Implements the shared helpers: unbuffered data files, input opening that treats a directory as a
 * failure, key=value number scanning, saturating arithmetic, reads that loop over short reads, and
 * wrappers that rethrow a sig check's failure with the caller's exit status.
 */
#include "utilio.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace utl {

sig::File openData(const char* path, const char* mode) {
  sig::File f(path, mode, 0);
  // The buffering mode is set straight after opening, before any read or write, as setvbuf
  // requires.
  if (f.is_open()) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

float floatValue(const char* arg, size_t prefixLen) {
  float v = 0.0f;
  if (!scanFloat(arg + prefixLen, v)) sig::fail("ERROR - parameter %s is not a number!\n", arg);
  return v;
}

long longValue(const char* arg, size_t prefixLen) {
  int64_t v = 0;
  if (!scanLong(arg + prefixLen, v)) sig::fail("ERROR - parameter %s is not a number!\n", arg);
  return static_cast<long>(v);
}

int64_t satMul(int64_t a, int64_t b) {
  int64_t r = 0;
  // Negative operands also saturate, so a bad count shows up as an impossibly large size:
  // satMul(3, 4) is 12, while satMul(INT64_MAX, 2) is INT64_MAX.
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

sig::File openInput(const char* path) {
  sig::File f = openData(path, "rb");
  // Returning an empty File lets the caller's single is_open() check cover both an unopenable name
  // and a directory.
  if (f.is_open() && sig::isDirectory(f)) return sig::File();
  return f;
}

void refuseOverwrite(const char* outFile, const char* inFile, int status) {
  try {
    sig::refuseOverwrite("output", outFile, {inFile});
  } catch (const sig::FatalError& e) {
    // The same message is rethrown with the caller's status in place of the original one.
    throw sig::FatalError(e.what(), status);
  }
}

void requireFinite(const char* name, double value, int status) {
  try {
    sig::requireFinite(name, value);
  } catch (const sig::FatalError& e) {
    throw sig::FatalError(e.what(), status);
  }
}

size_t readUpTo(FILE* fp, void* data, size_t n) {
  size_t got = 0;
  auto* p = static_cast<unsigned char*>(data);
  while (got < n) {
    const size_t r = std::fread(p + got, 1, n - got, fp);
    // A zero read means end of file or an error; the caller compares the returned count with n.
    if (r == 0) break;
    got += r;
  }
  return got;
}

void printNameLine(FILE* out, const char* name, const char* version) {
  std::fprintf(out, "Prog: %s (Ver. %s)\n", name, version);
}

void printBanner(FILE* out, const char* rule, const char* name, const char* version) {
  sig::printBanner(out, name, version, rule);
}

const char* checkedName(const char* name, int status) {
  // nameTooLong stops counting once the limit is passed, so a very long name is not scanned to its
  // end.
  if (nameTooLong(name)) sig::failWith(status, "ERROR - file name longer than 149 characters: %s\n", name);
  return name;
}

long requiredCount(const char* text, const char* what, int status) {
  long v = 0;
  if (!scanLong(text, v)) sig::failWith(status, "ERROR - %s (%s) is not a number!\n", what, text);
  if (v < 0) sig::failWith(status, "ERROR - %s (%ld) must not be negative!\n", what, v);
  return v;
}

}  // namespace utl
