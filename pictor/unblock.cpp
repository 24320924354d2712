// Joining the rows of block-written images (runs appended to one file).
#include "imageio.h"
#include "imagetools.h"
#include "inputwindow.h"
#include "progrun.h"

using pictor::ByteBuffer;
using pictor::RowReader;

int UnBlockDpfFile(FILE* report, const char* inFile, const char* outFile, int64_t detection, int64_t dataType,
                   int64_t blockRows, int64_t rowWidth, int64_t blockCount) {
  std::fprintf(report, "\nUNBLOCKING AZ COMPRESSED FILE...\n");
  std::fprintf(report, "Input / output files           : %s / %s\n", inFile, outFile);
  const sig::RunClock clock;

  // Rows are fetched one at a time from scattered places: the default stdio
  // buffer keeps each fetch to about one row.
  sig::File in(inFile, "rb", 0);
  if (!in.is_open() || sig::isDirectory(in)) {
    std::fprintf(report, "ERROR: Input file %s not found/opened\n", inFile);
    return 0;
  }
  if (pictor::SameFile(inFile, outFile)) {
    std::fprintf(report, "ERROR: Output file %s is the input file\n", outFile);
    return 0;
  }
  const int sampleBytes = pictor::SampleBytes(dataType);
  if (sampleBytes == 0) {
    std::fprintf(report, "ERROR - unknown data type %ld!\n", static_cast<long>(dataType));
    return 0;
  }
  const int64_t rowBytes = pictor::CheckedProduct(rowWidth, detection == 0 ? 2 : 1, sampleBytes);
  const int64_t rows = pictor::CheckedProduct(blockRows, blockCount);
  if (rowBytes < 0 || rows < 0 || pictor::CheckedProduct(rowBytes, rows) < 0) {
    std::fprintf(report, "ERROR - image size out of range: %ld blocks of %ld rows of %ld pixels!\n",
                 static_cast<long>(blockCount), static_cast<long>(blockRows), static_cast<long>(rowWidth));
    return 0;
  }
  if (rowBytes > pictor::kMaxBufferBytes) {
    std::fprintf(report, "ERROR - in array mem allocation!\n");
    return 0;
  }
  try {
    pictor::CheckZeroFill(in, inFile, pictor::CheckedProduct(rowBytes, rows), rows);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), report);
    return 0;
  }
  // The row buffer is sized once the rows are known to be there; an image of
  // no rows needs none, however wide it is.
  ByteBuffer row;
  if (!row.allocate(rows > 0 ? rowBytes : 0)) {
    std::fprintf(report, "ERROR - in array mem allocation!\n");
    return 0;
  }
  // The output is created only once the request is known to be sound.
  sig::File out(outFile, "wb");
  if (!out.is_open()) {
    std::fprintf(report, "ERROR: Ouput file %s not opened\n", outFile);
    return 0;
  }


  // Input row (b x blockRows + r) becomes output segment (r x blockCount + b).
  RowReader reader(in, rowBytes, sampleBytes);
  // Rows of no bytes leave nothing to move.
  for (int64_t r = 0; rowBytes > 0 && r < blockRows; ++r) {
    for (int64_t b = 0; b < blockCount; ++b) {
      const int64_t offset = (b * blockRows + r) * rowBytes;
      const bool placed = fseeko(in, offset, SEEK_SET) == 0;
      if (!placed || !reader.read(row.data(), 1)) {
        std::fprintf(report, "ERROR - reading input file %s failed!\n", inFile);
        return 0;
      }
      if (!sig::writeAll(out, row.data(), row.size())) {
        std::fprintf(report, "ERROR - writing output file %s failed!\n", outFile);
        return 0;
      }
    }
  }
  if (!out.close()) {
    std::fprintf(report, "ERROR - writing output file %s failed!\n", outFile);
    return 0;
  }
  in.close();

  pictor::ReportShortRows(report, reader.shortRows(), rows);
  clock.printDone(report, "UNBLOCKING done");
  return 1;
}
