// Parsing of the recorder's configuration headers into channel records.
#include "lbrscan/lbrscan.h"

#include <algorithm>
#include <cstdio>

#include "lbrscan/zovscan.h"
#include "progrun.h"
#include "sigcore.h"

namespace {

// kMega turns values written in MHz into Hz, and kMicro turns microseconds into seconds.
constexpr double kMega = 1000000.0;
constexpr double kMicro = 0.000001;
constexpr int64_t kMinRngBins = 115;
// Each 256 range bins make one step of the PRI ID. The minimum of 115 bins is checked separately
// in parseTMC.
constexpr int64_t kBinsPerPriIdStep = 256;

// PRI IDs beyond this are refused, so that their differences and counts fit
// in 64 bits.
constexpr int64_t kMaxPriId = (int64_t{1} << 62) - 1;

// Position right after a section title searched from the start of the file,
// or -1 when the title is absent.
int64_t findTitle(FILE* fp, const char* title) {
  // The title is searched from offset 0 with no character limit, so the stream ends up just past
  // the first occurrence in the file.
  if (SeekP(fp, title, "", -1, 0) != 0) return -1;
  return ftello(fp);
}

// Reads the values of one section: every key is searched from the section
// position within a fixed number of characters; each key not found, empty
// text, unconvertible number or unreadable flag counts one warning.
class SectionReader {
 public:
  // Every key is searched again from the section position, so keys may appear in any order. The
  // limit keeps the search from running into the next section.
  SectionReader(FILE* fp, int64_t sectionPos, int64_t limit) : fp_(fp), pos_(sectionPos), limit_(limit) {}

  long warnings() const { return warnings_; }
  void addWarning() { ++warnings_; }

  // The ":" arrow leaves the stream just past the colon, so the value read next is the one
  // belonging to the key.
  bool find(const char* key) { return SeekP(fp_, key, ":", limit_, pos_) == 0; }

  void text(const char* key, char* buf, int size) {
    if (!find(key) || ReadStr(fp_, buf, size) != 0) ++warnings_;
  }
  void flag(const char* key, char& out) {
    if (!find(key) || ReadChar(fp_, &out) != 0) ++warnings_;
  }
  // factor is applied only to a value that was actually read; otherwise out keeps what the caller
  // set. For example, "Carrier Frequency: 9600" read with kMega stores 9.6e9.
  void real(const char* key, double& out, double factor = 1.0) {
    double v;
    if (find(key) && std::fscanf(fp_, "%lf", &v) == 1)
      out = v * factor;
    else
      ++warnings_;
  }
  void integer(const char* key, int64_t& out) {
    long v;
    if (find(key) && std::fscanf(fp_, "%ld", &v) == 1)
      out = v;
    else
      ++warnings_;
  }
  void shortInt(const char* key, int16_t& out) {
    short v;
    if (find(key) && std::fscanf(fp_, "%hd", &v) == 1)
      out = v;
    else
      ++warnings_;
  }

