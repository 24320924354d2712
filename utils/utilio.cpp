#include "utilio.h"

#include <sys/stat.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace utl {

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool scanLong(const char* text, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  out = v;  // strtol saturates at LONG_MIN / LONG_MAX
  return true;
}

bool scanFloat(const char* text, float& out) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (end == text) return false;
  out = v;
  return true;
}

bool scanDouble(const char* text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  out = v;
  return true;
}

bool scanWord(const char* text, char* out, size_t outSize, bool& tooLong) {
  tooLong = false;
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  size_t n = 0;
  while (text[n] != '\0' && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
  if (n == 0) return false;
  if (n + 1 > outSize) {
    tooLong = true;
    return false;
  }
  std::memcpy(out, text, n);
  out[n] = '\0';
  return true;
}

int64_t satMul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

int64_t regularFileSize(FILE* fp) {
  struct stat st {};
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool isDirectory(FILE* fp) {
  struct stat st {};
  return fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode);
}

size_t readUpTo(FILE* fp, void* data, size_t n) {
  size_t got = 0;
  auto* p = static_cast<unsigned char*>(data);
  while (got < n) {
    const size_t r = std::fread(p + got, 1, n - got, fp);
    if (r == 0) break;
    got += r;
  }
  return got;
}

void printNameLine(FILE* out, const char* name, const char* version) {
  std::fprintf(out, "Prog: %s (Ver. %s)\n", name, version);
}

void printBanner(FILE* out, const char* rule, const char* name, const char* version) {
  std::fputs(rule, out);
  printNameLine(out, name, version);
  std::fprintf(out, "TAMRE airborne SAR processing suite\n");
}

}  // namespace utl
