// Parsing of the recorder's configuration headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lbrscan/lbrscan.h"
#include "progrun.h"
#include "recgen.h"

namespace {

using recgen::Recording;

// Section titles passed to `Recording::set` and `remove` to pick which section's key to change.
const std::string kGeneral = "// General Configuration";
const std::string kTMC = "// TMC Configuration";
const std::string kHBR3 = "// HBR 3 Configuration";

// `ok` is true only when ParseDataChannels returned without throwing. `report` holds the stream
// output followed by any fatal message.
struct Parsed {
  bool ok = false;
  std::string report;
  ZOVChannel ch;
};

// Parses one channel of `text`, collecting the report stream.
Parsed parse(const std::string& text, char radar = 'B', char hbr = '3', ImuSample imu = ImuSample::Middle) {
  Parsed p;
  p.ch.radar = radar;
  p.ch.hbr = hbr;
  FILE* zov = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), zov);
  std::rewind(zov);
  char* buf = nullptr;
  size_t len = 0;
  FILE* report = open_memstream(&buf, &len);
  try {
    ParseDataChannels(report, zov, 1, &p.ch, imu);
    p.ok = true;
  } catch (const sig::FatalError& e) {
    EXPECT_EQ(e.status(), 1);
    std::fputs(e.what(), report);  // where a program prints it: after what the parse reported
  }
  std::fclose(report);
  p.report.assign(buf, len);
  std::free(buf);
  std::fclose(zov);
  return p;
}

// A recording with records every 10 PRI IDs from 990 to 5010 (radar A IDs
// are the radar B IDs plus 100000).
Recording withRecords() {
  Recording r = Recording::Default();
  // 403 records give IDs 990 + 10*i, which run from 990 to 5010.
  r.addRecords(990, 10, 403);
  for (auto& rec : r.records) rec.idA = rec.idB + 100000;
  return r;
}

TEST(ParseDataChannels, ReadsEveryValueWithItsUnit) {
  const Parsed p = parse(withRecords().str());
  ASSERT_TRUE(p.ok) << p.report;
  EXPECT_EQ(p.report, "");
  const ZOVChannel& c = p.ch;
  EXPECT_STREQ(c.sensor, "TAMRE");
  EXPECT_STREQ(c.location, "Overberg test range");
  EXPECT_STREQ(c.missionNum, "M-0417");
  EXPECT_STREQ(c.trackNum, "T-12");
  EXPECT_STREQ(c.date, "2026-12-12");
  EXPECT_DOUBLE_EQ(c.nomGrndSpeed, 120.5);
  EXPECT_DOUBLE_EQ(c.aveTerrainHgt, 85.0);
  EXPECT_EQ(c.commentLen, 28);
  EXPECT_STREQ(c.comments, " Synthetic recording, pass 1");
  EXPECT_EQ(c.priEnable, 'Y');
  EXPECT_DOUBLE_EQ(c.samplingRate, 10000000.0);
  EXPECT_EQ(c.rngBins, 512);
  EXPECT_EQ(c.bitsPerIQ, 8);
  EXPECT_DOUBLE_EQ(c.masterPRF, 1000.0);
  EXPECT_DOUBLE_EQ(c.carrierFreq, 141000000.0);
  EXPECT_STREQ(c.polarization, "HH");  // HBR 3, not HBR 1's VV
  EXPECT_EQ(c.rngCompFlg, 'N');
  EXPECT_STREQ(c.pulseModulation, "Linear FM chirp");
  EXPECT_DOUBLE_EQ(c.pulseLength, 0.000005);
  EXPECT_DOUBLE_EQ(c.pulseBandwidth, 12000000.0);
  EXPECT_DOUBLE_EQ(c.pulsePower, 1500.0);
  EXPECT_DOUBLE_EQ(c.antAzBeamwidth, 30.0);
  EXPECT_DOUBLE_EQ(c.antElBeamwidth, 40.0);
  EXPECT_DOUBLE_EQ(c.antDepression, 45.0);
  EXPECT_DOUBLE_EQ(c.antSquint, 0.5);
  EXPECT_DOUBLE_EQ(c.calTone, 1.0);
  EXPECT_DOUBLE_EQ(c.calFreq, 2.0);
  EXPECT_DOUBLE_EQ(c.sysLosses, 3.0);
  EXPECT_DOUBLE_EQ(c.measDelay0, 0.0000125);
  EXPECT_DOUBLE_EQ(c.calcDelay0, 0.000012);
  EXPECT_EQ(c.stcEnable, 'Y');
  EXPECT_EQ(c.stcDgcChannel, 2);
  EXPECT_DOUBLE_EQ(c.rxNoiseFigure, 4.0);
  EXPECT_EQ(c.dcOffset, 127);
  EXPECT_EQ(c.presumRatio, 4);
  EXPECT_EQ(c.digitalGain, 2);
  // 512 bins: one PRI ID step per 256 bins; start 1000, stop 5002 as written.
  EXPECT_EQ(c.priIdIncr, 2);
  EXPECT_EQ(c.startPriId, 1000);
  EXPECT_EQ(c.stopPriId, 5000);
  EXPECT_EQ(c.numPris, 2001);
}

