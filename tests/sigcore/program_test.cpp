// The shared program boundary: file identity, the standard options, the
// catch set and the command-file value limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "cmdfile.h"
#include "program.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the XXXXXX with a unique suffix and creates the directory; the destructor
// removes it with everything inside.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/sigprogXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  // Turns a name into a full path string inside the directory.
  std::string operator/(const char* name) const { return (path / name).string(); }
};

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(SameFile, NamesOfOneFileByEveryRoute) {
  TempDir d;
  writeText(d / "x", "data");
  writeText(d / "y", "data");
  fs::create_symlink(d / "x", d / "link");
  fs::create_hard_link(d / "x", d / "hard");
  // "dir/./x" differs from "dir/x" as text but names the same file.
  const std::string dotted = (d.path / "." / "x").string();
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {d / "x", d / "x", true},     {d / "x", dotted, true},       {d / "x", d / "link", true},
      {d / "x", d / "hard", true},  {d / "x", d / "y", false},     {d / "x", d / "missing", false},
      {d / "missing", d / "missing", false}, {"", d / "x", false},
  };
  // sameFile is true for one file reached by dot path, symlink or hard link; a missing file, even
  // compared with itself, and an empty name give false.
  for (const Case& c : cases) EXPECT_EQ(sig::sameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(RefuseOverwrite, NamesTheInputAndSkipsNull) {
  TempDir d;
  writeText(d / "in", "data");
  EXPECT_NO_THROW(sig::refuseOverwrite("output", d / "out", {d / "in"}));
  // The name "null" is never compared with the inputs.
  EXPECT_NO_THROW(sig::refuseOverwrite("log", "null", {d / "in"}));
  try {
    // The empty input name is passed over; the message names both the output and the input it
    // matches.
    sig::refuseOverwrite("output", d / "in", {"", d / "in"});
    FAIL() << "no refusal";
  } catch (const sig::FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "ERROR - output file " + (d / "in") + " is the same file as " + (d / "in") + "!\n");
  }
  EXPECT_EQ(std::ifstream(d / "in").rdbuf() != nullptr, true);
}

TEST(RequireFinite, RefusesNanAndInfinities) {
  EXPECT_NO_THROW(sig::requireFinite("x", 1.5));
  EXPECT_THROW(sig::requireFinite("x", std::nan("")), sig::FatalError);
  EXPECT_THROW(sig::requireFinite("x", HUGE_VAL), sig::FatalError);
  EXPECT_THROW(sig::requireFinite("x", -HUGE_VAL), sig::FatalError);
}

// A plain return passes its value through, failWith's status becomes the exit status, and any
// other exception, bad_alloc included, becomes 1.
TEST(RunMain, EveryOutcomeBecomesAStatus) {
  sig::Report report;
  EXPECT_EQ(sig::runMain(report, [] { return 0; }), 0);
  // failWith throws, so the lambda needs no return statement.
  EXPECT_EQ(sig::runMain(report, []() -> int { sig::failWith(255, "%s", ""); }), 255);
  EXPECT_EQ(sig::runMain(report, []() -> int { throw std::bad_alloc(); }), 1);
  EXPECT_EQ(sig::runMain(report, []() -> int { throw std::runtime_error("x"); }), 1);
}

// Both help forms call usage and --version does not, hence the count of 2; a file argument or no
// argument at all gives false.
TEST(StandardOption, HelpAndVersionOnly) {
  int usages = 0;
  auto usage = [&](FILE*) { ++usages; };
  const char* help[] = {"p", "--help"};
  const char* h[] = {"p", "-h"};
  const char* ver[] = {"p", "--version"};
  const char* other[] = {"p", "file.cmd"};
  EXPECT_TRUE(sig::standardOption(2, const_cast<char**>(help), "p", "1", usage));
  EXPECT_TRUE(sig::standardOption(2, const_cast<char**>(h), "p", "1", usage));
  EXPECT_TRUE(sig::standardOption(2, const_cast<char**>(ver), "p", "1", usage));
  EXPECT_FALSE(sig::standardOption(2, const_cast<char**>(other), "p", "1", usage));
  EXPECT_FALSE(sig::standardOption(1, const_cast<char**>(other), "p", "1", usage));
  EXPECT_EQ(usages, 2);
}

// 149 characters are accepted and 150 refused, by getString and getToken alike.
TEST(CommandFileValues, LongerThan149CharactersAreRefusedNamingTheKey) {
  TempDir d;
  const std::string fits(149, 'a'), tooLong(150, 'b');
  writeText(d / "c.cmd", "$Fits => " + fits + "\n$Long => " + tooLong + "\n$TokFits => " + fits +
                             "\n$TokLong => " + tooLong + "\n");
  sig::CommandFile cf(d / "c.cmd");
  std::string v;
  cf.getString("$Fits", v);
  EXPECT_EQ(v, fits);
  cf.getToken("$TokFits", v);
  EXPECT_EQ(v, fits);
  try {
    cf.getString("$Long", v);
    FAIL() << "no refusal";
  } catch (const sig::FatalError& e) {
    EXPECT_STREQ(e.what(), "ERROR - value of $Long longer than 149 characters!\n");
  }
  EXPECT_THROW(cf.getToken("$TokLong", v), sig::FatalError);
  // Refusals are thrown rather than counted, so errors() stays at 0.
  EXPECT_EQ(cf.errors(), 0);
}

}  // namespace
