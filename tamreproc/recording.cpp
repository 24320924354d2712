// The recording: its channels, the needed header keys, the parsed channel
// record and the motion records of the chosen navigation solution.
#include <cmath>
#include <cstring>
#include <limits>

#include "navdump.h"
#include "program.h"
#include "sigcore.h"
#include "tamreproc.h"

namespace tamre {

namespace {

// markUnset writes these marks before parsing: NaN for the reals, tested with isfinite, and
// INT16_MIN for the 16-bit fields. checkConverted can then tell a key the parser never converted.
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
constexpr int16_t kUnset16 = std::numeric_limits<int16_t>::min();

// The channels of "Systems enabled", read as the header parser reads them.
std::vector<std::string> enabledChannels(FILE* fp) {
  // A nonzero SeekP result means not found, and then the list is empty, which pickChannel reports.
  // Each entry is the character after "RADAR_" and the one after "_HBR", so "RADAR_A_HBR2" gives
  // "A2", for up to kMaxZOVChannels entries.
  std::vector<std::string> out;
  if (SeekP(fp, "// General Configuration", "", -1, 0) != 0) return out;
  if (SeekP(fp, "Systems enabled", ":", 200, -1) != 0) return out;
  for (int i = 0; i < kMaxZOVChannels; ++i) {
    if (SeekP(fp, "RADAR_", "", 100, -1) != 0) break;
    const int radar = std::fgetc(fp);
    if (SeekP(fp, "_HBR", "", 100, -1) != 0) break;
    const int hbr = std::fgetc(fp);
    if (radar == EOF || hbr == EOF) break;
    out.push_back({static_cast<char>(radar), static_cast<char>(hbr)});
  }
  return out;
}

// Position after a section title, -1 when the title is absent.
int64_t sectionStart(FILE* fp, const std::string& title) {
  // Returns the file position just after the title. The key searches start from there.
  if (SeekP(fp, title.c_str(), "", -1, 0) != 0) return -1;
  return ftello(fp);
}

// The key must be followed by ':' and lie within limit, passed to SeekP as its reach, from the
// section start. False when the section or the key is absent.
bool keyIn(FILE* fp, const std::string& title, const std::string& key, int64_t limit) {
  const int64_t pos = sectionStart(fp, title);
  return pos >= 0 && SeekP(fp, key.c_str(), ":", limit, pos) == 0;
}

struct NeededKey {
  std::string title, key;
  int64_t limit;
};

// The keys the run cannot do without, in the sections the parser reads them
// from and within the same reach.
std::vector<NeededKey> neededKeys(char radar, char hbr, const Options& o) {
  // "Antenna azimuth b" is matched as a prefix of the key and is required only when AzRes= is
  // absent. The Start PRIID key is looked for under the "RADAR B Status bit definition" title
  // whichever radar is chosen.
  const std::string r(1, radar), hbrTitle = std::string("// HBR ") + hbr + " Configuration";
  std::vector<NeededKey> keys = {
      {"// General Configuration", "Average Terrain Height", 1000},
      {"// TMC Configuration", "RADAR " + r + " Sampling Rate", 1000},
      {"// TMC Configuration", "RADAR " + r + " Sampling Bins", 1000},
      {hbrTitle, "Master PRF", 1100},
      {hbrTitle, "Carrier Frequency", 1100},
      {hbrTitle, "Pulse Length", 1100},
      {hbrTitle, "Pulse Bandwidth", 1100},
      {hbrTitle, "Measured Delay0", 1100},
      {hbrTitle, "Presum Ratio", 1100},
      {hbrTitle, "DC offset", 1100},
      {"RADAR B Status bit definition", "RADAR " + r + " Start PRIID Number", -1},
  };
  if (o.get("AzRes").empty()) keys.push_back({hbrTitle, "Antenna azimuth b", 1100});
  return keys;
}

// The section is tested first so that the message can tell a missing section from a missing key.
void checkNeededKeys(FILE* fp, const ZOVChannel& ch, const Options& o) {
  for (const auto& k : neededKeys(ch.radar, ch.hbr, o)) {
    if (sectionStart(fp, k.title) < 0)
      sig::fail("ERROR - recording header lacks the section \"%s\"!\n", k.title.c_str());
    if (!keyIn(fp, k.title, k.key, k.limit))
      sig::fail("ERROR - recording header lacks the key \"%s\" (section \"%s\")!\n", k.key.c_str(), k.title.c_str());
  }
}

// Values that came back unconverted keep their unset marks.
void checkConverted(const ZOVChannel& ch, const Options& o) {
  // NaN here means the parser left the key's value unconverted.
  const struct {
    const char* key;
    double v;
  } reals[] = {{"Sampling Rate", ch.samplingRate},  {"Master PRF", ch.masterPRF},
               {"Carrier Frequency", ch.carrierFreq}, {"Pulse Length", ch.pulseLength},
               {"Pulse Bandwidth", ch.pulseBandwidth}, {"Measured Delay0", ch.measDelay0},
               {"Average Terrain Height", ch.aveTerrainHgt}};
  for (const auto& r : reals)
    if (!std::isfinite(r.v)) sig::fail("ERROR - recording header key \"%s\" holds no number!\n", r.key);
  // Without AzRes=, the beamwidth must be strictly between 0 and 180 degrees.
  if (o.get("AzRes").empty() && !(ch.antAzBeamwidth > 0 && ch.antAzBeamwidth < 180))
    sig::fail("ERROR - recording header key \"Antenna azimuth beamwidth\" holds no beamwidth (give AzRes=)!\n");
  if (ch.presumRatio == kUnset16 || ch.presumRatio < 1)
    sig::fail("ERROR - recording header key \"Presum Ratio\" holds no ratio of at least 1!\n");
  if (ch.dcOffset == kUnset16) sig::fail("ERROR - recording header key \"DC offset\" holds no number!\n");
  if (!(ch.samplingRate > 0) || !(ch.masterPRF > 0) || !(ch.carrierFreq > 0) || !(ch.pulseLength > 0))
    sig::fail("ERROR - sampling rate, master PRF, carrier frequency and pulse length must be positive!\n");
  // The increment is derived as range bins / 256, so fewer than 256 bins (200, for example) give 0
  // and are refused.
  if (ch.priIdIncr < 1) sig::fail("ERROR - %ld range bins give no PRI ID increment (256 bins at least)!\n",
                                  static_cast<long>(ch.rngBins));
  // Fewer than two PRIs are refused.
  if (ch.numPris < 2) sig::fail("ERROR - the recording's start and stop PRI IDs leave %ld PRIs!\n",
                                static_cast<long>(ch.numPris));
}

// nomGrndSpeed is also marked but not checked in checkConverted. motionParams tests it with "> 0",
// which NaN fails.
void markUnset(ZOVChannel& ch) {
  ch.samplingRate = ch.masterPRF = ch.carrierFreq = ch.pulseLength = ch.pulseBandwidth = kUnset;
  ch.measDelay0 = ch.antAzBeamwidth = ch.nomGrndSpeed = ch.aveTerrainHgt = kUnset;
  ch.presumRatio = ch.dcOffset = kUnset16;
}

// Picks the channel: Radar=/HBR= when given (it must be enabled), else the
// first of "Systems enabled".
void pickChannel(const Options& o, const std::vector<std::string>& enabled, ZOVChannel& ch) {
  // Radar= and HBR= each replace one character of the first enabled channel. With "A1" and "B2"
  // enabled, HBR=2 alone asks for "A2", which is not enabled and fails with both listed.
  if (enabled.empty()) sig::fail("ERROR - recording lists no channel under \"Systems enabled\"!\n");
  std::string want = enabled.front();
  const std::string radar = o.get("Radar"), hbr = o.get("HBR");
  if (!radar.empty()) want[0] = radar[0];
  if (!hbr.empty()) want[1] = hbr[0];
  if ((!radar.empty() && radar.size() != 1) || (!hbr.empty() && hbr.size() != 1))
    sig::fail("ERROR - Radar= takes A or B, HBR= one digit 1 to 6!\n");
  bool found = false;
  for (const auto& e : enabled) found = found || e == want;
  if (!found) {
    std::string list;
    for (const auto& e : enabled) list += (list.empty() ? "" : ", ") + std::string("RADAR_") + e[0] + "_HBR" + e[1];
    sig::fail("ERROR - channel RADAR_%c_HBR%c is not in the recording (enabled: %s)!\n", want[0], want[1],
              list.c_str());
  }
  ch.radar = want[0];
  ch.hbr = want[1];
}

// The optional antenna side: "Antenna side: L" in the channel's section.
char antennaSide(FILE* fp, char hbr) {
  // Returns 0 when the key is absent or its character is not L or R after upper-casing, so "l"
  // counts as L.
  const std::string title = std::string("// HBR ") + hbr + " Configuration";
  if (!keyIn(fp, title, "Antenna side", 1100)) return 0;
  char c = 0;
  ReadChar(fp, &c);
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return c == 'L' || c == 'R' ? c : 0;
}

// utc is seconds into the day. Any nav other than GPS or INS selects the integrated solution, and
// readRecording has already limited nav to INT, GPS or INS.
MotionRecord pick(int64_t pri, const IMUMsg5& m, const std::string& nav) {
  MotionRecord r;
  r.pri = pri;
  r.utc = static_cast<double>(m.hours * 3600 + m.minutes * 60) + m.seconds;
  if (nav == "GPS") {
    r.lat = m.gpsLat, r.lon = m.gpsLong, r.hgt = m.gpsHgt;
  } else if (nav == "INS") {
    r.lat = m.inertLat, r.lon = m.inertLong, r.hgt = m.baroInertHgt;
  } else {
    r.lat = m.intLat, r.lon = m.intLong, r.hgt = m.intHgt;
  }
  return r;
}

// Every motion record from the start to the stop PRI ID, in file order.
std::vector<MotionRecord> readMotion(FILE* fp, const ZOVChannel& ch, const std::string& nav) {
  // Scanning starts after ":EndTimingCFG" when present, else at the file start. A record past the
  // stop PRI ends the scan, one before the start is skipped, and one whose PRI does not exceed the
  // last kept one is dropped, so PRIs strictly increase.
  std::vector<MotionRecord> out;
  ZOVScanner scan(fp);
  if (!scan.seekP(":EndTimingCFG", "", -1, 0)) scan.seek(0);
  int64_t pri = 0;
  IMUMsg5 rec;
  while (ReadZOVMotionRec(scan, ch.radar, pri, rec) == kMotionRecord) {
    if (pri > ch.stopPriId) break;
    if (pri < ch.startPriId) continue;
    if (!out.empty() && pri <= out.back().pri) continue;  // trakel wants increasing PRIs
    out.push_back(pick(pri, rec, nav));
  }
  return out;
}

// Runs the header parser with its report caught, so that its ERROR lines
// travel in the exception.
void parseChannel(FILE* fp, ZOVChannel& ch, FILE* report) {
  // open_memstream collects the parser's report in memory. text and len are valid only after
  // fclose, so the copy follows it, and text is freed afterwards.
  char* text = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&text, &len);
  if (!mem) sig::fail("ERROR - no memory for the header report!\n");
  std::string caught;
  bool failed = false;
  try {
    ParseDataChannels(mem, fp, 1, &ch, ImuSample::PresenceOnly);
  } catch (const sig::FatalError&) {
    failed = true;
  }
  std::fclose(mem);
  caught.assign(text ? text : "", len);
  std::free(text);
  // On failure the caught report becomes the exception's message, or a generic line when it is
  // empty; on success it goes to report.
  if (failed) throw sig::FatalError(caught.empty() ? "ERROR - recording header not readable!\n" : caught);
  std::fputs(caught.c_str(), report);
}

// WGS-84 geodetic (degrees, metres) to earth-centred cartesian metres.
void toEcef(double latDeg, double lonDeg, double h, double xyz[3]) {
  // e2 is the WGS-84 squared eccentricity and n the prime-vertical radius. Latitude 0, longitude 0
  // and height 0 give (6378137, 0, 0).
  constexpr double a = 6378137.0, e2 = 0.006694380066, deg = 3.14159265358979323846 / 180.0;
  const double la = latDeg * deg, lo = lonDeg * deg;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(la) * std::sin(la));
  xyz[0] = (n + h) * std::cos(la) * std::cos(lo);
  xyz[1] = (n + h) * std::cos(la) * std::sin(lo);
  xyz[2] = (n * (1.0 - e2) + h) * std::sin(la);
}

}  // namespace

