// Big-endian words and date stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sigcore.h"

namespace {

// This runs the writer on a temporary file, rewinds it and collects every byte, so tests can
// compare the exact bytes written.
std::string written(void (*write)(FILE*)) {
  FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

TEST(ByteOrder, BigEndianWritesAndReads) {
  EXPECT_EQ(HostBigEndian(), 0);  // the suite's hosts are little-endian
  EXPECT_EQ(written([](FILE* f) { BigEndWriteInt4B(f, 0x59A66A95); }), std::string("\x59\xA6\x6A\x95", 4));
  EXPECT_EQ(written([](FILE* f) { BigEndWriteInt4B(f, -1); }), std::string("\xFF\xFF\xFF\xFF", 4));
  // 0x12345 keeps only its low 16 bits, written high byte first as 23 45.
  EXPECT_EQ(written([](FILE* f) { BigEndWriteInt2B(f, 0x12345); }), std::string("\x23\x45", 2));

  FILE* f = std::tmpfile();
  std::fwrite("\xFF\xFF\xFF\xFF\x01\x02\x80", 1, 7, f);
  std::rewind(f);
  // Four FF bytes read as the unsigned value 4294967295, not as -1.
  EXPECT_EQ(BigEndReadInt4B(f), 4294967295LL);
  EXPECT_EQ(BigEndReadInt2B(f), 0x0102);
  // Only the single byte 0x80 remains, and the incomplete read returns 0.
  EXPECT_EQ(BigEndReadInt2B(f), 0);  // short read
  std::fclose(f);
}

TEST(ByteOrder, ConvertLongReversesLowWord) {
  EXPECT_EQ(ConvertLong(0x11223344), 0x44332211);
  // The low 32 bits are 00000001, whose bytes reversed give 01000000.
  EXPECT_EQ(ConvertLong(0x7700000000000001LL), 0x01000000);  // bits above 31 ignored
  // Reversing FF gives FF000000, returned as a positive 64-bit value.
  EXPECT_EQ(ConvertLong(0x000000FF), 0xFF000000LL);          // never negative
}

struct StampCase {
  int64_t t;
  const char* date;
  const char* time;
};

TEST(FindDateTime, BoundariesBelongToTheUnitThatEnds) {
  // The time string is HHMMSS followed by 00, and it shows t - 1 seconds. For example, t = 2 gives
  // 00000100 and t = 86400 gives 23:59:59 of the first day. Negative t reads as the epoch.
  const StampCase cases[] = {
      {0, "19700101", "00000000"},
      {-5, "19700101", "00000000"},
      {1, "19700101", "00000000"},
      {2, "19700101", "00000100"},
      {86400, "19700101", "23595900"},
      {86401, "19700102", "00000000"},
      {31536000, "19701231", "23595900"},      // 1971-01-01 00:00:00
      {31536001, "19710101", "00000000"},
      {68169600 + 86400, "19720229", "23595900"},  // 1972-03-01 00:00:00, leap year
      {951782400 + 1, "20000229", "00000000"},     // 2000-02-29 00:00:01
      {951868800 + 3661 + 1, "20000301", "01010100"},
  };
  for (const auto& c : cases) {
    char date[9], time[9];
    // The return value is the length of the date string.
    EXPECT_EQ(FindDateTimeAt(c.t, date, time), 8);
    EXPECT_STREQ(date, c.date) << c.t;
    EXPECT_STREQ(time, c.time) << c.t;
  }
  char date[9], time[9];
  FindDateTimeAt(INT64_MAX, date, time);  // far future: clamped to four-digit years, no endless count
  EXPECT_EQ(std::string(date).substr(0, 4), "9999");
  // The call for the current time also returns 8 and writes an eight-character date.
  EXPECT_EQ(FindDateTime(date, time), 8);
  EXPECT_EQ(std::string(date).size(), 8u);
}

}  // namespace
