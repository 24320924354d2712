// Keyed-value search and line reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "sigcore.h"

namespace {

// unique_ptr deleter, so each stream is closed when its test ends.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<FILE, FileCloser>;

// A read stream holding `text`.
Stream streamOf(const std::string& text) {
  // Written and then rewound, so reading starts at offset 0.
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return Stream(f);
}

// Gives -1 when no number follows, which makes a missed position fail the comparison.
long readLongAfter(FILE* f) {
  long v = -1;
  return std::fscanf(f, "%ld", &v) == 1 ? v : -1;
}

TEST(SeekP, FindsKeyAndArrowWithOrWithoutAnnotation) {
  for (const char* text : {"$ScreenUpdateRate   => 10\n", "$ScreenUpdateRate [lines]  => 10\n",
                           "title\n$Other => 3\n$ScreenUpdateRate => 10\n"}) {
    auto f = streamOf(text);
    // SeekP returns 0 when found and leaves the stream just after the arrow; an annotation between
    // key and arrow does not prevent the match.
    ASSERT_EQ(SeekP(f.get(), "$ScreenUpdateRate", "=>", -1, 0), 0) << text;
    EXPECT_EQ(readLongAfter(f.get()), 10) << text;
  }
}

TEST(SeekP, NotFoundRestoresStartPosition) {
  auto f = streamOf("abc $Key => 5\n");
  std::fseek(f.get(), 2, SEEK_SET);
  // Start -1 searches from the current position (2 here); when the key is absent the stream goes
  // back there.
  EXPECT_EQ(SeekP(f.get(), "$Missing", "=>", -1, -1), 1);
  EXPECT_EQ(std::ftell(f.get()), 2);
  EXPECT_EQ(SeekP(f.get(), "", "=>", -1, 0), 1);  // empty key: not found
}

TEST(SeekP, LimitCountsKeyAndArrowCharacters) {
  // '$' is at offset 5 and "=>" at 10 and 11, so reaching past the arrow takes 12 characters.
  const std::string text = "xxxxx$Key => 7\n";  // arrow ends at offset 12
  auto f = streamOf(text);
  EXPECT_EQ(SeekP(f.get(), "$Key", "=>", 10, 0), 1);  // 11 characters read, arrow needs 12
  // A failed search returns to the given start, 0.
  EXPECT_EQ(std::ftell(f.get()), 0);
  EXPECT_EQ(SeekP(f.get(), "$Key", "=>", 11, 0), 0);  // 12 characters allowed
  EXPECT_EQ(std::ftell(f.get()), 12);
}

TEST(SeekP, EmptyArrowStopsAfterKey) {
  auto f = streamOf("Sensor A: 3\n");
  // With an empty arrow the stream stops just after "Sensor", at offset 6.
  EXPECT_EQ(SeekP(f.get(), "Sensor", "", -1, 0), 0);
  EXPECT_EQ(std::ftell(f.get()), 6);
}

TEST(SeekP, StartAtEndOfFileReturnsAtOnce) {
  const std::string text = "$Key => 1\n";
  auto f = streamOf(text);
  // Starting at the file's size leaves nothing to read, so the search fails at once.
  EXPECT_EQ(SeekP(f.get(), "$Key", "=>", -1, static_cast<int64_t>(text.size())), 1);
}

TEST(SeekP, PartialCopyBeforeKeyHidesIt) {
  // The second '$' breaks the partial match and is not taken as a new start.
  auto f = streamOf("$Inp$InputFile => a\n");
  EXPECT_EQ(SeekP(f.get(), "$InputFile", "=>", -1, 0), 1);
  // Only the key's characters are matched, with no end-of-word check, so the longer key's value 5
  // is what follows.
  auto g = streamOf("$InputFileRngBins => 5\n$InputFile => name\n");
  ASSERT_EQ(SeekP(g.get(), "$InputFile", "=>", -1, 0), 0);  // found inside the longer key
  EXPECT_EQ(readLongAfter(g.get()), 5);
}

TEST(FindParamAndFindStr, ResultSensesAndPositions) {
  auto f = streamOf("one $A => 1\n");
  // FindParam uses 0 for found and 1 for not found, and a failed search leaves the stream at the
  // end: 12 is the text's size.
  EXPECT_EQ(FindParam(f.get(), "$A"), 0);
  EXPECT_EQ(FindParam(f.get(), "$B"), 1);
  EXPECT_EQ(std::ftell(f.get()), 12);  // left at the end
  std::rewind(f.get());
  // FindStr has the opposite sense, 1 for found, and stops right after the key: "one $A" is 6
  // characters.
  EXPECT_EQ(FindStr(f.get(), "$A"), 1);
  EXPECT_EQ(std::ftell(f.get()), 6);
  EXPECT_EQ(FindStr(f.get(), "zzz"), 0);
  EXPECT_EQ(FindStr(f.get(), ""), 0);
}

// One input with the expected ReadStr text and result, and the expected ReadStr2 text.
struct ReadCase {
  const char* text;
  const char* readStr;
  int readStrResult;
  const char* readStr2;
};

// ReadStr drops one leading blank and the line end, "\r\n" included, and keeps trailing blanks; an
// empty value returns 1. ReadStr2 also trims trailing spaces, though in the tab case only the
// space after the tab goes.
TEST(ReadStr, LineEndsBlanksAndEmptyValues) {
  const ReadCase cases[] = {
      {" value\r\n", "value", 0, "value"},
      {"   two \n", "  two ", 0, "  two"},
      {"\n", "", 1, ""},
      {"", "", 1, ""},
      {"novalue", "novalue", 0, "novalue"},
      {" tab\t \n", "tab\t ", 0, "tab\t"},
  };
  for (const auto& c : cases) {
    // Pre-filled so that a case leaving the buffer untouched would show up.
    char buf[150] = "garbage";
    auto f = streamOf(c.text);
    EXPECT_EQ(ReadStr(f.get(), buf, sizeof buf), c.readStrResult) << c.text;
    EXPECT_STREQ(buf, c.readStr) << c.text;
    auto g = streamOf(c.text);
    ReadStr2(g.get(), buf, sizeof buf);
    EXPECT_STREQ(buf, c.readStr2) << c.text;
  }
}

// A 5-byte buffer takes 4 characters and the terminator; the rest of the line stays unread, so the
// next read gives 'e'.
TEST(ReadStr, LongLineIsCutAndRestStaysUnread) {
  auto f = streamOf(" abcdefghij\nnext\n");
  char buf[5];
  EXPECT_EQ(ReadStr(f.get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(std::fgetc(f.get()), 'e');
}

// ReadChar skips one leading blank; at end of input it returns 1 and stores a blank.
TEST(ReadChar, SkipsOneBlankAndReportsEnd) {
  char c = 0;
  auto f = streamOf(" Y");
  EXPECT_EQ(ReadChar(f.get(), &c), 0);
  EXPECT_EQ(c, 'Y');
  EXPECT_EQ(ReadChar(f.get(), &c), 1);
  EXPECT_EQ(c, ' ');
  auto g = streamOf("  n");  // only one blank is skipped
  EXPECT_EQ(ReadChar(g.get(), &c), 0);
  EXPECT_EQ(c, ' ');
  auto h = streamOf("\xff");
  EXPECT_EQ(ReadChar(h.get(), &c), 1);
}

// GetString skips leading blanks and takes at most size − 1 characters (7 here). seekarrow leaves
// the stream just after the first "=>", and skipchar just after the first ';'.
TEST(TokenHelpers, GetStringSeekarrowSkipchar) {
  char buf[8];
  auto f = streamOf("   token rest");
  GetString(f.get(), buf, sizeof buf);
  EXPECT_STREQ(buf, "token");
  auto g = streamOf("averyveryverylongtoken");
  GetString(g.get(), buf, sizeof buf);
  EXPECT_STREQ(buf, "averyve");  // bounded
  auto h = streamOf("a = b ==> c");
  EXPECT_EQ(seekarrow(h.get()), 0);
  EXPECT_EQ(std::fgetc(h.get()), ' ');
  auto k = streamOf("no arrow here");
  EXPECT_EQ(seekarrow(k.get()), 1);
  auto m = streamOf("abc;def");
  skipchar(m.get(), ';');
  EXPECT_EQ(std::fgetc(m.get()), 'd');
}

}  // namespace
