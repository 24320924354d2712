// navdump: arguments, the choice of motion records and the flight summary,
// through the built program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "navdump.h"
#include "progrun.h"
#include "recgen.h"
#include "runprog.h"

namespace {

using recgen::Recording;
using testsupport::runProgram;

// Usage text as the program prints it. UsageWithoutArguments only needs the output to end with it,
// but HelpAndVersion compares the whole help output to it, so any wording change in the program
// must be copied here character for character.
const char* kUsage =
    "Writes out IMU data in ASCII format after reading from TAMRE ZOV file.\n\n"
    "USAGE : navdump [ZOV_file]\n"
    "Optional params (use at end of line):\n"
    "<OutF=t>      - t is the output file name (else default name)\n"
    "<Radar=A/B>   - B is the default\n"
    "<HBR=n>       - in range from 1 - 6, 3 is default\n"
    "e.g. 'navdump lbrfile.001 HBR=4'\n";

// Banner that starts an ordinary run. Help output carries no banner, because HelpAndVersion
// expects the output to equal kUsage exactly.
const char* kBanner = "\n----------------\nProg: navdump (Ver. 1.0)\n";

// First line of every motion file. writtenPris rejects a file whose first line differs, and a run
// with no records inside the stop PRI ID leaves a file holding only this line.
const char* kHeaderLine =
    "ZOV_PRI GPS_UTC(secs) InertLat(deg) InertLong(deg) BaroInertHgt(m) INTLat(deg) INTLong(deg) "
    "INTHgt(deg) GPSLat(deg) GPSLong(deg) GPSHgt(m)\n";

// Recording with records at the given PRI IDs (start 1000, stop 5002 as
// written unless changed).
Recording withRecords(const std::vector<int64_t>& pris) {
  // Each listed PRI ID gets one record, and its message words are replaced so consecutive records
  // are 1 s and 0.01 degrees of longitude apart. For example, index 2 holds time 43202, latitude
  // -34, longitude 18.52 and height 3000.
  Recording r = Recording::Default();
  for (size_t i = 0; i < pris.size(); ++i) {
    r.addRecords(pris[i], 1, 1);
    r.records.back().words = recgen::MakeMsg5(43200.0 + static_cast<double>(i), -34.0, 18.5 + 0.01 * i, 3000.0);
  }
  return r;
}

// PRI IDs of the data lines of a motion text file (the header line checked).
std::vector<int64_t> writtenPris(const std::string& text) {
  // Collects the leading integer of each data line after the header.
  std::vector<int64_t> pris;
  std::istringstream in(text);
  std::string line;
  // A missing or different header returns {-1}, which can never equal an expected PRI list. An
  // empty result would instead pass for an empty expectation.
  if (!std::getline(in, line) || line + "\n" != kHeaderLine) return {-1};
  while (std::getline(in, line)) pris.push_back(std::stoll(line));
  return pris;
}

constexpr double kRad = 3.14159265358979 / 180.0;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns the number that follows the label, ignoring the unit text after it.
double valueAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  // A missing label gives -1e300, which lies far outside every EXPECT_NEAR tolerance used here.
  return at == std::string::npos ? -1e300 : std::stod(text.substr(at + label.size()));
}

TEST(NavdumpProgram, UsageWithoutArguments) {
  const auto r = runProgram("navdump", {});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 only matches at the start, so this checks that the banner is a prefix.
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with(kUsage)) << r.out;
}