// The channel is chosen and its keys checked first. Presence flags are read before markUnset,
// whose marks must precede parseChannel for checkConverted to work. Motion is read last because it
// needs the parsed start and stop PRI IDs.
Recording readRecording(const Options& o, FILE* report) {
  Recording r;
  sig::File fp(o.recording, "rb");
  if (!fp.is_open()) sig::fail("ERROR - recording %s not found/opened!\n", o.recording.c_str());
  const std::string nav = o.get("Nav", "INT");
  if (nav != "INT" && nav != "GPS" && nav != "INS") sig::fail("ERROR - Nav=%s: INT, GPS or INS!\n", nav.c_str());
  r.enabled = enabledChannels(fp);
  pickChannel(o, r.enabled, r.ch);
  if (r.ch.radar != 'A' && r.ch.radar != 'B') sig::fail("ERROR - Radar %c unknown (A or B)!\n", r.ch.radar);
  checkNeededKeys(fp, r.ch, o);
  const std::string title = std::string("// HBR ") + r.ch.hbr + " Configuration";
  r.present["Nominal Ground Speed"] = keyIn(fp, "// General Configuration", "Nominal Ground Speed", 1000);
  r.present["Bits per I and Q"] = keyIn(fp, title, "Bits per I and Q", 1100);
  r.present["Range Compression"] = keyIn(fp, title, "Range Compression", 1100);
  r.present["Antenna azimuth beamwidth"] = keyIn(fp, title, "Antenna azimuth b", 1100);
  r.antennaSide = antennaSide(fp, r.ch.hbr);
  markUnset(r.ch);
  parseChannel(fp, r.ch, report);
  checkConverted(r.ch, o);
  r.motion = readMotion(fp, r.ch, nav);
  return r;
}

// Speed = the straight chord between the first and last records, both at the first height, divided
// by the time their PRI IDs span; 2000 m over 20 s gives 100 m/s. Fewer than two records or no
// elapsed time give 0, which motionParams treats as no motion.
double motionSpeed(const Recording& r, double storedPrf) {
  if (r.motion.size() < 2) return 0;
  const MotionRecord& a = r.motion.front();
  const MotionRecord& b = r.motion.back();
  double p1[3], p2[3];
  toEcef(a.lat, a.lon, a.hgt, p1);
  toEcef(b.lat, b.lon, a.hgt, p2);  // both at the first height: the horizontal distance
  const double dist = std::hypot(p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]);
  // The PRI ID difference is divided by the increment in integer arithmetic before the division by
  // the PRF.
  const double t = static_cast<double>(PriDiff(b.pri, a.pri) / r.ch.priIdIncr) / storedPrf;
  return t > 0 ? dist / t : 0;
}

}  // namespace tamre
