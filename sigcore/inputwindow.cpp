#include "inputwindow.h"

#include <sys/stat.h>

#include <algorithm>

namespace sig {

namespace {

// Mapped pages are asked for this many bytes at a time.
constexpr int64_t kFetchBytes = int64_t{64} << 20;

}  // namespace

bool isDirectory(FILE* fp) {
  struct stat st {};
  return fp && fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t regularFileSize(FILE* fp) {
  struct stat st {};
  if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

InputWindow::InputWindow(FILE* fp, bool map) : fp_(fp), map_(map ? fp : nullptr) {
  const int64_t at = fp ? ftello(fp) : -1;
  pos_ = at > 0 ? at : 0;
}

const unsigned char* InputWindow::mappedSpan(int64_t offset, int64_t bytes) {
  if (!map_.data() || offset < 0 || bytes < 0 || offset > map_.size() - bytes) return nullptr;
  // Pages once asked for stay in the cache: a later pass over them asks again
  // only beyond the furthest point reached.
  if (offset + bytes > fetched_) {
    const int64_t ahead = std::max(kFetchBytes, bytes);
    map_.prefetch(offset, ahead);
    fetched_ = offset + ahead;
  }
  return map_.data() + offset;
}

const unsigned char* InputWindow::view(int64_t offset, int64_t bytes, unsigned char* buf, int64_t& got) {
  got = 0;
  if (bytes <= 0) return buf;
  if (const unsigned char* p = mappedSpan(offset, bytes)) {
    got = bytes;
    return p;
  }
  if (offset != pos_ && !seek(offset, buf, bytes)) return buf;  // nothing there: a short window
  got = readInto(buf, bytes);
  return buf;
}

int64_t InputWindow::readInto(unsigned char* buf, int64_t bytes) {
  int64_t got = 0;
  while (got < bytes) {
    const size_t r = std::fread(buf + got, 1, static_cast<size_t>(bytes - got), fp_);
    if (r == 0) break;
    got += static_cast<int64_t>(r);
  }
  pos_ += got;
  if (got < bytes && std::ferror(fp_)) failed_ = true;
  return got;
}

bool InputWindow::seek(int64_t offset, unsigned char* scratch, int64_t scratchBytes) {
  if (fseeko(fp_, offset, SEEK_SET) == 0) {
    pos_ = offset;
    return true;
  }
  // A pipe cannot seek: forward, its bytes are read over.
  if (offset < pos_ || scratchBytes <= 0) return false;
  while (pos_ < offset) {
    const int64_t want = std::min(scratchBytes, offset - pos_);
    if (readInto(scratch, want) < want) return false;
  }
  return true;
}

}  // namespace sig
