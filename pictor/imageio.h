// Sample sizes, big-endian conversion and checked row reading shared by the
// image formatting tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace pictor {

// Bytes of one stored sample for the data-type codes 0-4 (unsigned char,
// unsigned short, 4-byte signed integer, float, double); 0 for any other code.
int SampleBytes(int64_t dataType);

// No working buffer of the image tools is larger than this; a larger request
// is reported like a failed allocation.
inline constexpr int64_t kMaxBufferBytes = int64_t(1) << 30;

// Rows are converted in slabs of about this size: large enough that reads and
// writes go straight between the files and the slab (streams keep their small
// default buffers), small enough that a slab stays in the processor's cache
// between the read, the byte reversal and the write.
inline constexpr int64_t kSlabBytes = int64_t(256) << 10;

// An uninitialised byte buffer.
class ByteBuffer {
 public:
  // False when bytes is negative, above kMaxBufferBytes or cannot be had.
  bool allocate(int64_t bytes);
  unsigned char* data() { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> data_;
  size_t size_ = 0;
};

// Copies count samples of sampleBytes bytes each from in (host order) to out,
// most significant byte first. out may be in itself (conversion in place);
// otherwise the two may not overlap.
void ToBigEndian(const unsigned char* in, unsigned char* out, size_t count, int sampleBytes,
                 bool hostBigEndian);

// Reads whole rows. A row the file does not hold in full is completed with
// zero samples and counted as short; a read error (not the end of the file)
// is remembered.
class RowReader {
 public:
  RowReader(FILE* fp, int64_t rowBytes, int sampleBytes)
      : fp_(fp), rowBytes_(rowBytes), sampleBytes_(sampleBytes > 0 ? sampleBytes : 1) {}

  // Fills buf with rows rows (rows x rowBytes bytes) from the current position.
  // Returns false after a read error.
  bool read(unsigned char* buf, int64_t rows);
  int64_t shortRows() const { return shortRows_; }

 private:
  FILE* fp_;
  int64_t rowBytes_;
  int sampleBytes_;
  int64_t shortRows_ = 0;
};

// True when both names lead to the same existing file.
bool SameFile(const char* a, const char* b);

// Prints the short-input WARNING line when rows were completed with zeros.
void ReportShortRows(FILE* report, int64_t shortRows, int64_t totalRows);

// a x b x c when it stays within int64_t and every factor is >= 0; else -1.
int64_t CheckedProduct(int64_t a, int64_t b, int64_t c = 1);

// A short input is completed with zero rows, but not without bound: a fill of
// more than 16 times the input (and over 1 MiB) is taken for a wrong size and
// refused with sig::FatalError before anything is written. `wantedBytes` is
// what `rows` rows of the request need; a pipe (no size known) passes.
void CheckZeroFill(FILE* in, const char* inFile, int64_t wantedBytes, int64_t rows);

}  // namespace pictor
