// The IMU unpacker: header parse, motion text file and flight summary.
#include "navdump.h"

#include <cstring>

#include "lbrscan/lbrscan.h"
#include "numscan.h"
#include "program.h"
#include "progrun.h"
#include "sigcore.h"
#include "geodesy/geodesy.h"

namespace {

// Called by ParseNavdumpArgs on the ZOV name and again on the output name once the default is
// filled in, so an added "_dump" suffix can also push a name over the limit and stop the run.
void checkNameLength(const std::string& name) {
  if (name.size() > sig::kMaxNameChars)
    sig::fail("ERROR - file name %s is longer than %zu characters!\n", name.c_str(), sig::kMaxNameChars);
}

// One motion record as navdump handles it: the PRI ID taken from the marker line, with the IMU
// message decoded after it.
struct MotionFix {
  int64_t pri = 0;
  IMUMsg5 rec;
};

// Reads the next record into fix; false when there is none. A message cut
// short by the end of the file ends the reading with a warning.
bool nextRecord(ZOVScanner& scan, char radar, FILE* report, MotionFix& fix) {
  // The record is read into a scratch value, so fix keeps its old contents when reading fails.
  // RunNavdump relies on this: after its write loop, current still holds the last record written.
  MotionFix next;
  const int r = ReadZOVMotionRec(scan, radar, next.pri, next.rec);
  // ReadZOVMotionRec sets the PRI ID before it reads the message, so the warning can still name
  // the record that was cut short.
  if (r == kMotionCutShort)
    std::fprintf(report, "WARNING - motion record at PRI ID %ld cut short by the end of the file!\n",
                 static_cast<long>(next.pri));
  if (r != kMotionRecord) return false;
  fix = next;
  return true;
}

// The flight figures are worked out only from the first and last records written. duration counts
// PRI increments between them, times tPri. For example, PRI IDs 1000 and 3000 with increment 10
// give 200 steps; with tPri 0.004 s that is 0.8 s. A duration of zero, as with a single record,
// gives the speed -999 instead of a division by zero.
void printSummary(FILE* report, const ZOVChannel& ch, double tPri, int64_t count, double hgtSum,
                  const MotionFix& first, const MotionFix& last) {
  std::fprintf(report, "ZOV num motion records        : %ld\n", static_cast<long>(count));
  std::fprintf(report, "ZOV PRI ID increment          : %ld\n", static_cast<long>(ch.priIdIncr));
  std::fprintf(report, "ZOV start PRI (all data)      : %ld\n", static_cast<long>(ch.startPriId));
  std::fprintf(report, "ZOV end PRI (all data)        : %ld\n\n", static_cast<long>(ch.stopPriId));
  if (count == 0) {
    std::fprintf(report, "WARNING - no motion record within the stop PRI ID: no flight summary!\n");
  } else {
    // Both ends at the first record's height: the horizontal distance.
    const geo::Vec3 p1 = geo::toEcef(first.rec.intLat, first.rec.intLong, first.rec.intHgt);
    const geo::Vec3 p2 = geo::toEcef(last.rec.intLat, last.rec.intLong, first.rec.intHgt);
    const double dist = geo::distance(p1, p2);
    const double duration = static_cast<double>(PriDiff(last.pri, first.pri) / ch.priIdIncr) * tPri;
    const double speed = duration == 0.0 ? -999.0 : dist / duration;
    std::fprintf(report, "ZOV average ground speed      : %f m/s (INT data)\n", speed);
    std::fprintf(report, "ZOV horizontal motion dist.   : %f m (INT data)\n", dist);
    std::fprintf(report, "ZOV motion duration           : %f secs\n", duration);
    std::fprintf(report, "ZOV average GPS height        : %f m\n", hgtSum / static_cast<double>(count));
  }
  // The count is printed again after the summary, so it is also the last figure in the report.
  std::fprintf(report, "ZOV num motion records        : %ld\n", static_cast<long>(count));
}

}  // namespace

void PrintNavdumpBanner(FILE* out) { sig::printBanner(out, "navdump", kNavdumpVersion, "\n----------------\n"); }

void PrintNavdumpUsage(FILE* out) {
  sig::printLines(out, {"Writes out IMU data in ASCII format after reading from TAMRE ZOV file.\n\n",
                        "USAGE : navdump [ZOV_file]\n", "Optional params (use at end of line):\n",
                        "<OutF=t>      - t is the output file name (else default name)\n",
                        "<Radar=A/B>   - B is the default\n",
                        "<HBR=n>       - in range from 1 - 6, 3 is default\n",
                        "e.g. 'navdump lbrfile.001 HBR=4'\n"});
}

// argv[1] is always the ZOV file. Later arguments are keyword=value pairs in any order, and a
// repeated keyword takes its last value. Radar and HBR keep only one character each. For example,
// "rec.001" with no OutF gives the output name "rec.001_dump".
bool ParseNavdumpArgs(int argc, const char* const* argv, NavdumpParams& params) {
  if (argc < 2) return false;
  params.zovFile = argv[1];
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "OutF=", 5) == 0) {
      sig::scanWord(arg + 5, params.outFile);
    } else if (std::strncmp(arg, "Radar=", 6) == 0) {
      sig::scanChar(arg + 6, params.radar);
    } else if (std::strncmp(arg, "HBR=", 4) == 0) {
      sig::scanChar(arg + 4, params.hbr);
    } else {
      sig::fail("ERROR - parameter %s unknown!\n", arg);
    }
  }
  checkNameLength(params.zovFile);
  if (params.outFile.empty()) params.outFile = params.zovFile + "_dump";
  checkNameLength(params.outFile);
  return true;
}

