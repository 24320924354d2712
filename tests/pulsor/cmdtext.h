// Command files and small fixtures for pulsor's tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pulsortest {

// A complete command file: every key with a small working value (4 lines of
// 8 bins of unsigned char input in "in.raw", float output to "out.pls",
// every option off), with the given values replacing the defaults; keys that
// are not required are added at the end. A value of "<drop>" leaves the key out.
std::string commandText(const std::map<std::string, std::string>& values = {});

// Host-order floats as bytes.
std::string floatBytes(const std::vector<float>& v);

// Host-order floats read back from bytes.
std::vector<float> floatsOf(const std::string& bytes);

// A range-shift file: records of a 32-bit PRI and the shifts of that PRI.
std::string rangeShiftFile(int first, const std::vector<std::vector<float>>& shifts);

}  // namespace pulsortest
