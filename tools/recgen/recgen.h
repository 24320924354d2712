// Synthetic recording files: the recorder's text configuration headers, the
// status-bit definitions with the start PRI IDs, ":EndTimingCFG", motion
// records ("Sync IDA <id> IDB <id>", a line end, a 112-byte big-endian IMU
// message 5, then radar data) and the stop PRI IDs at the end of the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recgen {

// The 28 raw words of one IMU message 5.
using Msg5Words = std::array<int32_t, 28>;

// Word encodings: time of day (2^-14 s per count), angle (2^31/180 counts per
// degree), height in metres (26214.4 counts per foot), rounded to the nearest.
int32_t TimeWord(double seconds);
int32_t AngleWord(double degrees);
int32_t HeightWord(double metres);

// A message at `utcSeconds` with every position solution at lat/lon/height,
// except that the inertial and GPS heights are offset by +1 m and +2 m so
// the three columns can be told apart.
Msg5Words MakeMsg5(double utcSeconds, double latDeg, double lonDeg, double hgtM);

// The 112 big-endian bytes of a message.
std::string EncodeMsg5(const Msg5Words& words);

// One motion record as the recorder writes it: a line end, the marker line
// with the two radars' PRI IDs, a line end, the message, then `filler`.
std::string MotionRecordBytes(int64_t idA, int64_t idB, const Msg5Words& words, const std::string& filler = "");

struct Line {
  std::string key;
  std::string value;
};

struct Section {
  std::string title;  // e.g. "// TMC Configuration"
  std::vector<Line> lines;
};

struct MotionRecord {
  int64_t idA = 0;
  int64_t idB = 0;
  Msg5Words words{};
  std::string filler;  // radar data after the message
};

struct Recording {
  std::vector<Section> sections;
  std::string systemsEnabled = "RADAR_B_HBR3";
  int64_t startPriA = 1000;
  int64_t startPriB = 1000;
  bool withStartPri = true;
  bool withStatusBits = true;
  bool withEndTiming = true;
  std::vector<MotionRecord> records;
  int64_t stopPriA = 5002;
  int64_t stopPriB = 5002;
  bool withStopPri = true;

  // General, ZOV, TMC (radars A and B, 512 range bins) and HBR 1 and 3
  // sections with plausible values; no motion records.
  static Recording Default();

  // Changes (or adds at the end of the section) / removes one value line.
  void set(const std::string& title, const std::string& key, const std::string& value);
  void remove(const std::string& title, const std::string& key);

  // Appends `count` records at PRI IDs first, first + step, ... (both radars
  // the same), one second and 100 m east apart, starting at 12:00:00 UTC at
  // 34 S 18.5 E, 3000 m.
  void addRecords(int64_t first, int64_t step, int count, const std::string& filler = "");

  // Everything up to and including ":EndTimingCFG" (when present).
  std::string header() const;
  // The stop PRI ID lines that end the file.
  std::string trailer() const;
  // The whole file.
  std::string str() const;
};

// Writes a recording of at least `minBytes` to path, records every 10 PRI
// IDs with `fillerBytes` of pseudo-random radar data after each message.
// Returns the number of motion records written; throws on a write error.
int64_t WriteLargeRecording(const std::string& path, int64_t minBytes, size_t fillerBytes);

}  // namespace recgen
