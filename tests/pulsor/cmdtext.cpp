/*
 * Builds the text of a pulsor command file, plus raw float fixtures, for the tests. commandText
 * walks a fixed list of keys and defaults in a fixed order, uses a caller's value in place of the
 * default whenever the map holds that key, and then appends any caller keys the list does not
 * know. Since std::map iterates in key order, these extra keys come out sorted. A value of
 * "<drop>" leaves a key out in either pass, which is how tests produce missing-key errors.
 * floatBytes, floatsOf and rangeShiftFile copy floats as raw host-order bytes, with no byte
 * swapping.
 */
#include "cmdtext.h"

#include <cstdint>
#include <cstring>

namespace pulsortest {

std::string commandText(const std::map<std::string, std::string>& values) {
  static const std::vector<std::pair<std::string, std::string>> defaults = {
      {"$ScreenUpdateRate", "10"},   {"$LogFile", "null"},          {"$InputFile", "in.raw"},
      {"$OutputFile", "out.pls"},    {"$InputDataType", "0"},       {"$OutputDataType", "3"},
      {"$StartProcessPRI", "0"},     {"$PreSumRatio", "1"},         {"$PreSummedPulsesToUse", "4"},
      {"$InputFileRngBins", "8"},    {"$StartRngBin", "0"},         {"$RngBinsToProcess", "8"},
      {"$HeaderBytes", "0"},         {"$FooterBytes", "0"},         {"$InputDCOffsetI", "127.0"},
      {"$InputDCOffsetQ", "127.0"},  {"$InputIQRatio", "1.0"},      {"$CarrierFreq", "141.0e+06"},
      {"$StepFreqUserFile", "null"}, {"$A2DFreq", "12.0e+06"},      {"$RngShiftInterpSize", "8"},
      {"$Scale", "1.0"},             {"$PulsorFlg", "N"},           {"$PulsorRefFuncPhaseSign", "-1"},
      {"$PulsorChirpBandwidth", "0.0"}, {"$PulsorPulseLen", "83.333e-09"}, {"$PulsorWinConstTime", "0.08"},
      {"$TrakelFlg", "N"},           {"$TrakelFileName", "in.trk"}, {"$TrakelRngShiftFlg", "N"},
      {"$TrakelRngShiftSign", "1"},  {"$TrakelRngShiftIndex", "0"}, {"$TrakelPhaseSign", "-1"},
      {"$TrakelRngUpdates", "1"},    {"$TrakelStartPRI", "0"},      {"$LmsFlg", "N"},
      {"$LmsUpdateRate", "1"},       {"$LmsNumWeights", "4"},       {"$LmsSidelobeOrder", "0"},
      {"$NotchFlg", "N"},            {"$NotchUpdateRate", "2"},     {"$NotchNumFFTLines", "2"},
      {"$NotchCutoff", "3"},         {"$NotchMedianKernLen", "5"},  {"$STCFlg", "N"},
      {"$STCFileName", "in.stc"},    {"$SRCFlg", "N"},              {"$DopCentroid", "0.0"},
      {"$RngWalkRngShiftFlg", "N"},  {"$RngWalkPhaseShiftFlg", "N"}, {"$RngWalkAzBeamwidth", "60.0"},
      {"$SRCFocusRng", "0.0"},       {"$NomGroundSpeed", "72.0"},   {"$SquintAngle", "0.0"},
      {"$InputPRF", "136.364"},
  };
  // Every file starts with a title line and a version line of 1.3, then a blank line, before any
  // key.
  std::string text = "Test command file\n$ProgramVersion (rvk) => 1.3\n\n";
  for (const auto& [key, def] : defaults) {
    auto it = values.find(key);
    const std::string v = it == values.end() ? def : it->second;
    // Dropping happens after the override lookup, so only a caller's "<drop>" can remove a
    // required key; no default has that value.
    if (v == "<drop>") continue;
    text += key + " => " + v + "\n";
  }
  // Keys beyond the required ones (the optional keys) follow in name order.
  for (const auto& [key, v] : values) {
    // A key counts as known if any default entry has that name; known keys were already written in
    // the first pass and must not appear twice.
    bool known = false;
    for (const auto& d : defaults) known = known || d.first == key;
    if (!known && v != "<drop>") text += key + " => " + v + "\n";
  }
  return text;
}

// Copies the vector's memory as it is, so the bytes follow the host's float layout and byte order.
std::string floatBytes(const std::vector<float>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

std::vector<float> floatsOf(const std::string& bytes) {
  // Integer division drops any trailing bytes that do not fill a whole float; for example, 10
  // bytes give 2 floats.
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

// Each record is the 4-byte PRI followed by that record's floats. Records may differ in length
// because each one writes its own vector, and the PRI counts up by one from first for each record.
std::string rangeShiftFile(int first, const std::vector<std::vector<float>>& shifts) {
  std::string out;
  int32_t pri = first;
  for (const auto& rec : shifts) {
    out.append(reinterpret_cast<const char*>(&pri), 4);
    out += floatBytes(rec);
    ++pri;
  }
  return out;
}

}  // namespace pulsortest