TEST(ParseDataChannels, RadarASelectsItsOwnKeys) {
  Recording r = withRecords();
  r.startPriA = 101000;
  r.stopPriA = 105004;
  const Parsed p = parse(r.str(), 'A', '1');
  ASSERT_TRUE(p.ok) << p.report;
  EXPECT_DOUBLE_EQ(p.ch.samplingRate, 20000000.0);
  EXPECT_EQ(p.ch.rngBins, 1024);
  // 1024 bins give an increment of 4, so the stop is 105004 - 4 = 105000 and the count is (105000
  // - 101000) / 4 + 1 = 1001.
  EXPECT_EQ(p.ch.priIdIncr, 4);
  EXPECT_STREQ(p.ch.polarization, "VV");
  EXPECT_EQ(p.ch.presumRatio, 2);
  EXPECT_EQ(p.ch.startPriId, 101000);
  EXPECT_EQ(p.ch.stopPriId, 105000);
  EXPECT_EQ(p.ch.numPris, 1001);
}

TEST(ParseDataChannels, CountsGeneralWarnings) {
  Recording r = withRecords();
  r.remove(kGeneral, "Track Number");
  r.set(kGeneral, "Location", "");
  Parsed p = parse(r.str());
  ASSERT_TRUE(p.ok);
  // A missing key and an empty value each count as one warning, and the section prints a single
  // summary line. The empty location is still stored as "".
  EXPECT_EQ(p.report, "WARNINGS - during gen config parse : 2!!\n");
  EXPECT_STREQ(p.ch.location, "");

  // A removed comment line and an unreadable speed bring the total to 4.
  r.remove(kGeneral, "Comments");  // one more, printed once
  r.set(kGeneral, "Nominal Ground Speed", "fast");
  p = parse(r.str());
  EXPECT_EQ(p.report, "WARNINGS - during gen config parse : 4!!\n");
}

TEST(ParseDataChannels, CommentsAreCutAt200Characters) {
  Recording r = withRecords();
  std::string text;
  // Each piece is 10 characters, so 35 pieces make 350 characters. The stored comment starts with
  // the space after the colon and is capped at 200.
  for (int i = 0; i < 35; ++i) text += "comment" + std::to_string(i % 10) + "..";
  r.set(kGeneral, "Length of comments", "350");
  r.set(kGeneral, "Comments", text);
  Parsed p = parse(r.str());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.ch.commentLen, 200);
  EXPECT_EQ(std::string(p.ch.comments), (" " + text).substr(0, 200));

  // The count runs over the line end; a negative count gives no comment.
  r.set(kGeneral, "Length of comments", "10");
  r.set(kGeneral, "Comments", "abc");
  p = parse(r.str());
  // Ten raw characters are taken: the space, "abc", two newlines, then "// Z" from the next
  // section title.
  EXPECT_EQ(std::string(p.ch.comments), " abc\n\n// Z");
  r.set(kGeneral, "Length of comments", "-5");
  p = parse(r.str());
  EXPECT_STREQ(p.ch.comments, "");
}

