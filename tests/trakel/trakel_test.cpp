// trakel through its built program, plus the motion-file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "progrun.h"
#include "runprog.h"
#include "trakel/trakel.h"

namespace {

using testsupport::runProgram;
using testsupport::RunResult;

// Exercises trakel by running its built program on motion files written into a fresh directory,
// then checking the exit status, console text, log lines and output bytes; it also calls
// trakel::localPolyFit and MotionReader with ReadMotRec directly. The helpers feed one another:
// eastTrack builds level records at kLat, kLon and kAlt, motionText renders them as the
// five-column text trakel reads, args supplies the nine required keys, and shiftsOf, logValue and
// countOf take the results apart. Expected shifts come from the flight geometry, through kRefRange
// and raisedShift. RunResult::files counts the files present afterwards, so a count of one means
// only the motion file is there.
struct Rec {
  long pri;
  double utc, lat, lon, alt;
};

// Every synthetic track flies here: latitude and longitude in degrees, altitude in metres.
// raisedShift also uses kAlt as the platform's height above the terrain.
constexpr double kLat = -34.0;
constexpr double kLon = 18.5;
constexpr double kAlt = 3000.0;
// Metres per degree of longitude along the parallel at kLat, kAlt on WGS-84.
const double kMetresPerDegLon = [] {
  // Sine of the latitude; it enters the prime vertical radius squared.
  const double s = std::sin(kLat * M_PI / 180.0);
  // Prime vertical radius N = a / sqrt(1 - e² sin²φ), with WGS-84's semi-major axis and first
  // eccentricity squared; at -34° it comes to about 6384.8 km.
  const double n = 6378137.0 / std::sqrt(1.0 - 0.006694380066 * s * s);
  // The parallel's radius at height h is (N + h) cos φ, and π/180 of it is one degree of
  // longitude: about 92.4 km, so one metre east is about 1.08e-5 degrees.
  return (n + kAlt) * std::cos(kLat * M_PI / 180.0) * M_PI / 180.0;
}();

// Level flight due east at kAlt, one record every `step` ZOV PRIs, 1 m apart.
std::vector<Rec> eastTrack(long firstPri, int count, long step = 10) {
  // Records are `step` ZOV PRIs and 0.01 s of UTC apart, starting at 36000 s; at 1 m per record
  // that is 100 m/s over the ground, the speed LogHeaderAndFlightSegment expects.
  std::vector<Rec> recs;
  for (int i = 0; i < count; ++i)
    recs.push_back({firstPri + step * i, 36000.0 + 0.01 * i, kLat, kLon + i / kMetresPerDegLon, kAlt});
  return recs;
}

std::string motionText(const std::vector<Rec>& recs) {
  std::string text;
  char line[160];
  for (const Rec& r : recs) {
    // One record per line, in the field order PRI, UTC, latitude, longitude, altitude. Ten
    // decimals of a degree are about 1e-5 m here, far below the millimetre tolerances of the shift
    // checks.
    std::snprintf(line, sizeof line, "%ld %.3f %.10f %.10f %.3f\n", r.pri, r.utc, r.lat, r.lon, r.alt);
    text += line;
  }
  return text;
}

// One eight-byte record of the binary range-shift file: a 32-bit Q5 PRI followed by a 32-bit float
// range shift in metres.
struct ShiftRec {
  int32_t q5;
  float shift;
};

std::vector<ShiftRec> shiftsOf(const std::string& bytes) {
  // A size that is not a multiple of eight fails this expectation, and the division below then
  // drops the trailing partial record.
  EXPECT_EQ(bytes.size() % 8, 0u);
  std::vector<ShiftRec> recs(bytes.size() / 8);
  for (size_t i = 0; i < recs.size(); ++i) {
    // memcpy avoids misaligned reads and takes the bytes in host byte order.
    std::memcpy(&recs[i].q5, bytes.data() + 8 * i, 4);
    std::memcpy(&recs[i].shift, bytes.data() + 8 * i + 4, 4);
  }
  return recs;
}

// Reference bin 100 at 2.0e-5 s and 50 MHz: 3297.712 m slant range.
// PRF 500 Hz and LPIncr 2: records 10 ZOV PRIs apart are 0.01 s apart.
std::vector<std::string> args(long dataStart, long procStart, long procEnd, std::vector<std::string> extra = {}) {
  // The nine keys trakel requires come first and the extra ones follow in order, so a case can add
  // options or repeat a key after its default.
  std::vector<std::string> a = {"MotF=mot.txt", "Delay0=2.0e-5", "RefBin=100", "A2DFreq=50e6", "PRF=500",
                                "DataStartLP=" + std::to_string(dataStart),
                                "ProcStartLP=" + std::to_string(procStart),
                                "ProcEndLP=" + std::to_string(procEnd), "LPIncr=2"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// (2.0e-5 s + 100 / 50e6 Hz) × 1.49896e8 m/s = 2.2e-5 × 1.49896e8 = 3297.712 m, the figure the log
// reports as NomSlantRng.
constexpr double kRefRange = 3297.712;
// Shift of a record raised by h metres: it is h cos(look) farther away.
double raisedShift(double h) {
  // cos(look) for a platform kAlt above flat terrain at slant range kRefRange: 3000 / 3297.712 ≈
  // 0.9097.
  const double c = kAlt / kRefRange;
  // Raising the platform by h moves the range to the same ground point from R to sqrt(R² + 2Hh +
  // h²), which is about R + h cos + h² sin² / (2R); the shift is that growth negated. For h = 10 m
  // this gives -9.097 - 0.0026 ≈ -9.100 m.
  return -h * c - h * h * (1 - c * c) / (2 * kRefRange);
}

// The text after ": " on the log line that starts with label.
std::string logValue(const std::string& log, const std::string& label) {
  // The label can match anywhere in the log, not only at a line start, and the first occurrence
  // wins; a label that is a prefix of another needs padding or more words to stay unique.
  const size_t at = log.find(label);
  // A sentinel no real value takes, so an absent line fails EXPECT_EQ comparisons with a readable
  // message.
  if (at == std::string::npos) return "(absent)";
  const size_t colon = log.find(": ", at);
  // The value runs from just after the first ": " following the label to the end of that line; if
  // no newline follows, find gives npos and substr takes the rest.
  return log.substr(colon + 2, log.find('\n', colon) - colon - 2);
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character past each hit, so overlapping occurrences are each counted.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The start of the console output for usage and for missing-parameter errors, leading blank line
// and rule included; --help output begins without it.
const char* kBanner = "\n------------\nProg: TRAKEL (Ver. 0.6)\n";

TEST(TrakelProgram, SixArgumentsGiveUsage) {
  std::vector<std::string> six = args(1000, 1000, 1100);
  // resize keeps MotF, Delay0, RefBin, A2DFreq, PRF and DataStartLP. With six arguments trakel
  // prints the banner and usage and exits 1, while the seven-argument cases of
  // MissingParametersReportedInOrder get per-key errors instead.
  six.resize(6);
  const RunResult r = runProgram("trakel", six, {{"mot.txt", motionText(eastTrack(1000, 11))}});
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 can only match at the start, so this checks that the output begins with
  // the banner.
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u);
  EXPECT_NE(r.out.find("Calculates motion comp range shifts for TAMRE data.\n\n"
                       "USAGE : trakel [required params] <opt params>\n"),
            std::string::npos);
  const std::string tail = "<FarRngBin=m>  - far rng bin processed - for geocoding (default 4095)\n";
  // The usage text ends with the FarRngBin line, newline included.
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.files.size(), 1u) << "nothing written besides the motion file";
}

// --help and -h succeed with the usage text alone, which starts with the description line and not
// the banner; --version prints only the program name and its version.
TEST(TrakelProgram, HelpAndVersion) {
  for (const char* opt : {"--help", "-h"}) {
    const RunResult r = runProgram("trakel", {opt});
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out.rfind("Calculates motion comp range shifts for TAMRE data.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("<FarRngBin=m>"), std::string::npos);
  }
  const RunResult v = runProgram("trakel", {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "trakel 0.6\n");
}

// Each case expects the whole console output: banner, suite line, then one error per missing key.
// The keys come in a fixed order (MotF, Delay0, RefBin, ProcStartLP, ProcEndLP, A2DFreq, PRF,
// DataStartLP, LPIncr) whatever the order of the arguments, and no log or output file is written.
TEST(TrakelProgram, MissingParametersReportedInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  } cases[] = {
      {{"RefBin=100", "A2DFreq=50e6", "PRF=500", "DataStartLP=0", "ProcStartLP=0", "ProcEndLP=9", "LPIncr=2"},
       "ERROR - MotF not specified!\nERROR - Delay0 not specified!\n"},
      {{"MotF=mot.txt", "Delay0=2e-5", "RefBin=100", "A2DFreq=50e6", "DataStartLP=0", "ProcStartLP=0",
        "ProcEndLP=9", "LPIncr=2"},
       "ERROR - PRF not specified!\n"},
      {{"KernS=3", "AntDirn=L", "TerAlt=5", "NearRngBin=1", "FarRngBin=9", "LogF=l", "OutF=o"},
       "ERROR - MotF not specified!\nERROR - Delay0 not specified!\nERROR - RefBin not specified!\n"
       "ERROR - ProcStartLP not specified!\nERROR - ProcEndLP not specified!\nERROR - A2DFreq not specified!\n"
       "ERROR - PRF not specified!\nERROR - DataStartLP not specified!\nERROR - LPIncr not specified!\n"},
      // -999 means "not given"; a value that does not convert leaves -999.
      {{"MotF=mot.txt", "Delay0=2e-5", "RefBin=-999", "A2DFreq=fast", "PRF=500", "DataStartLP=0",
        "ProcStartLP=0", "ProcEndLP=9", "LPIncr=2"},
       "ERROR - RefBin not specified!\nERROR - A2DFreq not specified!\n"},
  };
  for (const Case& c : cases) {
    // The motion file is never read, because the run ends during the argument checks.
    const RunResult r = runProgram("trakel", c.args, {{"mot.txt", motionText(eastTrack(0, 3))}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kBanner) + "TAMRE airborne SAR processing suite\n" + c.errors);
    EXPECT_EQ(r.files.size(), 1u);
  }
}

// MotFile only begins like MotF, and keys must match whole; a single unknown key stops the run
// before any file is written.
TEST(TrakelProgram, UnknownParameterEndsTheRun) {
  const RunResult r = runProgram("trakel", args(1000, 1000, 1100, {"MotFile=x"}),
                                 {{"mot.txt", motionText(eastTrack(1000, 11))}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR - parameter MotFile=x unknown!\n"), std::string::npos);
  EXPECT_EQ(r.files.size(), 1u);
}

// Without OutF and LogF, the outputs are named after MotF with _trk and _tlog appended, and no
// text file is written unless OutTxtF is given.
TEST(TrakelProgram, DefaultAndGivenFileNames) {
  const std::string mot = motionText(eastTrack(1000, 11));
  const RunResult d = runProgram("trakel", args(1000, 1000, 1100), {{"mot.txt", mot}});
  ASSERT_EQ(d.status, 0) << d.out;
  EXPECT_EQ(d.out.substr(d.out.size() - 6), "DONE!\n");
  EXPECT_TRUE(d.has("mot.txt_trk"));
  EXPECT_TRUE(d.has("mot.txt_tlog"));
  EXPECT_EQ(logValue(d.file("mot.txt_tlog"), "Output rng shift text file"), "[not written]");

  const RunResult g = runProgram("trakel", args(1000, 1000, 1100, {"OutF=a.trk", "LogF=a.log"}), {{"mot.txt", mot}});
  ASSERT_EQ(g.status, 0) << g.out;
  EXPECT_TRUE(g.has("a.trk"));
  EXPECT_TRUE(g.has("a.log"));
  EXPECT_FALSE(g.has("mot.txt_trk"));
  EXPECT_FALSE(g.has("mot.txt_tlog"));
  // Naming the files changes only where the bytes go: the shift file is identical under either
  // name.
  EXPECT_EQ(g.file("a.trk"), d.file("mot.txt_trk"));
  EXPECT_EQ(logValue(g.file("a.log"), "Output rng shift binary file"), "a.trk");
}

// args(980, 990, 1100) with LPIncr 2 puts processing at Q5 (990 - 980) / 2 = 5 through (1100 -
// 980) / 2 = 60, while the first motion record at or after the start is the one at 1000.
TEST(TrakelProgram, LogHeaderAndFlightSegment) {
  const RunResult r = runProgram("trakel", args(980, 990, 1100, {"OutTxtF=s.txt", "AntDirn=L", "TerAlt=12.5", "KernS=2"}),
                                 {{"mot.txt", motionText(eastTrack(1000, 11))}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = r.file("mot.txt_tlog");
  // KernS=2 shows as 3 here, since an even size goes up to the next odd one. The header is
  // compared byte for byte, so its label padding and number formats are fixed too.
  const std::string header =
      "Prog: TRAKEL (Ver. 0.6)\n"
      "TAMRE airborne SAR processing suite\n"
      "\nMESSAGES:\n"
      "Input motion file name        : mot.txt\n"
      "Output rng shift binary file  : mot.txt_trk\n"
      "Output rng shift text file    : s.txt\n"
      "Smoothing kernel size         : 3\n"
      "Antenna direction             : L\n"
      "Delay0                        : 2.00000e-05 sec\n"
      "Reference range bin           : 100\n"
      "A/D freq                      : 5.00000e+07 Hz\n"
      "PRF                           : 5.00000e+02 Hz\n"
      "Terrain altitude              : 12.500000 m\n"
      "ZOV PRI ID increment          : 2\n"
      "ZOV PRI for start of raw data : 980\n"
      "\nPARAMETERS FOR MOTION RECORDS PROCESSED:\n"
      "Proc Q5 / ZOV start PRI                : 5 / 990\n"
      "Proc Q5 / ZOV end PRI                  : 60 / 1100\n"
      "Proc start mot record ZOV PRI          : 1000\n"
      "Proc end mot record ZOV PRI            : 1100\n"
      "Proc platform start DGPS lat / long    : -34.0000000000 / 18.5000000000 deg\n";
  EXPECT_EQ(log.substr(0, header.size()), header);
  // Eleven records 0.01 s apart span 36000.0 to 36000.1 s and cover 10 m, which makes 100 m/s.
  EXPECT_EQ(logValue(log, "Proc start DGPS UTC"), "36000.0 sec");
  EXPECT_EQ(logValue(log, "Proc end DGPS UTC"), "36000.1 sec");
  EXPECT_EQ(logValue(log, "Proc end DGPS altitude"), "3000.00 m");
  EXPECT_EQ(logValue(log, "Proc num motion records"), "11");
  EXPECT_NEAR(std::stod(logValue(log, "Proc horizontal motion dist.")), 10.0, 1e-3);
  EXPECT_NEAR(std::stod(logValue(log, "Proc average ground speed")), 100.0, 1e-2);
  // Terrain 12.5 m lower under a 3000 m platform: acos(2987.5 / 3297.712).
  EXPECT_NEAR(std::stod(logValue(log, "NomLookAngle")), std::acos(2987.5 / kRefRange), 1e-6);
}

// Odd sizes stand and even ones go up by one; 0 and the unset marker -999 both become 1.
TEST(TrakelProgram, KernelSizeAsReported) {
  struct Case {
    std::string given, reported;
  } cases[] = {{"KernS=4", "5"}, {"KernS=0", "1"}, {"KernS=-999", "1"}, {"KernS=3", "3"}};
  for (const Case& c : cases) {
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100, {c.given}),
                                   {{"mot.txt", motionText(eastTrack(1000, 11))}});
    ASSERT_EQ(r.status, 0) << c.given << r.out;
    EXPECT_EQ(logValue(r.file("mot.txt_tlog"), "Smoothing kernel size"), c.reported) << c.given;
  }
}

// Records every 10 ZOV PRIs with LPIncr 2: five records per interval,
// linear between the records' shifts; the sixth record (PRI 1050) is 10 m high.
TEST(TrakelProgram, ShiftFileLayoutAndValues) {
  // eastTrack(1000, 11) ends at ZOV 1100. recs[5] is the record at 1050, which is Q5 (1050 - 1000)
  // / 2 = 25.
  std::vector<Rec> recs = eastTrack(1000, 11);
  recs[5].alt += 10.0;
  const double peak = raisedShift(10.0);
  const RunResult r = runProgram("trakel", args(1000, 1000, 1100), {{"mot.txt", motionText(recs)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<ShiftRec> s = shiftsOf(r.file("mot.txt_trk"));
  // (1100 - 1000) / 2 + 1 = 51 pulses, Q5 0 through 50.
  ASSERT_EQ(s.size(), 51u);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].q5, static_cast<int32_t>(i));
  // The shift is exactly zero at the first pulse, where the first record lies on the reference
  // track.
  EXPECT_EQ(s[0].shift, 0.0f);
  EXPECT_NEAR(s[25].shift, peak, 0.05);
  for (int k = 1; k <= 5; ++k) {
    // Neighbouring records are five Q5 PRIs apart, so the shift ramps linearly: k Q5 PRIs from Q5
    // 20 or 30 toward 25, it holds k fifths of the peak.
    EXPECT_NEAR(s[20 + k].shift, s[25].shift * k / 5.0, 2e-3) << k;
    EXPECT_NEAR(s[30 - k].shift, s[25].shift * k / 5.0, 2e-3) << k;
  }
  // Pulses at or beyond the raised record's neighbours, Q5 20 and 30, see no shift.
  for (size_t i : {1u, 5u, 10u, 19u, 20u, 30u, 31u, 40u, 50u}) EXPECT_NEAR(s[i].shift, 0.0, 2e-3) << i;

  const std::string log = r.file("mot.txt_tlog");
  // The trailing blanks stop this label from matching "Max range shift Q5 PRI".
  EXPECT_NEAR(std::stod(logValue(log, "Max range shift      ")), s[25].shift, 1e-6);
  EXPECT_EQ(logValue(log, "Max range shift Q5 PRI"), "25");
  EXPECT_EQ(logValue(log, "NomSlantRng"), "3297.712000 m");
  EXPECT_EQ(logValue(log, "Proc num motion records"), "11");
  // Ten intervals of 0.01 s separate the eleven records.
  EXPECT_EQ(logValue(log, "Proc motion duration"), "0.100000 secs");
  EXPECT_EQ(logValue(log, "Proc Q5 / ZOV end PRI"), "50 / 1100");
  EXPECT_EQ(log.find("WARNING"), std::string::npos);

  // Kernel 3 spreads the bump over the neighbouring records, a third each.
  const RunResult k3 = runProgram("trakel", args(1000, 1000, 1100, {"KernS=3"}), {{"mot.txt", motionText(recs)}});
  ASSERT_EQ(k3.status, 0) << k3.out;
  const std::vector<ShiftRec> t = shiftsOf(k3.file("mot.txt_trk"));
  ASSERT_EQ(t.size(), 51u);
  // Q5 20, 25 and 30 are the records that a kernel of 3 averages around the bump, so each holds a
  // third of it.
  for (size_t i : {20u, 25u, 30u}) EXPECT_NEAR(t[i].shift, s[25].shift / 3.0, 2e-3) << i;
  // The records at Q5 15 and 35 are two records from the bump, outside the reach of a kernel of 3.
  for (size_t i : {15u, 35u}) EXPECT_NEAR(t[i].shift, 0.0, 2e-3) << i;
  // Q5 17 lies two fifths of the way from the record at Q5 15 (zero) to the one at 20 (a third of
  // the peak).
  EXPECT_NEAR(t[17].shift, s[25].shift / 3.0 * 2.0 / 5.0, 2e-3);
}

TEST(TrakelProgram, LeadingAndTrailingRecords) {
  std::vector<Rec> recs = eastTrack(1000, 11);
  // recs[10] is the last record, at ZOV 1100.
  recs[10].alt += 10.0;
  // Processing from 990, data from 980: the file starts at Q5 5 with six
  // leading zeros (Q5 5-10, the first record at 1000 being Q5 10) and runs
  // on past the last record (1100, Q5 60) to ProcEndLP 1120 (Q5 70).
  const RunResult r = runProgram("trakel", args(980, 990, 1120), {{"mot.txt", motionText(recs)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<ShiftRec> s = shiftsOf(r.file("mot.txt_trk"));
  // Q5 5 through 70: 70 - 5 + 1 = 66 records.
  ASSERT_EQ(s.size(), 66u);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].q5, static_cast<int32_t>(5 + i));
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(s[i].shift, 0.0f);
  // The raised last record sits at Q5 60, which is index 60 - 5 = 55.
  EXPECT_NEAR(s[55].shift, raisedShift(10.0), 0.05);
  // Past the last record, the shift keeps that record's value unchanged.
  for (size_t i = 56; i < 66; ++i) EXPECT_EQ(s[i].shift, s[55].shift) << i;

  // The interval ends inside the file: the pass stops at the first record at
  // or past ProcEndLP (1080), and the file still ends at ProcEndLP's own Q5
  // PRI (47): exactly the pulses of the interval.
  const RunResult e = runProgram("trakel", args(980, 1000, 1075), {{"mot.txt", motionText(recs)}});
  ASSERT_EQ(e.status, 0) << e.out;
  const std::vector<ShiftRec> t = shiftsOf(e.file("mot.txt_trk"));
  // Q5 (1000 - 980) / 2 = 10 through 47: 38 records.
  ASSERT_EQ(t.size(), 38u);
  EXPECT_EQ(t.front().q5, 10);
  EXPECT_EQ(t.back().q5, 47);
  EXPECT_EQ(logValue(e.file("mot.txt_tlog"), "Proc end mot record ZOV PRI"), "1080");
}

// A motion record far beyond ProcEndLP, or records out of order, change
// nothing in how many records the file holds: one per pulse of the interval,
// numbered consecutively, the out-of-order ones adding no shifts of their own.
TEST(TrakelProgram, FileHoldsExactlyThePulsesOfTheInterval) {
  struct Case {
    std::string name;
    std::vector<long> pris;
    bool straight;  // all records on one straight line
  } cases[] = {
      {"record far beyond the end", {1000, 1100, 5000000}, false},
      {"record out of order", {1000, 1100, 1050, 1199}, true},
      {"records out of order and too close", {1000, 1050, 1051, 1020, 1100, 1150, 1140, 1199}, true},
      {"second record out of order", {1000, 990, 1100, 1199}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // eastTrack supplies the other fields; each case replaces PRI and longitude.
    std::vector<Rec> recs = eastTrack(0, static_cast<int>(c.pris.size()));
    for (size_t i = 0; i < recs.size(); ++i) {
      recs[i].pri = c.pris[i];
      // One metre east per ZOV PRI from 1000, so each record sits where a straight, steady track
      // would be at its PRI.
      recs[i].lon = kLon + static_cast<double>(c.pris[i] - 1000) / kMetresPerDegLon;  // on the track at its PRI
    }
    // With LPIncr 1 every ZOV PRI is a pulse, so 1000 to 1199 gives Q5 0 through 199: 200 records.
    std::vector<std::string> a = {"MotF=mot.txt", "Delay0=2.66851683834e-05", "RefBin=112", "A2DFreq=12000000",
                                  "PRF=136.364", "DataStartLP=1000", "ProcStartLP=1000", "ProcEndLP=1199",
                                  "LPIncr=1", "OutTxtF=mot.txt_txt"};
    const RunResult r = runProgram("trakel", a, {{"mot.txt", motionText(recs)}});
    ASSERT_EQ(r.status, 0) << r.out << r.file("mot.txt_tlog");
    const std::vector<ShiftRec> s = shiftsOf(r.file("mot.txt_trk"));
    ASSERT_EQ(s.size(), 200u);
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].q5, static_cast<int32_t>(i));
    // The text file holds one line per record of the binary file.
    EXPECT_EQ(countOf(r.file("mot.txt_txt"), "\n"), 200);
    // Every record lies on the track at its own PRI: no shift anywhere, which
    // a shift landing on the wrong pulse would break.
    if (c.straight) {
      for (const ShiftRec& x : s) EXPECT_NEAR(x.shift, 0.0, 0.01);
    }
  }
}

TEST(TrakelProgram, TextCopyLineForLine) {
  // recs[3], at ZOV 1030, is lowered 4 m so the text holds nonzero shifts.
  std::vector<Rec> recs = eastTrack(1000, 11);
  recs[3].alt -= 4.0;
  const RunResult r = runProgram("trakel", args(980, 990, 1110, {"OutTxtF=shifts.txt"}), {{"mot.txt", motionText(recs)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<ShiftRec> s = shiftsOf(r.file("mot.txt_trk"));
  std::string expected;
  char line[80];
  for (const ShiftRec& rec : s) {
    // Each expected line holds the Q5 PRI divided by the PRF of 500 and the shift, both with %f's
    // six decimals, separated by a tab. Building it from the binary file checks that the two
    // outputs agree record for record.
    std::snprintf(line, sizeof line, "%f\t%f\n", rec.q5 / 500.0, static_cast<double>(rec.shift));
    expected += line;
  }
  EXPECT_EQ(r.file("shifts.txt"), expected);
  EXPECT_EQ(logValue(r.file("mot.txt_tlog"), "Output rng shift text file"), "shifts.txt");
}

// For an absent label, logValue returns "(absent)", on which std::stod throws
// std::invalid_argument and fails the test.
double logNumber(const std::string& log, const std::string& label) { return std::stod(logValue(log, label)); }

TEST(TrakelProgram, GeocodingOnTheAntennaSide) {
  const char* labels[] = {"Image near swath start latitude", "Image near swath start longitude",
                          "Image near swath start altitude", "Image far swath start latitude",
                          "Image far swath start longitude", "Image far swath start altitude",
                          "Image near swath end latitude", "Image near swath end longitude",
                          "Image near swath end altitude", "Image far swath end latitude",
                          "Image far swath end longitude", "Image far swath end altitude",
                          "Image platform ref track start lat", "Image platform ref track start long",
                          "Image platform ref track start alt", "Image platform ref track end lat",
                          "Image platform ref track end long", "Image platform ref track end alt",
                          "Ground ref track start lat", "Ground ref track end long"};
  for (const char* side : {"AntDirn=R", "AntDirn=L"}) {
    SCOPED_TRACE(side);
    // Near bin 400 (3597.5 m), far bin 1000 (4497 m): both on the ground.
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100, {side, "NearRngBin=400", "FarRngBin=1000"}),
                                   {{"mot.txt", motionText(eastTrack(1000, 11))}});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string log = r.file("mot.txt_tlog");
    EXPECT_NE(log.find("\nIMAGE GEOCODING:\nImage range bins processed          : 400 - 1000\n"), std::string::npos);
    // Each of the twenty labels must appear exactly once, which also keeps logValue's first-match
    // lookup unambiguous.
    for (const char* label : labels) EXPECT_EQ(countOf(log, label), 1) << label;

    // side[8] is the character after "AntDirn="; sign turns "toward the antenna" into a direction
    // of latitude.
    const double sign = side[8] == 'R' ? -1.0 : 1.0;  // flying east: right is south
    const double trackLat = logNumber(log, "Image platform ref track start lat");
    EXPECT_NEAR(trackLat, kLat, 1e-8);
    const double nearLat = logNumber(log, "Image near swath start latitude");
    const double farLat = logNumber(log, "Image far swath end latitude");
    const double groundLat = logNumber(log, "Ground ref track start lat");
    // Multiplied by sign, each latitude difference is positive only when the point lies on the
    // antenna's side of the track or farther out.
    EXPECT_GT((nearLat - trackLat) * sign, 0.015);  // about 1.8 km across
    EXPECT_GT((farLat - nearLat) * sign, 0.01);     // the far edge farther out
    EXPECT_GT((groundLat - trackLat) * sign, 0.01);
    // The east-west extent of the far swath edge equals the 10 m flown, converted at
    // kMetresPerDegLon.
    EXPECT_NEAR(logNumber(log, "Image far swath end longitude") - logNumber(log, "Image far swath start longitude"),
                10.0 / kMetresPerDegLon, 1e-6);  // the 10 m flown
    EXPECT_NEAR(logNumber(log, "Image near swath start altitude"), 0.0, 20.0);
  }
}

TEST(TrakelProgram, MeridianTrackIsGeocoded) {
  std::vector<Rec> recs;
  // Eleven records about a metre of latitude apart due north (1/110900 of a degree each), all with
  // UTC 0.
  for (int i = 0; i < 11; ++i) recs.push_back({1000 + 10L * i, 0.0, kLat + i / 110900.0, kLon, kAlt});
  const RunResult r = runProgram("trakel", args(1000, 1000, 1100, {"FarRngBin=1000"}), {{"mot.txt", motionText(recs)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = r.file("mot.txt_tlog");
  EXPECT_GT(logNumber(log, "Image far swath start longitude") - kLon, 0.03);  // north-bound: right is east
  EXPECT_NEAR(logNumber(log, "Image far swath start latitude"), kLat, 1e-4);
  // A straight, level track has nothing to correct, so every shift stays within 2 mm of zero.
  for (const ShiftRec& s : shiftsOf(r.file("mot.txt_trk"))) EXPECT_NEAR(s.shift, 0.0, 2e-3);
}

// These problems end the run after the log is open: the console shows neither DONE! nor ERROR, the
// exit status is 1, and the log's last line names the problem.
TEST(TrakelProgram, MotionFileProblemsEndTheRunInTheLog) {
  struct Case {
    std::string name, motion, message;
  } cases[] = {
      {"all before the interval", motionText(eastTrack(100, 5)), "ERROR - no motion records found within proc range!\n"},
      {"header line", "PRI\tUTC\tLat\tLong\tAlt\n" + motionText(eastTrack(1000, 11)),
       "ERROR - no motion records found within proc range!\n"},
      {"empty file", "", "ERROR - no motion records found within proc range!\n"},
      {"one record", motionText(eastTrack(1000, 1)), "ERROR - only one valid motion record found!\n"},
      {"one whole record", motionText(eastTrack(1000, 1)) + "1010 1.0 -34.0", "ERROR - only one valid motion record found!\n"},
      {"zero duration", motionText(eastTrack(1000, 2, 1)), "ERROR - processed motion duration zero!\n"},
      {"binary junk", std::string("\x00\xff\x7f\x01 12 3\n", 11), "ERROR - no motion records found within proc range!\n"},
      {"PRI beyond reason", "9000000000000000000 1 -34 18.5 3000\n", "ERROR - motion record ZOV PRI 9000000000000000000 out of range!\n"},
  };
  // A header line stops reading at its first field, as "x" does in ReadsRecordsLikeScanf, so no
  // records are found. The junk string is built with an explicit length of 11 so its NUL byte
  // stays in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // args(1000, 1000, 1001) gives a one-pulse interval, since (1001 - 1000) / 2 is 0 under
    // integer division.
    const RunResult r = runProgram("trakel", args(1000, 1000, 1001), {{"mot.txt", c.motion}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("DONE!"), std::string::npos);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
    const std::string log = r.file("mot.txt_tlog");
    // The last header line is in the log, so the log was opened and written before the motion file
    // was judged.
    EXPECT_NE(log.find("ZOV PRI for start of raw data : 1000\n"), std::string::npos) << log;
    ASSERT_GE(log.size(), c.message.size());
    EXPECT_EQ(log.substr(log.size() - c.message.size()), c.message) << log;
  }
}

// A path under a directory that does not exist cannot be created, and a missing motion file cannot
// be read. Each case ends the run with its message on the console and exit status 1.
TEST(TrakelProgram, FilesThatCannotBeOpened) {
  struct Case {
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {{"LogF=nodir/run.log"}, "ERROR - Unable to open output log file nodir/run.log!\n"},
      {{"MotF=absent.txt"}, "ERROR - Unable to input motion file absent.txt!\n"},
      {{"OutF=nodir/run.trk"}, "ERROR - Unable to open output file nodir/run.trk!\n"},
      {{"OutTxtF=nodir/run.txt"}, "ERROR - Unable to open output text file nodir/run.txt!\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100, c.extra), {{"mot.txt", motionText(eastTrack(1000, 11))}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DONE!"), std::string::npos);
  }
}

TEST(TrakelProgram, RefusedValues) {
  // 146 characters plus "_tlog" makes 151, past the 149-character limit; name149 plus "x" makes
  // 150.
  const std::string longName(146, 'm');  // its log name would be 151 characters
  const std::string name149(149, 'o');
  struct Case {
    std::vector<std::string> extra;
    std::string message;
  } cases[] = {
      {{"AntDirn=X"}, "ERROR - AntDirn X unknown (L or R)!\n"},
      {{"AntDirn=l"}, "ERROR - AntDirn l unknown (L or R)!\n"},
      {{"KernS=-2"}, "ERROR - KernS -2 negative!\n"},
      {{"FitS=-1"}, "ERROR - FitS -1 out of range (0 - 1048576)!\n"},
      {{"FitS=2000000"}, "ERROR - FitS 2000000 out of range (0 - 1048576)!\n"},
      {{"FitDeg=7"}, "ERROR - FitDeg 7 out of range (0 - 6)!\n"},
      {{"FitDeg=-1"}, "ERROR - FitDeg -1 out of range (0 - 6)!\n"},
      {{"LPIncr=0"}, "ERROR - LPIncr 0 not positive!\n"},
      {{"PRF=0"}, "ERROR - PRF 0 not positive!\n"},
      {{"A2DFreq=-5e7"}, "ERROR - A2DFreq -5e+07 not positive!\n"},
      {{"MotF=" + longName}, "ERROR - file name " + longName + "_tlog longer than 149 characters!\n"},
      {{"OutF=" + name149 + "x"}, "ERROR - file name " + name149 + "x longer than 149 characters!\n"},
      {{"ProcEndLP=9000000000000000000"}, "ERROR - ZOV PRI 9000000000000000000 out of range!\n"},
  };
  // AntDirn is case-sensitive. FitS must lie in 0 to 1048576 and FitDeg in 0 to 6, and LPIncr, PRF
  // and A2DFreq must be above zero. Each refusal leaves only the motion file behind.
  for (const Case& c : cases) {
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100, c.extra), {{"mot.txt", motionText(eastTrack(1000, 11))}});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.files.size(), 1u) << c.message;
  }
  // A name of exactly 149 characters is fine.
  const RunResult ok = runProgram("trakel", args(1000, 1000, 1100, {"OutF=" + name149}),
                                  {{"mot.txt", motionText(eastTrack(1000, 11))}});
  // 149 characters is the longest name accepted.
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(ok.has(name149));
}

// The range-shift file numbers its records with 32-bit Q5 PRIs: an interval
// that cannot be numbered so is refused before anything is written.
// An output that names the motion file, by any road to it, is refused before
// anything is opened: the motion file stays as it was and no file appears.
TEST(TrakelProgram, OutputThatIsTheMotionFileRefused) {
  const std::string mot = motionText(eastTrack(1000, 11));
  struct Case {
    std::string arg, link;  // link: "sym", "hard" or "" (the name itself)
    std::string message;
  } cases[] = {
      {"OutF=mot.txt", "", "ERROR - output file mot.txt is the same file as mot.txt!\n"},
      {"OutF=./mot.txt", "", "ERROR - output file ./mot.txt is the same file as mot.txt!\n"},
      {"LogF=mot.txt", "", "ERROR - log file mot.txt is the same file as mot.txt!\n"},
      {"OutTxtF=alias", "sym", "ERROR - output text file alias is the same file as mot.txt!\n"},
      {"DevF=alias", "hard", "ERROR - output deviation file alias is the same file as mot.txt!\n"},
      {"LogF=alias", "hard", "ERROR - log file alias is the same file as mot.txt!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg + " " + c.link);
    // Each case gets a fresh directory, so one case's alias never meets the next case.
    auto dir = std::make_shared<testsupport::TempDir>();
    testsupport::writeFile(dir->file("mot.txt"), mot);
    // The relative target makes the link resolve to the mot.txt beside it.
    if (c.link == "sym") std::filesystem::create_symlink("mot.txt", dir->file("alias"));
    // A hard link is the file itself under another name, so neither its name nor its resolved path
    // matches mot.txt.
    if (c.link == "hard") std::filesystem::create_hard_link(dir->file("mot.txt"), dir->file("alias"));
    const RunResult r = testsupport::runProgramIn(dir, "trakel", args(1000, 1000, 1100, {c.arg}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DONE!"), std::string::npos);
    // The motion file's bytes are unchanged, and only the motion file and any alias remain.
    EXPECT_EQ(r.file("mot.txt"), mot);
    EXPECT_EQ(r.files.size(), c.link.empty() ? 1u : 2u);
  }
}

// A run refused for its motion file leaves existing outputs as they were:
// they are opened only after both passes over the motion file.
TEST(TrakelProgram, RefusedRunKeepsExistingOutputs) {
  struct Case {
    std::string name, motion;
  } cases[] = {
      {"one byte", "1"},
      {"one record", motionText(eastTrack(1000, 1))},
      {"nan position", motionText(eastTrack(1000, 3)) + "1030 0.3 nan 18.5 3000\n"},
  };
  // Each case creates the three outputs beforehand with marker contents, and a refusal found in
  // the motion file must leave all three as they were. A lone "1" is not a whole record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100, {"OutTxtF=s.txt", "DevF=d.dev"}),
                                   {{"mot.txt", c.motion}, {"mot.txt_trk", "earlier"}, {"s.txt", "text"}, {"d.dev", "dev"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.file("mot.txt_tlog").find("ERROR"), std::string::npos);
    EXPECT_EQ(r.file("mot.txt_trk"), "earlier");
    EXPECT_EQ(r.file("s.txt"), "text");
    EXPECT_EQ(r.file("d.dev"), "dev");
  }
}

// Values that are not numbers of a sound run end it with an ERROR before
// anything is written; non-finite motion records end it in the log.
TEST(TrakelProgram, NonFiniteAndAbsurdValuesRefused) {
  const std::string mot = motionText(eastTrack(1000, 11));
  struct Case {
    std::string arg, message;
  } cases[] = {
      {"Delay0=nan", "ERROR - Delay0 must be a finite number!\n"},
      {"A2DFreq=inf", "ERROR - A2DFreq must be a finite number!\n"},
      {"PRF=-inf", "ERROR - PRF must be a finite number!\n"},
      {"TerAlt=nan", "ERROR - TerAlt must be a finite number!\n"},
      {"RefBin=4611686018427387904", "ERROR - RefBin 4611686018427387904 out of range (0 - 2147483647)!\n"},
      {"NearRngBin=-1", "ERROR - NearRngBin -1 out of range (0 - 2147483647)!\n"},
      {"FarRngBin=9223372036854775807", "ERROR - FarRngBin 9223372036854775807 out of range (0 - 2147483647)!\n"},
      {"KernS=9223372036854775807", "ERROR - KernS 9223372036854775807 out of range (0 - 2147483647)!\n"},
      {"KernS=ten", "ERROR - parameter KernS=ten has no valid value!\n"},
      {"TerAlt=high", "ERROR - parameter TerAlt=high has no valid value!\n"},
      {"AntDirn=", "ERROR - parameter AntDirn= has no valid value!\n"},
  };
  // Each refusal comes during the argument checks and leaves only the motion file. Bin numbers and
  // KernS must fit a 32-bit signed int. KernS=ten is reported as having no valid value, whereas
  // A2DFreq=fast in MissingParametersReportedInOrder is reported as not specified.
  for (const Case& c : cases) {
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100, {c.arg}), {{"mot.txt", mot}});
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.files.size(), 1u) << c.arg;
  }
  // Each bad line becomes the fourth record, after ZOV 1000, 1010 and 1020 and before the run from
  // 1040. The message numbers records from 1 and names the ZOV PRI.
  for (const char* bad : {"1030 0.3 nan 18.5 3000\n", "1030 0.3 -34 inf 3000\n", "1030 nan -34 18.5 3000\n",
                          "1030 0.3 -34 18.5 -nan\n"}) {
    std::string text = motionText(eastTrack(1000, 3)) + bad + motionText(eastTrack(1040, 7));
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100), {{"mot.txt", text}});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out.find("DONE!"), std::string::npos);
    EXPECT_NE(r.file("mot.txt_tlog").find("ERROR - motion record 4 (ZOV PRI 1030) holds a value that is not a finite number!\n"),
              std::string::npos)
        << r.file("mot.txt_tlog");
  }
}

TEST(TrakelProgram, IntervalBeyond32BitPriRefused) {
  // DataStartLP -2^33 puts the start at Q5 (1000 + 2^33) / 2 = 4294967796 and the end at (1100 +
  // 2^33) / 2 = 4294967846, both beyond the 32-bit Q5 field.
  const RunResult r = runProgram("trakel", args(-(1L << 33), 1000, 1100), {{"mot.txt", motionText(eastTrack(1000, 11))}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("DONE!"), std::string::npos);
  EXPECT_NE(r.out.find("ERROR - Q5 PRI range 4294967796 - 4294967846 does not fit the 32-bit PRI of the range shift file!\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.files.size(), 1u);  // refused before any output is opened

  // Two records 2^33 ZOV PRIs apart: the file still ends with the interval.
  std::vector<Rec> recs = eastTrack(1000, 2);
  // The second record lies 2^33 ZOV PRIs later, far past ProcEndLP 2000.
  recs[1].pri = 1000 + (1L << 33);
  const RunResult g = runProgram("trakel", args(0, 1000, 2000), {{"mot.txt", motionText(recs)}});
  EXPECT_EQ(g.status, 0) << g.out;
  // With DataStartLP 0, the interval runs from Q5 500 to 1000: 501 records of 8 bytes each.
  EXPECT_EQ(g.file("mot.txt_trk").size(), 8u * 501);
}

// On Linux /dev/full opens, but every write to it fails with no space left. Failures on the shift
// and text files are reported in the log; a failure on the log itself is reported on the console.
TEST(TrakelProgram, WriteFailuresAreErrors) {
  const std::string mot = motionText(eastTrack(1000, 11));
  struct Case {
    std::string arg, message;
    bool inLog;
  } cases[] = {
      {"OutF=/dev/full", "ERROR - writing output file /dev/full failed!\n", true},
      {"OutTxtF=/dev/full", "ERROR - writing output text file /dev/full failed!\n", true},
      {"LogF=/dev/full", "ERROR - writing log file /dev/full failed!\n", false},
  };
  for (const Case& c : cases) {
    const RunResult r = runProgram("trakel", args(1000, 1000, 1100, {c.arg}), {{"mot.txt", mot}});
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_EQ(r.out.find("DONE!"), std::string::npos) << c.arg;
    const std::string where = c.inLog ? r.file("mot.txt_tlog") : r.out;
    EXPECT_NE(where.find(c.message), std::string::npos) << c.arg << "\n" << where;
  }
}

// Each case holds one anomaly and expects exactly one WARNING naming it by record number, counted
// from 1, and the run still completes. The anomalies are 1015 after 1020, 1011 only one ZOV PRI
// after 1010 with LPIncr 2, and a repeated 1010.
TEST(TrakelProgram, RecordsOutOfOrderAreWarnedAbout) {
  struct Case {
    std::vector<long> pris;
    std::string warning;
  } cases[] = {
      {{1000, 1010, 1020, 1015, 1030, 1040}, "WARNING - motion record 4 (ZOV PRI 1015)"},
      {{990, 1000, 1010, 1011, 1020, 1040}, "WARNING - motion record 4 (ZOV PRI 1011)"},
      {{1000, 1010, 1010, 1020, 1040}, "WARNING - motion record 3 (ZOV PRI 1010)"},
  };
  for (const Case& c : cases) {
    std::vector<Rec> recs = eastTrack(0, static_cast<int>(c.pris.size()));
    for (size_t i = 0; i < recs.size(); ++i) recs[i].pri = c.pris[i];
    const RunResult r = runProgram("trakel", args(1000, 1000, 1040), {{"mot.txt", motionText(recs)}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("DONE!\n"), std::string::npos);
    const std::string log = r.file("mot.txt_tlog");
    EXPECT_EQ(countOf(log, "WARNING"), 1) << log;
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    // Whatever the anomaly, the shift file still holds only whole records.
    EXPECT_EQ(r.file("mot.txt_trk").size() % 8, 0u);
  }
}

// The reader converts fields like fscanf, across any white space and across
// the reader's internal buffer refills.
// The local polynomial fit keeps a polynomial of its degree exactly, on
// unevenly spaced abscissae and at both ends (the window slides inward), and
// takes out what a lower degree cannot follow; a window of one, or a single
// sample, changes nothing.
TEST(TrakelPolyFit, KeepsPolynomialsOfItsDegree) {
  std::vector<int64_t> x;
  // i is incremented before the gap is computed, so the gaps cycle through 8, 12 and 4, giving 40
  // unevenly spaced abscissae from 1000 to 1312.
  for (int64_t i = 0, at = 1000; i < 40; ++i, at += 4 + (i % 3) * 4) x.push_back(at);
  auto cubic = [](int64_t xi) {
    // Centred at 1100 and scaled by 50, t runs from -2 to about 4.2 over the abscissae.
    const double t = static_cast<double>(xi - 1100) / 50.0;
    return 3.0 - 2.0 * t + 0.5 * t * t + 0.25 * t * t * t;
  };
  std::vector<double> v;
  for (int64_t xi : x) v.push_back(cubic(xi));
  const std::vector<double> exact = v;
  // Windows shorter than, one less than, equal to and longer than the 40 samples all keep a cubic
  // exactly.
  for (int64_t window : {5, 9, 39, 40, 100}) {
    std::vector<double> fit = exact;
    trakel::localPolyFit(x, fit, window, 3);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(fit[i], exact[i], 1e-9) << "window " << window << " at " << i;
  }
  std::vector<double> line = exact;
  // A straight line over nine samples cannot follow the curvature, so some sample moves by more
  // than 0.01.
  trakel::localPolyFit(x, line, 9, 1);
  double worst = 0;
  for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(line[i] - exact[i]));
  EXPECT_GT(worst, 0.01);  // a straight line cannot follow the curvature

  std::vector<double> same = exact;
  trakel::localPolyFit(x, same, 1, 3);
  // A window of one leaves the values unchanged bit for bit, and so does a single sample with any
  // window.
  EXPECT_EQ(same, exact);
  std::vector<double> one{2.5};
  trakel::localPolyFit({7}, one, 9, 3);
  EXPECT_EQ(one[0], 2.5);
}

// Random noise on a smooth series: the fit over a window takes most of it
// out, at the ends too.
TEST(TrakelPolyFit, RemovesNoiseAroundASmoothSeries) {
  std::vector<int64_t> x;
  std::vector<double> v, truth;
  // A fixed seed makes the noise, and so the outcome, the same on every run.
  std::mt19937 gen(5);
  // Uniform noise over ±0.005 has an rms of 0.01 / sqrt(12) ≈ 0.0029.
  std::uniform_real_distribution<double> noise(-0.005, 0.005);
  for (int64_t i = 0; i < 400; ++i) {
    x.push_back(10 * i);
    // The sine advances one radian per 200 samples, slow compared with a window of 65.
    truth.push_back(5.0 * std::sin(static_cast<double>(i) / 200.0));
    v.push_back(truth.back() + noise(gen));
  }
  auto rms = [&] {
    double sum = 0;
    for (size_t i = 0; i < v.size(); ++i) sum += (v[i] - truth[i]) * (v[i] - truth[i]);
    return std::sqrt(sum / static_cast<double>(v.size()));
  };
  const double before = rms();
  trakel::localPolyFit(x, v, 65, 3);
  // A window of 65 samples at degree 3 must cut the error rms to below a third of its starting
  // value.
  EXPECT_LT(rms(), before / 3) << before;
}

TEST(TrakelMotionReader, ReadsRecordsLikeScanf) {
  testsupport::TempDir dir;
  const std::string path = dir.file("m.txt");
  // Fields span lines, blank lines and tabs, with a leading + and an e0 exponent. The first record
  // is 12 3.5 -34.25 18.5 3000, the second is 13 -1 2 3 4, and the third stops at x.
  testsupport::writeFile(path, "  12\t3.5\n-34.25 18.5e0\n\n 3000 +13 -1 2 3 4\n14 1 2 3 x 5\n");
  FILE* fp = std::fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  trakel::MotionReader reader(fp);
  trakel::MotRec rec;
  // 0 means a whole record was read.
  ASSERT_EQ(trakel::ReadMotRec(reader, rec), 0);
  EXPECT_EQ(rec.pri, 12);
  EXPECT_EQ(rec.utc, 3.5);
  EXPECT_EQ(rec.lat, -34.25);
  EXPECT_EQ(rec.lon, 18.5);
  EXPECT_EQ(rec.alt, 3000.0);
  ASSERT_EQ(trakel::ReadMotRec(reader, rec), 0);
  EXPECT_EQ(rec.pri, 13);
  EXPECT_EQ(rec.alt, 4.0);
  EXPECT_EQ(trakel::ReadMotRec(reader, rec), 1);  // "x" ends the records
  EXPECT_EQ(rec.pri, 13);                          // a partial record leaves rec alone
  // rewind goes back to the start of the file, so the first record reads again.
  ASSERT_TRUE(reader.rewind());
  ASSERT_EQ(trakel::ReadMotRec(reader, rec), 0);
  EXPECT_EQ(rec.pri, 12);
  std::fclose(fp);
}

// A number longer than the reader's window converts whole, as fscanf would,
// wherever it falls against the buffer refills; one longer than the whole
// buffer is refused rather than split into two fields.
TEST(TrakelMotionReader, LongFieldsConvertWholeOrAreRefused) {
  testsupport::TempDir dir;
  for (size_t zeros : {size_t{5000}, size_t{70000}, size_t{1000000}}) {
    // zeros makes the PRI and UTC fields long, and pad moves them so the larger pads push them
    // past the first mebibyte of the file.
    for (size_t pad : {size_t{0}, size_t{1048000}, size_t{1048570}}) {
      SCOPED_TRACE(std::to_string(zeros) + " zeros after " + std::to_string(pad) + " blanks");
      // The second record's PRI is 17 written with leading zeros, and its UTC is 0.000…25e+1 with
      // as many zeros after the point.
      const std::string text = std::string(pad, ' ') + "1 2 3 4 5\n" + std::string(zeros, '0') + "17 " + "0." +
                               std::string(zeros, '0') + "25e+1 -34 18.5 3000\n8 9 10 11 12\n";
      const std::string path = dir.file("long.txt");
      testsupport::writeFile(path, text);
      FILE* fp = std::fopen(path.c_str(), "r");
      ASSERT_NE(fp, nullptr);
      trakel::MotionReader reader(fp);
      trakel::MotRec rec;
      ASSERT_EQ(trakel::ReadMotRec(reader, rec), 0);
      EXPECT_EQ(rec.pri, 1);
      ASSERT_EQ(trakel::ReadMotRec(reader, rec), 0);
      EXPECT_EQ(rec.pri, 17);
      long scanned = 0;
      double utc = 0;
      // sscanf on the same text, starting just after "1 2 3 4 5\n" (10 characters past the pad),
      // gives the reference UTC, which is compared exactly.
      ASSERT_EQ(std::sscanf(text.c_str() + pad + 10, "%ld %lf", &scanned, &utc), 2);
      EXPECT_EQ(rec.utc, utc);
      EXPECT_EQ(rec.alt, 3000.0);
      ASSERT_EQ(trakel::ReadMotRec(reader, rec), 0);
      EXPECT_EQ(rec.pri, 8);
      EXPECT_EQ(rec.alt, 12.0);
      std::fclose(fp);
    }
  }
  const std::string path = dir.file("huge.txt");
  // 3 << 20 digits form a single 3 MiB field, on which the reader throws rather than splitting it.
  testsupport::writeFile(path, "1 2 3 4 5\n" + std::string(3 << 20, '7') + " 2 3 4 5\n");
  FILE* fp = std::fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  trakel::MotionReader reader(fp);
  trakel::MotRec rec;
  ASSERT_EQ(trakel::ReadMotRec(reader, rec), 0);
  EXPECT_THROW(trakel::ReadMotRec(reader, rec), sig::FatalError);
  std::fclose(fp);
}

TEST(TrakelMotionReader, LargeFileReadWhole) {
  testsupport::TempDir dir;
  const std::string path = dir.file("big.txt");
  const int n = 60000;  // about 3 MB: several buffer refills
  std::string text;
  char line[120];
  for (int i = 0; i < n; ++i) {
    // Line i holds PRI 5i, UTC 0.002 i, latitude -34 + 1e-7 i, longitude 18.5 and altitude 3000 +
    // i mod 7, so every record can be checked from its index.
    std::snprintf(line, sizeof line, "%d\t%.3f\t%.9f\t%.9f\t%.2f\n", 5 * i, i * 0.002, -34.0 + i * 1e-7, 18.5, 3000.0 + i % 7);
    text += line;
  }
  testsupport::writeFile(path, text);
  FILE* fp = std::fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  trakel::MotionReader reader(fp);
  trakel::MotRec rec;
  int count = 0;
  bool allRight = true;
  while (trakel::ReadMotRec(reader, rec) == 0) {
    // One flag gathers every mismatch, so a single expectation covers all records without one
    // failure line per record.
    allRight = allRight && rec.pri == 5L * count && rec.alt == 3000.0 + count % 7 &&
               std::fabs(rec.lat - (-34.0 + count * 1e-7)) < 1e-12;
    ++count;
  }
  // Every record is read, with none dropped or repeated across the buffer refills.
  EXPECT_EQ(count, n);
  EXPECT_TRUE(allRight);
  std::fclose(fp);
}

}  // namespace
