// Decoding of IMU message 5 and the motion text lines.
#include "lbrscan/imumsg5.h"

#include <cstring>

#include "progrun.h"
#include "sigcore.h"

namespace {

constexpr double kTimePerCount = 0.00006103515625;    // 2^-14 s
constexpr double kCountsPerDegree = 11930464.711111112;  // 2^31 / 180
constexpr double kCountsPerFoot = 26214.4;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kCountsPerThousandth = 2147483.648;   // 2^31 / 1000
constexpr double kAuxPerCount = 0.0000152587890625;    // 2^-16

// Words are stored most significant byte first; ConvertLong turns the
// host-order reading of such a word into its value on little-endian hosts.
int64_t unsignedValue(uint32_t hostWord) {
  // Reading the four bytes with memcpy gives the word's value directly on a big-endian host. On
  // other hosts ConvertLong has to reorder it first.
  return HostBigEndian() ? static_cast<int64_t>(hostWord) : ConvertLong(hostWord);
}

// Reinterprets the unsigned 32-bit value as two's complement. For example, 4294967295 becomes -1
// and 2147483648 becomes -2147483648, while values below 2^31 pass unchanged.
int64_t signedValue(int64_t u) { return u >= 2147483648LL ? u - 4294967296LL : u; }

// Scaled so that 2^31 counts span 180 degrees. A word of 2^30 (1073741824) gives 90.0 degrees, and
// negative words give south or west angles.
double angle(const unsigned char* msg, int k) {
  return static_cast<double>(Msg5Word(msg, k)) / kCountsPerDegree;
}
// Counts become feet first, then metres. A word of 26214400 is 1000 feet, which gives 304.8 m.
double height(const unsigned char* msg, int k) {
  return static_cast<double>(Msg5Word(msg, k)) / kCountsPerFoot * kMetresPerFoot;
}
// Full scale is 1000 at 2^31 counts, so a word of 2^30 decodes to 500.0.
double thousandths(const unsigned char* msg, int k) {
  return static_cast<double>(Msg5Word(msg, k)) / kCountsPerThousandth;
}

}  // namespace

// k is a word index, so the caller must provide at least 4k + 4 bytes; a full message allows k
// from 0 to 27. memcpy reads the word without needing msg to be aligned.
int64_t Msg5Word(const unsigned char* msg, int k) {
  uint32_t w;
  std::memcpy(&w, msg + 4 * k, 4);
  return signedValue(unsignedValue(w));
}

void DecodeIMUMsg5(const unsigned char* msg, IMUMsg5& rec) {
  // Word 0 counts 2^-14 s. It is split by truncating toward zero: t = 45296.5 s gives 12 h, leaves
  // 2096.5 s, then 34 min and 56.5 s.
  const double t = static_cast<double>(Msg5Word(msg, 0)) * kTimePerCount;
  rec.hours = static_cast<int64_t>(t / 3600.0);
  const double r = t - 3600.0 * static_cast<double>(rec.hours);
  rec.minutes = static_cast<int64_t>(r / 60.0);
  rec.seconds = r - 60.0 * static_cast<double>(rec.minutes);

  rec.inertLat = angle(msg, 1);
  rec.inertLong = angle(msg, 2);
  rec.baroInertHgt = height(msg, 3);
  for (int i = 0; i < 3; ++i) rec.inertAux[i] = thousandths(msg, 4 + i);
  rec.intLat = angle(msg, 7);
  rec.intLong = angle(msg, 8);
  rec.intHgt = height(msg, 9);
  for (int i = 0; i < 3; ++i) rec.intAux[i] = thousandths(msg, 10 + i);
  rec.gpsLat = angle(msg, 13);
  rec.gpsLong = angle(msg, 14);
  rec.gpsHgt = height(msg, 15);
  for (int i = 0; i < 3; ++i) rec.gpsAux[i] = thousandths(msg, 16 + i);
  // Words 20 and 21 are scaled at 2^-16 per count, so 65536 decodes to 1.0.
  rec.aux20 = static_cast<double>(Msg5Word(msg, 20)) * kAuxPerCount;
  rec.aux21 = static_cast<double>(Msg5Word(msg, 21)) * kAuxPerCount;
  for (int i = 0; i < 6; ++i) rec.angles[i] = angle(msg, 22 + i);
}

int ReadIMUMsg5(FILE* fp, IMUMsg5& rec) {
  unsigned char msg[kMsg5Bytes];
  if (!sig::readAll(fp, msg, kMsg5Bytes)) return 1;  // never decode missing bytes
  DecodeIMUMsg5(msg, rec);
  return 0;
}

// Only the low 32 bits of word are kept. They then get the same byte-order and sign treatment as
// Msg5Word. With fullScale 180, a raw value of 2^30 gives 90.0.
double ConvMsg5Val(int64_t word, double fullScale) {
  const uint32_t w = static_cast<uint32_t>(static_cast<uint64_t>(word) & 0xFFFFFFFFu);
  const int64_t raw = signedValue(unsignedValue(w));
  return static_cast<double>(raw) / (2147483648.0 / fullScale);
}

int WriteMotionHeader(FILE* fp) {
  const int n = std::fprintf(fp, "%s%s%s%s\n", "ZOV_PRI GPS_UTC(secs)",
                             " InertLat(deg) InertLong(deg) BaroInertHgt(m)",
                             " INTLat(deg) INTLong(deg) INTHgt(deg)", " GPSLat(deg) GPSLong(deg) GPSHgt(m)");
  // fprintf returns a negative count on a write error, and that is the only case reported as 1.
  return n < 0 ? 1 : 0;
}

int WriteMotion(FILE* fp, int64_t pri, const IMUMsg5& rec) {
  // Rebuilds the seconds of day from the split fields: 12 h 34 min 56.5 s gives 45296.5.
  const double utc = static_cast<double>(rec.hours * 3600 + rec.minutes * 60) + rec.seconds;
  // Fields are tab-separated, with angles at 8 decimals and heights at 4. The PRI is cast to long
  // to match %ld.
  const int n = std::fprintf(fp,
                             "%ld\t%.6f\t%.8f\t%.8f\t%.4f\t%.8f\t%.8f\t%.4f\t%.8f\t%.8f\t%.4f\n",
                             static_cast<long>(pri), utc, rec.inertLat, rec.inertLong, rec.baroInertHgt,
                             rec.intLat, rec.intLong, rec.intHgt, rec.gpsLat, rec.gpsLong, rec.gpsHgt);
  return n < 0 ? 1 : 0;
}
