// IMU message 5: the binary navigation message that follows every motion
// record marker of a recording, and the motion text file written from it.
//
// The message is 28 consecutive 32-bit two's-complement words stored
// big-endian (112 bytes). Positions come in three solutions: inertial,
// INT (integrated) and GPS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr size_t kMsg5Bytes = 112;
inline constexpr int kMsg5Words = 28;

// One decoded message. Angles in degrees, heights in metres.
struct IMUMsg5 {
  int64_t hours = 0;    // time of day (word 0), split
  int64_t minutes = 0;
  double seconds = 0.0;
  double inertLat = 0.0;      // word 1
  double inertLong = 0.0;     // word 2
  double baroInertHgt = 0.0;  // word 3
  double inertAux[3] = {};    // words 4-6 (full scale 1000)
  double intLat = 0.0;        // word 7
  double intLong = 0.0;       // word 8
  double intHgt = 0.0;        // word 9
  double intAux[3] = {};      // words 10-12
  double gpsLat = 0.0;        // word 13
  double gpsLong = 0.0;       // word 14
  double gpsHgt = 0.0;        // word 15
  double gpsAux[3] = {};      // words 16-18
  double word19 = 0.0;        // not decoded, left untouched
  double aux20 = 0.0;         // word 20 (2^-16 per count)
  double aux21 = 0.0;         // word 21
  double angles[6] = {};      // words 22-27, degrees; angles[5] is word 27
};

// The signed value of the big-endian word at msg[4 * k].
int64_t Msg5Word(const unsigned char* msg, int k);

// Decodes a complete 112-byte message into rec (word 19 untouched).
void DecodeIMUMsg5(const unsigned char* msg, IMUMsg5& rec);

// Reads the next 112 bytes of the stream as one message and decodes it.
// Returns 0; 1 when fewer than 112 bytes remained (rec is then untouched and
// the stream stands at the end of the file).
int ReadIMUMsg5(FILE* fp, IMUMsg5& rec);

// Converts one word as read in host order from the file (big-endian bytes):
// raw * fullScale / 2^31, computed as raw / (2147483648.0 / fullScale).
double ConvMsg5Val(int64_t word, double fullScale);

// Writes the motion text header line. Returns 0, 1 on a write error.
int WriteMotionHeader(FILE* fp);

// Writes one data line: PRI, UTC seconds of day and the three positions.
// Returns 0, 1 on a write error.
int WriteMotion(FILE* fp, int64_t pri, const IMUMsg5& rec);
