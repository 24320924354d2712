// Block-buffered marker search over recording files.
#include "lbrscan/zovscan.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "progrun.h"

namespace {

constexpr int64_t kBackMargin = 4096;  // small steps back stay inside the block

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

ZOVScanner::ZOVScanner(FILE* fp, size_t blockBytes) : fp_(fp), buf_(std::max<size_t>(blockBytes, 8192)) {
  const int64_t here = fp ? ftello(fp) : -1;
  const int64_t size = fp ? sig::streamSize(fp) : -1;
  size_ = size < 0 ? 0 : size;
  pos_ = here < 0 ? 0 : std::min(here, size_);
}

void ZOVScanner::seek(int64_t pos) { pos_ = std::clamp<int64_t>(pos, 0, size_); }

bool ZOVScanner::fill() {
  if (pos_ >= bufStart_ && pos_ < windowEnd()) return true;
  if (pos_ >= size_) return false;
  const int64_t from = std::max<int64_t>(0, pos_ - kBackMargin);
  if (fseeko(fp_, from, SEEK_SET) != 0) return false;
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf_.size()), size_ - from));
  bufStart_ = from;
  bufLen_ = std::fread(buf_.data(), 1, want, fp_);
  return pos_ < windowEnd();
}

// Matches text from pos_, reading no byte at or beyond stopAt.
bool ZOVScanner::matchText(const char* text, size_t len, int64_t stopAt) {
  const unsigned char first = static_cast<unsigned char>(text[0]);
  size_t m = 0;
  while (m < len) {
    if (pos_ >= stopAt || !fill()) return false;
    if (m == 0) {
      // Jump to the next candidate first character inside the block.
      const int64_t end = std::min(stopAt, windowEnd());
      const void* hit = std::memchr(at(), first, static_cast<size_t>(end - pos_));
      if (!hit) {
        pos_ = end;
        continue;
      }
      pos_ += static_cast<const unsigned char*>(hit) - at() + 1;
      m = 1;
      continue;
    }
    const unsigned char c = *at();
    ++pos_;
    if (c == static_cast<unsigned char>(text[m]))
      ++m;
    else
      m = 0;  // the breaking character is not tried as a new start
  }
  return true;
}

bool ZOVScanner::seekP(const char* key, const char* arrow, int64_t limit, int64_t start) {
  const size_t keyLen = std::strlen(key);
  const size_t arrowLen = std::strlen(arrow);
  if (start < 0) start = pos_;
  if (keyLen == 0) {
    pos_ = std::min(start, size_);
    return false;
  }
  if (start >= size_) return false;
  pos_ = start;
  const int64_t stopAt = limit >= 0 && limit < size_ - start ? start + limit + 1 : size_;
  if (matchText(key, keyLen, stopAt) && (arrowLen == 0 || matchText(arrow, arrowLen, stopAt))) return true;
  pos_ = start;
  return false;
}

bool ZOVScanner::readLong(int64_t& out) {
  while (fill() && isSpace(*at())) ++pos_;
  if (!fill()) return false;
  bool negative = false;
  if (*at() == '+' || *at() == '-') {
    negative = *at() == '-';
    ++pos_;
  }
  bool any = false;
  bool overflow = false;
  uint64_t value = 0;
  const uint64_t cap = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
  while (fill() && *at() >= '0' && *at() <= '9') {
    const unsigned digit = *at() - '0';
    if (value > (cap - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
    any = true;
    ++pos_;
  }
  if (!any) return false;
  if (overflow) value = cap;
  out = negative ? (value == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(value))
                 : static_cast<int64_t>(value);
  return true;
}

size_t ZOVScanner::read(void* dst, size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n && fill()) {
    const size_t take = std::min(n - done, static_cast<size_t>(windowEnd() - pos_));
    std::memcpy(out + done, at(), take);
    done += take;
    pos_ += static_cast<int64_t>(take);
  }
  return done;
}

void ZOVScanner::syncStream() { fseeko(fp_, pos_, SEEK_SET); }