TEST(ParseDataChannels, SectionWarnings) {
  struct Case {
    const char* title;
    const char* key;
    const char* value;  // nullptr: remove the line
    const char* warning;
  } cases[] = {
      {"// ZOV Configuration", "Enable PRI", nullptr, "WARNINGS - during ZOV config parse : 1!!\n"},
      {"// TMC Configuration", "RADAR B Sampling Rate", nullptr, "WARNINGS - during TMC config parse : 1!!\n"},
      {"// TMC Configuration", "RADAR B Sampling Rate", "ten", "WARNINGS - during TMC config parse : 1!!\n"},
      {"// HBR 3 Configuration", "Master PRF", nullptr, "WARNINGS - during HBR config parse : 1!!\n"},
      {"// HBR 3 Configuration", "Polarization", "", "WARNINGS - during HBR config parse : 1!!\n"},
      {"// HBR 3 Configuration", "Presum Ratio", "x", "WARNINGS - during HBR config parse : 1!!\n"},
  };
  for (const auto& c : cases) {
    Recording r = withRecords();
    // Each section counts its own warnings. A removed line or an unreadable value gives one
    // warning and the parse still succeeds.
    if (c.value)
      r.set(c.title, c.key, c.value);
    else
      r.remove(c.title, c.key);
    const Parsed p = parse(r.str());
    EXPECT_TRUE(p.ok) << c.key;
    EXPECT_EQ(p.report, c.warning) << c.key;
  }
}

TEST(ParseDataChannels, RangeBinsBelowOnePriIdStepAreRefused) {
  struct Case {
    const char* bins;
    bool ok;
    const char* report;
  } cases[] = {
      {"114", false,
       "ERROR - current data format requires at least 115 range bins\n"
       "Could be fixed in later software versions with zero padding\n"},
      {"200", false, "ERROR - 200 range bins give a PRI ID increment of 0 (at least 256 needed)!\n"},
      {"255", false, "ERROR - 255 range bins give a PRI ID increment of 0 (at least 256 needed)!\n"},
      {"256", true, ""},
      {"many", false, "ERROR - Num rng bins not read!\n"},
  };
  // Fewer than 115 bins get a separate refusal. From 115 to 255 bins the increment `bins / 256` is
  // 0, which is refused. "many" is not a number at all.
  for (const auto& c : cases) {
    Recording r = withRecords();
    r.set(kTMC, "RADAR B Sampling Bins", c.bins);
    const Parsed p = parse(r.str());
    EXPECT_EQ(p.ok, c.ok) << c.bins;
    EXPECT_EQ(p.report, c.report) << c.bins;
  }
  // 256 bins: increment 1.
  Recording r = withRecords();
  r.set(kTMC, "RADAR B Sampling Bins", "256");
  const Parsed p = parse(r.str());
  EXPECT_EQ(p.ch.priIdIncr, 1);
  // With increment 1 the stop is 5002 - 1 = 5001 and the count is (5001 - 1000) + 1 = 4002.
  EXPECT_EQ(p.ch.stopPriId, 5001);
  EXPECT_EQ(p.ch.numPris, 4002);
}

TEST(ParseDataChannels, ErrorsEndTheParse) {
  auto without = [](const std::string& text, const std::string& what) {
    std::string t = text;
    // Replaces only the first occurrence with "//", so that line no longer matches the header or
    // key it named.
    t.replace(t.find(what), what.size(), "//");
    return t;
  };
  const std::string good = withRecords().str();
  struct Case {
    std::string text;
    char radar, hbr;
    const char* report;
  } cases[] = {
      {without(good, kGeneral), 'B', '3', "ERROR - general config header not found!\n"},
      {without(good, "// ZOV Configuration"), 'B', '3', "ERROR - ZOV configuration header not found!\n"},
      {without(good, kTMC), 'B', '3', "ERROR - TMC configuration header not found!\n"},
      {good, 'C', '3', "ERROR - Radar C unknown!\n"},
      {good, 'B', '2', "ERROR - HBR config header not found!\n"},
      {good, 'B', '7', "ERROR - HBR config header not found!\n"},
      {without(good, "RADAR B Status bit definition"), 'B', '3', "ERROR - in search for 'RADAR B Status bit'..!\n"},
      {without(good, "RADAR B Stop PRIID Number"), 'B', '3', "ERROR - Radar stop PRI ID not read!\n"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.text, c.radar, c.hbr);
    EXPECT_FALSE(p.ok) << c.report;
    EXPECT_EQ(p.report, c.report);
  }
  Recording r = withRecords();
  r.stopPriB = -1;  // replaced below by text
  std::string t = r.str();
  // `rfind` picks the last "-1" in the text, which is the value on the stop line.
  t.replace(t.rfind("-1"), 2, "end");
  EXPECT_EQ(parse(t).report, "ERROR - Radar stop PRI ID not read!\n");
  t = r.header();
  // Replaces the whole 32-character start line inside the header alone, then appends the trailer.
  t.replace(t.find("RADAR B Start PRIID Number: 1000"), 32, "RADAR B Start PRIID Number: ???");
  EXPECT_EQ(parse(t + r.trailer()).report, "ERROR - Start PRI ID not read!\n");
}

