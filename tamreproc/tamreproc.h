// tamreproc: one command from a recording and its raw data to a focused,
// map-ready image. It reads the recording's header and motion, derives every
// parameter of the chain, writes the programs' command files and a script
// that repeats the run by hand, then runs the programs as child processes
// (one after another, in blocks through GNU parallel, or as Slurm jobs).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lbrscan/lbrscan.h"

namespace tamre {

inline constexpr const char* kVersion = "1.0";
inline constexpr double kLightSpeed = 299792000.0;   // range compressor and corner geometry
inline constexpr double kDopforLight = 2.99792e8;    // azimuth compressor's propagation speed

// One value of the run and where it came from: "header: <key>", "motion",
// "derived", "default" or "user".
struct Value {
  std::string text;
  std::string source;
};

// Ordered key/value rows: a stage's command file, trakel's arguments, or
// the driver's own derived parameters.
class Table {
 public:
  void set(const std::string& key, const std::string& text, const std::string& source);
  bool has(const std::string& key) const;
  const Value& at(const std::string& key) const;  // throws FatalError when absent
  double num(const std::string& key) const;
  int64_t integer(const std::string& key) const;
  const std::string& str(const std::string& key) const { return at(key).text; }
  const std::vector<std::pair<std::string, Value>>& rows() const { return rows_; }

 private:
  std::vector<std::pair<std::string, Value>> rows_;
};

std::string fmtNum(double v);       // "%.10g"
std::string fmtInt(int64_t v);

// The command line.
struct Options {
  std::string recording, raw, outDir;
  std::map<std::string, std::string> keys;        // driver keys (Radar=, Jobs=, ...)
  std::vector<std::pair<std::string, std::string>> stageKeys;  // "pulsor.$Key" -> value, in order
  std::string get(const std::string& key, const std::string& def = "") const;
  bool flag(const std::string& key) const;        // Y/y
};

// Throws FatalError on an unknown key or a malformed argument.
Options parseArgs(int argc, char** argv);
void printUsage(FILE* out);

// What the recording says about one channel, and its motion.
struct MotionRecord {
  int64_t pri = 0;
  double utc = 0, lat = 0, lon = 0, hgt = 0;
};

struct Recording {
  ZOVChannel ch;
  std::vector<std::string> enabled;  // "B3", "A1", ... from "Systems enabled"
  std::vector<MotionRecord> motion;  // the chosen solution, start .. stop PRI IDs
  bool headerHas(const std::string& key) const { return present.count(key) != 0; }
  std::map<std::string, bool> present;  // optional keys found
  char antennaSide = 0;                 // from an "Antenna side" key, 0 when absent
};

// Parses the channel's header (refusing a missing needed key, naming it, or
// a channel the recording does not hold) and decodes the motion records of
// the chosen solution. Parser messages go to `report`.
Recording readRecording(const Options& o, FILE* report);

// Mean ground speed over the motion records (m/s), and the duration (s).
double motionSpeed(const Recording& r, double storedPrf);

// A stage of the run. Block stages have one command per block and join
// their block outputs into `output` in order.
struct Stage {
  std::string name;
  std::vector<std::vector<std::string>> commands;  // argv per block (argv[0] a program name)
  std::vector<std::string> logs;                   // standard output and error of each command
  std::vector<std::string> blockOutputs;           // one per block (empty for single stages)
  std::string output;                              // what the stage makes (for progress and sizes)
  int64_t expectedBytes = 0;                       // size of `output` when done (0: unknown)
  bool blocked() const { return !blockOutputs.empty(); }
};

struct Plan {
  Options opt;
  Recording rec;
  Table params;                 // the driver's derived parameters
  Table trakel, pulsor, corner, dopfor, quiklook;
  std::vector<Stage> stages;
  struct CmdFile {
    std::string path, kind;  // kind: pulsor, corner or dopfor
    Table table;
  };
  std::vector<CmdFile> cmdFiles;
  int64_t blocks = 1, jobs = 1;
  bool motion = false;
  bool complexOut = false;
  bool fullSwath = false;       // range-dependent motion compensation from trakel's deviations
  bool geocode = false;         // the geocode program is there: image.tif and its KML
  bool dcest = false;           // dcest estimates the Doppler centroid while planning
  bool autofocus = false;       // autofocus between corner and dopfor
  bool submoc = false;          // submoc between corner and autofocus/dopfor (with fullSwath)
  std::string blockNote;        // why the run is not blocked, when it is not
  std::string binDir;           // where the programs are
  std::vector<std::string> warnings;
  // Image geometry.
  int64_t rows = 0, cols = 0;
};

// Derives every parameter and the stage tables, applies the user's
// overrides and cuts the block stages. Throws FatalError on a refusal.
Plan makePlan(const Options& o, Recording rec, FILE* report);

// The finished stage commands (after the tables are final).
void buildStages(Plan& p);

// The centroid dcest estimated (Hz) into the parameters and, unless the user
// gave one or it is within 1 % of the PRF, into pulsor's $DopCentroid; the
// stages are then built again (a centroid keeps pulsor in one block).
void applyCentroid(Plan& p, double fdc);

// dcest's estimate from its command-file lines (OUTDIR/dcest.txt); throws
// FatalError when it has none.
double readCentroid(const Plan& p);

// autofocus's closing line (iterations, the phase error removed) into the
// parameters, for the reports.
void noteAutofocus(Plan& p);

// Writes OUTDIR/cmd/*, OUTDIR/run.sh (and OUTDIR/slurm/* for Engine=slurm).
void writePlanFiles(const Plan& p);

// Per-stage measurements.
struct StageResult {
  std::string name;
  double wall = 0, cpu = 0, peakMiB = 0;
  int64_t bytes = 0;
  bool ran = false;
};

// Runs the stages, showing progress; throws FatalError when one fails.
// Stages in `done` (run while planning) are not run again; their results
// stand in the returned list in the stages' order.
std::vector<StageResult> runPlan(const Plan& p, const std::vector<StageResult>& done = {});

// Runs one single stage now (dcest while planning), with its log.
StageResult runSingleStage(const Plan& p, const std::string& name);

// report.md and report.json.
void writeReports(const Plan& p, const std::vector<StageResult>& results, const std::string& state);

// Helpers shared by the parts.
std::string joinPath(const std::string& dir, const std::string& name);
std::string shellQuote(const std::string& s);
std::string absolutePath(const std::string& p);

}  // namespace tamre
