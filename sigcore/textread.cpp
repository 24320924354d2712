// Keyed-value search and line reading on buffered streams.
#include "sigcore.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxMarker = 79;  // keys and arrows fit an 80-byte buffer

// Length of a key or arrow; a text that does not fit is a programming error.
size_t markerLength(const char* text) {
  size_t len = std::strlen(text);
  if (len > kMaxMarker) {
    std::fprintf(stderr, "FATAL - search text longer than %zu characters: %.40s...\n", kMaxMarker, text);
    std::abort();
  }
  return len;
}

int64_t streamLength(FILE* fp) {
  int64_t here = ftello(fp);
  fseeko(fp, 0, SEEK_END);
  int64_t len = ftello(fp);
  fseeko(fp, here, SEEK_SET);
  return len;
}

// Matches `text` byte by byte. A character that breaks a partial match is not
// compared again with the first character. Positions are counted, not asked
// of the stream, so that long header scans stay cheap. Returns true when the
// whole text was matched; `pos` and `count` advance with every byte read.
bool matchText(FILE* fp, const char* text, size_t len, int64_t end, int64_t limit, int64_t& pos,
               int64_t& count) {
  size_t m = 0;
  while (m < len) {
    if (pos >= end) return false;
    if (limit >= 0 && count > limit) return false;
    int c = getc_unlocked(fp);
    if (c == EOF) return false;
    ++pos;
    ++count;
    if (static_cast<char>(c) == text[m])
      ++m;
    else
      m = 0;
  }
  return true;
}

// The common search of SeekP and FindParam. Returns 0 when found.
int searchKeyArrow(FILE* fp, const char* key, const char* arrow, int64_t limit, int64_t start,
                   bool restoreOnFailure) {
  size_t keyLen = markerLength(key);
  size_t arrowLen = markerLength(arrow);
  int64_t end = streamLength(fp);
  if (start < 0) start = ftello(fp);
  if (keyLen == 0 || start >= end) {
    if (keyLen == 0 && restoreOnFailure) fseeko(fp, start, SEEK_SET);
    return 1;
  }
  fseeko(fp, start, SEEK_SET);
  int64_t pos = start;
  int64_t count = 0;
  if (matchText(fp, key, keyLen, end, limit, pos, count) &&
      matchText(fp, arrow, arrowLen, end, limit, pos, count))
    return 0;
  if (restoreOnFailure) fseeko(fp, start, SEEK_SET);
  return 1;
}

}  // namespace

int SeekP(FILE* fp, const char* key, const char* arrow, int64_t limit, int64_t start) {
  return searchKeyArrow(fp, key, arrow, limit, start, true);
}

int FindParam(FILE* fp, const char* key) { return searchKeyArrow(fp, key, "=>", -1, 0, false); }

int FindStr(FILE* fp, const char* text) {
  size_t len = std::strlen(text);
  if (len == 0) return 0;
  int64_t pos = ftello(fp);
  int64_t end = streamLength(fp);
  int64_t count = 0;
  return matchText(fp, text, len, end, -1, pos, count) ? 1 : 0;
}

int ReadStr(FILE* fp, char* buf, int size) {
  if (size <= 0) return 1;
  buf[0] = '\0';
  int c = getc(fp);
  if (c != ' ' && c != EOF) ungetc(c, fp);
  if (std::fgets(buf, size, fp) == nullptr) {
    buf[0] = '\0';
    return 1;
  }
  size_t len = std::strlen(buf);
  if (len > 0 && buf[len - 1] == '\n') {
    buf[--len] = '\0';
    if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
  }
  return len == 0 ? 1 : 0;
}

int ReadStr2(FILE* fp, char* buf, int size) {
  ReadStr(fp, buf, size);
  if (size <= 0) return 1;
  size_t len = std::strlen(buf);
  while (len > 0 && buf[len - 1] == ' ') buf[--len] = '\0';
  return len == 0 ? 1 : 0;
}

int ReadChar(FILE* fp, char* out) {
  int c = getc(fp);
  if (c == ' ') c = getc(fp);
  if (c == EOF || c == 255) {
    *out = ' ';
    return 1;
  }
  *out = static_cast<char>(c);
  return 0;
}

int GetString(FILE* fp, char* buf, int size) {
  if (size <= 0) return 0;
  int c = getc(fp);
  while (c == ' ') c = getc(fp);
  int n = 0;
  while (c != '\n' && c != ' ' && c != EOF && c != 255) {
    if (n < size - 1) buf[n++] = static_cast<char>(c);
    c = getc(fp);
  }
  buf[n] = '\0';
  return 0;
}

int seekarrow(FILE* fp) {
  int a = 0, b = 0, c = 0;
  while ((c = getc(fp)) != EOF) {
    if (a == '=' && b == '=' && c == '>') return 0;
    a = b;
    b = c;
  }
  return 1;
}

int skipchar(FILE* fp, int c) {
  int ch;
  while ((ch = getc(fp)) != EOF && ch != c) {
  }
  return 0;
}
