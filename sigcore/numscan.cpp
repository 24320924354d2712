/*
 * Reads one number, word or character from the start of a C string, storing into out only on
 * success. The number readers use strtoll, strtof and strtod, which skip leading whitespace and
 * ignore trailing text. Words run up to the next whitespace.
 */
#include "numscan.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace sig {

namespace {

const char* skipSpace(const char* text) {
  while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

size_t wordLength(const char* text) {
  size_t n = 0;
  while (text[n] != '\0' && !std::isspace(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

}  // namespace

bool scanLong(const char* text, int64_t& out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);  // saturates like "%ld"
  // end == text means nothing converted; trailing text is accepted, so "12abc" gives 12.
  if (end == text) return false;
  out = static_cast<int64_t>(v);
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

bool scanWord(const char* text, std::string& out) {
  text = skipSpace(text);
  const size_t n = wordLength(text);
  if (n == 0) return false;
  out.assign(text, n);
  return true;
}

bool scanWord(const char* text, char* out, size_t outSize, bool& tooLong) {
  tooLong = false;
  text = skipSpace(text);
  const size_t n = wordLength(text);
  if (n == 0) return false;
  // The word and its NUL must fit outSize; otherwise tooLong is set and out is untouched.
  if (n + 1 > outSize) {
    tooLong = true;
    return false;
  }
  std::memcpy(out, text, n);
  out[n] = '\0';
  return true;
}

bool scanChar(const char* text, char& out) {
  // Takes the first character as it is, without skipping whitespace.
  if (*text == '\0') return false;
  out = *text;
  return true;
}

}  // namespace sig
