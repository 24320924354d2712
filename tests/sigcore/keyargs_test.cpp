/*
 * Checks how a "KEY=value" argument is matched and how its text becomes a real, a whole number or
 * a Y/N flag. keyValue yields the text after "KEY=", or null unless the argument starts with the
 * whole key followed directly by '='. The readers either return the value or throw sig::FatalError
 * whose what() is the complete ERROR line. refusal turns each throw into that line, so all
 * refusals compare in one table.
 */
#include "keyargs.h"

#include <gtest/gtest.h>

#include <string>

#include "progrun.h"

namespace {

// The ERROR line a value is refused with, or "" when it is taken.
template <typename F>
std::string refusal(F read) {
  // Any exception other than sig::FatalError propagates out and fails the test.
  try {
    read();
  } catch (const sig::FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(KeyArgs, KeyMatchesOnlyWholeKeyFollowedByEquals) {
  EXPECT_STREQ(sig::keyValue("PRF=136.4", "PRF"), "136.4");
  EXPECT_STREQ(sig::keyValue("PRF=", "PRF"), "");
  EXPECT_EQ(sig::keyValue("PRFX=1", "PRF"), nullptr);
  EXPECT_EQ(sig::keyValue("PR=1", "PRF"), nullptr);
  EXPECT_EQ(sig::keyValue("PRF", "PRF"), nullptr);
}

TEST(KeyArgs, ValuesAreReadOrRefusedWithTheSuitesWording) {
  EXPECT_DOUBLE_EQ(sig::realValue("PRF", "136.364"), 136.364);
  EXPECT_EQ(sig::wholeValue("Rows", "-42"), -42);
  EXPECT_TRUE(sig::yesNoValue("Flag", "y"));
  EXPECT_FALSE(sig::yesNoValue("Flag", "N"));
  const struct {
    std::string message, expected;
  } cases[] = {
      {refusal([] { sig::realValue("PRF", "12x"); }), "ERROR - PRF value 12x is not a number!\n"},
      {refusal([] { sig::realValue("PRF", ""); }), "ERROR - PRF value  is not a number!\n"},
      {refusal([] { sig::realValue("PRF", "inf"); }), "ERROR - PRF must be a finite number!\n"},
      {refusal([] { sig::wholeValue("Rows", "2.5"); }), "ERROR - Rows value 2.5 is not a whole number!\n"},
      {refusal([] { sig::wholeValue("Rows", "99999999999999999999"); }),
       "ERROR - Rows value 99999999999999999999 is not a whole number!\n"},
      {refusal([] { sig::yesNoValue("Flag", "yes"); }), "ERROR - Flag value yes is not Y or N!\n"},
  };
  // Each message was captured while the table was built, so here only the wording is compared.
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

}  // namespace
