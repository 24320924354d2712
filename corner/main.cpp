// corner: corner turn of a binary line file.
#include <cstdio>
#include <cstring>

#include "corner.h"
#include "program.h"
#include "progrun.h"

namespace {

// The mapping guard is set before any input is mapped. Parsing is followed by validation,
// derivation, the report and the run, in that order.
int runCorner(int argc, char** argv) {
  FILE* out = stdout;
  corner::guardMappedInput();
  sig::printBanner(out, "CORNER", corner::kVersion);
  const corner::Form form = corner::classify(argc);
  if (form == corner::Form::Usage) {
    corner::printUsage(out);
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "-tmpl") == 0) {
    if (corner::WriteCornerTmplCmdFile(corner::kTemplateName) == 0)
      std::fprintf(out, "Template command file `%s' written!\n", corner::kTemplateName);
    else
      std::fprintf(out, "ERROR - in writing template command file\n");
    // The template form always ends with status 1, whether writing succeeded or not.
    return 1;
  }
  const corner::Params p =
      form == corner::Form::CommandFile ? corner::readCommandFile(argv[1], out) : corner::parsePositional(argc, argv);
  // The clock starts after parsing, so the time printed covers validation, the report and the
  // turn.
  sig::RunClock clock;
  corner::validate(p);
  const corner::Layout layout = corner::derive(p);
  corner::printReport(out, p, layout);
  corner::run(p, layout, out);
  clock.printDone(out, "CORNER TURN done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard options are answered and exit 0 before the report and main runner are set up.
  if (sig::standardOption(argc, argv, "corner", corner::kVersion, corner::printUsage)) return 0;
  sig::Report report;
  return sig::runMain(report, [&] { return runCorner(argc, argv); }, "ERROR : in array memory allocation!\n");
}
