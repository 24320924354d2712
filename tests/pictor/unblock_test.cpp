// Unblocking of images written as blocks of rows.
#include <gtest/gtest.h>

#include "imagetools.h"
#include "runprog.h"
#include "testutil.h"

using pictortest::contains;
using pictortest::Report;
using testsupport::bytesOf;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Byte i holds the value i, and the tests use at most 41 bytes, so every byte is distinct and any
// output row can be traced back to its input offset.
std::string byteRamp(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

// result is UnBlockDpfFile's return value (1 on success, 0 on refusal in these tests). exists
// tells a refused run, which creates no output file, apart from a run that writes an empty one.
struct Unblocked {
  int result;
  std::string report;
  std::string output;
  bool exists;
};

// Writes the input to a fresh temporary directory, runs the unblocker into "out" there with a
// captured report, and collects everything. output is left empty when no file was created, so
// tests must check exists to tell the two cases apart.
Unblocked unblock(const std::string& input, int64_t detection, int64_t type, int64_t blockRows, int64_t width,
                  int64_t blocks) {
  TempDir dir;
  writeFile(dir.file("in"), input);
  Report report;
  Unblocked u;
  u.result = UnBlockDpfFile(report.fp(), dir.file("in").c_str(), dir.file("out").c_str(), detection, type, blockRows,
                            width, blocks);
  u.report = report.text();
  u.exists = std::filesystem::exists(dir.file("out"));
  u.output = u.exists ? readFile(dir.file("out")) : "";
  return u;
}

// Concatenates the rows listed, each rowBytes long, in the order given. For example, rowBytes 4
// and rows {0,2,4} take input offsets 0, 8 and 16.
std::string rowsOf(const std::string& bytes, int rowBytes, std::initializer_list<int> rows) {
  std::string out;
  for (int r : rows) out += bytes.substr(static_cast<size_t>(r * rowBytes), static_cast<size_t>(rowBytes));
  return out;
}

// 24 bytes make six 4-byte rows; input rows 0-1 are block 0, 2-3 block 1 and 4-5 block 2. The
// output gathers row 0 of every block, then row 1 of every block, giving input rows 0,2,4,1,3,5.
TEST(PictorUnblock, ThreeBlocksOfTwoRows) {
  const std::string in = byteRamp(24);
  const Unblocked u = unblock(in, 1, 0, 2, 4, 3);
  EXPECT_EQ(u.result, 1);
  EXPECT_EQ(u.output, rowsOf(in, 4, {0, 2, 4, 1, 3, 5}));
  EXPECT_TRUE(u.report.starts_with("\nUNBLOCKING AZ COMPRESSED FILE...\nInput / output files           : "))
      << u.report;
  // The report's timing line is expected to read 0 seconds, so this test assumes the run takes
  // less than a second.
  EXPECT_TRUE(u.report.ends_with("UNBLOCKING done - in 0 secs (0.00 min)\n")) << u.report;
  EXPECT_FALSE(contains(u.report, "WARNING"));
}

// With one block of three 4-byte rows, only the first 12 of the 40 bytes are read; the rest of the
// input is ignored without a warning being asserted.
TEST(PictorUnblock, OneBlockKeepsTheFirstBlockRows) {
  const std::string in = byteRamp(40);
  const Unblocked u = unblock(in, 1, 0, 3, 4, 1);
  EXPECT_EQ(u.result, 1);
  EXPECT_EQ(u.output, in.substr(0, 12));
}

// 32 floats are 128 bytes, or four 32-byte rows: rows 0-1 form block 0 and rows 2-3 form block 1,
// so the unblocked order is 0,2,1,3.
TEST(PictorUnblock, ComplexRowsAreTwiceAsLong) {
  // Complex float, width 4: 32-byte rows; two blocks of two rows.
  std::vector<float> v(32);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  const std::string in = bytesOf(v);
  const Unblocked u = unblock(in, 0, 3, 2, 4, 2);
  EXPECT_EQ(u.result, 1);
  EXPECT_EQ(u.output, rowsOf(in, 32, {0, 2, 1, 3}));
  // The same data taken as detected doubles of width 4 moves 32-byte rows too.
  EXPECT_EQ(unblock(in, 1, 4, 2, 4, 2).output, u.output);
}

// A zero row count or a zero block count still succeeds and creates the output file, only with
// nothing in it.
TEST(PictorUnblock, NoRowsOrNoBlocksGiveAnEmptyOutput) {
  for (auto [rows, blocks] : {std::pair{0, 3}, std::pair{2, 0}}) {
    const Unblocked u = unblock(byteRamp(24), 1, 0, rows, 4, blocks);
    EXPECT_EQ(u.result, 1);
    EXPECT_TRUE(u.exists);
    EXPECT_EQ(u.output, "");
    EXPECT_TRUE(contains(u.report, "UNBLOCKING done - in "));
  }
}

// Type 1 detected gives 8-byte rows here, so 41 bytes are five whole rows and 1 byte. Input row 5,
// which is row 1 of block 2, comes last in the output and is all zeros; the lone byte does not
// complete a sample.
TEST(PictorUnblock, ShortInputRowsAreZeros) {
  // Three blocks of two rows of width 4 wanted; the last block holds only 1.5 rows of 16-bit samples.
  // Blocks 0 and 1 whole; block 2 holds its row 0 and a single byte of row 1.
  const std::string in = byteRamp(40) + "x";
  const Unblocked u = unblock(in, 1, 1, 2, 4, 3);
  EXPECT_EQ(u.result, 1);
  EXPECT_EQ(u.output, rowsOf(in, 8, {0, 2, 4, 1, 3}) + std::string(8, '\0'));
  EXPECT_TRUE(contains(u.report, "WARNING - Input file too short: 1 of 6 rows completed with zeros!\n")) << u.report;
}

// The 16-bit samples "ab" and "cd" are whole and kept; "e" is half a sample and is dropped, so the
// rest of the 8-byte row is zeros.
TEST(PictorUnblock, PartialRowKeepsItsWholeSamples) {
  // One block of one row of four 16-bit samples; five bytes present.
  const Unblocked u = unblock("abcde", 1, 1, 1, 4, 1);
  EXPECT_EQ(u.result, 1);
  EXPECT_EQ(u.output, std::string("abcd\0\0\0\0", 8));
}

// The cases run in order: an unknown type, a negative width, a block count so large it would pad a
// tiny file without end, a width too large to allocate, and a missing input. The report gives the
// size figures in the order blocks, rows, pixels. The endless case fails before the output file is
// created.
TEST(PictorUnblock, Refusals) {
  EXPECT_TRUE(contains(unblock("abcd", 1, 5, 1, 4, 1).report, "ERROR - unknown data type 5!\n"));
  const Unblocked unknown = unblock("abcd", 1, -1, 1, 4, 1);
  EXPECT_EQ(unknown.result, 0);
  EXPECT_TRUE(contains(unknown.report, "ERROR - unknown data type -1!\n"));
  EXPECT_FALSE(unknown.exists);  // refused before the output is created
  EXPECT_FALSE(contains(unknown.report, "done"));

  const Unblocked negative = unblock("abcd", 1, 0, 1, -4, 1);
  EXPECT_EQ(negative.result, 0);
  EXPECT_TRUE(contains(negative.report, "ERROR - image size out of range: 1 blocks of 1 rows of -4 pixels!\n"));

  // Billions of blocks on a 19-byte file would be a fill of zeros without end.
  const Unblocked endless = unblock(std::string(19, 'x'), 3, 0, 1, 2, int64_t{3472892647300030840});
  EXPECT_EQ(endless.result, 0);
  EXPECT_TRUE(contains(endless.report, "(more than 16 times the input)!\n")) << endless.report;
  EXPECT_FALSE(endless.exists);

  const Unblocked huge = unblock("abcd", 0, 4, 1, int64_t(1) << 40, 1);
  EXPECT_EQ(huge.result, 0);
  EXPECT_TRUE(contains(huge.report, "ERROR - in array mem allocation!\n")) << huge.report;

  Report report;
  EXPECT_EQ(UnBlockDpfFile(report.fp(), "/no/such/file", "/tmp/x", 1, 0, 1, 1, 1), 0);
  EXPECT_TRUE(report.text().ends_with("ERROR: Input file /no/such/file not found/opened\n"));
}

// /dev/full is the Linux device that rejects every write, so opening the output succeeds but
// writing fails. In the last block the output names the input file; that is refused and the input
// is left unchanged.
TEST(PictorUnblock, OutputErrors) {
  TempDir dir;
  writeFile(dir.file("in"), byteRamp(24));
  const std::string in = dir.file("in");
  {
    Report report;
    EXPECT_EQ(UnBlockDpfFile(report.fp(), in.c_str(), "/no/such/dir/out", 1, 0, 2, 4, 3), 0);
    EXPECT_TRUE(report.text().ends_with("ERROR: Ouput file /no/such/dir/out not opened\n"));
  }
  {
    Report report;
    EXPECT_EQ(UnBlockDpfFile(report.fp(), in.c_str(), "/dev/full", 1, 0, 2, 4, 3), 0);
    EXPECT_TRUE(report.text().ends_with("ERROR - writing output file /dev/full failed!\n")) << report.text();
  }
  {
    Report report;
    EXPECT_EQ(UnBlockDpfFile(report.fp(), in.c_str(), in.c_str(), 1, 0, 2, 4, 3), 0);
    EXPECT_TRUE(contains(report.text(), "is the input file"));
    EXPECT_EQ(readFile(in), byteRamp(24));
  }
}

}  // namespace
