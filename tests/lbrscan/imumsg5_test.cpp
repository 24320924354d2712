// Decoding of IMU message 5 and the motion text lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lbrscan/imumsg5.h"
#include "recgen.h"

namespace {

// A message whose word k holds the given big-endian bytes, all others 0.
std::string messageWith(int k, std::initializer_list<unsigned char> bytes) {
  // Builds a zero-filled message and writes the bytes from offset `4k`, so the first byte given is
  // the most significant byte of word k.
  std::string m(kMsg5Bytes, '\0');
  int i = 0;
  for (unsigned char b : bytes) m[4 * k + i++] = static_cast<char>(b);
  return m;
}

IMUMsg5 decode(const std::string& m) {
  IMUMsg5 rec;
  // DecodeIMUMsg5 reads from `unsigned char`, so the string's buffer is reinterpreted rather than
  // copied.
  DecodeIMUMsg5(reinterpret_cast<const unsigned char*>(m.data()), rec);
  return rec;
}

TEST(IMUMsg5, TimeWordSplitsIntoHoursMinutesSeconds) {
  struct Case {
    std::initializer_list<unsigned char> bytes;
    int64_t h, m;
    double s;
  } cases[] = {
      {{0x00, 0x00, 0x40, 0x00}, 0, 0, 1.0},    // 2^14 counts = 1 s
      {{0x2F, 0x79, 0xE0, 0x00}, 13, 30, 15.5},  // 796516352 counts
  };
  for (const auto& c : cases) {
    const IMUMsg5 rec = decode(messageWith(0, c.bytes));
    EXPECT_EQ(rec.hours, c.h);
    EXPECT_EQ(rec.minutes, c.m);
    EXPECT_DOUBLE_EQ(rec.seconds, c.s);
  }
}

TEST(IMUMsg5, SignedAngleAndHeightWords) {
  // Negative words are two's complement; 2^31/180 counts per degree.
  EXPECT_DOUBLE_EQ(decode(messageWith(7, {0xE8, 0, 0, 0})).intLat, -33.75);
  EXPECT_DOUBLE_EQ(decode(messageWith(13, {0x40, 0, 0, 0})).gpsLat, 90.0);
  // All ones is -1 count, the smallest negative step.
  EXPECT_DOUBLE_EQ(decode(messageWith(2, {0xFF, 0xFF, 0xFF, 0xFF})).inertLong, -1.0 / 11930464.711111112);
  // 262144 counts = 10 feet.
  EXPECT_DOUBLE_EQ(decode(messageWith(9, {0x00, 0x04, 0x00, 0x00})).intHgt, 3.048);
  EXPECT_DOUBLE_EQ(decode(messageWith(15, {0x00, 0x04, 0x00, 0x00})).gpsHgt, 3.048);
  EXPECT_DOUBLE_EQ(decode(messageWith(3, {0x00, 0x04, 0x00, 0x00})).baroInertHgt, 3.048);
}

TEST(IMUMsg5, EveryWordLandsInItsField) {
  recgen::Msg5Words w{};
  // Word k holds `(k + 1) * 1e6`, so each field's value identifies the word it came from.
  for (int k = 0; k < kMsg5Words; ++k) w[k] = (k + 1) * 1000000;
  IMUMsg5 rec;
  rec.word19 = 42.0;
  const std::string m = recgen::EncodeMsg5(w);
  DecodeIMUMsg5(reinterpret_cast<const unsigned char*>(m.data()), rec);
  // `milli` is 2^31 / 1000, the count per unit for words scaled to 1000. The aux20 and aux21
  // factor is 2^-16.
  const double deg = 11930464.711111112, milli = 2147483.648;
  EXPECT_DOUBLE_EQ(rec.inertLat, 2e6 / deg);
  EXPECT_DOUBLE_EQ(rec.inertLong, 3e6 / deg);
  EXPECT_DOUBLE_EQ(rec.baroInertHgt, 4e6 / 26214.4 * 0.3048);
  EXPECT_DOUBLE_EQ(rec.inertAux[2], 7e6 / milli);
  EXPECT_DOUBLE_EQ(rec.intLat, 8e6 / deg);
  EXPECT_DOUBLE_EQ(rec.intAux[0], 11e6 / milli);
  EXPECT_DOUBLE_EQ(rec.gpsLong, 15e6 / deg);
  EXPECT_DOUBLE_EQ(rec.gpsAux[2], 19e6 / milli);
  // The value set before decoding survives, which shows the decoder leaves this field alone.
  EXPECT_DOUBLE_EQ(rec.word19, 42.0);  // word 19 is not decoded
  EXPECT_DOUBLE_EQ(rec.aux20, 21e6 * 0.0000152587890625);
  EXPECT_DOUBLE_EQ(rec.aux21, 22e6 * 0.0000152587890625);
  EXPECT_DOUBLE_EQ(rec.angles[0], 23e6 / deg);
  EXPECT_DOUBLE_EQ(rec.angles[5], 28e6 / deg);
}

TEST(IMUMsg5, ConvMsg5ValTakesTheWordAsReadFromTheFile) {
  const unsigned char bytes[4] = {0xE8, 0x00, 0x00, 0x00};
  uint32_t hostWord;
  // Copies the bytes in file order into a host integer without swapping them. ConvMsg5Val itself
  // must take care of byte order.
  std::memcpy(&hostWord, bytes, 4);
  EXPECT_DOUBLE_EQ(ConvMsg5Val(hostWord, 180.0), -33.75);
  // With a full scale of 1000, -0.1875 of full scale is -187.5.
  EXPECT_DOUBLE_EQ(ConvMsg5Val(hostWord, 1000.0), -187.5);
}

TEST(IMUMsg5, ReadStopsShortOfAnIncompleteMessage) {
  FILE* f = std::tmpfile();
  const std::string full = recgen::EncodeMsg5(recgen::MakeMsg5(3600.0, -34.0, 18.5, 3000.0));
  std::fwrite(full.data(), 1, full.size(), f);
  // Writes one whole message followed by the first 100 bytes of a second one.
  std::fwrite(full.data(), 1, 100, f);  // a second message cut short
  std::rewind(f);
  IMUMsg5 rec;
  ASSERT_EQ(ReadIMUMsg5(f, rec), 0);
  EXPECT_EQ(rec.hours, 1);
  EXPECT_NEAR(rec.intLat, -34.0, 1e-7);
  IMUMsg5 untouched;
  untouched.intLat = 7.0;
  // The short read returns 1 and leaves the record as it was.
  EXPECT_EQ(ReadIMUMsg5(f, untouched), 1);
  EXPECT_DOUBLE_EQ(untouched.intLat, 7.0);
  std::fclose(f);
}

std::string written(void (*fn)(FILE*)) {
  char* buf = nullptr;
  size_t len = 0;
  // POSIX open_memstream collects the output in memory. The buffer and length are valid after
  // `fclose`, and the caller must free the buffer.
  FILE* f = open_memstream(&buf, &len);
  fn(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(MotionText, HeaderAndDataLineFormats) {
  EXPECT_EQ(written([](FILE* f) { WriteMotionHeader(f); }),
            "ZOV_PRI GPS_UTC(secs) InertLat(deg) InertLong(deg) BaroInertHgt(m) INTLat(deg) INTLong(deg) "
            "INTHgt(deg) GPSLat(deg) GPSLong(deg) GPSHgt(m)\n");
  // The time column is seconds of the day: 3600 + 120 + 3.25 = 3723.25. Angles print with 8
  // decimals and heights with 4, so 179.999999999 rounds up to 180.00000000.
  EXPECT_EQ(written([](FILE* f) {
              IMUMsg5 r;
              r.hours = 1;
              r.minutes = 2;
              r.seconds = 3.25;
              r.inertLat = -34.123456789;
              r.inertLong = 18.5;
              r.baroInertHgt = 3001.23456;
              r.intLat = 1.0;
              r.intLong = -2.0;
              r.intHgt = 0.5;
              r.gpsLat = 0.000000004;
              r.gpsLong = 179.999999999;
              r.gpsHgt = -12.34567;
              WriteMotion(f, 120, r);
            }),
            "120\t3723.250000\t-34.12345679\t18.50000000\t3001.2346\t1.00000000\t-2.00000000\t0.5000"
            "\t0.00000000\t180.00000000\t-12.3457\n");
}

TEST(MotionText, WriteErrorsAreReported) {
  // Every write to `/dev/full` fails with no space left.
  FILE* f = std::fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  // Unbuffered, so each failed write shows up in the call itself rather than only at `fclose`.
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(WriteMotionHeader(f), 1);
  EXPECT_EQ(WriteMotion(f, 1, IMUMsg5{}), 1);
  std::fclose(f);
}

}  // namespace
