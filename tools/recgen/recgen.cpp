/*
 * Builds synthetic recorder files as byte strings. Numeric values are scaled to integer message
 * words, and 28 words are packed big-endian into a 112-byte message. Each message is framed by a
 * sync line carrying two PRI IDs, followed by trailing filler. A Recording holds ordered text
 * sections, header options, records and stop PRI IDs, and header(), the records and trailer()
 * concatenate into str(). Default() gives a filled-in configuration that callers adjust with set()
 * and remove(). WriteLargeRecording streams the same header, record and trailer pieces straight to
 * a file instead of holding the whole recording in memory.
 */
#include "recgen.h"

#include <cmath>
#include <numbers>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace recgen {

// Rounds to the nearest count, so 1.5 s gives 24576 counts.
int32_t TimeWord(double seconds) { return static_cast<int32_t>(std::llround(seconds * 16384.0)); }
// Example: 90 degrees gives 1073741824, which is 2^30.
int32_t AngleWord(double degrees) { return static_cast<int32_t>(std::llround(degrees * 11930464.711111112)); }
// Metres are converted to feet first: 0.3048 m is one foot and gives 26214 after rounding 26214.4.
int32_t HeightWord(double metres) { return static_cast<int32_t>(std::llround(metres / 0.3048 * 26214.4)); }

// Words 1-3, 7-9 and 13-15 each hold latitude, longitude and height, and only the three heights
// differ (by 0, +1 and +2 m). Every word not set here stays zero from the value-initialised array.
Msg5Words MakeMsg5(double utcSeconds, double latDeg, double lonDeg, double hgtM) {
  Msg5Words w{};
  w[0] = TimeWord(utcSeconds);
  w[1] = AngleWord(latDeg);
  w[2] = AngleWord(lonDeg);
  w[3] = HeightWord(hgtM + 1.0);
  w[7] = AngleWord(latDeg);
  w[8] = AngleWord(lonDeg);
  w[9] = HeightWord(hgtM);
  w[13] = AngleWord(latDeg);
  w[14] = AngleWord(lonDeg);
  w[15] = HeightWord(hgtM + 2.0);
  // Word 27 gets a fixed angle of 12.5 degrees; sarsim's recording writer puts the heading in this
  // same word.
  w[27] = AngleWord(12.5);
  return w;
}

