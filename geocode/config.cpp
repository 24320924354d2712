// Command line, defaults and the settings report.
#include <cmath>
#include <cstring>

#include "datatype.h"
#include "geocode.h"
#include "keyargs.h"
#include "program.h"
#include "progrun.h"
#include "tilecodec.h"

namespace geocode {

namespace {

std::string fileName(const char* name, const char* text) {
  if (*text == '\0') sig::fail("ERROR - %s names no file!\n", name);
  if (std::strlen(text) > sig::kMaxNameChars)
    sig::fail("ERROR - %s file name longer than %zu characters!\n", name, sig::kMaxNameChars);
  return text;
}

// One Key=value option; false when the key is unknown.
bool applyOption(Options& opt, const char* arg) {
  // v gets the value part only when the key matches. The chain stops at the first matching key, so
  // each argument sets at most one option, and a repeated key keeps the last value given.
  const char* v = nullptr;
  if ((v = sig::keyValue(arg, "LogF"))) opt.logFile = fileName("LogF", v);
  else if ((v = sig::keyValue(arg, "Report"))) opt.reportFile = fileName("Report", v);
  else if ((v = sig::keyValue(arg, "OutF"))) opt.outFile = fileName("OutF", v);
  else if ((v = sig::keyValue(arg, "KmlF"))) opt.kmlFile = fileName("KmlF", v);
  else if ((v = sig::keyValue(arg, "PngF"))) opt.pngFile = fileName("PngF", v);
  else if ((v = sig::keyValue(arg, "PixelSize"))) opt.pixelSize = sig::realValue("PixelSize", v);
  else if ((v = sig::keyValue(arg, "RngOffset"))) opt.rngOffset = sig::realValue("RngOffset", v);
  else if ((v = sig::keyValue(arg, "AzOffset"))) opt.azOffset = sig::realValue("AzOffset", v);
  else if ((v = sig::keyValue(arg, "MaxSize"))) opt.maxPng = sig::wholeValue("MaxSize", v);
  else if ((v = sig::keyValue(arg, "TerAlt"))) {
    // haveTerrain records that TerAlt was given, so a given height of 0 can be told from no height
    // at all.
    opt.terrainHeight = sig::realValue("TerAlt", v);
    opt.haveTerrain = true;
  } else if ((v = sig::keyValue(arg, "Compress"))) {
    tileCodec(v);  // refuses any other name
    opt.compress = v;
  } else if ((v = sig::keyValue(arg, "Grid"))) {
    // An exact, case-sensitive match: "Map" or "RADAR" fails.
    if (std::strcmp(v, "map") == 0) opt.radarGrid = false;
    else if (std::strcmp(v, "radar") == 0) opt.radarGrid = true;
    else sig::fail("ERROR - Grid value %s is not map or radar!\n", v);
  } else {
    // False lets parseArgs report the whole argument as an unknown parameter.
    return false;
  }
  return true;
}

void checkImage(const ImageDesc& img) {
  // The ranges match the tables of typeName (five types) and detectionName (four detections).
  if (img.type < 0 || img.type > 4) sig::fail("ERROR - data type %ld not 0 - 4!\n", static_cast<long>(img.type));
  if (img.detection < 0 || img.detection > 3)
    sig::fail("ERROR - detection %ld not 0 - 3!\n", static_cast<long>(img.detection));
  // Both sides must lie in 1 - kMaxSide, so a width of 0 or kMaxSide + 1 fails.
  if (img.width < 1 || img.width > kMaxSide || img.height < 1 || img.height > kMaxSide)
    sig::fail("ERROR - image width and height must lie in 1 - %ld!\n", static_cast<long>(kMaxSide));
}

void checkOptions(const Options& opt) {
  // LogF is the one file option with no default, so it is required.
  if (opt.logFile.empty()) sig::fail("ERROR - LogF (trakel's log of the image) not specified!\n");
  if (opt.pixelSize < 0) sig::fail("ERROR - PixelSize must not be negative!\n");
  if (opt.maxPng < 16) sig::fail("ERROR - MaxSize must be at least 16!\n");
  // The bounds are on absolute values, so negative offsets and heights are accepted.
  if (std::fabs(opt.rngOffset) > 1e6 || std::fabs(opt.azOffset) > 1e9 || std::fabs(opt.terrainHeight) > 1e5)
    sig::fail("ERROR - RngOffset, AzOffset or TerAlt out of range!\n");
  // The two KML rules run before the file checks; PngF alone fails, because parseArgs fills PngF
  // from KmlF but never the other way round.
  if (opt.radarGrid && !opt.kmlFile.empty()) sig::fail("ERROR - KmlF needs the map grid (not Grid=radar)!\n");
  if (opt.kmlFile.empty() && !opt.pngFile.empty()) sig::fail("ERROR - PngF needs KmlF!\n");
  // reportFile may be empty here. Empty outputs are skipped below, so an empty input name is never
  // matched against anything.
  const std::vector<std::string> inputs = {opt.image.file, opt.logFile, opt.reportFile};
  const std::vector<std::string> outputs = {opt.outFile, opt.kmlFile, opt.pngFile};
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    for (const std::string& in : inputs) {
      // An exact name match is caught first; sig::refuseOverwrite then gets the output and every
      // input.
      if (outputs[i] == in) sig::fail("ERROR - output file %s is an input file!\n", in.c_str());
    }
    sig::refuseOverwrite("output", outputs[i], inputs);
    // Each output is compared only with earlier ones, so every pair is checked once; sameFile is
    // consulted as well as plain name equality.
    for (size_t j = 0; j < i; ++j) {
      if (outputs[i] == outputs[j] || sig::sameFile(outputs[i], outputs[j]))
        sig::fail("ERROR - output files must have different names!\n");
    }
  }
}

}  // namespace

