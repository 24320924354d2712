// trakel: motion-compensation range shifts from a motion file.
//
// The program reads platform positions tagged with ZOV PRI numbers, builds a
// straight ground reference track from the first and last records of the
// processing interval, and writes one range shift per stored pulse (the
// range-shift file pulsor reads), an optional text copy, and a log with the
// flight-segment report and the image geocoding section.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program.h"

namespace trakel {

inline constexpr const char* kVersion = "0.6";
inline constexpr int64_t kUnset = -999;          // "not given" for required integers
inline constexpr double kUnsetReal = -999.0;     // and for required reals
inline constexpr double kHalfLightSpeed = 1.49896e8;  // m/s

// Everything a run is given, as given (defaults filled by fillDefaults).
struct Params {
  std::string motF;
  double delay0 = kUnsetReal;
  int64_t refBin = kUnset;
  double a2dFreq = kUnsetReal;
  double prf = kUnsetReal;
  int64_t dataStartLP = kUnset;
  int64_t procStartLP = kUnset;
  int64_t procEndLP = kUnset;
  int64_t lpIncr = kUnset;
  std::string logF;
  std::string outF;
  std::string outTxtF;
  int64_t kernS = 1;
  char antDirn = 'R';
  double terAlt = 0.0;
  int64_t nearRngBin = 0;
  int64_t farRngBin = 4095;
  std::string devF;  // per-pulse deviation file; empty: not written
  char ellNormal = 'N';  // 'Y': look angles from the ellipsoid normal, not the earth's centre
  int64_t fitS = 0;      // local polynomial fit window over motion records; 0: no fit
  int64_t fitDeg = 3;    // degree of that fit
  std::vector<std::string> unconverted;  // arguments whose value held no number
};

// One motion record: ZOV PRI, UTC seconds of day, latitude and longitude in
// degrees, altitude in metres.
struct MotRec {
  int64_t pri = 0;
  double utc = 0.0;
  double lat = 0.0;
  double lon = 0.0;
  double alt = 0.0;
};

// Reads the motion file's numbers through a large buffer, converting each
// field like fscanf's "%ld" / "%lf" (white space skipped, longest number).
// A number is always converted whole: one that runs on beyond the buffer
// (over a mebibyte of digits) is refused with a sig::FatalError instead of
// being split into two fields.
class MotionReader {
 public:
  explicit MotionReader(FILE* fp);
  // Back to the start of the file; false if the stream cannot seek.
  bool rewind();
  bool readLong(int64_t& value);
  bool readDouble(double& value);

 private:
  bool skipSpace();
  void ensure(size_t bytes);
  template <typename T, typename Convert>
  bool convertWhole(T& value, Convert convert);

  FILE* fp_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// Reads one record ("%ld %lf %lf %lf %lf"): 0 when all five fields were
// converted, 1 otherwise (end of file, or text that is not a number).
int ReadMotRec(MotionReader& reader, MotRec& rec);

// The usage text.
void printUsage(FILE* out);

// Parses Key=value arguments (the program name excluded). A value that does
// not convert leaves the previous one (a required value stays "not given")
// and is noted in `unconverted`; the last of a repeated key wins.
// Throws sig::FatalError("ERROR - parameter %s unknown!\n") for an argument
// that matches no key.
Params parseArgs(const std::vector<std::string>& args);

// Prints the message of every missing required parameter, in order; returns
// how many were missing.
int reportMissing(const Params& p, FILE* out);

// OutF and LogF from MotF when not given.
void fillDefaults(Params& p);

// Refuses what cannot give a sound run (a value that held no number, an
// unknown antenna direction, a kernel outside 0 .. 2^31-1, non-positive LPIncr, PRF or A/D frequency, a Delay0, A2DFreq, PRF or
// TerAlt that is not a finite number, range bins outside 0 .. 2^31-1,
// over-long file names, PRI numbers beyond 2^62, an interval whose Q5 PRIs do
// not fit 32 bits): prints each problem on out; returns how many.
int reportBadValues(const Params& p, FILE* out);

// Kernel size and terrain altitude as used: -999 means 1 and 0, an even
// kernel is raised by one.
int64_t effectiveKernel(int64_t kernS);
double effectiveTerrainAlt(double terAlt);

// Local polynomial smoothing of v, sampled at the increasing abscissae x:
// each value is replaced by the least-squares polynomial of degree `degree`
// through the `window` samples around it (the window slides inward at the
// ends, so it always holds `window` samples when there are that many),
// evaluated at its own abscissa. Unlike a moving average it keeps curvature
// and removes the rounding noise of the recorded positions.
void localPolyFit(const std::vector<int64_t>& x, std::vector<double>& v, int64_t window, int64_t degree);

// Slant range (m) of range bin n.
double slantRange(const Params& p, int64_t bin);

// Opens the files, computes and writes everything. Parameters must have
// passed the checks above. An output that is an input is refused before
// anything is opened; the motion file is opened first, then the log (through
// `report`), and the range-shift, text and deviation files only once both
// passes over the motion file have passed every check, so that a refused
// run leaves them as they were. Errors thrown while the log is open land in
// it (the caller prints them on report.out()); the file-opening errors and
// the geometry helpers' errors land on standard output. Prints "DONE!\n" on
// standard output at the end.
void run(const Params& p, sig::Report& report);

}  // namespace trakel