// Each pass looks for the next "Sync IDA" marker. When the marker has no readable PRI ID, the loop
// searches again from the scanner's new position.
int ReadZOVMotionRec(ZOVScanner& scan, char radar, int64_t& pri, IMUMsg5& rec) {
  for (;;) {
    scan.seek(scan.tell() - 1);
    if (!scan.seekP("Sync IDA", "", -1, -1)) return kNoMotionRecord;
    if (radar == 'B') scan.seekP("IDB", "", 50, -1);
    int64_t id;
    if (!scan.readLong(id)) continue;
    pri = id;
    // The binary IMU message starts after the end of the line that holds the PRI ID.
    if (!scan.seekP("\n", "", -1, -1)) return kMotionCutShort;
    unsigned char msg[kMsg5Bytes];
    // A short read means the file ends inside the message. pri is already set, so the caller can
    // report which record was cut short.
    if (scan.read(msg, kMsg5Bytes) != kMsg5Bytes) return kMotionCutShort;
    DecodeIMUMsg5(msg, rec);
    return kMotionRecord;
  }
}

// The checks run in this order: output same as input, input opens, header parse, first two
// records, start PRI search. Any failure ends the run through sig::fail before the output file
// exists.
void RunNavdump(const NavdumpParams& p, FILE* report) {
  if (sig::sameFile(p.zovFile, p.outFile))
    sig::fail("ERROR - output file %s is the ZOV file itself!\n", p.outFile.c_str());
  sig::File zov(p.zovFile, "rb");
  if (!zov.is_open()) sig::fail("ERROR - Unable to open ZOV file %s!\n", p.zovFile.c_str());

  ZOVChannel ch;
  ch.radar = p.radar;
  ch.hbr = p.hbr;
  // Every record is read below; the header parse need not scan to the middle.
  ParseDataChannels(report, zov, 1, &ch, ImuSample::PresenceOnly);
  // For example, presumRatio 4 and masterPRF 1000 Hz give 0.004 s per recorded pulse.
  const double tPri = ch.presumRatio / ch.masterPRF;  // seconds between recorded pulses

  std::fprintf(report, "\nMESSAGES:\n");
  std::fprintf(report, "ZOV file name                 : %s\n", p.zovFile.c_str());
  std::fprintf(report, "Output file name              : %s\n", p.outFile.c_str());
  std::fprintf(report, "Radar                         : %c\n", ch.radar);
  std::fprintf(report, "HBR                           : %c\n", ch.hbr);
  std::fprintf(report, "Pulse Length                  : %.5e sec\n", ch.pulseLength);
  std::fprintf(report, "Delay0 (meas)                 : %.5e sec\n", ch.measDelay0);
  std::fprintf(report, "Range bins                    : %ld\n", static_cast<long>(ch.rngBins));

  // The motion records follow the timing configuration.
  ZOVScanner scan(zov);
  // Without the timing marker, the search starts at the beginning of the file.
  if (!scan.seekP(":EndTimingCFG", "", -1, 0)) scan.seek(0);

  // A two-record window. afterEarlier and afterLater hold the scanner position just after each
  // record, so reading can go back to either one.
  MotionFix earlier, later;
  if (!nextRecord(scan, ch.radar, report, earlier)) sig::fail("ERROR - no motion records in ZOV file!\n");
  int64_t afterEarlier = scan.tell();
  if (!nextRecord(scan, ch.radar, report, later)) sig::fail("ERROR - only one motion record found in ZOV file!\n");
  int64_t afterLater = scan.tell();

  // The first record at or after the start PRI ID.
  while (ch.startPriId >= later.pri) {
    earlier = later;
    afterEarlier = afterLater;
    if (!nextRecord(scan, ch.radar, report, later)) sig::fail("ERROR - no motion record found for ZOV start PRI!\n");
    afterLater = scan.tell();
  }
  MotionFix current = later;
  // earlier is taken only when it is at or past the start. That happens when it matches the start
  // exactly or when the very first record already qualifies. Seeking back makes the next read
  // return later again, so it is not skipped.
  if (earlier.pri >= ch.startPriId) {
    current = earlier;
    scan.seek(afterEarlier);  // resume after it: every record written once, in file order
  }

  // Every check that can refuse the run is behind us: only now is an existing
  // output replaced.
  sig::File out(p.outFile, "w");
  if (!out.is_open()) sig::fail("ERROR - Unable to open output file %s!\n", p.outFile.c_str());
  if (WriteMotionHeader(out) != 0) sig::fail("ERROR - unable to write output file %s!\n", p.outFile.c_str());
  int64_t count = 0;
  double hgtSum = 0.0;
  const MotionFix first = current;
  // If the first record is already past the stop PRI ID, nothing is written and count stays 0. The
  // summary then warns instead of reporting a flight.
  if (ch.stopPriId >= first.pri) {
    for (;;) {
      hgtSum += current.rec.gpsHgt;
      ++count;
      // ferror is checked after each line, so a write error stops the run at the line where it
      // happened.
      if (WriteMotion(out, current.pri, current.rec) != 0 || std::ferror(out))
        sig::fail("ERROR - unable to write output file %s!\n", p.outFile.c_str());
      MotionFix next;
      if (!nextRecord(scan, ch.radar, report, next) || next.pri > ch.stopPriId) break;
      current = next;
    }
  }
  // Buffered data may fail only when it is flushed, so a failed close is also an error.
  if (!out.close()) sig::fail("ERROR - unable to write output file %s!\n", p.outFile.c_str());

  // first and current are the first and last records written, and they are the two ends of the
  // summary.
  printSummary(report, ch, tPri, count, hgtSum, first, current);
  std::fprintf(report, "DONE!\n");
}