// A complex pixel (detection 0) holds two samples, so it takes twice the sample size; every other
// detection takes one sample.
int64_t pixelBytes(int64_t type, int64_t detection) { return sig::sampleBytes(type) * (detection == 0 ? 2 : 1); }

const char* typeName(int64_t type) {
  static const char* const names[] = {"unsigned char", "unsigned short", "4 byte int", "float", "double"};
  // An index outside 0 - 4 yields "unknown" instead of reading past the table.
  return type >= 0 && type <= 4 ? names[type] : "unknown";
}

const char* detectionName(int64_t detection) {
  static const char* const names[] = {"complex", "magnitude", "power", "power dB"};
  return detection >= 0 && detection <= 3 ? names[detection] : "unknown";
}

Options parseArgs(int argc, const char* const* argv) {
  Options opt;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An argument with no '=' is positional; one with '=' must be a known key, or the run fails.
    if (std::strchr(a, '=') == nullptr) {
      positional.push_back(a);
    } else if (!applyOption(opt, a)) {
      sig::fail("ERROR - parameter %s unknown!\n", a);
    }
  }
  const bool fromReport = !opt.reportFile.empty();
  // Accepts five positionals, or exactly one when Report= was given. Either way positional[0]
  // exists below.
  if (positional.size() != 5 && !(fromReport && positional.size() == 1))
    sig::fail("ERROR - expected InFile Type Detection Width Height (or InFile with Report=)!\n");
  opt.image.file = fileName("InFile", positional[0]);
  // With InFile alone the image fields keep their Options defaults, and checkImage runs only on
  // values taken from the command line.
  if (positional.size() == 5) {
    opt.image.type = sig::wholeValue("Type", positional[1]);
    opt.image.detection = sig::wholeValue("Detection", positional[2]);
    opt.image.width = sig::wholeValue("Width", positional[3]);
    opt.image.height = sig::wholeValue("Height", positional[4]);
    checkImage(opt.image);
  }
  // The default name appends to the whole input name: "scene.img" gives "scene.img.tif".
  if (opt.outFile.empty()) opt.outFile = fileName("OutF", (opt.image.file + ".tif").c_str());
  if (!opt.kmlFile.empty() && opt.pngFile.empty()) {
    std::string base = opt.kmlFile;
    // Strips ".kml" only when a name remains before it. For example "site.kml" gives "site.png",
    // "site" gives "site.png", and ".kml" alone gives ".kml.png".
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".kml") == 0) base.resize(base.size() - 4);
    opt.pngFile = fileName("PngF", (base + ".png").c_str());
  }
  // Runs after the defaults are filled, so the derived OutF and PngF are compared with the inputs
  // too.
  checkOptions(opt);
  return opt;
}

// Exposes the file-local image check to code outside this file.
void checkImageDesc(const ImageDesc& img) { checkImage(img); }

void printUsage(FILE* out) {
  sig::printLines(out, {
      "Puts a detected image on the map as a GeoTIFF, from trakel's geometry.\n\n",
      "USAGE : geocode InFile Type Detection Width Height LogF=trakel.log [Key=value ...]\n",
      "        geocode InFile Report=report.json LogF=trakel.log [Key=value ...]\n\n",
      "InFile     - image of rows of range bins (near first), columns of azimuth pixels\n",
      "Type       - 0 unsigned char, 1 unsigned short, 2 4 byte int, 3 float, 4 double\n",
      "Detection  - 0 complex, 1 magnitude, 2 power, 3 power in dB\n",
      "Width      - pixels per row (azimuth); Height - rows (range bins)\n\n",
      "<LogF=f>      - trakel's log: track, antenna side, range bins, terrain (required)\n",
      "<Report=f>    - the driver's report.json: the image and its geometry\n",
      "<OutF=f>      - the GeoTIFF (default InFile.tif)\n",
      "<Grid=map|radar> - north-up UTM grid (default), or the image's own with GCPs\n",
      "<PixelSize=m> - map grid spacing (default the finer of ground range and azimuth)\n",
      "<Compress=c>  - GeoTIFF compression: DEFLATE (default, read everywhere), ZSTD (as\n"
      "                small; needs GDAL 2.3 or later to read) or NONE (fastest, largest)\n",
      "<TerAlt=m>    - terrain height (default trakel's terrain altitude)\n",
      "<RngOffset=n> - range bins added to every row's bin (default 0)\n",
      "<AzOffset=n>  - pulses added to every column's pulse (default 0)\n",
      "<KmlF=f>      - also a KML overlay with a north-up PNG (map grid only)\n",
      "<PngF=f>      - the overlay's PNG (default KmlF with .png)\n",
      "<MaxSize=n>   - longest side of the overlay PNG (default 2048)\n",
  });
}

void printSettings(FILE* out, const Options& opt) {
  std::fprintf(out, "\nInput image file               : %s\n", opt.image.file.c_str());
  std::fprintf(out, "Image type / detection         : %s / %s\n", typeName(opt.image.type),
               detectionName(opt.image.detection));
  std::fprintf(out, "Image width / height           : %ld / %ld pixels\n", static_cast<long>(opt.image.width),
               static_cast<long>(opt.image.height));
  std::fprintf(out, "Trakel log file                : %s\n", opt.logFile.c_str());
  // The report line appears only when Report= was given.
  if (!opt.reportFile.empty()) std::fprintf(out, "Processing report file         : %s\n", opt.reportFile.c_str());
  std::fprintf(out, "Output grid                    : %s\n", opt.radarGrid ? "radar (GCPs)" : "map (UTM, north up)");
  std::fprintf(out, "GeoTIFF compression            : %s\n", opt.compress.c_str());
}

}  // namespace geocode
