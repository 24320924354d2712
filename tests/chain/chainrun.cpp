/*
 * Runs tools/chain.sh through the shell, with the program folder and the options, into a fresh
 * folder. The combined output becomes the log, and a non-zero status is reported as a test
 * failure. Each row of quality.csv after the header becomes a Quality: the row labelled "theory"
 * fills the theory field, and every other row is appended to targets.
 */
#include "chainrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runprog.h"

namespace chaintest {

namespace {

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream ss(line);
  std::string cell;
  while (std::getline(ss, cell, ',')) cells.push_back(cell);
  return cells;
}

// An empty cell reads as 0, so missing cells pass through as zero.
double num(const std::string& s) { return s.empty() ? 0.0 : std::stod(s); }

}  // namespace

ChainResult runChain(const std::string& options) {
  testsupport::TempDir dir;
  const std::string out = dir.file("chain");
  const std::string cmd = "bash " + std::string(TAMRE_SOURCE_DIR) + "/tools/chain.sh " + out +
                          " bin=" + testsupport::programPath("") + " " + options + " > " + dir.file("chain.txt") +
                          " 2>&1";
  const int status = std::system(cmd.c_str());
  ChainResult r;
  r.log = testsupport::readFile(dir.file("chain.txt"));
  EXPECT_EQ(status, 0) << r.log;
  std::ifstream csv(out + "/quality.csv");
  std::string line;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) {
    auto c = splitCsv(line);
    // Rows with fewer than ten cells are skipped.
    if (c.size() < 10) continue;
    // Resizing to twelve cells makes indices 10 and 11 exist for every row. Their empty cells then
    // read as 0.
    c.resize(12);  // the theory row leaves its position cells empty
    // The ISLR cells, 6 and 9, sit between the fields this initializer fills, so they are set
    // separately below.
    Quality q{num(c[2]), num(c[3]), num(c[4]), num(c[5]), num(c[7]), num(c[8]), num(c[10]), num(c[11])};
    q.rngIslr = num(c[6]);
    q.azIslr = num(c[9]);
    if (c[0] == "theory")
      r.theory = q;
    else
      r.targets.push_back(q);
  }
  return r;
}

}  // namespace chaintest