// Each word is reinterpreted as unsigned and emitted most significant byte first, so a negative
// latitude keeps its two's-complement bit pattern. 28 words fill exactly the 112 reserved bytes.
std::string EncodeMsg5(const Msg5Words& words) {
  std::string out;
  out.reserve(112);
  for (int32_t word : words) {
    const uint32_t v = static_cast<uint32_t>(word);
    out.push_back(static_cast<char>((v >> 24) & 0xFF));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

// Example: IDs 100000 and 100000 give a newline, "Sync IDA 100000 IDB 100000" and a newline. The
// 112 message bytes and the filler follow directly, with no separator after the filler.
std::string MotionRecordBytes(int64_t idA, int64_t idB, const Msg5Words& words, const std::string& filler) {
  char line[96];
  // The 96-byte buffer holds the marker even with two 20-digit IDs (57 bytes with the terminator),
  // so snprintf does not truncate it.
  std::snprintf(line, sizeof line, "\nSync IDA %ld IDB %ld\n", static_cast<long>(idA), static_cast<long>(idB));
  return line + EncodeMsg5(words) + filler;
}

// Sections are pushed in the order header() prints them.
Recording Recording::Default() {
  Recording r;
  r.sections.push_back({"// General Configuration",
                        {{"Sensor", "TAMRE"},
                         {"Location", "Overberg test range"},
                         {"Mission Number", "M-0417"},
                         {"Track Number", "T-12"},
                         {"Date", "2026-12-12"},
                         {"Nominal Ground Speed", "120.5"},
                         {"Average Terrain Height", "85.0"},
                         {"Length of comments", "28"},
                         {"Comments", "Synthetic recording, pass 1"}}});
  r.sections.push_back({"// ZOV Configuration", {{"Enable PRI", "Y"}, {"PRI source", "internal"}}});
  r.sections.push_back({"// TMC Configuration",
                        {{"RADAR A Sampling Rate", "20.0"},
                         {"RADAR A Sampling Bins", "1024"},
                         {"RADAR B Sampling Rate", "10.0"},
                         {"RADAR B Sampling Bins", "512"}}});
  const std::vector<Line> hbr = {{"Bits per I and Q", "8"},
                                 {"Master PRF", "1000.0"},
                                 {"Carrier Frequency", "141.0"},
                                 {"Polarization", "HH"},
                                 {"Range Compression", "N"},
                                 {"Pulse Modulation", "Linear FM chirp"},
                                 {"Pulse Length", "5.0"},
                                 {"Pulse Bandwidth", "12.0"},
                                 {"Pulse Power", "1.5"},
                                 {"Antenna azimuth beamwidth", "30.0"},
                                 {"Antenna elevation beamwidth", "40.0"},
                                 {"Antenna depression angle", "45.0"},
                                 {"Antenna squint", "0.5"},
                                 {"Calibration tone", "1.0"},
                                 {"Calibration frequency", "2.0"},
                                 {"System Losses", "3.0"},
                                 {"Measured Delay0", "12.5"},
                                 {"Calculated delay0", "12.0"},
                                 {"Calculated STC enable", "Y"},
                                 {"STC/DGC Assigned channel", "2"},
                                 {"Receiver noise figure", "4.0"},
                                 {"DC offset", "127"},
                                 {"Presum Ratio", "4"},
                                 {"Digital Gain", "2"}};
  r.sections.push_back({"// HBR 1 Configuration", hbr});
  r.sections.push_back({"// HBR 3 Configuration", hbr});
  // HBR 3 was pushed as a copy of the same line list, so these two calls make only HBR 1 differ:
  // VV and presum 2, while HBR 3 keeps HH and 4.
  r.set("// HBR 1 Configuration", "Polarization", "VV");
  r.set("// HBR 1 Configuration", "Presum Ratio", "2");
  return r;
}

// Only the first section with this title is touched. An existing key is overwritten in place and
// keeps its position, while a new key is appended at the section's end. A title that matches no
// section throws std::invalid_argument.
void Recording::set(const std::string& title, const std::string& key, const std::string& value) {
  for (auto& s : sections) {
    if (s.title != title) continue;
    for (auto& l : s.lines) {
      if (l.key == key) {
        l.value = value;
        return;
      }
    }
    s.lines.push_back({key, value});
    return;
  }
  throw std::invalid_argument("no section " + title);
}

// Unlike set(), an unknown title or key is silently ignored, and every line with the key is erased
// from every section with that title.
void Recording::remove(const std::string& title, const std::string& key) {
  for (auto& s : sections) {
    if (s.title != title) continue;
    std::erase_if(s.lines, [&](const Line& l) { return l.key == key; });
  }
}

// Both IDs of record i are first + i*step, and time advances one second per record from 43200 s.
// Longitude advances by 100 m converted to degrees at 34 degrees latitude: 100 / (111320 * cos
// 34°) is about 0.001084 degrees per record.
void Recording::addRecords(int64_t first, int64_t step, int count, const std::string& filler) {
  for (int i = 0; i < count; ++i) {
    const double east = 100.0 * i / (111320.0 * std::cos(34.0 * std::numbers::pi / 180.0));
    records.push_back({first + i * step, first + i * step, MakeMsg5(43200.0 + i, -34.0, 18.5 + east, 3000.0), filler});
  }
}

// Layout: a title line and a blank line, then for each section its title, its lines as "key:
// value" and a blank line. The Systems enabled line is slipped in right after the General
// Configuration title, before that section's own lines. The status-bit block, the start PRI lines
// and the end marker follow in that fixed order, each only when its flag is set.
std::string Recording::header() const {
  std::string h = "TAMRE recorder configuration dump\n\n";
  for (const auto& s : sections) {
    h += s.title + "\n";
    if (s.title == "// General Configuration") h += "Systems enabled: " + systemsEnabled + "\n";
    for (const auto& l : s.lines) h += l.key + ": " + l.value + "\n";
    h += "\n";
  }
  if (withStatusBits) {
    h += "RADAR A Status bit definition\nbit 0: sync lost\nbit 1: overflow\n";
    h += "RADAR B Status bit definition\nbit 0: sync lost\nbit 1: overflow\n\n";
  }
  if (withStartPri) {
    h += "RADAR A Start PRIID Number: " + std::to_string(startPriA) + "\n";
    h += "RADAR B Start PRIID Number: " + std::to_string(startPriB) + "\n";
  }
  if (withEndTiming) h += ":EndTimingCFG\n";
  return h;
}

std::string Recording::trailer() const {
  // Without stop PRI IDs the file ends with a plain end line instead, so nothing in the file
  // carries the stop IDs.
  if (!withStopPri) return "\nEnd of recording\n";
  return "\nRADAR A Stop PRIID Number: " + std::to_string(stopPriA) +
         "\nRADAR B Stop PRIID Number: " + std::to_string(stopPriB) + "\n";
}

// Records follow the header directly; each record's bytes begin with their own line end.
std::string Recording::str() const {
  std::string s = header();
  for (const auto& r : records) s += MotionRecordBytes(r.idA, r.idB, r.words, r.filler);
  return s + trailer();
}

namespace {

// Deleter for std::unique_ptr, so the file is closed on every exit path, including the throws
// below. unique_ptr does not call it for a null pointer.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

int64_t WriteLargeRecording(const std::string& path, int64_t minBytes, size_t fillerBytes) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot create " + path);
  Recording r = Recording::Default();
  const int64_t firstPri = 100000;
  const int64_t step = 10;
  // Start IDs point at the sixth record, and after the loop the stop IDs are set to record n-5,
  // four before the last. For example, n = 100 gives start 100050, stop 100950 and a last record
  // at 100990.
  r.startPriA = r.startPriB = firstPri + 5 * step;
  const std::string head = r.header();
  if (std::fwrite(head.data(), 1, head.size(), f.get()) != head.size()) throw std::runtime_error("write failed");

  // filler is refilled in place for each record from one xorshift state that carries across
  // records, so each record gets different bytes. Bytes past the last multiple of 8 stay zero.
  std::string filler(fillerBytes, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  int64_t written = static_cast<int64_t>(head.size());
  int64_t n = 0;
  // written counts only the header and records, so the loop stops at the first record that reaches
  // minBytes. The file ends up longer by that record's overshoot plus the trailer, and a minBytes
  // not above the header size writes no records.
  while (written < minBytes) {
    for (size_t i = 0; i + 8 <= filler.size(); i += 8) {  // xorshift radar "data"
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      // Bytes are taken from the state lowest byte first.
      for (int b = 0; b < 8; ++b) filler[i + b] = static_cast<char>(state >> (8 * b));
    }
    const int64_t pri = firstPri + n * step;
    const double east = 0.001 * static_cast<double>(n);
    const std::string rec = MotionRecordBytes(pri, pri, MakeMsg5(36000.0 + 0.1 * n, -34.0, 18.5 + east, 3000.0), filler);
    if (std::fwrite(rec.data(), 1, rec.size(), f.get()) != rec.size()) throw std::runtime_error("write failed");
    written += static_cast<int64_t>(rec.size());
    ++n;
  }
  r.stopPriA = r.stopPriB = firstPri + (n - 5) * step;
  const std::string tail = r.trailer();
  if (std::fwrite(tail.data(), 1, tail.size(), f.get()) != tail.size()) throw std::runtime_error("write failed");
  // release() hands the pointer over, so fclose's result can be checked here and the deleter does
  // not close the file a second time.
  if (std::fclose(f.release()) != 0) throw std::runtime_error("close failed");
  return n;
}

}  // namespace recgen
