// What the five utilities refuse before they write anything: an output (or
// biasprobe's log) that is the input by any name, values that are not finite
// or zero where a size is needed, inputs too short or not files. A refused
// run leaves the input and an existing output as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "runprog.h"
#include "utiltest.h"

namespace {

using testsupport::runProgram;
using testsupport::runProgramIn;
using testsupport::TempDir;
using utiltest::contains;

const std::string kInput(64, '\x11');  // 16 floats, 32 char IQ points, 16 words

// Each utility with the arguments of a run on in.bin into a given output;
// its error status.
struct Utility {
  const char* program;
  std::vector<std::string> args;  // "@" stands for the output name
  int status;
};

const std::vector<Utility> kWriters = {
    {"octquant", {"in.bin", "@", "4", "4"}, 1},
    {"ampform", {"in.bin", "@", "4", "8", "pow", "char"}, 1},
    {"byteflip", {"in.bin", "@", "4", "4", "4"}, 255},
    {"quadflip", {"in.bin", "@", "16"}, 1},
};

std::vector<std::string> withOutput(const Utility& u, const std::string& out) {
  std::vector<std::string> a = u.args;
  for (auto& s : a)
    if (s == "@") s = out;
  return a;
}

// A directory holding in.bin, a symbolic link and a hard link to it.
std::shared_ptr<TempDir> linkedInput() {
  auto dir = std::make_shared<TempDir>();
  testsupport::writeFile(dir->file("in.bin"), kInput);
  if (symlink("in.bin", dir->file("sym.bin").c_str()) != 0) throw std::runtime_error("symlink failed");
  if (link(dir->file("in.bin").c_str(), dir->file("hard.bin").c_str()) != 0) throw std::runtime_error("link failed");
  return dir;
}

TEST(UtilitySafety, OutputThatIsTheInputIsRefused) {
  for (const Utility& u : kWriters) {
    // byteflip takes the very same text as its in-place run
    std::vector<std::string> names = {"./in.bin", "sym.bin", "hard.bin"};
    if (std::string(u.program) != "byteflip") names.push_back("in.bin");
    for (const std::string& out : names) {
      SCOPED_TRACE(std::string(u.program) + " " + out);
      auto dir = linkedInput();
      const auto r = runProgramIn(dir, u.program, withOutput(u, out));
      EXPECT_EQ(r.status, u.status) << r.out;
      EXPECT_TRUE(contains(r.out, "ERROR - output file " + out + " is the same file as in.bin!\n")) << r.out;
      EXPECT_EQ(r.file("in.bin"), kInput);
    }
  }
}

TEST(UtilitySafety, BiasprobeLogThatIsTheInputIsRefused) {
  for (const std::string log : {"in.bin", "./in.bin", "sym.bin", "hard.bin"}) {
    SCOPED_TRACE(log);
    auto dir = linkedInput();
    const auto r = runProgramIn(dir, "biasprobe", {"in.bin", "4", "8", "LogF=" + log});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "ERROR - log file " + log + " is the same file as in.bin!\n")) << r.out;
    EXPECT_EQ(r.file("in.bin"), kInput);
  }
}

// Refusals that can be told before the output is opened leave an existing
// output untouched.
TEST(UtilitySafety, RefusedRunsKeepAnExistingOutput) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"octquant", {"in.bin", "out.bin", "5", "4"}, 1, "ERROR - Input file too short (64 bytes) - 80 are required!\n"},
      {"octquant", {"in.bin", "out.bin", "4", "4", "scale=nan"}, 1, "ERROR - scale must be a finite number!\n"},
      {"octquant", {"in.bin", "out.bin", "4", "4", "offset=inf"}, 1, "ERROR - offset must be a finite number!\n"},
      {"octquant", {"in.bin", "out.bin", "4", "4", "math=pownan"}, 1, "ERROR - power must be a finite number!\n"},
      {"octquant", {"dir", "out.bin", "4", "4"}, 1, "ERROR - Input file not found/opened!\n"},
      {"ampform", {"in.bin", "out.bin", "5", "8", "pow", "char"}, 1,
       "ERROR: Input file in.bin too short (64 bytes) - 80 are required\n"},
      {"ampform", {"in.bin", "out.bin", "4", "8", "pow", "char", "Scale=nan"}, 1,
       "ERROR - Scale must be a finite number!\n"},
      {"ampform", {"in.bin", "out.bin", "4", "8", "pow", "char", "DC_Q=-inf"}, 1,
       "ERROR - DC_Q must be a finite number!\n"},
      {"ampform", {"dir", "out.bin", "4", "8", "pow", "char"}, 1, "ERROR: Input file dir not opened\n"},
      {"byteflip", {"in.bin", "out.bin", "5", "4", "4"}, 255,
       "ERROR: Input file in.bin too short (64 bytes) - 80 are required!\n"},
      {"byteflip", {"in.bin", "out.bin", "1", "4", "0"}, 255, "ERROR - BytesPerValue (0) must be at least 1!\n"},
      // a line of no bytes and a vast line count once spun through progress lines
      {"byteflip", {"in.bin", "out.bin", "9223372036854775807", "0", "4"}, 255,
       "ERROR - ValsPerLine (0) must be at least 1!\n"},
      {"byteflip", {"dir", "out.bin", "1", "4", "4"}, 255, "ERROR: Input file dir not opened!\n"},
      {"quadflip", {"in.bin", "out.bin", "17"}, 1, "ERROR: Input file too short (64 bytes) - 68 are required\n"},
      {"quadflip", {"in.bin", "out.bin", "1e300"}, 1,
       "ERROR: Input file too short (64 bytes) - 9223372036854775807 are required\n"},
      {"quadflip", {"dir", "out.bin", "1"}, 1, "ERROR: Input file not opened\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.message);
    auto dir = std::make_shared<TempDir>();
    testsupport::writeFile(dir->file("in.bin"), kInput);
    testsupport::writeFile(dir->file("out.bin"), "precious");
    std::filesystem::create_directory(dir->file("dir"));
    const auto r = runProgramIn(dir, c.program, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_EQ(r.file("out.bin"), "precious");
    EXPECT_EQ(r.file("in.bin"), kInput);
  }
}

TEST(UtilitySafety, HelpAndVersion) {
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"biasprobe", "biasprobe 0.2\n"},     {"octquant", "octquant 1.1 - 2000-02-16\n"},
      {"ampform", "ampform 1998-12-10\n"},  {"byteflip", "byteflip 0.1\n"},
      {"quadflip", "quadflip 1997-12-10\n"},
  };
  for (const auto& [program, version] : programs) {
    SCOPED_TRACE(program);
    for (const char* opt : {"--help", "-h"}) {
      const auto r = runProgram(program, {opt});
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(contains(r.out, "USAGE")) << r.out;
      EXPECT_TRUE(r.files.empty());
    }
    const auto v = runProgram(program, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, version);
  }
}

}  // namespace
