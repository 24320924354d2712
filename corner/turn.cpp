// corner: the corner turn itself, segment by segment.
#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/mman.h>

#include "corner.h"
#include "inputwindow.h"
#include "program.h"
#include "progrun.h"

namespace corner {

namespace {

template <int64_t B>
void transposeFixed(const unsigned char* src, int64_t rows, int64_t cols, int64_t srcPitchBytes, unsigned char* dst,
                    int64_t dstPitch) {
  // Rows in bands so that the band's source lines stay in cache while every
  // output row of the tile takes its piece.
  constexpr int64_t kBand = 32;
  for (int64_t j0 = 0; j0 < rows; j0 += kBand) {
    const int64_t j1 = std::min(rows, j0 + kBand);
    int64_t k = 0;
    // 4 x 4 blocks: four values from each of four rows, four to each of four
    // output rows, every access a run of four values.
    for (; k + 4 <= cols; k += 4) {
      int64_t j = j0;
      for (; j + 4 <= j1; j += 4) {
        unsigned char v[4][4][B];
        for (int r = 0; r < 4; ++r) std::memcpy(v[r], src + (j + r) * srcPitchBytes + k * B, 4 * B);
        for (int c = 0; c < 4; ++c) {
          unsigned char* d = dst + ((k + c) * dstPitch + j) * B;
          for (int r = 0; r < 4; ++r) std::memcpy(d + r * B, v[r][c], B);
        }
      }
      for (; j < j1; ++j)
        for (int c = 0; c < 4; ++c) std::memcpy(dst + ((k + c) * dstPitch + j) * B, src + j * srcPitchBytes + (k + c) * B, B);
    }
    for (; k < cols; ++k) {
      unsigned char* d = dst + (k * dstPitch + j0) * B;
      const unsigned char* s = src + j0 * srcPitchBytes + k * B;
      for (int64_t j = j0; j < j1; ++j, d += B, s += srcPitchBytes) std::memcpy(d, s, B);
    }
  }
}

void transposeAny(const unsigned char* src, int64_t rows, int64_t cols, int64_t srcPitchBytes, unsigned char* dst,
                  int64_t dstPitch, int64_t bpv) {
  for (int64_t j = 0; j < rows; ++j)
    for (int64_t k = 0; k < cols; ++k)
      std::memcpy(dst + (k * dstPitch + j) * bpv, src + j * srcPitchBytes + k * bpv, static_cast<size_t>(bpv));
}

// Working memory taken straight from the system, so that a block of
// gigabytes comes in huge pages where the kernel offers them.
class Block {
 public:
  explicit Block(int64_t bytes) : size_(static_cast<size_t>(std::max<int64_t>(bytes, 1))) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) sig::fail("ERROR : in array memory allocation!\n");
    madvise(p, size_, MADV_HUGEPAGE);
    data_ = static_cast<unsigned char*>(p);
  }
  ~Block() { munmap(data_, size_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  unsigned char* get() const { return data_; }

 private:
  size_t size_;
  unsigned char* data_ = nullptr;
};

// Output rows gathered per write. A tile spans a whole 4 KiB page of every
// input row where the tile buffer stays within 64 MBytes, so that each input
// page is visited once per segment; the output goes out in large writes.
int64_t tileColumns(int64_t nRows, int64_t bpv, int64_t colsPerSeg) {
  const int64_t rowBytes = std::max<int64_t>(nRows * bpv, 1);
  const int64_t pageCols = std::max<int64_t>(1, 4096 / bpv);
  const int64_t fit = std::max<int64_t>(1, (int64_t{64} << 20) / rowBytes);
  return std::min({pageCols, fit, colsPerSeg});
}

}  // namespace

void transposeBlock(const unsigned char* src, int64_t rows, int64_t cols, int64_t srcPitchBytes, unsigned char* dst,
                    int64_t dstPitch, int64_t bpv) {
  switch (bpv) {
    case 1: return transposeFixed<1>(src, rows, cols, srcPitchBytes, dst, dstPitch);
    case 2: return transposeFixed<2>(src, rows, cols, srcPitchBytes, dst, dstPitch);
    case 4: return transposeFixed<4>(src, rows, cols, srcPitchBytes, dst, dstPitch);
    case 8: return transposeFixed<8>(src, rows, cols, srcPitchBytes, dst, dstPitch);
    case 16: return transposeFixed<16>(src, rows, cols, srcPitchBytes, dst, dstPitch);
    default: return transposeAny(src, rows, cols, srcPitchBytes, dst, dstPitch, bpv);
  }
}

void guardMappedInput() { sig::guardMappedInput(1); }

// Reads the segment's chunk of every row into the block (rows `pitch` bytes
// apart), seeking over the rest of each input row.
void readSegment(FILE* in, int64_t first, int64_t chunk, int64_t skip, int64_t nRows, int64_t pitch,
                 int64_t startRow, unsigned char* block, FILE* out) {
  if (fseeko(in, first, SEEK_SET) != 0) sig::fail("ERROR - in seeking input file!\n");
  for (int64_t j = 0; j < nRows; ++j) {
    if (!sig::readAll(in, block + j * pitch, static_cast<size_t>(chunk)))
      sig::fail("\nERROR - in reading input file (row %ld)!\n", static_cast<long>(startRow + j));
    if (skip != 0 && j + 1 < nRows && fseeko(in, skip, SEEK_CUR) != 0) sig::fail("\nERROR - in seeking input file!\n");
    if (j % 20 == 0) std::fprintf(out, "Row %ld read\r", static_cast<long>(j));
  }
}

void run(const Params& p, const Layout& l, FILE* out, bool mapInput) {
  sig::File in(p.inFile, "rb", 4 << 20);
  if (!in.is_open() || sig::isDirectory(in)) sig::fail("ERROR: Input file not found/opened!\n");

  const int64_t fileSize = sig::streamSize(in);
  const int64_t wholeRows = static_cast<int64_t>(static_cast<double>(fileSize) / static_cast<double>(l.rowLength));
  if (p.endCol + 1 > p.maxInputCols)
    sig::fail("ERROR - Attempt to process beyond valid data!\n%ld columns would be needed (%ld is the max)\nFile size : %ld bytes\n",
              static_cast<long>(p.endCol + 1), static_cast<long>(p.maxInputCols), static_cast<long>(fileSize));
  if (p.endRow + 1 > wholeRows)
    sig::fail("ERROR - Attempt to process beyond valid data!\n%ld rows would be needed (%ld is the max)\nFile size : %ld bytes\n",
              static_cast<long>(p.endRow + 1), static_cast<long>(wholeRows), static_cast<long>(fileSize));

  // The output is created only once the request is known to fit the input,
  // and never over the input itself.
  sig::refuseOverwrite("output", p.outFile, {p.inFile});
  sig::File outFile(p.outFile, "wb", 0);
  if (!outFile.is_open()) sig::fail("ERROR: Output file not opened!\n");

  const int64_t bpv = p.bytesPerValue;
  const int64_t tile = tileColumns(l.nRows, bpv, l.colsPerSeg);
  Block tileBuf(tile * l.nRows * bpv);
  sig::InputWindow window(in, mapInput);
  std::unique_ptr<Block> block;  // only when the input cannot be mapped
  if (!window.mapped()) block = std::make_unique<Block>(l.nRows * l.colsPerSeg * bpv);

  int64_t startCol = p.startCol;
  for (int64_t s = 0; s < l.nSegs; ++s) {
    std::fprintf(out, "Segment %ld...\n", static_cast<long>(s));
    const int64_t cols = (s == l.nSegs - 1) ? l.lastSegCols : l.colsPerSeg;
    const int64_t first = p.header + p.startRow * l.rowLength + startCol * bpv;
    // row 0 of the segment, and the bytes from one row to the next
    const unsigned char* rows = window.mappedSpan(first, (l.nRows - 1) * l.rowLength + cols * bpv);
    int64_t pitch = l.rowLength;
    if (rows) {
      for (int64_t j = 0; j < l.nRows; j += 20) std::fprintf(out, "Row %ld read\r", static_cast<long>(j));
    } else {
      if (!block) block = std::make_unique<Block>(l.nRows * l.colsPerSeg * bpv);
      readSegment(in, first, cols * bpv, (p.maxInputCols - cols) * bpv + p.header + p.footer, l.nRows,
                  l.colsPerSeg * bpv, p.startRow, block->get(), out);
      rows = block->get();
      pitch = l.colsPerSeg * bpv;
    }
    std::fprintf(out, "\n");

    for (int64_t k0 = 0; k0 < cols; k0 += tile) {
      const int64_t n = std::min(tile, cols - k0);
      transposeBlock(rows + k0 * bpv, l.nRows, n, pitch, tileBuf.get(), l.nRows, bpv);
      if (!sig::writeAll(outFile, tileBuf.get(), static_cast<size_t>(n * l.nRows * bpv)))
        sig::fail("\nERROR - in writing output file %s!\n", p.outFile.c_str());
      for (int64_t k = k0 + (20 - k0 % 20) % 20; k < k0 + n; k += 20)
        std::fprintf(out, "Column %ld written\r", static_cast<long>(k));
    }
    std::fprintf(out, "\n");
    startCol += l.colsPerSeg;
  }
  if (!outFile.close()) sig::fail("ERROR - in writing output file %s!\n", p.outFile.c_str());
}

}  // namespace corner