 private:
  FILE* fp_;
  int64_t pos_;
  int64_t limit_;
  long warnings_ = 0;
};

void parseGeneral(FILE* report, FILE* fp, ZOVChannel& ch) {
  const int64_t section = findTitle(fp, "// General Configuration");
  if (section < 0) sig::fail("ERROR - general config header not found!\n");
  SectionReader r(fp, section, 1000);
  r.text("Sensor", ch.sensor, sizeof ch.sensor);
  r.text("Location", ch.location, sizeof ch.location);
  r.text("Mission Number", ch.missionNum, sizeof ch.missionNum);
  r.text("Track Number", ch.trackNum, sizeof ch.trackNum);
  r.text("Date", ch.date, sizeof ch.date);
  r.real("Nominal Ground Speed", ch.nomGrndSpeed);
  r.real("Average Terrain Height", ch.aveTerrainHgt);

  // Without a length, or without a Comments key, one warning is added and the report is printed
  // early. comments and commentLen keep their previous values.
  long length = 0;
  const bool haveLength = r.find("Length of comments") && std::fscanf(fp, "%ld", &length) == 1;
  if (!haveLength || !r.find("Comments")) {
    r.addWarning();
    std::fprintf(report, "WARNINGS - during gen config parse : %ld!!\n", r.warnings());
    return;
  }
  // The count is clamped to 0..200 so that comments[200] always has room for the terminator. A
  // length of 350 copies 200 characters. A negative length copies none, while commentLen keeps the
  // negative value.
  const int64_t n = std::clamp<int64_t>(length, 0, 200);
  ch.commentLen = std::min<int64_t>(length, 200);
  int64_t got = 0;
  for (; got < n; ++got) {  // raw characters right after the colon, line ends included
    const int c = std::getc(fp);
    if (c == EOF) break;
    ch.comments[got] = static_cast<char>(c);
  }
  // If the file ends early, the string stops at the last character read, while commentLen still
  // holds the length taken from the header.
  ch.comments[got] = '\0';
  if (r.warnings() != 0) std::fprintf(report, "WARNINGS - during gen config parse : %ld!!\n", r.warnings());
}

void parseZOVSection(FILE* report, FILE* fp, ZOVChannel& ch) {
  const int64_t section = findTitle(fp, "// ZOV Configuration");
  if (section < 0) sig::fail("ERROR - ZOV configuration header not found!\n");
  SectionReader r(fp, section, 500);
  r.flag("Enable PRI", ch.priEnable);
  if (r.warnings() != 0) std::fprintf(report, "WARNINGS - during ZOV config parse : %ld!!\n", 1L);
}

void parseTMC(FILE* report, FILE* fp, ZOVChannel& ch) {
  const int64_t section = findTitle(fp, "// TMC Configuration");
  if (section < 0) sig::fail("ERROR - TMC configuration header not found!\n");
  // The radar letter is checked before the keys are built from it, because only A and B have keys.
  if (ch.radar != 'A' && ch.radar != 'B') sig::fail("ERROR - Radar %c unknown!\n", ch.radar);
  const bool a = ch.radar == 'A';
  SectionReader r(fp, section, 1000);
  r.real(a ? "RADAR A Sampling Rate" : "RADAR B Sampling Rate", ch.samplingRate);
  ch.samplingRate *= kMega;  // MHz as written; applied whether or not the key was there

  // A missing key only counts as a warning and leaves rngBins as the caller set it. A key that is
  // present but whose number cannot be read is fatal.
  if (r.find(a ? "RADAR A Sampling Bins" : "RADAR B Sampling Bins")) {
    long bins;
    if (std::fscanf(fp, "%ld", &bins) != 1) sig::fail("ERROR - Num rng bins not read!\n");
    ch.rngBins = bins;
  } else {
    r.addWarning();
  }

  // The 115 check comes first, so 100 bins gives this message and 200 bins gives the 256 message
  // below.
  if (ch.rngBins < kMinRngBins) {
    sig::fail("ERROR - current data format requires at least 115 range bins\n"
             "Could be fixed in later software versions with zero padding\n");
  }
  if (ch.rngBins < kBinsPerPriIdStep) {
    // One PRI ID step per 256 range bins: fewer bins would give no step at all.
    sig::fail("ERROR - %ld range bins give a PRI ID increment of 0 (at least 256 needed)!\n",
             static_cast<long>(ch.rngBins));
  }
  if (r.warnings() > 0) std::fprintf(report, "WARNINGS - during TMC config parse : %ld!!\n", r.warnings());
}

void parseHBR(FILE* report, FILE* fp, ZOVChannel& ch) {
  // The HBR number must be '1' to '6' before the title is composed; '3' searches for "// HBR 3
  // Configuration".
  if (ch.hbr < '1' || ch.hbr > '6') sig::fail("ERROR - HBR config header not found!\n");
  char title[32];
  std::snprintf(title, sizeof title, "// HBR %c Configuration", ch.hbr);
  const int64_t section = findTitle(fp, title);
  if (section < 0) sig::fail("ERROR - HBR config header not found!\n");

  SectionReader r(fp, section, 1100);
  r.shortInt("Bits per I and Q", ch.bitsPerIQ);
  r.real("Master PRF", ch.masterPRF);
  r.real("Carrier Frequency", ch.carrierFreq, kMega);
  r.text("Polarization", ch.polarization, sizeof ch.polarization);
  r.flag("Range Compression", ch.rngCompFlg);
  r.text("Pulse Modulation", ch.pulseModulation, sizeof ch.pulseModulation);
  r.real("Pulse Length", ch.pulseLength, kMicro);
  r.real("Pulse Bandwidth", ch.pulseBandwidth, kMega);
  r.real("Pulse Power", ch.pulsePower, 1000.0);
  r.real("Antenna azimuth b", ch.antAzBeamwidth);
  r.real("Antenna elevation b", ch.antElBeamwidth);
  r.real("Antenna depression a", ch.antDepression);
  r.real("Antenna squint", ch.antSquint);
  r.real("Calibration tone", ch.calTone);
  r.real("Calibration frequency", ch.calFreq);
  r.real("System Losses", ch.sysLosses);
  r.real("Measured Delay0", ch.measDelay0, kMicro);
  r.real("Calculated delay0", ch.calcDelay0, kMicro);
  r.flag("Calculated STC en", ch.stcEnable);
  r.shortInt("STC/DGC Assigned ch", ch.stcDgcChannel);
  r.real("Receiver noise figure", ch.rxNoiseFigure);
  r.shortInt("DC offset", ch.dcOffset);
  r.shortInt("Presum Ratio", ch.presumRatio);
  r.integer("Digital Gain", ch.digitalGain);
  if (r.warnings() > 0) std::fprintf(report, "WARNINGS - during HBR config parse : %ld!!\n", r.warnings());
}

void parsePriIds(FILE* fp, ZOVChannel& ch) {
  // The start key is searched after the radar B status title even for radar A. If the start key is
  // missing, startPriId keeps its previous value without a warning.
  const int64_t status = findTitle(fp, "RADAR B Status bit definition");
  if (status < 0) sig::fail("ERROR - in search for 'RADAR B Status bit'..!\n");
  const bool a = ch.radar == 'A';
  if (SeekP(fp, a ? "RADAR A Start PRIID Number" : "RADAR B Start PRIID Number", ":", -1, status) == 0) {
    long start;
    if (std::fscanf(fp, "%ld", &start) != 1) sig::fail("ERROR - Start PRI ID not read!\n");
    if (start > kMaxPriId || start < -kMaxPriId) sig::fail("ERROR - Start PRI ID %ld out of range!\n", start);
    ch.startPriId = start;
  }

  const int64_t size = sig::streamSize(fp);
  // The stop key is looked for only near the end of the file: from 500 bytes before the end,
  // reading at most 511 characters.
  const int64_t tail = std::max<int64_t>(0, size - 500);
  long stop;
  if (SeekP(fp, a ? "RADAR A Stop PRIID Number" : "RADAR B Stop PRIID Number", ":", 510, tail) != 0 ||
      std::fscanf(fp, "%ld", &stop) != 1)
    sig::fail("ERROR - Radar stop PRI ID not read!\n");
  if (stop > kMaxPriId || stop < -kMaxPriId) sig::fail("ERROR - Radar stop PRI ID %ld out of range!\n", stop);

  // For example, 1024 bins give an increment of 4. A written start of 1000 and stop of 5004 give
  // stopPriId 5000 and numPris (5000 - 1000) / 4 + 1 = 1001.
  ch.priIdIncr = ch.rngBins / kBinsPerPriIdStep;  // at least 1: fewer bins were refused
  ch.stopPriId = PriDiff(stop, ch.priIdIncr);
  ch.numPris = PriDiff(ch.stopPriId, ch.startPriId) / ch.priIdIncr + 1;
}

// -999 in every IMU field marks a recording without a usable motion record.
void setNoImu(ZOVChannel& ch) {
  ch.imuHours = -999;
  ch.imuMinutes = -999;
  ch.imuSeconds = -999.0;
  ch.intLat = -999.0;
  ch.intLong = -999.0;
  ch.intHgt = -999.0;
  ch.word27Angle = -999.0;
}

// The first motion record at or after the middle PRI ID (the last record
// when none reaches it).
void sampleMiddleImu(FILE* report, FILE* fp, ZOVChannel& ch, ImuSample mode) {
  // The scanner reads blocks on its own. syncStream at each exit that returns to the caller puts
  // fp where the scan ended, so reads that follow continue from there.
  ZOVScanner scan(fp);
  if (!scan.seekP("Sync IDA", "", -1, 0)) {
    std::fprintf(report, "WARNING - no IMU/GPS data found!\n");
    setNoImu(ch);
    return;
  }
  if (mode == ImuSample::PresenceOnly) {
    scan.syncStream();
    return;
  }
  // The midpoint goes through a double and is added in unsigned arithmetic, so that absurd IDs
  // wrap rather than overflow. A start of 1000 and stop of 5000 give a target of 3000.
  const int64_t half = static_cast<int64_t>(static_cast<double>(PriDiff(ch.stopPriId, ch.startPriId)) * 0.5);
  const int64_t target = static_cast<int64_t>(static_cast<uint64_t>(ch.startPriId) + static_cast<uint64_t>(half));
  for (;;) {
    // For radar B, its PRI ID follows "IDB" within 50 characters of the marker. For radar A, the
    // number right after "Sync IDA" is read.
    if (ch.radar == 'B') scan.seekP("IDB", "", 50, -1);
    int64_t pri;
    if (scan.readLong(pri) && pri >= target) break;
    // Later markers must start a line. When none is left, the scanner stays at the last record,
    // and that record is decoded.
    if (!scan.seekP("\nSync IDA", "", -1, -1)) break;
  }
  // The binary message starts right after the end of the marker line.
  scan.seekP("\n", "", -1, -1);
  unsigned char msg[kMsg5Bytes];
  if (scan.read(msg, kMsg5Bytes) != kMsg5Bytes) {
    std::fprintf(report, "WARNING - IMU/GPS message cut short by the end of the file!\n");
    setNoImu(ch);
  } else {
    IMUMsg5 rec;
    DecodeIMUMsg5(msg, rec);
    ch.imuHours = rec.hours;
    ch.imuMinutes = rec.minutes;
    ch.imuSeconds = rec.seconds;
    ch.intLat = rec.intLat;
    ch.intLong = rec.intLong;
    ch.intHgt = rec.intHgt;
    ch.word27Angle = rec.angles[5];
  }
  scan.syncStream();
}

}  // namespace

