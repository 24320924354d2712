/*
 * Reads key=value command-line arguments, ending the run through fail with one ERROR wording for
 * values that do not parse.
 */
#include "keyargs.h"

#include <cstring>

#include "program.h"
#include "progrun.h"

namespace sig {

const char* keyValue(const char* arg, const char* key) {
  const size_t n = std::strlen(key);
  // The '=' must follow the key directly, so key "n" does not match "nx=3"; "n=5" gives "5".
  if (std::strncmp(arg, key, n) == 0 && arg[n] == '=') return arg + n + 1;
  return nullptr;
}

double realValue(const char* name, const char* text) {
  double v = 0.0;
  if (!parseDouble(text, v)) fail("ERROR - %s value %s is not a number!\n", name, text);
  // Parsing is checked first and finiteness after it, so each case gets its own message.
  requireFinite(name, v);
  return v;
}

int64_t wholeValue(const char* name, const char* text) {
  int64_t v = 0;
  if (!parseLong(text, v)) fail("ERROR - %s value %s is not a whole number!\n", name, text);
  return v;
}

bool yesNoValue(const char* name, const char* text) {
  if (std::strcmp(text, "Y") == 0 || std::strcmp(text, "y") == 0) return true;
  if (std::strcmp(text, "N") == 0 || std::strcmp(text, "n") == 0) return false;
  fail("ERROR - %s value %s is not Y or N!\n", name, text);
}

}  // namespace sig
