// Lenient number scanning for key=value arguments: the conversions of the
// formatted reads "%ld", "%f", "%lf", "%s" and "%c", so that a value reads the
// way users of these programs have always typed it.
//
// Each scan skips leading white space (except scanChar), converts the longest
// valid text at the start and ignores whatever follows ("12abc" is 12,
// "1e3x" is 1000). When nothing converts it returns false and leaves `out`
// as it was, so a caller can keep a default. Whole numbers beyond the range of
// int64_t saturate at INT64_MIN / INT64_MAX; reals follow strtod (inf, nan and
// hexadecimal forms are numbers; out-of-range values become +-HUGE_VAL or 0).
// Callers that need finite or bounded values check them afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sig {

bool scanLong(const char* text, int64_t& out);   // "%ld"
bool scanFloat(const char* text, float& out);    // "%f"
bool scanDouble(const char* text, double& out);  // "%lf"

// "%s": the first white-space-delimited word; false when there is none.
bool scanWord(const char* text, std::string& out);
// The same into a fixed buffer of outSize bytes: a word longer than
// outSize - 1 characters is not stored, returns false and sets tooLong.
bool scanWord(const char* text, char* out, size_t outSize, bool& tooLong);

// "%c": the first character as it is (no white space skipped); false for "".
bool scanChar(const char* text, char& out);

}  // namespace sig
