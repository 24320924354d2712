// Command line of pinpoint: the image, the options, their checks.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pinpoint.h"
#include "program.h"
#include "progrun.h"

namespace pinpoint {

namespace {

// Oversampling factors above this would ask the ideal response for absurd
// transform sizes; no focused image is sampled that finely.
constexpr double kMaxOversampling = 64.0;

// True only for 2, 4, 8 and so on: v >= 2 refuses 0 and 1, and v & (v - 1) clears the lowest set
// bit, so only a single set bit leaves zero. Example: 64 & 63 = 0, while 48 & 47 = 32.
bool powerOfTwo(int64_t v) { return v >= 2 && (v & (v - 1)) == 0; }

// Parses an integer or fails through sig::fail, with the whole argument text `arg` in the message
// so the user sees which option was wrong.
int64_t wholeNumber(const char* text, const char* arg) {
  int64_t v = 0;
  if (!sig::parseLong(text, v)) sig::fail("ERROR - argument %s is not a valid number!\n", arg);
  return v;
}

// A finite real number; `positive` also refuses zero and negative values.
double realNumber(const char* text, const char* arg, bool positive) {
  double v = 0;
  // The negated test !(v > 0) refuses zero and negative values when `positive` is set; with
  // `positive` false, any finite value passes.
  if (!sig::parseDouble(text, v) || !std::isfinite(v) || (positive && !(v > 0)))
    sig::fail("ERROR - argument %s is not a valid number!\n", arg);
  return v;
}

// Splits on every comma and keeps empty items: "0.5,,1" gives "0.5", "" and "1". Text without a
// comma gives one item, so the result is never empty.
std::vector<std::string> splitCommas(const char* text) {
  std::vector<std::string> items;
  const std::string s(text);
  size_t pos = 0;
  while (true) {
    const size_t comma = s.find(',', pos);
    // comma - pos is the item length; npos as the length takes the rest of the string.
    items.push_back(s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) return items;
    pos = comma + 1;
  }
}

// Each comma-separated item must parse as a number from 0 to 1 inclusive. Any count of items is
// accepted; in theoretical, each one multiplies in one more raised-sine factor.
std::vector<double> windowList(const char* text, const char* arg) {
  std::vector<double> out;
  for (const std::string& item : splitCommas(text)) {
    double v = 0;
    if (!sig::parseDouble(item.c_str(), v) || !(v >= 0 && v <= 1))
      sig::fail("ERROR - argument %s: window constants from 0 to 1 expected!\n", arg);
    out.push_back(v);
  }
  return out;
}

// Exactly three positive, finite values are accepted: bandwidth, pulse length and sampling rate.
// Their product check caps the pulse samples; for example, 10e-6 s at 60e6 Hz is 600 samples, far
// below 1e6.
std::vector<double> chirpList(const char* text, const char* arg) {
  std::vector<double> out;
  for (const std::string& item : splitCommas(text)) {
    double v = 0;
    if (!sig::parseDouble(item.c_str(), v) || !std::isfinite(v) || !(v > 0))
      sig::fail("ERROR - argument %s: rngchirp=bandwidth,pulselength,a2dfreq expected!\n", arg);
    out.push_back(v);
  }
  // The pulse may hold at most a million samples (the ideal response is
  // computed over four times its length).
  if (out.size() != 3 || out[1] * out[2] > 1e6)
    sig::fail("ERROR - argument %s: rngchirp=bandwidth,pulselength,a2dfreq expected!\n", arg);
  return out;
}

// An option is key=value, split at the first '=', so "csv=a=b" names the file "a=b". A later
// repetition of a key overwrites the earlier value. Text without '=' or with an unknown key fails.
void setOption(Options& o, const char* a) {
  const char* eq = std::strchr(a, '=');
  if (!eq) sig::fail("ERROR - unknown argument %s!\n", a);
  const std::string key(a, eq);
  const char* val = eq + 1;
  if (key == "targets") o.targets = val;
  else if (key == "csv") o.csv = val;
  else if (key == "radius") o.radius = wholeNumber(val, a);
  else if (key == "peaks") o.peaks = wholeNumber(val, a);
  else if (key == "sep") o.sep = wholeNumber(val, a);
  else if (key == "cut") o.cut = wholeNumber(val, a);
  else if (key == "up") o.up = wholeNumber(val, a);
  else if (key == "dyn") o.dyn = realNumber(val, a, true);
  else if (key == "rngos") o.rngos = realNumber(val, a, true);
  else if (key == "azos") o.azos = realNumber(val, a, true);
  else if (key == "rngwin") o.rngwin = windowList(val, a);
  else if (key == "azwin") o.azwin = windowList(val, a);
  else if (key == "rngchirp") o.rngchirp = chirpList(val, a);
  else if (key == "refbin") {
    // Unlike most real options, refbin may be zero or negative, so hasRefBin is the only record
    // that it was given at all.
    o.refBin = realNumber(val, a, false);
    o.hasRefBin = true;
  } else if (key == "reftol") o.refTol = realNumber(val, a, false);
  else sig::fail("ERROR - unknown argument %s!\n", a);
}

// Runs once all options are set, so the limits hold whatever order the options came in and
// whichever defaults were left untouched.
void checkOptions(const Options& o) {
  // Both cut and up must be powers of two from 2 upward; 1 is refused by powerOfTwo.
  if (!powerOfTwo(o.cut) || o.cut > 4096)
    sig::fail("ERROR - cut=%ld must be a power of two up to 4096!\n", static_cast<long>(o.cut));
  if (!powerOfTwo(o.up) || o.up > 256)
    sig::fail("ERROR - up=%ld must be a power of two up to 256!\n", static_cast<long>(o.up));
  if (o.radius < 0 || o.radius > 1000 || o.sep < 1 || o.sep > 1000 || o.peaks < 1 || o.peaks > 100000)
    sig::fail("ERROR - radius, sep or peaks out of range!\n");
  // At the limit, theoretical() with oversampling 64 builds a transform of 512*64*16 = 524288
  // points.
  if (o.rngos > kMaxOversampling || o.azos > kMaxOversampling)
    sig::fail("ERROR - rngos and azos must not exceed %g pixels per resolution cell!\n", kMaxOversampling);
  if (o.refTol < 0) sig::fail("ERROR - reftol=%g must not be negative!\n", o.refTol);
  if (o.desc.file.empty()) sig::fail("ERROR - no image file named!\n");
  // Every name is checked against sig::kMaxNameChars. An empty targets or csv name is not refused
  // here.
  const std::pair<const char*, const std::string*> names[] = {
      {"image", &o.desc.file}, {"target", &o.targets}, {"csv", &o.csv}};
  for (const auto& [what, name] : names) {
    if (name->size() > sig::kMaxNameChars)
      sig::fail("ERROR - %s file name longer than %zu characters!\n", what, sig::kMaxNameChars);
  }
}

}  // namespace

void printUsage(FILE* out) {
  sig::printLines(out, {
      "Point-target quality of a focused SAR image.\n\n",
      "USAGE : pinpoint [InFile] [Type] [Detection] [Width] [Height] [options]\n\n",
      "  Type           data type: 0 uchar, 1 ushort, 2 int (4 bytes), 3 float, 4 double\n",
      "  Detection      0 complex, 1 magnitude, 2 power, 3 power in dB\n",
      "  Width, Height  pixels per row (azimuth), rows (range bins)\n\n",
      "Options:\n",
      "  targets=FILE   expected positions, one \"row col\" per line (else the peaks are found)\n",
      "  radius=n       search radius around an expected position (default 3)\n",
      "  peaks=n        most peaks to find (default 10); dyn=dB their range below the strongest (25)\n",
      "  sep=n          least distance of found peaks in pixels (default 8)\n",
      "  cut=n          cut length in pixels, a power of two (default 64)\n",
      "  up=n           upsampling factor, a power of two (default 16)\n",
      "  rngwin=a[,b]   window constants over the range band (for the theoretical values)\n",
      "  azwin=a[,b]    window constants over the azimuth band\n",
      "  rngos=x azos=x pixels per 1/bandwidth in range and azimuth\n",
      "  rngchirp=B,T,fs range theory from the chirp itself (bandwidth, pulse length,\n",
      "                 sampling) compressed against its matched, windowed reference\n",
      "  refbin=r       image row of trakel's reference range bin: the table marks the\n",
      "                 targets where first-order motion compensation is exact\n",
      "  reftol=n       rows from refbin still counted as exact (default 2)\n",
      "  csv=FILE       also write the table as comma-separated values\n\n",
      "Exit status: 0 after a run (a failed measurement is a WARNING), 1 on an error.\n\n",
  });
}

// The five positional arguments come first, in fixed order, and every later argument is an option.
// Type, detection, width and height are only checked as integers here; loadImage checks their
// ranges.
Options parseArgs(int argc, const char* const* argv) {
  if (argc < 6) sig::fail("ERROR - pinpoint needs InFile Type Detection Width Height!\n");
  Options o;
  o.desc.file = argv[1];
  o.desc.type = wholeNumber(argv[2], argv[2]);
  o.desc.detection = wholeNumber(argv[3], argv[3]);
  o.desc.width = wholeNumber(argv[4], argv[4]);
  o.desc.height = wholeNumber(argv[5], argv[5]);
  for (int i = 6; i < argc; ++i) setOption(o, argv[i]);
  checkOptions(o);
  return o;
}

}  // namespace pinpoint
