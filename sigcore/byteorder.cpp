// Big-endian words of recording files and image headers; date stamps.
#include <cstring>
#include <ctime>

#include "sigcore.h"

// Copies the lowest-addressed byte of the value 1; on a big-endian host that byte is 0, so the
// result is 1 there and 0 on a little-endian host.
int HostBigEndian() {
  const uint32_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0 ? 1 : 0;
}

// Writes the low 32 bits most significant byte first, e.g. 0x01020304 as 01 02 03 04, and returns
// 4 whatever putc reports.
int BigEndWriteInt4B(FILE* fp, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  putc(static_cast<int>((v >> 24) & 0xFF), fp);
  putc(static_cast<int>((v >> 16) & 0xFF), fp);
  putc(static_cast<int>((v >> 8) & 0xFF), fp);
  putc(static_cast<int>(v & 0xFF), fp);
  return 4;
}

int BigEndWriteInt2B(FILE* fp, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  putc(static_cast<int>((v >> 8) & 0xFF), fp);
  putc(static_cast<int>(v & 0xFF), fp);
  return 2;
}

// A short read returns 0, the same as a stored zero. b[0] is widened to 64 bits before its shift,
// so a first byte of 0x80 or more gives a positive value up to 4294967295.
int64_t BigEndReadInt4B(FILE* fp) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, fp) != 4) return 0;
  return (static_cast<int64_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

int32_t BigEndReadInt2B(FILE* fp) {
  unsigned char b[2];
  if (std::fread(b, 1, 2, fp) != 2) return 0;
  // The result is unsigned, 0 to 65535, with no sign extension; a short read also gives 0.
  return (b[0] << 8) | b[1];
}

// Reverses the four bytes of the low 32 bits, e.g. 0x11223344 becomes 0x44332211; the upper 32
// bits of the input are dropped, so the result is never negative.
int64_t ConvertLong(int64_t value) {
  const uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
  const uint32_t r = ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
  return static_cast<int64_t>(r);
}

namespace {

// Divisibility by 4 alone decides a leap year here.
bool isLeap(int64_t year) { return year % 4 == 0; }

}  // namespace

// Calendar arithmetic of the recorder's stamps: each unit advances only while
// the next boundary is strictly before T, so an instant on a boundary belongs
// to the unit that ends there (the stamp of the second before T).
int FindDateTimeAt(int64_t T, char* date, char* time) {
  // Zero and negative times give the stamp of the epoch.
  if (T <= 0) {
    std::strcpy(date, "19700101");
    std::strcpy(time, "00000000");
    return 8;
  }
  // Four-digit years only: later readings are clamped into the year 9999.
  constexpr int64_t kLastSecond = 253402300800;
  if (T > kLastSecond) T = kLastSecond;
  int64_t year = 1970, start = 0;
  while (true) {
    const int64_t len = (isLeap(year) ? 366 : 365) * 86400LL;
    // Strict comparison keeps a boundary in the earlier year: T = 31536000, the end of 1970, gives
    // start + len == T, so the year stays 1970.
    if (start + len < T) {
      start += len;
      ++year;
    } else {
      break;
    }
  }
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 1;
  while (month < 12) {
    int64_t days = kMonthDays[month - 1] + ((month == 2 && isLeap(year)) ? 1 : 0);
    if (start + days * 86400 < T) {
      start += days * 86400;
      ++month;
    } else {
      break;
    }
  }
  auto countUnits = [&](int64_t unit, int64_t most) {
    int64_t k = 1;
    while (k < most && start + unit < T) {
      start += unit;
      ++k;
    }
    return k;
  };
  // Days start at 1 and hours and minutes at 0, hence the - 1. Trace for T = 60: the year is 1970,
  // the month 1, the day 1, and 3600 and 60 are not below 60, so hour and minute are 0 and second
  // = 60 - 0 - 1 = 59.
  const int64_t day = countUnits(86400, 31);
  const int64_t hour = countUnits(3600, 24) - 1;
  const int64_t minute = countUnits(60, 60) - 1;
  int64_t second = T - start - 1;
  if (second < 0) second = 0;
  // The modulos hold each field to its digit count, so each snprintf fills exactly 8 characters
  // and the NUL; the last two time digits are always 00.
  std::snprintf(date, 9, "%04u%02u%02u", static_cast<unsigned>(year) % 10000u, static_cast<unsigned>(month) % 100u,
                static_cast<unsigned>(day) % 100u);
  std::snprintf(time, 9, "%02u%02u%02u%02u", static_cast<unsigned>(hour) % 100u, static_cast<unsigned>(minute) % 100u,
                static_cast<unsigned>(second) % 100u, 0u);
  return 8;
}

// The current time of day, through the same calendar rules.
int FindDateTime(char* date, char* time) {
  return FindDateTimeAt(static_cast<int64_t>(std::time(nullptr)), date, time);
}