// PRI IDs whose difference or count would overflow are refused; the largest
// accepted ones give a count without overflow.
TEST(ParseDataChannels, PriIdsBeyondTwoToThe62Refused) {
  // Values at or beyond ±2^62 are refused. The widest accepted pair gives a difference of 2^63 -
  // 4, and a count of (2^63 - 4) / 2 + 1 = 2^62 - 1, both within int64.
  struct Case {
    int64_t start, stop;
    const char* report;
  } cases[] = {
      {-1, INT64_MAX, "ERROR - Radar stop PRI ID 9223372036854775807 out of range!\n"},
      {INT64_MIN, 5002, "ERROR - Start PRI ID -9223372036854775808 out of range!\n"},
      {-(int64_t{1} << 62), 1000, "ERROR - Start PRI ID -4611686018427387904 out of range!\n"},
      {-(int64_t{1} << 62) + 1, (int64_t{1} << 62) - 1, ""},
  };
  for (const auto& c : cases) {
    Recording r = withRecords();
    r.startPriB = c.start;
    r.stopPriB = c.stop;
    const Parsed p = parse(r.str());
    EXPECT_EQ(p.report, c.report) << c.start << " " << c.stop;
    // A case should succeed exactly when no report is expected.
    EXPECT_EQ(p.ok, *c.report == '\0');
    if (p.ok) {
      EXPECT_EQ(p.ch.numPris, (c.stop - 2 - c.start) / 2 + 1);  // 512 bins: increment 2
    }
  }
}

TEST(ParseDataChannels, MiddleImuSampleOfEachRadar) {
  // Target start + (stop - start) / 2 = 1000 + 2000: the record at 3000 for
  // radar B (IDs after "IDB"); radar A reads the ID right after "Sync IDA".
  Recording r = withRecords();
  Parsed p = parse(r.str());
  ASSERT_TRUE(p.ok);
  // Index (3000 - 990) / 10 = 201, which is 12:03:21.
  const int64_t i = (3000 - 990) / 10;  // record index, 1 s per record from 12:00:00
  EXPECT_EQ(p.ch.imuHours, 12);
  EXPECT_EQ(p.ch.imuMinutes, i / 60);
  EXPECT_NEAR(p.ch.imuSeconds, static_cast<double>(i % 60), 1e-9);
  EXPECT_NEAR(p.ch.intLat, -34.0, 1e-7);
  EXPECT_NEAR(p.ch.intHgt, 3000.0, 1e-4);
  EXPECT_NEAR(p.ch.word27Angle, 12.5, 1e-7);

  r.startPriA = 101000;
  r.stopPriA = 101402;  // target 101200: radar B ID 1200
  p = parse(r.str(), 'A', '3');
  ASSERT_TRUE(p.ok) << p.report;
  // ID 1200 is record index 21, which is 12:00:21.
  const int64_t j = (1200 - 990) / 10;
  EXPECT_EQ(p.ch.imuMinutes, j / 60);
  EXPECT_NEAR(p.ch.imuSeconds, static_cast<double>(j % 60), 1e-9);
}

