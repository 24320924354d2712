// The mapped-or-read input window, buffer byte swapping and the free space
// for an output file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byteswap.h"
#include "filespace.h"
#include "inputwindow.h"
#include "runprog.h"

namespace {

using testsupport::TempDir;

std::string ramp(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

// Windows read the same bytes mapped and read, in order and out of order,
// and a window past the end comes back short.
TEST(InputWindow, MappedAndReadGiveTheSameWindows) {
  TempDir dir;
  const std::string data = ramp(10000);
  testsupport::writeFile(dir.file("in"), data);
  for (bool map : {true, false}) {
    SCOPED_TRACE(map ? "mapped" : "read");
    FILE* fp = std::fopen(dir.file("in").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    sig::InputWindow w(fp, map);
    EXPECT_EQ(w.mapped(), map);
    std::vector<unsigned char> buf(4000);
    const struct {
      int64_t offset, bytes, got;
    } windows[] = {{0, 100, 100}, {100, 4000, 4000}, {50, 10, 10}, {9990, 100, 10}, {20000, 5, 0}};
    for (const auto& c : windows) {
      int64_t got = -1;
      const unsigned char* p = w.view(c.offset, c.bytes, buf.data(), got);
      ASSERT_EQ(got, c.got) << c.offset;
      EXPECT_EQ(std::memcmp(p, data.data() + c.offset, static_cast<size_t>(got)), 0) << c.offset;
    }
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(w.mappedSpan(0, 10) != nullptr, map);
    EXPECT_EQ(w.mappedSpan(9995, 10), nullptr);  // beyond the file
    std::fclose(fp);
  }
}

// A pipe cannot seek: a later window is reached by reading over the bytes.
TEST(InputWindow, PipeIsReadOverToALaterOffset) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string data = ramp(5000);
  testsupport::writeFile(dir.file("data"), data);
  const std::string cmd = "cat " + dir.file("data") + " > " + fifo + " &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FILE* fp = std::fopen(fifo.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  sig::InputWindow w(fp);
  EXPECT_FALSE(w.mapped());
  std::vector<unsigned char> buf(300);
  int64_t got = 0;
  const unsigned char* p = w.view(4000, 300, buf.data(), got);
  ASSERT_EQ(got, 300);
  EXPECT_EQ(std::memcmp(p, data.data() + 4000, 300), 0);
  w.view(4900, 300, buf.data(), got);
  EXPECT_EQ(got, 100);
  std::fclose(fp);
}

TEST(ByteSwap, EveryWidthInPlaceAndCopied) {
  for (size_t width : {1u, 2u, 3u, 4u, 8u, 16u}) {
    SCOPED_TRACE(width);
    const size_t count = 37;  // vector lanes and a tail
    const std::string src = ramp(count * width);
    std::string expected = src;
    for (size_t k = 0; k < count; ++k)
      for (size_t b = 0; b < width; ++b) expected[k * width + b] = src[k * width + width - 1 - b];
    std::string out(src.size(), '\0');
    sig::swapBytes(reinterpret_cast<const uint8_t*>(src.data()), reinterpret_cast<uint8_t*>(out.data()), count, width);
    EXPECT_EQ(out, expected);
    std::string inPlace = src;
    auto* p = reinterpret_cast<uint8_t*>(inPlace.data());
    sig::swapBytes(p, p, count, width);
    EXPECT_EQ(inPlace, expected);
  }
}

TEST(FileSpace, RegularFilesAndDevices) {
  TempDir dir;
  testsupport::writeFile(dir.file("old"), std::string(5000, 'x'));
  const int64_t fresh = sig::freeSpaceFor(dir.file("new"));
  EXPECT_GT(fresh, 0);
  EXPECT_GE(sig::freeSpaceFor(dir.file("old")), 5000);  // the old bytes come back
  EXPECT_EQ(sig::freeSpaceFor("/dev/full"), -1);
  EXPECT_EQ(sig::freeSpaceFor(dir.path().string()), -1);  // a directory
  EXPECT_EQ(sig::freeSpaceFor("/no/such/dir/file"), -1);
}

}  // namespace
