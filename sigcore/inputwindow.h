// Reading an input file window by window: straight from the page cache where
// the file can be mapped and holds the window, otherwise read into the
// caller's buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mapped.h"

namespace sig {

// True when the stream is open on a directory (fopen accepts those).
bool isDirectory(FILE* fp);

// Size of an open regular file in bytes; -1 for anything else (pipes,
// devices), where only the reads themselves can tell how much there is.
int64_t regularFileSize(FILE* fp);

class InputWindow {
 public:
  // Maps fp when `map` is set and the file can be mapped; reads start from
  // the stream's current position.
  explicit InputWindow(FILE* fp, bool map = true);

  bool mapped() const { return map_.data() != nullptr; }

  // [offset, offset + bytes) straight from the mapping, the pages brought in
  // a window ahead as the reading advances; null when the file is not mapped
  // or ends before offset + bytes.
  const unsigned char* mappedSpan(int64_t offset, int64_t bytes);

  // [offset, offset + bytes): from the mapping where it holds the window,
  // else read into buf (which holds `bytes` bytes), seeking only when offset
  // is not where the last read ended (a pipe is read over to a later offset). `got` receives the bytes available:
  // fewer than asked only where the file ends or a read fails (see failed()).
  const unsigned char* view(int64_t offset, int64_t bytes, unsigned char* buf, int64_t& got);

  // True after a read error (not the end of the file).
  bool failed() const { return failed_; }

 private:
  int64_t readInto(unsigned char* buf, int64_t bytes);
  bool seek(int64_t offset, unsigned char* scratch, int64_t scratchBytes);

  FILE* fp_;
  MappedInput map_;
  int64_t pos_ = 0;      // stream position after the last read
  int64_t fetched_ = 0;  // mapped bytes asked for so far
  bool failed_ = false;
};

}  // namespace sig
