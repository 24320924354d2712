// Runs tools/chain.sh on a simulated flight and reads its point-target table.
#pragma once

#include <string>
#include <vector>

namespace chaintest {

struct Quality {
  double row = 0, col = 0, rngIrw = 0, rngPslr = 0, azIrw = 0, azPslr = 0, dRow = 0, dCol = 0;
  double rngIslr = 0, azIslr = 0;
};

struct ChainResult {
  std::vector<Quality> targets;
  Quality theory;
  std::string log;
};

// Runs the chain with the options in a fresh folder; a failed run is a test failure.
ChainResult runChain(const std::string& options);

}  // namespace chaintest