void ParseDataChannels(FILE* report, FILE* zov, int16_t count, ZOVChannel* channels, ImuSample imu) {
  // The order matters: parsePriIds needs rngBins from parseTMC, and sampleMiddleImu needs the
  // start and stop IDs from parsePriIds. Each channel searches its sections from the start of the
  // file.
  for (int i = 0; i < count; ++i) {
    ZOVChannel& ch = channels[i];
    parseGeneral(report, zov, ch);
    parseZOVSection(report, zov, ch);
    parseTMC(report, zov, ch);
    parseHBR(report, zov, ch);
    parsePriIds(zov, ch);
    sampleMiddleImu(report, zov, ch, imu);
  }
}

void ParseZOVFile(FILE* report, FILE* zov, int16_t& count, std::array<ZOVChannel, kMaxZOVChannels>& channels) {
  if (SeekP(zov, "// General Configuration", "", -1, 0) != 0)
    sig::fail("ERROR at start - General config header not found!\n");
  // The list must begin within 200 characters after the general header.
  if (SeekP(zov, "Systems enabled", ":", 200, -1) != 0)
    sig::fail("ERROR - 'Systems enabled' parameter not found!\n");
  int16_t n = 0;
  while (n < kMaxZOVChannels) {
    // Each entry is read as the character after "RADAR_" and the one after "_HBR", each found
    // within 100 characters. Letters are not checked here; parseTMC and parseHBR refuse bad ones.
    if (SeekP(zov, "RADAR_", "", 100, -1) != 0) break;
    const int radar = std::getc(zov);
    if (SeekP(zov, "_HBR", "", 100, -1) != 0) break;
    const int hbr = std::getc(zov);
    if (radar == EOF || hbr == EOF) break;
    channels[n].radar = static_cast<char>(radar);
    channels[n].hbr = static_cast<char>(hbr);
    ++n;
  }
  if (n == 0) sig::fail("ERROR - No valid data channels!\n");
  count = n;
  std::fprintf(report, "Number of data channels = %d\n", count);
  // The default ImuSample::Middle applies, so each channel gets the motion record at its middle
  // PRI ID.
  ParseDataChannels(report, zov, count, channels.data());
}
