// The block scanner finds exactly what SeekP finds, at block edges too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lbrscan/zovscan.h"
#include "sigcore.h"

namespace {

FILE* streamOf(const std::string& text) {
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

struct SearchCase {
  std::string text;
  const char* key;
  const char* arrow;
  int64_t limit;
  int64_t start;
};

TEST(ZOVScanner, AgreesWithSeekP) {
  const std::string pad(9000, 'x');  // beyond one 8 KiB block
  const SearchCase cases[] = {
      {"abc Sync IDA 12\n", "Sync IDA", "", -1, 0},
      {"abc SSync IDA 12\n", "Sync IDA", "", -1, 0},            // a partial copy hides the key
      {"abc SSync IDA 12 Sync IDA 13", "Sync IDA", "", -1, 0},  // ... and the next one is found
      {"Sync IDA 12 IDB 14\n", "IDB", "", 50, 8},
      {"Sync IDA 12 " + std::string(60, ' ') + "IDB 14\n", "IDB", "", 50, 8},  // beyond the limit
      {"Sync IDA 1 IDB", "IDB", "", 13, 0},  // the last of limit + 1 characters
      {"Sync IDA 1 IDB", "IDB", "", 12, 0},
      {"key [note] : 5", "key", ":", -1, 0},
      {"key 5\nother: 6", "key", ":", -1, 0},  // the next arrow anywhere
      {"Sync IDA", "Sync IDA", "", -1, 8},     // start at the end
      {"Sync IDA", "", "", -1, 2},             // empty key
      {pad.substr(0, 8188) + "Sync IDA 7" + pad, "Sync IDA", "", -1, 0},  // across a block edge
      {pad + "\nSync IDA 9\n", "\nSync IDA", "", -1, 100},
      {pad + "tail", "Sync IDA", "", -1, 5},  // not found: back to the start
  };
  for (const auto& c : cases) {
    FILE* a = streamOf(c.text);
    FILE* b = streamOf(c.text);
    std::fseek(a, 3, SEEK_SET);
    std::fseek(b, 3, SEEK_SET);
    const int expected = SeekP(a, c.key, c.arrow, c.limit, c.start);
    ZOVScanner scan(b, 8192);
    const bool found = scan.seekP(c.key, c.arrow, c.limit, c.start);
    EXPECT_EQ(found, expected == 0) << c.text.substr(0, 40) << " / " << c.key;
    EXPECT_EQ(scan.tell(), ftello(a)) << c.text.substr(0, 40) << " / " << c.key;
    std::fclose(a);
    std::fclose(b);
  }
}

TEST(ZOVScanner, ReadsIntegersLikeTheFormattedRead) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
    int64_t posAfter;
  } cases[] = {
      {" 1234 IDB", true, 1234, 5},       {"\n\t-56x", true, -56, 5},    {"+7", true, 7, 2},
      {"  IDB 12", false, 0, 2},          {"", false, 0, 0},             {"99999999999999999999 ", true, INT64_MAX, 20},
      {"-9223372036854775808", true, INT64_MIN, 20},
  };
  for (const auto& c : cases) {
    FILE* f = streamOf(c.text);
    ZOVScanner scan(f);
    int64_t v = 0;
    EXPECT_EQ(scan.readLong(v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(scan.tell(), c.posAfter) << c.text;
    std::fclose(f);
  }
}

TEST(ZOVScanner, ReadsBlocksAcrossEdgesAndStopsAtTheEnd) {
  std::string text(20000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  FILE* f = streamOf(text);
  ZOVScanner scan(f, 8192);
  scan.seek(8150);
  std::string got(112, '\0');
  ASSERT_EQ(scan.read(got.data(), 112), 112u);
  EXPECT_EQ(got, text.substr(8150, 112));
  scan.seek(8000);  // back before the block
  ASSERT_EQ(scan.read(got.data(), 112), 112u);
  EXPECT_EQ(got, text.substr(8000, 112));
  scan.seek(19950);
  EXPECT_EQ(scan.read(got.data(), 112), 50u);
  EXPECT_EQ(scan.tell(), 20000);
  scan.syncStream();
  EXPECT_EQ(ftello(f), 20000);
  std::fclose(f);
}

}  // namespace
