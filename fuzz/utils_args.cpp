// The five utilities' whole command lines: the first word of the input names
// the utility, the rest are its arguments (as for argv_main.cpp), run through
// the utility's own main in the fuzzer's folder beside small files "in",
// "img" and "log".
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzutil.h"

int biasprobe_main(int argc, char** argv);
int octquant_main(int argc, char** argv);
int ampform_main(int argc, char** argv);
int byteflip_main(int argc, char** argv);
int quadflip_main(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  std::vector<std::string> words;
  if (!fuzzutil::splitArgs(data, size, words) || words.empty()) return 0;
  for (const auto& w : words)
    if (w.size() > 4096) return 0;
  using Main = int (*)(int, char**);
  const std::string name = words.front();
  Main entry = name == "biasprobe" ? biasprobe_main
               : name == "octquant" ? octquant_main
               : name == "ampform"  ? ampform_main
               : name == "byteflip" ? byteflip_main
               : name == "quadflip" ? quadflip_main
                                    : nullptr;
  if (!entry) return 0;
  words.erase(words.begin());
  fuzzutil::InWorkDir inWork;
  fuzzutil::placeFiles();
  fuzzutil::Argv argv(name.c_str(), words);
  entry(argv.argc(), argv.argv());
  return 0;
}
