// ENVI header describing a raw image of the suite.
#include <filesystem>
#include <string>

#include "quiklook.h"

namespace quiklook {

EnviLayout enviLayout(int64_t type, int64_t detection) {
  const bool complex = detection == 0;
  switch (type) {
    case 0: return complex ? EnviLayout{1, 2, "bip", 127.0} : EnviLayout{1, 1, "bsq", 0.0};
    case 1: return complex ? EnviLayout{12, 2, "bip", 32767.0} : EnviLayout{12, 1, "bsq", 0.0};
    // ENVI has no complex integer type: I and Q become two bands.
    case 2: return complex ? EnviLayout{3, 2, "bip", 0.0} : EnviLayout{3, 1, "bsq", 0.0};
    case 3: return complex ? EnviLayout{6, 1, "bsq", 0.0} : EnviLayout{4, 1, "bsq", 0.0};
    case 4: return complex ? EnviLayout{9, 1, "bsq", 0.0} : EnviLayout{5, 1, "bsq", 0.0};
    default: return EnviLayout{0, 0, "bsq", 0.0};
  }
}

namespace {

// Braces end an ENVI field: keep them out of the free text.
std::string braceFree(std::string s) {
  // Replaces braces with parentheses instead of removing them, so the file name stays readable.
  for (char& c : s) {
    if (c == '{') c = '(';
    if (c == '}') c = ')';
  }
  return s;
}

const char* bandNames(int64_t detection, int bands) {
  if (bands == 2) return "{I, Q}";
  switch (detection) {
    case 0: return "{complex}";
    case 1: return "{magnitude}";
    case 2: return "{power}";
    default: return "{power dB}";
  }
}

}  // namespace

// Only the file name, without directories, goes into the description. Byte order 1 marks
// big-endian samples, which is the host order flipped when Swap is set.
std::string enviHeader(const ImageDesc& desc, bool hostBigEndian) {
  const EnviLayout e = enviLayout(desc.type, desc.detection);
  const bool big = hostBigEndian != desc.swapped;
  const std::string name = std::filesystem::path(desc.file).filename().string();
  std::string h = "ENVI\n";
  h += "description = {TAMRE image " + braceFree(name) + ": " + typeName(desc.type) + ", " +
       (desc.detection == 0 ? std::string("complex") : std::string(detectionName(desc.detection))) +
       ", one row per range bin, azimuth along the rows}\n";
  h += "samples = " + std::to_string(desc.width) + "\n";
  h += "lines = " + std::to_string(desc.height) + "\n";
  h += "bands = " + std::to_string(e.bands) + "\n";
  h += "header offset = 0\n";
  h += "file type = ENVI Standard\n";
  h += "data type = " + std::to_string(e.dataType) + "\n";
  h += std::string("interleave = ") + e.interleave + "\n";
  h += std::string("byte order = ") + (big ? "1" : "0") + "\n";
  h += std::string("band names = ") + bandNames(desc.detection, e.bands) + "\n";
  // A negative offset makes a reader subtract the DC level from both bands. For example, unsigned
  // char gets -127 and unsigned short gets -32767.
  if (e.dcOffset != 0.0) {
    // The stored value minus the DC level is the signal.
    const std::string off = "-" + std::to_string(static_cast<long>(e.dcOffset));
    h += "data gain values = {1, 1}\n";
    h += "data offset values = {" + off + ", " + off + "}\n";
  }
  return h;
}

}  // namespace quiklook