// Without OutF the output name is the ZOV name plus "_dump". The record at 990 lies before the
// start PRI ID 1000 and must be left out.
TEST(NavdumpProgram, DefaultOutputNameAndReport) {
  Recording rec = withRecords({990, 1000, 1010, 1020});
  // Positions exact in the message words: 0.01 degrees of longitude apart.
  for (int i = 1; i < 4; ++i)
    rec.records[i].words = recgen::MakeMsg5(43200.25 + i - 1, -33.75, 22.5 + 0.01 * (i - 1), 3048.0);
  const auto r = runProgram("navdump", {"rec.001"}, {{"rec.001", rec.str()}});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(r.has("rec.001_dump"));
  const std::string dump = r.file("rec.001_dump");
  EXPECT_EQ(writtenPris(dump), (std::vector<int64_t>{1000, 1010, 1020}));
  // Data line of PRI 1000: time, then latitude, longitude and height three times over. The heights
  // 3049, 3048 and 3050 are fixed as written.
  EXPECT_TRUE(has(dump, std::string(kHeaderLine) +
                            "1000\t43200.250000\t-33.75000000\t22.50000000\t3049.0000\t-33.75000000\t22.50000000"
                            "\t3048.0000\t-33.75000000\t22.50000000\t3050.0000\n"))
      << dump;
  // Report values for radar B at the default HBR 3. The end PRI 5000 is the written stop 5002 less
  // one increment of 2.
  EXPECT_TRUE(has(r.out,
                  "\nMESSAGES:\n"
                  "ZOV file name                 : rec.001\n"
                  "Output file name              : rec.001_dump\n"
                  "Radar                         : B\n"
                  "HBR                           : 3\n"
                  "Pulse Length                  : 5.00000e-06 sec\n"
                  "Delay0 (meas)                 : 1.25000e-05 sec\n"
                  "Range bins                    : 512\n"
                  "ZOV num motion records        : 3\n"
                  "ZOV PRI ID increment          : 2\n"
                  "ZOV start PRI (all data)      : 1000\n"
                  "ZOV end PRI (all data)        : 5000\n\n"
                  "ZOV average ground speed      : "))
      << r.out;
  // 20 PRI IDs = 10 stored pulses of presum 4 at 1000 Hz.
  EXPECT_TRUE(has(r.out, "ZOV motion duration           : 0.040000 secs\n")) << r.out;
  // The chord expected below is about 1854 m: 6388058 × cos(33.75°) ≈ 5311482, and 5311482 × 0.02
  // × kRad ≈ 1854.
  const double dist = valueAfter(r.out, "ZOV horizontal motion dist.   : ");
  // A chord of 0.02 degrees along the parallel at 33.75 S, 3048 m up.
  EXPECT_NEAR(dist, (6385010.0 + 3048.0) * std::cos(33.75 * kRad) * 0.02 * kRad, 5.0);
  // The speed is the distance over the 0.04 s duration, about 46 350 m/s.
  EXPECT_NEAR(valueAfter(r.out, "ZOV average ground speed      : "), dist / 0.04, 1e-3);
  // All three records carry height 3048 in their words, and the GPS column reads 3050 for each, so
  // the average is 3050.
  EXPECT_NEAR(valueAfter(r.out, "ZOV average GPS height        : "), 3050.0, 1e-4);
  EXPECT_TRUE(r.out.ends_with("ZOV num motion records        : 3\nDONE!\n")) << r.out;
}

// However many records come before the start PRI ID, the first written record is the first one at
// or after it. An exact match at 1000 is written.
TEST(NavdumpProgram, FirstRecordAtOrAfterTheStartPriId) {
  struct Case {
    std::vector<int64_t> pris;
    std::vector<int64_t> written;
  } cases[] = {
      {{990, 1010, 1030}, {1010, 1030}},
      {{970, 980, 990, 1010, 1030}, {1010, 1030}},
      {{990, 1000, 1010}, {1000, 1010}},
      {{980, 990, 1000, 1010, 1020}, {1000, 1010, 1020}},
      {{1010, 1020, 1030}, {1010, 1020, 1030}},  // the file's first record lies after the start
  };
  for (const auto& c : cases) {
    // OutF replaces the default output name.
    const auto r = runProgram("navdump", {"rec.001", "OutF=motion.txt"}, {{"rec.001", withRecords(c.pris).str()}});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(writtenPris(r.file("motion.txt")), c.written) << c.pris.front();
  }
}

