// Command line, defaults and the settings report.
#include <cmath>
#include <cstring>

#include "keyargs.h"
#include "program.h"
#include "progrun.h"
#include "quiklook.h"
#include "datatype.h"
#include "sigcore.h"

namespace quiklook {

namespace {

// The comparison is exact and case-sensitive, so "Auto" or "PCT" fails.
StretchMode stretchMode(const char* text) {
  if (std::strcmp(text, "auto") == 0) return StretchMode::Auto;
  if (std::strcmp(text, "pct") == 0) return StretchMode::Percentile;
  if (std::strcmp(text, "peak") == 0) return StretchMode::Peak;
  sig::fail("ERROR - Stretch value %s is not auto, pct or peak!\n", text);
}

// Used both for names given on the command line and for defaults derived from InFile. A derived
// name such as InFile + ".png" can therefore fail the length limit even when InFile passed it.
std::string fileName(const char* name, const std::string& text) {
  if (text.empty()) sig::fail("ERROR - %s names no file!\n", name);
  if (text.size() > sig::kMaxNameChars)
    sig::fail("ERROR - %s file name longer than %zu characters!\n", name, sig::kMaxNameChars);
  return text;
}

}  // namespace

// Returns 0 for an unknown type code; parseArgs uses that as its type check.
int64_t sampleBytes(int64_t type) { return sig::sampleBytes(type); }

int64_t pixelBytes(int64_t type, int64_t detection) {
  return sampleBytes(type) * (detection == 0 ? 2 : 1);
}

// Codes outside 0 to 4 give "unknown" instead of failing, so the text can be printed before
// validation.
const char* typeName(int64_t type) {
  switch (type) {
    case 0: return "unsigned char";
    case 1: return "unsigned 2 byte int";
    case 2: return "4 byte int";
    case 3: return "float";
    case 4: return "double";
    default: return "unknown";
  }
}

const char* detectionName(int64_t detection) {
  switch (detection) {
    case 0: return "none (complex)";
    case 1: return "magnitude";
    case 2: return "power";
    case 3: return "power in dB";
    default: return "unknown";
  }
}

// The stored value minus this level is the signal. For example, an unsigned char sample of 130
// carries +3. Types other than 0 and 1 have no offset. enviLayout uses the same levels.
double complexDcLevel(int64_t type) {
  if (type == 0) return 127.0;
  if (type == 1) return 32767.0;
  return 0.0;
}

void printUsage(FILE* out) {
  sig::printLines(out, {
      "Writes a PNG quicklook, an ENVI header and a KML overlay of an image.\n\n",
      "USAGE : quiklook [InFile] [Type] [Detection] [Width] [Height] <opt params>\n",
      "e.g. 'quiklook image.dat 3 2 4096 2048 LogF=mot.txt_tlog'\n",
      "\nType (data type) : 0 - unsigned char\n",
      "                 : 1 - unsigned short integer (2 bytes)\n",
      "                 : 2 - integer (4 bytes)\n",
      "                 : 3 - float (4 bytes)\n",
      "                 : 4 - double (8 bytes)\n",
      "Detection : 0 - none (complex data)\n",
      "          : 1 - magnitude, 2 - power, 3 - power in dB\n",
      "Width and height : in pixels (width along azimuth, height in range bins)\n\n",
      "Optional:\n\n",
      "  <PngF=t>        - quicklook PNG file (default InFile.png)\n",
      "  <HdrF=t>        - ENVI header file (default InFile.hdr)\n",
      "  <LogF=t>        - trakel log: also write a KML ground overlay\n",
      "  <KmlF=t>        - KML overlay file (default InFile.kml, needs LogF)\n",
      "  <PctLo=m>       - stretch low percentile (default 2)\n",
      "  <PctHi=m>       - stretch high percentile (default 99.5)\n",
      "  <MaxSize=n>     - longest PNG side, averaging to fit (default 2048, 0 = full size)\n",
      "  <AzAvg=n>       - azimuth pixels averaged first, for oversampled azimuth (default 1)\n",
      "  <Transpose=Y/N> - azimuth down the PNG instead of across (default N)\n",
      "  <Swap=Y/N>      - samples in the other byte order than this host's (default N)\n",
      "  <Stretch=t>     - grey levels: pct (between the percentiles), peak (the peak and\n",
      "                    60 dB below it) or auto (pct, or peak when the percentiles lie\n",
      "                    over 60 dB apart: an image without noise) (default auto)\n\n",
  });
}

// The five positional values come first. Options follow as key=value in any order; a repeated key
// overwrites the earlier one, and an unknown key fails. All range checks run after the whole loop,
// so they see the final values.
Options parseArgs(int argc, const char* const* argv) {
  // argc counts the program name, so five positional arguments make 6.
  if (argc < 6) sig::fail("ERROR - quiklook needs InFile Type Detection Width Height!\n");
  Options opt;
  ImageDesc& img = opt.image;
  img.file = fileName("InFile", argv[1]);
  img.type = sig::wholeValue("Type", argv[2]);
  img.detection = sig::wholeValue("Detection", argv[3]);
  img.width = sig::wholeValue("Width", argv[4]);
  img.height = sig::wholeValue("Height", argv[5]);

  for (int i = 6; i < argc; ++i) {
    const char* arg = argv[i];
    const char* v = nullptr;
    if ((v = sig::keyValue(arg, "PngF"))) opt.pngFile = fileName("PngF", v);
    else if ((v = sig::keyValue(arg, "HdrF"))) opt.hdrFile = fileName("HdrF", v);
    else if ((v = sig::keyValue(arg, "LogF"))) opt.logFile = fileName("LogF", v);
    else if ((v = sig::keyValue(arg, "KmlF"))) opt.kmlFile = fileName("KmlF", v);
    else if ((v = sig::keyValue(arg, "PctLo"))) opt.pctLo = sig::realValue("PctLo", v);
    else if ((v = sig::keyValue(arg, "PctHi"))) opt.pctHi = sig::realValue("PctHi", v);
    else if ((v = sig::keyValue(arg, "MaxSize"))) opt.maxSize = sig::wholeValue("MaxSize", v);
    else if ((v = sig::keyValue(arg, "AzAvg"))) opt.azAvg = sig::wholeValue("AzAvg", v);
    else if ((v = sig::keyValue(arg, "Transpose"))) opt.transpose = sig::yesNoValue("Transpose", v);
    else if ((v = sig::keyValue(arg, "Swap"))) img.swapped = sig::yesNoValue("Swap", v);
    else if ((v = sig::keyValue(arg, "Stretch"))) opt.stretch = stretchMode(v);
    else sig::fail("ERROR - parameter %s unknown!\n", arg);
  }

  // This check relies on sampleBytes returning 0 for unknown type codes.
  if (sampleBytes(img.type) == 0) sig::fail("ERROR - Unknown data type %ld!\n", static_cast<long>(img.type));
  if (img.detection < 0 || img.detection > 3)
    sig::fail("ERROR - Unknown detection %ld (0 complex, 1 magnitude, 2 power, 3 power in dB)!\n",
              static_cast<long>(img.detection));
  if (img.width <= 0 || img.height <= 0 || img.width > kMaxDimension || img.height > kMaxDimension)
    sig::fail("ERROR - image width / height %ld / %ld pixels out of range (1 to %ld)!\n",
              static_cast<long>(img.width), static_cast<long>(img.height), static_cast<long>(kMaxDimension));
  // The condition is negated as a whole, so a NaN percentile also fails. For example, 2 and 99.5
  // pass, while 50 and 50 fail because PctLo must be strictly lower.
  if (!(opt.pctLo >= 0.0 && opt.pctLo < opt.pctHi && opt.pctHi <= 100.0))
    sig::fail("ERROR - stretch percentiles %g / %g must satisfy 0 <= PctLo < PctHi <= 100!\n", opt.pctLo,
              opt.pctHi);
  if (opt.maxSize < 0) sig::fail("ERROR - MaxSize %ld is negative!\n", static_cast<long>(opt.maxSize));
  if (opt.azAvg < 1 || opt.azAvg > kMaxDimension)
    sig::fail("ERROR - AzAvg %ld out of range (1 to %ld)!\n", static_cast<long>(opt.azAvg),
              static_cast<long>(kMaxDimension));
  // The size of the quicklook after averaging is checked here, before any file is read. Rows are
  // compared with the limit divided by cols, so the product rows * cols is never computed and
  // cannot overflow.
  const Blocks b = averagingBlocks(img.width, img.height, opt.maxSize, opt.azAvg);
  if (b.rows > kMaxQuicklookPixels / b.cols)
    sig::fail("ERROR - quicklook of %ld x %ld pixels is too large (set MaxSize)!\n", static_cast<long>(b.cols),
              static_cast<long>(b.rows));
  // The KML overlay needs the geocoding from the log, so KmlF without LogF is refused.
  if (!opt.kmlFile.empty() && opt.logFile.empty()) sig::fail("ERROR - KmlF given without LogF!\n");

  // Default names append an extension to InFile, and they go through the same length check as
  // given names. A KML name is derived only when a log is given.
  if (opt.pngFile.empty()) opt.pngFile = fileName("PngF", img.file + ".png");
  if (opt.hdrFile.empty()) opt.hdrFile = fileName("HdrF", img.file + ".hdr");
  if (!opt.logFile.empty() && opt.kmlFile.empty()) opt.kmlFile = fileName("KmlF", img.file + ".kml");

  // An output named like an input is refused by the run, which compares
  // the files themselves (any spelling of a name); two outputs of one name
  // are refused here, before either exists.
  if (opt.pngFile == opt.hdrFile || opt.pngFile == opt.kmlFile || opt.hdrFile == opt.kmlFile)
    sig::fail("ERROR - output files must have different names!\n");
  return opt;
}

// Reports the values after parsing and defaults.
void printSettings(FILE* out, const Options& opt) {
  const ImageDesc& img = opt.image;
  // Samples are big-endian when the host is big-endian, or when it is little-endian and Swap=Y.
  // For example, an x86 host with Swap=Y reports big-endian.
  const bool big = (HostBigEndian() != 0) != img.swapped;
  std::fprintf(out, "\nInput image file                : %s\n", img.file.c_str());
  std::fprintf(out, "Image width / height            : %ld / %ld pixels\n", static_cast<long>(img.width),
               static_cast<long>(img.height));
  std::fprintf(out, "Image type                      : %s\n", img.detection == 0 ? "complex" : "real");
  std::fprintf(out, "Data type                       : %s\n", typeName(img.type));
  std::fprintf(out, "Detection                       : %s\n", detectionName(img.detection));
  std::fprintf(out, "Sample byte order               : %s\n", big ? "big-endian" : "little-endian");
  // Peak mode ignores the percentiles. Auto lists them without "(always)", because it may switch
  // to the peak stretch once the data is seen.
  if (opt.stretch == StretchMode::Peak)
    std::fprintf(out, "Stretch                         : the peak and %g dB below it\n", kPeakRangeDb);
  else
    std::fprintf(out, "Stretch percentiles             : %g / %g%s\n", opt.pctLo, opt.pctHi,
                 opt.stretch == StretchMode::Auto ? "" : " (always)");
  if (opt.maxSize > 0)
    std::fprintf(out, "Quicklook longest side          : %ld pixels\n", static_cast<long>(opt.maxSize));
  else
    std::fprintf(out, "Quicklook longest side          : full size\n");
  if (opt.azAvg > 1)
    std::fprintf(out, "Azimuth pixels averaged first   : %ld\n", static_cast<long>(opt.azAvg));
  std::fprintf(out, "Quicklook orientation           : %s\n",
               opt.transpose ? "azimuth down, range across" : "azimuth across, range down");
}

}  // namespace quiklook
