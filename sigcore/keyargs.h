// Key=value arguments of the programs that take their settings on the
// command line: finding a key, and reading its value as a number or a Y/N
// flag with one wording of the ERROR line for every program.
#pragma once

#include <cstdint>

namespace sig {

// The text after "key=" when arg starts with it, else nullptr.
const char* keyValue(const char* arg, const char* key);

// The value as a finite real number; otherwise ends the run with
// "ERROR - <name> value <text> is not a number!" (or, for inf and nan, the
// suite's "must be a finite number").
double realValue(const char* name, const char* text);

// The value as a whole number; otherwise ends the run with
// "ERROR - <name> value <text> is not a whole number!".
int64_t wholeValue(const char* name, const char* text);

// Y or y (true), N or n (false); otherwise ends the run with
// "ERROR - <name> value <text> is not Y or N!".
bool yesNoValue(const char* name, const char* text);

}  // namespace sig
