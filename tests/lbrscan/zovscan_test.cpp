// The block scanner finds exactly what SeekP finds, at block edges too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
      {"abc SSSync IDA 12", "Sync IDA", "", -1, 0},             // an even run of S: found
      {"SyncSync IDA 12", "Sync IDA", "", -1, 0},               // a broken prefix hides it
      {pad.substr(0, 8191) + "Sync IDA" + pad, "Sync IDA", "", -1, 0},   // S last in a block
      {pad.substr(0, 8190) + "SSync IDA" + pad, "Sync IDA", "", -1, 0},  // ... after a lone S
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

// Random texts over the letters of the markers: every search agrees.
TEST(ZOVScanner, AgreesWithSeekPOnRandomTexts) {
  const char alphabet[] = "SSSyync IDAB\n:";
  uint64_t state = 12345;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const char* keys[] = {"Sync IDA", "\nSync IDA", "IDB", "SSy", "S", "yS"};
  int foundAny = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text(next() % 20000, ' ');
    for (auto& ch : text) ch = alphabet[next() % (sizeof alphabet - 1)];
    const char* key = keys[round % 6];
    for (int k = 0; k < 6 && !text.empty(); ++k) {  // whole and partial copies of the key
      const std::string copy = std::string(key).substr(0, 1 + next() % std::strlen(key));
      text.insert(next() % text.size(), (next() % 2 ? "S" : "") + copy);
    }
    const int64_t limit = round % 3 == 0 ? -1 : static_cast<int64_t>(next() % 12000);
    const int64_t start = text.empty() ? 0 : static_cast<int64_t>(next() % text.size());
    FILE* a = streamOf(text);
    FILE* b = streamOf(text);
    const int expected = SeekP(a, key, round % 5 == 0 ? "A" : "", limit, start);
    ZOVScanner scan(b, 8192);
    const bool found = scan.seekP(key, round % 5 == 0 ? "A" : "", limit, start);
    EXPECT_EQ(found, expected == 0) << round;
    foundAny += found ? 1 : 0;
    EXPECT_EQ(scan.tell(), ftello(a)) << round;
    std::fclose(a);
    std::fclose(b);
  }
  EXPECT_GT(foundAny, 150);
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
  std::string text(70000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  FILE* f = streamOf(text);
  ZOVScanner scan(f, 8192);
  scan.seek(30000);  // beyond the first window
  std::string far(100, '\0');
  ASSERT_EQ(scan.read(far.data(), 100), 100u);
  EXPECT_EQ(far, text.substr(30000, 100));
  scan.seek(8150);
  std::string got(112, '\0');
  ASSERT_EQ(scan.read(got.data(), 112), 112u);
  EXPECT_EQ(got, text.substr(8150, 112));
  scan.seek(2000);  // back before the block
  ASSERT_EQ(scan.read(got.data(), 112), 112u);
  EXPECT_EQ(got, text.substr(2000, 112));
  scan.seek(69950);
  EXPECT_EQ(scan.read(got.data(), 112), 50u);
  EXPECT_EQ(scan.tell(), 70000);
  scan.syncStream();
  EXPECT_EQ(ftello(f), 70000);
  std::fclose(f);
}

}  // namespace
