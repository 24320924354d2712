// Command files for the dopfor tests: the template's values with overrides.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config.h"

namespace dopfortest {

// The template's keys and values, the data files renamed in.cor and out.dpf.
inline const std::vector<std::pair<std::string, std::string>>& defaultKeys() {
  static const std::vector<std::pair<std::string, std::string>> keys = [] {
    std::vector<std::pair<std::string, std::string>> k;
    for (const dopfor::KeySpec& entry : dopfor::commandKeys()) k.emplace_back(entry.key, entry.templateValue);
    for (auto& [key, value] : k) {
      if (key == "$InputFileName") value = "in.cor";
      if (key == "$OutputFileName") value = "out.dpf";
    }
    return k;
  }();
  return keys;
}

// A command file with every key; overrides replace values, and a value of
// "<omit>" leaves the key out.
inline std::string commandText(const std::map<std::string, std::string>& overrides = {},
                               const std::string& version = "1.1") {
  std::string s = "Command file for Dopfor (SAR Azimuth Compression)\n";
  if (!version.empty()) s += "$ProgramVersion (rvk) => " + version + "\n";
  s += "------------------------------------------------\n\n";
  for (const auto& [key, value] : defaultKeys()) {
    auto it = overrides.find(key);
    const std::string v = it == overrides.end() ? value : it->second;
    if (v == "<omit>") continue;
    s += key + " => " + v + "\n";
  }
  return s;
}

}  // namespace dopfortest
