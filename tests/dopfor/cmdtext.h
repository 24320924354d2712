// Command files for the dopfor tests: the template's values with overrides.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dopfortest {

inline const std::vector<std::pair<std::string, std::string>>& defaultKeys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"$ScreenUpdateRate", "10"},         {"$LogFileName", "null"},
      {"$InputStartSampleDelay", "9.0e-05"}, {"$CarrierFreq", "1.41e+08"},
      {"$InputPRF", "500.0"},              {"$NomGroundSpeed", "250.0"},
      {"$InputFileAzPts", "1001"},         {"$StartProcessAzPt", "0"},
      {"$AzPtsToProcess", "1001"},         {"$InputFileRngBins", "2048"},
      {"$StartProcessRngBin", "0"},        {"$RngBinsToProcess", "2048"},
      {"$InputDCOffsetI", "127.0"},        {"$InputDCOffsetQ", "127.0"},
      {"$InvFFTSizeReduc", "1"},           {"$InputFileName", "in.cor"},
      {"$OutputFileName", "out.dpf"},      {"$AppendExistOutFileFlg", "N"},
      {"$RngFocSegments", "128"},          {"$RefFuncSign", "-1"},
      {"$A2DFreq", "30.0e+06"},            {"$NomAzRes", "20.0"},
      {"$WinConstTime", "0.08"},           {"$NumLooks", "1"},
      {"$LookOverlapFrac", "0.5"},         {"$WinConstFreq", "1.0"},
      {"$RngCurvInterpSize", "8"},         {"$RngCurvBatchSize", "256"},
      {"$PostSumRatio", "1"},              {"$DetectMethod", "2"},
      {"$InputDataType", "0"},             {"$OutputDataType", "0"},
      {"$Scale", "2.8e-07"},               {"$ReportMax", "1"},
  };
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
