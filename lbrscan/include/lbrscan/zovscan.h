// Fast forward scanning of a recording file.
//
// Recordings are gigabytes of binary radar data with a short text marker in
// front of every motion record. ZOVScanner reads the file in large blocks of
// its own and finds markers with exactly the matching rules of SeekP (a
// character that breaks a partial match is not compared again with the first
// character of the text), so that a file is scanned once at memory speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class ZOVScanner {
 public:
  // Scans fp from its current position. The file length is measured once.
  // Blocks are read with positioned reads (the stream's own position and
  // buffer are left alone) into a buffer small enough to stay in cache.
  explicit ZOVScanner(FILE* fp, size_t blockBytes = size_t{256} << 10);

  int64_t size() const { return size_; }
  int64_t tell() const { return pos_; }
  // Moves to pos, clamped to 0 .. size().
  void seek(int64_t pos);

  // SeekP on the scanner: finds key then arrow ("" for none) from byte
  // offset start (-1: the current position), reading at most limit + 1
  // characters (limit < 0: no limit). True when found, the position right
  // after the arrow; false when not, the position put back at start (left
  // where it was when start is at or beyond the end of the file).
  bool seekP(const char* key, const char* arrow, int64_t limit, int64_t start);

  // Reads a decimal integer like the formatted read "%ld": white space
  // skipped, optional sign, digits (clamped on overflow). False when no digit
  // follows.
  bool readLong(int64_t& out);

  // Copies up to n bytes; returns the number copied (less only at the end).
  size_t read(void* dst, size_t n);

  // Puts the underlying stream at the scanner's position.
  void syncStream();

 private:
  bool fill();  // makes pos_ readable; false at the end of the file
  bool matchText(const char* text, size_t len, int64_t stopAt);
  const unsigned char* at() const { return data_ + (pos_ - bufStart_); }
  int64_t windowEnd() const { return bufStart_ + static_cast<int64_t>(bufLen_); }

  FILE* fp_;
  std::vector<unsigned char> buf_;
  const unsigned char* data_ = nullptr;
  int64_t bufStart_ = 0;
  size_t bufLen_ = 0;
  int64_t pos_ = 0;
  int64_t size_ = 0;
};
