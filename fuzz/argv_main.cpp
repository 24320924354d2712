// A program's whole command line: the input is the argument list (words
// separated by white space or NUL bytes, no '/'), run through the program's
// own main in the fuzzer's folder, where small files named "in", "img" and
// "log" wait. The program's main is compiled in under the name
// tamre_program_main.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzutil.h"

int tamre_program_main(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::setUp();
  std::vector<std::string> words;
  if (!fuzzutil::splitArgs(data, size, words)) return 0;
  for (const auto& w : words)
    if (w.size() > 4096) return 0;
  fuzzutil::InWorkDir inWork;
  fuzzutil::placeFiles();  // a run may have overwritten them
  fuzzutil::Argv argv(TAMRE_PROGRAM_NAME, words);
  tamre_program_main(argv.argc(), argv.argv());
  return 0;
}
