// The lenient argument scan: what the formatted reads "%ld", "%f", "%lf",
// "%s" and "%c" take from the start of a value, and what they leave alone.
#include "numscan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

TEST(NumScan, WholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"42", true, 42},           {"  -7", true, -7},         {"+12abc", true, 12},
      {"3.9", true, 3},           {"0x10", true, 0},          {"abc", false, 99},
      {"", false, 99},            {"   ", false, 99},         {"-", false, 99},
      {"99999999999999999999", true, INT64_MAX},              {"-99999999999999999999", true, INT64_MIN},
  };
  for (const auto& c : cases) {
    int64_t v = 99;
    EXPECT_EQ(sig::scanLong(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(NumScan, Reals) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"2.5e-6", true, 2.5e-6}, {" 1e3x", true, 1000.0}, {"-.5", true, -0.5}, {"0x1p3", true, 8.0},
      {"inf", true, INFINITY},  {"e5", false, 7.0},      {"", false, 7.0},    {"1e999", true, HUGE_VAL},
  };
  for (const auto& c : cases) {
    double d = 7.0;
    EXPECT_EQ(sig::scanDouble(c.text, d), c.ok) << c.text;
    EXPECT_EQ(d, c.value) << c.text;
    float f = 7.0f;
    EXPECT_EQ(sig::scanFloat(c.text, f), c.ok) << c.text;
    EXPECT_EQ(f, static_cast<float>(c.value)) << c.text;
  }
  double d = 0;
  ASSERT_TRUE(sig::scanDouble("nan", d));
  EXPECT_TRUE(std::isnan(d));  // a number to the scan; callers that need finite values check
}

TEST(NumScan, WordsAndCharacters) {
  std::string w = "kept";
  EXPECT_TRUE(sig::scanWord("  mot.txt extra", w));
  EXPECT_EQ(w, "mot.txt");
  EXPECT_FALSE(sig::scanWord(" \t", w));
  EXPECT_EQ(w, "mot.txt");

  char buf[5];
  bool tooLong = true;
  EXPECT_TRUE(sig::scanWord("abcd", buf, sizeof buf, tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(std::string(buf), "abcd");
  EXPECT_FALSE(sig::scanWord("abcde", buf, sizeof buf, tooLong));
  EXPECT_TRUE(tooLong);
  EXPECT_EQ(std::string(buf), "abcd");

  char c = 'R';
  EXPECT_TRUE(sig::scanChar("Left", c));
  EXPECT_EQ(c, 'L');
  EXPECT_TRUE(sig::scanChar(" L", c));  // "%c" takes the blank itself
  EXPECT_EQ(c, ' ');
  EXPECT_FALSE(sig::scanChar("", c));
  EXPECT_EQ(c, ' ');
}

}  // namespace
