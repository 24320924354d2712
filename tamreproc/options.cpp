// The command line: three names, then Key=value words.
#include <cstring>
#include <set>

#include "program.h"
#include "tamreproc.h"

namespace tamre {

namespace {

// The driver's own keys.
const std::set<std::string>& driverKeys() {
  // The driver's own keys that parseArgs stores in Options::keys. A key that is neither in this
  // set nor under a stage prefix stops the run. Being a function-local static, the set is built
  // once, on the first call.
  static const std::set<std::string> keys = {
      "Radar",  "HBR",     "Nav",    "AzRes",  "Plan",   "Overwrite", "Output", "Jobs",   "Blocks",
      "Engine", "Submit",  "RawHeader", "RawFooter", "Bin", "AntDirn", "RefBin", "RngWin", "AzWin",
      "FreqWin", "RCC",    "MoComp", "Partition", "Looks", "Mem", "RawType", "Exact", "FullSwath", "Geocode",
      "Dcest", "DopCentroid", "Autofocus", "Submoc", "NavFit"};
  return keys;
}

// True when key starts with one of the stage prefixes and has at least one character after it, so
// "dopfor.$NumLooks" matches but "dopfor." alone does not. Such keys go to stageKeys in the order
// given, and a repeated key is kept twice rather than merged.
bool stagePrefix(const std::string& key) {
  for (const char* p : {"pulsor.", "corner.", "dopfor.", "trakel.", "quiklook.", "geocode.", "dcest.", "autofocus.",
                        "submoc."})
    if (key.rfind(p, 0) == 0 && key.size() > std::strlen(p)) return true;
  return false;
}

}  // namespace

// The bracketed defaults repeat values fixed while planning: NavFit's 4.7 is kNavFitSeconds in
// plan.cpp, and Dcest's 1 % is kCentroidFraction in optional.cpp. A changed default needs this
// text changed with it.
void printUsage(FILE* out) {
  sig::printLines(out, {
      "From a recording and its raw IQ file to a focused image, in one command.\n\n",
      "USAGE : tamreproc RECORDING RAWFILE OUTDIR [Key=value ...]\n\n",
      "Writes OUTDIR/cmd/ (command files, trakel's arguments, the motion file), OUTDIR/run.sh\n",
      "(the same run by hand), runs navdump, trakel, pulsor, corner, dopfor and quiklook with\n",
      "their logs in OUTDIR/logs/, and ends with OUTDIR/image.dat (+ .hdr), image.png,\n",
      "image.kml, report.md and report.json.\n\n",
      "Keys (defaults in brackets):\n",
      "  Radar=A|B HBR=n     channel [the first of \"Systems enabled\"]\n",
      "  Nav=INT|GPS|INS     motion solution for trakel [INT]\n",
      "  AzRes=m             azimuth resolution [from the antenna beamwidth]\n",
      "  RefBin=n            motion-compensation reference range bin [mid-swath]\n",
      "  AntDirn=L|R         antenna side [the header's, else R]\n",
      "  MoComp=Y|N          motion compensation [Y when there is motion]\n",
      "  FullSwath=Y|N       range-dependent compensation from trakel's deviations [Y with motion]\n",
      "  Submoc=Y|N          with FullSwath, the squint-dependent residual removed after corner\n",
      "                      (submoc) [Y with FullSwath and float lines]\n",
      "  NavFit=s            trakel fits the recorded positions (rounded to millimetres) by\n",
      "                      polynomials over s seconds of records; 0 none [4.7]\n",
      "  Geocode=Y|N         image.tif (and the KML) with geocode [Y when geocode is built]\n",
      "  RngWin= AzWin= FreqWin=  window constants [0.08 0.08 1.0]\n",
      "  RCC=n               range curvature interpolation points [8 when needed, else 0]\n",
      "  Dcest=Y|N           estimate the Doppler centroid with dcest while planning; pulsor removes\n",
      "                      it when above 1 % of the PRF [Y]\n",
      "  DopCentroid=Hz      pulsor's Doppler centroid, instead of dcest's [dcest's, else 0]\n",
      "  Autofocus=Y|N       autofocus on corner's output before dopfor [N]\n",
      "  Looks=n Mem=MB RawType=0|3 RawHeader=n RawFooter=n\n",
      "  Output=power|complex  image.dat contents [power]\n",
      "  Jobs=n Blocks=n     blocks run through GNU parallel [1, Blocks = Jobs]\n",
      "  Exact=Y             dopfor in one block (blocks give the same bytes anyway)\n",
      "  Engine=local|slurm Submit=Y Partition=name   cluster scripts in OUTDIR/slurm/\n",
      "  Plan=Y              write the plan and stop; Overwrite=Y replaces an earlier run\n",
      "  Bin=DIR             where the programs are [beside tamreproc]\n",
      "  pulsor.$Key=v dopfor.$Key=v corner.$Key=v trakel.Key=v quiklook.Key=v geocode.Key=v  override a stage value\n",
      "  dcest.Key=v autofocus.Key=v submoc.Key=v  further arguments of those stages\n\n",
  });
}

// Returns def only when the key was never given. "Key=" stores an empty string, so callers that
// test get(key).empty() treat it like an absent key and fall back to their default.
std::string Options::get(const std::string& key, const std::string& def) const {
  const auto it = keys.find(key);
  return it == keys.end() ? def : it->second;
}

// Only "Y" or "y" is true, and an absent key reads as "N". Any other value, "yes" included, is
// simply false with no error, unlike yes() in plan.cpp, which refuses such values.
bool Options::flag(const std::string& key) const {
  const std::string v = get(key, "N");
  return v == "Y" || v == "y";
}

// argv[1] to argv[3] are read directly, so the caller must pass at least the three names before
// the Key=value words.
Options parseArgs(int argc, char** argv) {
  Options o;
  o.recording = argv[1];
  o.raw = argv[2];
  o.outDir = argv[3];
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    // Splits at the first '=', so "pulsor.$Key=a=b" gives the value "a=b". A word with no '=' is
    // refused, and so is one starting with "=".
    const size_t eq = a.find('=');
    if (eq == std::string::npos || eq == 0) sig::fail("ERROR - argument %s is not Key=value!\n", a.c_str());
    const std::string key = a.substr(0, eq), value = a.substr(eq + 1);
    // Stage prefixes are tested before driver keys. A driver key given twice keeps its last value,
    // because keys[key] is overwritten.
    if (stagePrefix(key))
      o.stageKeys.emplace_back(key, value);
    else if (driverKeys().count(key))
      o.keys[key] = value;
    else
      sig::fail("ERROR - parameter %s unknown!\n", a.c_str());
  }
  // Checked after the keys, so an empty name such as tamreproc "" raw out fails only once every
  // Key=value word has been accepted.
  if (o.recording.empty() || o.raw.empty() || o.outDir.empty()) sig::fail("ERROR - empty file or folder name!\n");
  return o;
}

}  // namespace tamre
