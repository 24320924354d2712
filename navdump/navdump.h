// navdump: writes the motion records of one data channel of a recording file
// as a motion text file, with a report of the header and of the flight.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "lbrscan/imumsg5.h"
#include "lbrscan/zovscan.h"

inline constexpr const char* kNavdumpVersion = "1.0";

struct NavdumpParams {
  std::string zovFile;
  std::string outFile;  // empty: the ZOV file name followed by "_dump"
  char radar = 'B';
  char hbr = '3';
};

void PrintNavdumpBanner(FILE* out);
void PrintNavdumpUsage(FILE* out);

// Reads the command line. Returns false when the ZOV file name is missing
// (the caller prints the usage text). Throws sig::FatalError on an unknown
// parameter or a file name longer than 149 characters. Fills in the default
// output name.
bool ParseNavdumpArgs(int argc, const char* const* argv, NavdumpParams& params);

// Results of ReadZOVMotionRec.
enum MotionRead : int {
  kMotionRecord = 0,    // pri and rec hold the next record
  kNoMotionRecord = 1,  // no further marker in the file
  kMotionCutShort = 2,  // pri holds the PRI ID of a record whose message the end of the file cut short
};

// Reads the next motion record: the marker "Sync IDA" (searched from one byte
// before the current position), for radar 'B' the "IDB" that follows within
// 50 characters, the PRI ID, the rest of the line, then the IMU message.
// A marker without a readable PRI ID is not a record and is passed over.
int ReadZOVMotionRec(ZOVScanner& scan, char radar, int64_t& pri, IMUMsg5& rec);

// The whole run after the banner: header parse, report, motion text file and
// flight summary on `report`. Throws sig::FatalError carrying the message on
// every error. An output that is the recording is refused first; the output
// is opened (and an existing one replaced) only once the header and the first
// motion records have passed every check.
void RunNavdump(const NavdumpParams& params, FILE* report);
