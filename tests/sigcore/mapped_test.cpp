// Reading an input straight from the page cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mapped.h"
#include "runprog.h"

namespace {

// A non-empty regular file maps; an empty file, /dev/null and a null FILE* all give null data and
// size 0.
TEST(MappedInput, RegularFilesMapOthersDoNot) {
  testsupport::TempDir dir;
  const std::string text = "0123456789abcdef";
  testsupport::writeFile(dir.file("f"), text);
  testsupport::writeFile(dir.file("empty"), "");
  {
    FILE* f = std::fopen(dir.file("f").c_str(), "rb");
    const sig::MappedInput m(f);
    ASSERT_NE(m.data(), nullptr);
    EXPECT_EQ(m.size(), 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), 16), text);
    // prefetch must clip any range to the mapping, so these calls pass only by not faulting, and
    // they work on a const object.
    m.prefetch(3, 100);    // beyond the end: clipped
    m.prefetch(-5, 4);     // before the start: clipped
    m.prefetch(100, 4);    // past the end: nothing
    std::fclose(f);
  }
  for (const char* path : {"empty", "/dev/null"}) {
    const std::string name = path[0] == '/' ? path : dir.file(path);
    FILE* f = std::fopen(name.c_str(), "rb");
    const sig::MappedInput m(f);
    EXPECT_EQ(m.data(), nullptr) << path;
    EXPECT_EQ(m.size(), 0) << path;
    std::fclose(f);
  }
  const sig::MappedInput none(nullptr);
  EXPECT_EQ(none.data(), nullptr);
}

}  // namespace
