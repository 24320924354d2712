// Configuration-header parser of recording files: one channel record per data
// channel (a radar, A or B, with one of the high-bit-rate channels 1-6).
//
// Warnings are printed on a caller-given report stream. Missing values are
// counted as warnings and leave the field as the caller set it; anything the
// processing cannot do without throws sig::FatalError (status 1) carrying its
// ERROR line, which the caller prints on its report stream. Start and stop
// PRI IDs beyond +-2^62 are refused, so that PRI ID differences and counts
// never overflow.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "lbrscan/imumsg5.h"

inline constexpr int kMaxZOVChannels = 6;

struct ZOVChannel {
  char radar = 'B';  // 'A' or 'B'
  char hbr = '3';    // '1' .. '6'
  // General configuration
  char sensor[150] = {};
  char location[150] = {};
  char missionNum[150] = {};
  char trackNum[150] = {};
  char date[14] = {};
  double nomGrndSpeed = 0.0;
  double aveTerrainHgt = 0.0;
  int64_t commentLen = 0;  // at most 200
  char comments[201] = {};
  // ZOV configuration
  char priEnable = 0;
  // TMC configuration
  double samplingRate = 0.0;  // Hz
  int64_t rngBins = 0;
  // HBR configuration
  int16_t bitsPerIQ = 0;
  double masterPRF = 0.0;
  double carrierFreq = 0.0;  // Hz
  char polarization[3] = {};
  char rngCompFlg = 0;
  char pulseModulation[150] = {};
  double pulseLength = 0.0;     // s
  double pulseBandwidth = 0.0;  // Hz
  double pulsePower = 0.0;      // value x 1000
  double antAzBeamwidth = 0.0;
  double antElBeamwidth = 0.0;
  double antDepression = 0.0;
  double antSquint = 0.0;
  double calTone = 0.0;
  double calFreq = 0.0;
  double sysLosses = 0.0;
  double measDelay0 = 0.0;  // s
  double calcDelay0 = 0.0;  // s
  char stcEnable = 0;
  int16_t stcDgcChannel = 0;
  double rxNoiseFigure = 0.0;
  int16_t dcOffset = 0;
  int16_t presumRatio = 0;
  int64_t digitalGain = 0;
  // PRI IDs of the recording
  int64_t priIdIncr = 0;  // range bins / 256
  int64_t startPriId = 0;
  int64_t stopPriId = 0;  // as written less one increment
  int64_t numPris = 0;
  // Position at the middle of the recording (-999 when there is none)
  int64_t imuHours = 0;
  int64_t imuMinutes = 0;
  double imuSeconds = 0.0;
  double intLat = 0.0;  // degrees
  double intLong = 0.0;
  double intHgt = 0.0;  // m
  double word27Angle = 0.0;
};

// Finds the enabled channels in the "Systems enabled" list (at most six),
// sets their radar letters and HBR numbers and the count, prints the count
// and parses every channel.
void ParseZOVFile(FILE* report, FILE* zov, int16_t& count, std::array<ZOVChannel, kMaxZOVChannels>& channels);

// What ParseDataChannels does with the motion records of the recording.
enum class ImuSample {
  Middle,       // decode the record at the middle PRI ID into the IMU fields
  PresenceOnly  // only check that there is one (the same warning and -999
                // values when there is none); for callers that read every
                // record themselves and need not scan to the middle first
};

// Fills channels[0 .. count-1], whose radar letter and HBR number are set.
// Returns only on success; throws sig::FatalError with the message otherwise.
void ParseDataChannels(FILE* report, FILE* zov, int16_t count, ZOVChannel* channels,
                       ImuSample imu = ImuSample::Middle);

// Subtraction of PRI IDs that wraps instead of overflowing on absurd values.
inline int64_t PriDiff(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