TEST(NavdumpProgram, StopPriIdIsInclusive) {
  Recording rec = withRecords({1000, 1010, 1020, 1030, 1040, 1050});
  rec.stopPriB = 1032;  // less one increment of 2: 1030
  auto r = runProgram("navdump", {"rec.001"}, {{"rec.001", rec.str()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(writtenPris(r.file("rec.001_dump")), (std::vector<int64_t>{1000, 1010, 1020, 1030}));

  // One record only: no duration, the speed is flagged -999.
  rec.stopPriB = 1002;
  // Reusing r checks a second run against the same recording with only the stop changed.
  r = runProgram("navdump", {"rec.001"}, {{"rec.001", rec.str()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(writtenPris(r.file("rec.001_dump")), (std::vector<int64_t>{1000}));
  EXPECT_TRUE(has(r.out, "ZOV average ground speed      : -999.000000 m/s (INT data)\n"
                         "ZOV horizontal motion dist.   : 0.000000 m (INT data)\n"
                         "ZOV motion duration           : 0.000000 secs\n"))
      << r.out;
}

// A stop of 990 lies below every record, so nothing is written after the header. The "nan" check
// ensures the summary is skipped rather than divided by zero records.
TEST(NavdumpProgram, NoRecordWithinTheStopPriId) {
  Recording rec = withRecords({1000, 1010, 1020});
  rec.stopPriB = 990;
  const auto r = runProgram("navdump", {"rec.001"}, {{"rec.001", rec.str()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("rec.001_dump"), kHeaderLine);
  EXPECT_TRUE(has(r.out, "ZOV num motion records        : 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "WARNING - no motion record within the stop PRI ID: no flight summary!\n")) << r.out;
  EXPECT_FALSE(has(r.out, "nan")) << r.out;
  EXPECT_TRUE(r.out.ends_with("DONE!\n"));
}

TEST(NavdumpProgram, RadarAReadsItsOwnPriIds) {
  Recording rec = withRecords({990, 1000, 1010, 1020});
  // Radar A reads idA, which is idB + 100000 here: 100990, 101000, 101010 and 101020. With start
  // 101010, only the last two qualify.
  for (auto& m : rec.records) m.idA = m.idB + 100000;
  rec.startPriA = 101010;
  rec.stopPriA = 105000;
  const auto r = runProgram("navdump", {"rec.001", "Radar=A", "HBR=1"}, {{"rec.001", rec.str()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(writtenPris(r.file("rec.001_dump")), (std::vector<int64_t>{101010, 101020}));
  EXPECT_TRUE(has(r.out, "Radar                         : A\nHBR                           : 1\n"));
  // HBR=1 gives 1024 range bins, against 512 at the default HBR 3.
  EXPECT_TRUE(has(r.out, "Range bins                    : 1024\n"));
}

TEST(NavdumpProgram, RecordsOfUnequalLengthAreEachWrittenOnce) {
  // A long first record would make a fixed step back land before the
  // record at the start PRI ID.
  Recording rec = withRecords({980, 990, 1000, 1010, 1020});
  // 3000 filler bytes make the first record much longer than the others.
  rec.records[0].filler = std::string(3000, 'r');
  const auto r = runProgram("navdump", {"rec.001"}, {{"rec.001", rec.str()}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(writtenPris(r.file("rec.001_dump")), (std::vector<int64_t>{1000, 1010, 1020}));
}

TEST(NavdumpProgram, MessageCutShortEndsTheRecords) {
  Recording rec = withRecords({1000, 1010, 1020});
  const std::string text = rec.str();
  const std::string lastMarker = "\nSync IDA 1020 IDB 1020\n";
  // The file is cut 60 bytes after the marker of record 1020, so that record's message is
  // incomplete. The stop line is appended so the stop PRI ID can still be read.
  const std::string cut = text.substr(0, text.find(lastMarker) + lastMarker.size() + 60);
  const auto r = runProgram("navdump", {"rec.001"}, {{"rec.001", cut + "\nRADAR B Stop PRIID Number: 5002\n"}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "WARNING - motion record at PRI ID 1020 cut short by the end of the file!\n")) << r.out;
  EXPECT_EQ(writtenPris(r.file("rec.001_dump")), (std::vector<int64_t>{1000, 1010}));
}

// Each refusal exits with status 1, ends its output with the message and never prints DONE!.
// rec.001 must be byte-identical afterwards, even when OutF names it.
TEST(NavdumpProgram, Errors) {
  Recording bins = withRecords({1000, 1010});
  // 128 bins yield an increment of 0, and the message asks for at least 256.
  bins.set("// TMC Configuration", "RADAR B Sampling Bins", "128");
  // Every record lies before the start PRI ID 1000, so none can start the dump.
  Recording beyond = withRecords({900, 910, 920});
  struct Case {
    std::vector<std::string> args;
    std::string recording;
    std::string message;
  } cases[] = {
      {{"rec.001"}, withRecords({}).str(), "ERROR - no motion records in ZOV file!\n"},
      {{"rec.001"}, withRecords({1000}).str(), "ERROR - only one motion record found in ZOV file!\n"},
      {{"rec.001"}, beyond.str(), "ERROR - no motion record found for ZOV start PRI!\n"},
      {{"rec.001"}, bins.str(), "ERROR - 128 range bins give a PRI ID increment of 0 (at least 256 needed)!\n"},
      {{"rec.001", "Radar=C"}, withRecords({1000, 1010}).str(), "ERROR - Radar C unknown!\n"},
      {{"rec.001", "HBR=4"}, withRecords({1000, 1010}).str(), "ERROR - HBR config header not found!\n"},
      {{"rec.001", "Out=x"}, "", "ERROR - parameter Out=x unknown!\n"},
      {{"missing.001"}, "", "ERROR - Unable to open ZOV file missing.001!\n"},
      {{"rec.001", "OutF=nodir/x"}, withRecords({1000, 1010}).str(), "ERROR - Unable to open output file nodir/x!\n"},
      {{"rec.001", "OutF=rec.001"}, "keep me", "ERROR - output file rec.001 is the ZOV file itself!\n"},
      {{"rec.001", "OutF=./rec.001"}, "keep me", "ERROR - output file ./rec.001 is the ZOV file itself!\n"},
      {{std::string(150, 'z')}, "", "ERROR - file name " + std::string(150, 'z') + " is longer than 149 characters!\n"},
      {{std::string(145, 'z')}, "", "ERROR - file name " + std::string(145, 'z') + "_dump is longer than 149 characters!\n"},
      {{"rec.001", "OutF=" + std::string(150, 'o')}, "",
       "ERROR - file name " + std::string(150, 'o') + " is longer than 149 characters!\n"},
  };
  // A recording of "" serves the cases that fail on arguments or file names before its content
  // matters.
  for (const auto& c : cases) {
    const auto r = runProgram("navdump", c.args, {{"rec.001", c.recording}});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    EXPECT_FALSE(has(r.out, "DONE!")) << c.message;
    // The "./rec.001" case shows the same-file check is not a plain string comparison of names.
    EXPECT_EQ(r.file("rec.001"), c.recording);
  }
}

// A run refused for its recording leaves an existing output as it was: the
// output is opened only once the header and the first records have passed.
TEST(NavdumpProgram, RefusedRunLeavesAnExistingOutputAlone) {
  Recording bins = withRecords({1000, 1010});
  // 100 bins fall below the 115 the header check demands.
  bins.set("// TMC Configuration", "RADAR B Sampling Bins", "100");
  Recording overflow = withRecords({1000, 1010});
  // A start of -1 with a stop of INT64_MAX is refused with the stop named as out of range.
  overflow.startPriB = -1;
  overflow.stopPriB = INT64_MAX;
  struct Case {
    std::string name, recording, message;
  } cases[] = {
      {"header error", bins.str(), "ERROR - current data format requires at least 115 range bins\n"},
      {"PRI IDs that would overflow", overflow.str(), "ERROR - Radar stop PRI ID 9223372036854775807 out of range!\n"},
      {"no motion records", withRecords({}).str(), "ERROR - no motion records in ZOV file!\n"},
      {"one motion record", withRecords({1000}).str(), "ERROR - only one motion record found in ZOV file!\n"},
      {"none at the start PRI", withRecords({900, 910}).str(), "ERROR - no motion record found for ZOV start PRI!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // out.txt is seeded with an earlier result that every refused run must leave untouched.
    const auto r = runProgram("navdump", {"rec.001", "OutF=out.txt"}, {{"rec.001", c.recording}, {"out.txt", "earlier run\n"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    EXPECT_EQ(r.file("out.txt"), "earlier run\n");
  }
}

// Both help options print exactly kUsage with status 0 and leave r.files empty; --version prints
// only the name and version.
TEST(NavdumpProgram, HelpAndVersion) {
  for (const char* opt : {"--help", "-h"}) {
    const auto r = runProgram("navdump", {opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.files.size(), 0u);
  }
  const auto v = runProgram("navdump", {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "navdump 1.0\n");
}

TEST(NavdumpProgram, FullDiskIsAnError) {
  // /dev/full opens but fails every write, so the error only appears if write or close results are
  // checked.
  const auto r = runProgram("navdump", {"rec.001", "OutF=/dev/full"}, {{"rec.001", withRecords({1000, 1010}).str()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("ERROR - unable to write output file /dev/full!\n")) << r.out;
}

TEST(NavdumpArgs, OptionalParametersInAnyOrderLastWins) {
  // Repeated options replace earlier ones, so the last HBR and OutF win. hbr and radar are kept as
  // single characters.
  const char* argv[] = {"navdump", "rec.001", "HBR=4", "OutF=a.txt", "Radar=A", "HBR=5", "OutF=b.txt"};
  NavdumpParams p;
  ASSERT_TRUE(ParseNavdumpArgs(7, argv, p));
  EXPECT_EQ(p.zovFile, "rec.001");
  EXPECT_EQ(p.outFile, "b.txt");
  EXPECT_EQ(p.radar, 'A');
  EXPECT_EQ(p.hbr, '5');

  const char* plain[] = {"navdump", "rec.001"};
  NavdumpParams d;
  ASSERT_TRUE(ParseNavdumpArgs(2, plain, d));
  EXPECT_EQ(d.outFile, "rec.001_dump");
  EXPECT_EQ(d.radar, 'B');
  EXPECT_EQ(d.hbr, '3');
  // With argc 1 there is no ZOV file name, and parsing fails.
  EXPECT_FALSE(ParseNavdumpArgs(1, plain, d));
}

}  // namespace
