// Block-buffered marker search over recording files.
#include "lbrscan/zovscan.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "progrun.h"

namespace {

constexpr int64_t kBackMargin = 4096;  // small steps back stay inside the block

// Index of the first i with p[i] == a and p[i + 1] == b (i + 1 < n); n when none.
size_t findPair(const unsigned char* p, size_t n, unsigned char a, unsigned char b) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  for (; i + 17 <= n; i += 16) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x0, va), _mm_cmpeq_epi8(x1, vb)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 1 < n; ++i)
    if (p[i] == a && p[i + 1] == b) return i;
  return n;
}

// Length of the run of bytes equal to a that ends just before p + n.
size_t runBefore(const unsigned char* p, size_t n, unsigned char a) {
  size_t r = 0;
  while (r < n && p[n - 1 - r] == a) ++r;
  return r;
}

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

ZOVScanner::ZOVScanner(FILE* fp, size_t blockBytes) : fp_(fp), buf_(std::max<size_t>(blockBytes, 8192)) {
  const int64_t here = fp ? ftello(fp) : -1;
  const int64_t size = fp ? sig::streamSize(fp) : -1;
  size_ = size < 0 ? 0 : size;
  pos_ = here < 0 ? 0 : std::min(here, size_);
  data_ = buf_.data();
}

void ZOVScanner::seek(int64_t pos) { pos_ = std::clamp<int64_t>(pos, 0, size_); }

bool ZOVScanner::fill() {
  if (pos_ >= bufStart_ && pos_ < windowEnd()) return true;
  if (pos_ >= size_) return false;
  const int64_t from = std::max<int64_t>(0, pos_ - kBackMargin);
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf_.size()), size_ - from));
  bufStart_ = from;
  bufLen_ = 0;
  // Positioned reads leave the stream's own position alone; streams that
  // cannot seek that way are read through stdio.
  while (bufLen_ < want) {
    const ssize_t got = pread(fileno(fp_), buf_.data() + bufLen_, want - bufLen_, from + static_cast<int64_t>(bufLen_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bufLen_ += static_cast<size_t>(got);
  }
  if (bufLen_ == 0 && fseeko(fp_, from, SEEK_SET) == 0) bufLen_ = std::fread(buf_.data(), 1, want, fp_);
  return pos_ < windowEnd();
}

// Matches text from pos_, reading no byte at or beyond stopAt.
bool ZOVScanner::matchText(const char* text, size_t len, int64_t stopAt) {
  const unsigned char first = static_cast<unsigned char>(text[0]);
  const unsigned char second = len > 1 ? static_cast<unsigned char>(text[1]) : 0;
  const bool pairs = len > 1 && first != second;
  size_t m = 0;
  while (m < len) {
    if (pos_ >= stopAt || !fill()) return false;
    if (m == 0) {
      const int64_t end = std::min(stopAt, windowEnd());
      const size_t n = static_cast<size_t>(end - pos_);
      const unsigned char* p = at();
      if (!pairs) {
        // Jump to the next candidate first character inside the block.
        const void* hit = std::memchr(p, first, n);
        if (!hit) {
          pos_ = end;
          continue;
        }
        pos_ += static_cast<const unsigned char*>(hit) - p + 1;
        m = 1;
        continue;
      }
      // Jump to the next pair of the first two characters. Up to there, a
      // lone first character starts a match that the next byte breaks, so
      // within a run of first characters every other one is a start: the
      // parity of the run tells whether the match state is 0 or 1.
      const size_t c = findPair(p, n, first, second);
      if (c == n) {
        m = runBefore(p, n, first) % 2;
        pos_ = end;
        continue;
      }
      pos_ += static_cast<int64_t>(c) + 1;
      m = runBefore(p, c, first) % 2 == 0 ? 1 : 0;  // odd: this one breaks a match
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