TEST(ParseDataChannels, MiddleImuSampleFallsBackToTheLastRecord) {
  Recording r = Recording::Default();
  // The target of 3000 lies past every record, so the last one (index 4, at 4 s) is used.
  r.addRecords(990, 10, 5);  // 990 .. 1030, all before the middle
  Parsed p = parse(r.str());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.ch.imuHours, 12);
  EXPECT_EQ(p.ch.imuMinutes, 0);
  EXPECT_NEAR(p.ch.imuSeconds, 4.0, 1e-9);

  r.records.clear();
  p = parse(r.str());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.report, "WARNING - no IMU/GPS data found!\n");
  // With no records the parse still succeeds, and every IMU field keeps -999.
  EXPECT_EQ(p.ch.imuHours, -999);
  EXPECT_EQ(p.ch.imuMinutes, -999);
  EXPECT_DOUBLE_EQ(p.ch.imuSeconds, -999.0);
  EXPECT_DOUBLE_EQ(p.ch.intLat, -999.0);
  EXPECT_DOUBLE_EQ(p.ch.intLong, -999.0);
  EXPECT_DOUBLE_EQ(p.ch.intHgt, -999.0);
  EXPECT_DOUBLE_EQ(p.ch.word27Angle, -999.0);

  // A last message cut short by the end of the file is never decoded.
  r.addRecords(990, 10, 2);
  // One complete record is followed by a sync line and only 40 bytes of message. The fallback
  // takes that last record and cannot decode it, so the values stay -999 even though an earlier
  // complete record exists.
  std::string t = r.header() + recgen::MotionRecordBytes(990, 990, r.records[0].words) +
                  "\nSync IDA 1000 IDB 1000\n" + std::string(40, 'x');
  p = parse(t + "\nRADAR B Stop PRIID Number: 5002\n");
  EXPECT_TRUE(p.ok);
  EXPECT_NE(p.report.find("WARNING - IMU/GPS message cut short by the end of the file!\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(p.ch.intLat, -999.0);
}

TEST(ParseDataChannels, PresenceOnlyChecksForRecordsWithoutDecoding) {
  Recording r = withRecords();
  Parsed p = parse(r.str(), 'B', '3', ImuSample::PresenceOnly);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.report, "");
  // When records are present nothing is decoded, so the fields keep their defaults of 0. Only when
  // no records exist do they become -999.
  EXPECT_EQ(p.ch.imuHours, 0);
  EXPECT_DOUBLE_EQ(p.ch.intLat, 0.0);
  EXPECT_EQ(p.ch.numPris, 2001);

  r.records.clear();
  p = parse(r.str(), 'B', '3', ImuSample::PresenceOnly);
  EXPECT_EQ(p.report, "WARNING - no IMU/GPS data found!\n");
  EXPECT_DOUBLE_EQ(p.ch.intLat, -999.0);
}

TEST(ParseZOVFile, ChannelsFromSystemsEnabledInOrder) {
  Recording r = withRecords();
  // The channels come out in the order the list names them, each parsed with its own radar's keys,
  // such as 512 and 1024 bins.
  r.systemsEnabled = "RADAR_B_HBR3, RADAR_A_HBR1";
  FILE* zov = std::tmpfile();
  const std::string text = r.str();
  std::fwrite(text.data(), 1, text.size(), zov);
  char* buf = nullptr;
  size_t len = 0;
  FILE* report = open_memstream(&buf, &len);
  std::array<ZOVChannel, kMaxZOVChannels> chans;
  int16_t count = 0;
  ParseZOVFile(report, zov, count, chans);
  std::fclose(report);
  EXPECT_EQ(std::string(buf, len), "Number of data channels = 2\n");
  std::free(buf);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(chans[0].radar, 'B');
  EXPECT_EQ(chans[0].hbr, '3');
  EXPECT_EQ(chans[1].radar, 'A');
  EXPECT_EQ(chans[1].hbr, '1');
  EXPECT_EQ(chans[0].rngBins, 512);
  EXPECT_EQ(chans[1].rngBins, 1024);
  std::fclose(zov);
}

TEST(ParseZOVFile, MissingListOrChannels) {
  struct Case {
    std::string systems;
    const char* report;
  } cases[] = {{"none", "ERROR - No valid data channels!\n"},
               {"RADAR_B only", "ERROR - No valid data channels!\n"}};
  for (const auto& c : cases) {
    Recording r = withRecords();
    r.systemsEnabled = c.systems;
    FILE* zov = std::tmpfile();
    const std::string text = r.str();
    std::fwrite(text.data(), 1, text.size(), zov);
    char* buf = nullptr;
    size_t len = 0;
    FILE* report = open_memstream(&buf, &len);
    std::array<ZOVChannel, kMaxZOVChannels> chans;
    int16_t count = 0;
    std::string message;
    try {
      ParseZOVFile(report, zov, count, chans);
    } catch (const sig::FatalError& e) {
      message = e.what();
    }
    std::fclose(report);
    EXPECT_EQ(std::string(buf, len), "");  // the error travels in the exception, not on the stream
    EXPECT_EQ(message, c.report);
    std::free(buf);
    std::fclose(zov);
  }
}

}  // namespace
