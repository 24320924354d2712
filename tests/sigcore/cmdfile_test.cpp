// The command-file reader shared by the command-file programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cmdfile.h"
#include "runprog.h"

namespace {

TEST(CommandFile, ReadsTypedKeysInAnyOrderAndCountsErrors) {
  testsupport::TempDir dir;
  const std::string path = dir.file("x.cmd");
  // A key may carry a bracketed type or a parenthesised tag before "=>". The first line is a title
  // with no key.
  testsupport::writeFile(path,
                         "Title line\n"
                         "$Ratio [real]   => 2.5\n"
                         "$Name           =>  two blanks \n"
                         "$ProgramVersion (rvk) => 1.3\n"
                         "$Count          => 42 trailing words\n"
                         "$Flag           => y\n"
                         "$Token          => file.mot extra\n"
                         "$Bad            => twelve\n");
  sig::CommandFile cf(path);
  ASSERT_TRUE(cf.is_open());
  std::string version, name, token;
  // The version key is found despite its "(rvk)" tag.
  EXPECT_TRUE(cf.readVersion(version));
  EXPECT_EQ(version, "1.3");
  int64_t count = 0, bad = 7, missing = 9;
  double ratio = 0;
  char flag = 0;
  // The keys are requested in an order different from the file. getLong reads the leading number
  // and ignores the trailing words.
  cf.getLong("$Count", count);
  cf.getDouble("$Ratio", ratio);
  cf.getString("$Name", name);
  cf.getFlag("$Flag", flag);
  // getToken keeps only the first blank-delimited word.
  cf.getToken("$Token", token);
  EXPECT_EQ(cf.errors(), 0);
  cf.getLong("$Bad", bad);        // does not convert: counted, value kept
  cf.getLong("$Missing", missing);  // missing: counted, value kept
  EXPECT_EQ(cf.errors(), 2);
  EXPECT_EQ(count, 42);
  EXPECT_DOUBLE_EQ(ratio, 2.5);
  // Of the two blanks after "=>" one is dropped; the trailing blank stays.
  EXPECT_EQ(name, " two blanks ");
  EXPECT_EQ(flag, 'y');
  EXPECT_EQ(token, "file.mot");
  EXPECT_EQ(bad, 7);
  EXPECT_EQ(missing, 9);
}

TEST(CommandFile, MissingFileAndVersion) {
  // A path that cannot be opened gives is_open() false.
  sig::CommandFile none("/nonexistent/dir/file.cmd");
  EXPECT_FALSE(none.is_open());
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("v.cmd"), "$A => 1\n");
  sig::CommandFile cf(dir.file("v.cmd"));
  std::string version = "unchanged";
  // Without a $ProgramVersion line, readVersion returns false and leaves the string as it was.
  EXPECT_FALSE(cf.readVersion(version));
  EXPECT_EQ(version, "unchanged");
  EXPECT_EQ(cf.errors(), 0);  // a missing version is no error
}

}  // namespace
