// corner: arguments, command file, checks, derived sizes, report, template.
#include <cmath>
#include <cstring>
#include <iterator>

#include "cmdfile.h"
#include "corner.h"
#include "program.h"
#include "progrun.h"

namespace corner {

// Only the argument count decides. Two arguments cover both a command file and "-tmpl", which main
// tells apart by the text. 7 to 12 means the six positional values plus up to five options, and
// any other count gets the usage text.
Form classify(int argc) {
  if (argc == 2) return Form::CommandFile;  // or the template: decided on the text
  if (argc >= 7 && argc <= 12) return Form::Positional;
  return Form::Usage;
}

namespace {

// whole is the full argument for the message, so "endcol=x" is reported as written rather than as
// just "x".
int64_t numberArg(const char* text, const char* whole) {
  int64_t v = 0;
  if (!sig::parseLong(text, v)) sig::fail("ERROR - argument %s is not a valid number!\n", whole);
  return v;
}

// "prefix=value" with the prefix matched: true and the number in out.
bool optionalArg(const char* arg, const char* prefix, int64_t& out) {
  // For example, "endcol=99" against "endcol=" sets out to 99. A prefix that does not match
  // returns false and leaves out untouched.
  const size_t len = std::strlen(prefix);
  if (std::strncmp(arg, prefix, len) != 0) return false;
  out = numberArg(arg + len, arg);
  return true;
}

}  // namespace

Params parsePositional(int argc, const char* const* argv) {
  Params p;
  p.inFile = argv[1];
  p.outFile = argv[2];
  // Both names are checked for length before any number is converted.
  for (const std::string* name : {&p.inFile, &p.outFile}) {
    if (name->size() > sig::kMaxNameChars)
      sig::fail("ERROR - file name longer than %zu characters: %s\n", sig::kMaxNameChars, name->c_str());
  }
  p.maxInputCols = numberArg(argv[3], argv[3]);
  p.startRow = numberArg(argv[4], argv[4]);
  p.endRow = numberArg(argv[5], argv[5]);
  p.bytesPerValue = numberArg(argv[6], argv[6]);
  p.startCol = 0;
  p.header = 0;
  p.footer = 0;
  p.maxMem = 100.0;
  // The default last column; a count below 1 is refused by validate().
  p.endCol = p.maxInputCols >= 1 ? p.maxInputCols - 1 : 0;
  for (int i = 7; i < argc; ++i) {
    const char* a = argv[i];
    // The first matching prefix consumes the argument; a repeated option overwrites the earlier
    // value, so the last one wins.
    if (optionalArg(a, "startcol=", p.startCol) || optionalArg(a, "endcol=", p.endCol) ||
        optionalArg(a, "header=", p.header) || optionalArg(a, "footer=", p.footer))
      continue;
    if (std::strncmp(a, "mem=", 4) == 0) {
      if (!sig::parseDouble(a + 4, p.maxMem)) sig::fail("ERROR - argument %s is not a valid number!\n", a);
    }
    // Anything else is ignored, as it always was.
  }
  return p;
}

namespace {

// Every command-file key of corner, in the order of the template and the
// report: the reader, the template writer and the report all walk this table.
struct Key {
  const char* name;        // looked up in the command file
  const char* remark;      // written after the name in the template ("" none)
  const char* example;     // the template's value
  // Each entry sets exactly one of these three member pointers, and it chooses both the
  // command-file getter and the report format.
  std::string Params::*text = nullptr;
  int64_t Params::*whole = nullptr;
  double Params::*real = nullptr;
  // An entry with a null label is printed after the entry above it, joined by that entry's joiner.
  const char* reportLabel;  // starts a report line; null: joins the line above
  const char* joiner;       // between this value and a joining one
};

constexpr const char* kJoin = " / ";
constexpr const char* kRange = " - ";

// The three pairs header/footer, start/end row and start/end column each share one report line,
// e.g. "Processing input rows : 0 - 1001".
const Key kKeys[] = {
    {"$InputFileName", "", "tmpq5.pls", &Params::inFile, nullptr, nullptr,
     "Input file                         : ", nullptr},
    {"$OutputFileName", "", "tmpq5.cor", &Params::outFile, nullptr, nullptr,
     "Output file                        : ", nullptr},
    {"$MaxInputCols", " [see note]", "2048", nullptr, &Params::maxInputCols, nullptr,
     "Max input columns                  : ", nullptr},
    {"$BytesPerValue", " [see note]", "2", nullptr, &Params::bytesPerValue, nullptr,
     "Bytes per data value               : ", nullptr},
    {"$RowHeaderBytesToSkip", "", "0", nullptr, &Params::header, nullptr,
     "Row header / footer bytes to skip  : ", kJoin},
    {"$RowFooterBytesToSkip", "", "0", nullptr, &Params::footer, nullptr, nullptr, nullptr},
    {"$InputStartRow", "", "0", nullptr, &Params::startRow, nullptr,
     "Processing input rows              : ", kRange},
    {"$InputEndRow", "", "1001", nullptr, &Params::endRow, nullptr, nullptr, nullptr},
    {"$InputStartCol", "", "0", nullptr, &Params::startCol, nullptr,
     "Processing input columns           : ", kRange},
    // The last column of a 2048-column row: a template corner runs as written.
    {"$InputEndCol", "", "2047", nullptr, &Params::endCol, nullptr, nullptr, nullptr},
    {"$MaxMem", " [in MB - see note]", "100.0", nullptr, nullptr, &Params::maxMem,
     "Memory usage (max / actual)        : ", nullptr},
};

// Prints whichever member the key points to: text as it stands, integers with %ld and the real
// with three decimals.
void printValue(FILE* out, const Key& k, const Params& p) {
  if (k.text) std::fputs((p.*k.text).c_str(), out);
  if (k.whole) std::fprintf(out, "%ld", static_cast<long>(p.*k.whole));
  if (k.real) std::fprintf(out, "%.3f", p.*k.real);
}

}  // namespace

// Every key in kKeys is looked up by name into the member its pointer names. A missing version
// line only prints a warning, and the version is compared with kVersion once parsing has
// succeeded.
Params readCommandFile(const std::string& path, FILE* out) {
  sig::CommandFile cf(path);
  if (!cf.is_open()) sig::fail("ERROR - command %s not found/opened!\n", path.c_str());
  Params p;
  if (!cf.readVersion(p.fileVersion)) std::fputs(sig::kVersionMissingProg, out);
  for (const Key& k : kKeys) {
    if (k.text) cf.getString(k.name, p.*k.text);
    if (k.whole) cf.getLong(k.name, p.*k.whole);
    if (k.real) cf.getDouble(k.name, p.*k.real);
  }
  cf.close();
  // Errors are checked once, after every key has been tried, so a single failure reports the total
  // count.
  if (cf.errors() != 0) sig::fail(sig::kParseErrorsFmt, static_cast<long>(cf.errors()));
  sig::warnVersion(out, sig::kVersionDiffersFile, p.fileVersion, kVersion);
  return p;
}

// The checks run in order and the first failing one ends the program. derive() and run() rely on
// every check here having passed.
void validate(const Params& p) {
  if (p.maxInputCols < 1) sig::fail("ERROR - MaxInputCols (%ld) must be at least 1!\n", static_cast<long>(p.maxInputCols));
  if (p.bytesPerValue < 1) sig::fail("ERROR - BytesPerValue (%ld) must be at least 1!\n", static_cast<long>(p.bytesPerValue));
  if (p.startRow < 0 || p.startCol < 0)
    sig::fail("ERROR - start row (%ld) and start column (%ld) must not be negative!\n",
              static_cast<long>(p.startRow), static_cast<long>(p.startCol));
  if (p.startRow > p.endRow)
    sig::fail("ERROR - start row (%ld) is after end row (%ld)!\n", static_cast<long>(p.startRow),
              static_cast<long>(p.endRow));
  if (p.startCol > p.endCol)
    sig::fail("ERROR - start column (%ld) is after end column (%ld)!\n", static_cast<long>(p.startCol),
              static_cast<long>(p.endCol));
  if (p.header < 0 || p.footer < 0)
    sig::fail("ERROR - row header / footer bytes (%ld / %ld) must not be negative!\n", static_cast<long>(p.header),
              static_cast<long>(p.footer));
  // Row lengths and offsets must stay far inside 64 bits.
  constexpr double kLimit = 9.0e18;
  const double rowLen = static_cast<double>(p.bytesPerValue) * static_cast<double>(p.maxInputCols) +
                        static_cast<double>(p.header) + static_cast<double>(p.footer);
  if (rowLen * (static_cast<double>(p.endRow) + 1.0) > kLimit)
    sig::fail("ERROR - data set dimensions too large!\n");
  // endCol is bounded on its own because derive() adds 1 to it.
  if (static_cast<double>(p.endCol) > kLimit) sig::fail("ERROR - data set dimensions too large!\n");
  sig::requireFinite("MaxMem", p.maxMem);
  // At least one column per segment must fit the memory limit.
  const int64_t columnBytes = (p.endRow - p.startRow + 1) * p.bytesPerValue;
  const double q = 1048576.0 * p.maxMem / static_cast<double>(columnBytes);
  // The negated comparison also catches NaN. A zero or negative MaxMem fails here; e.g. 100 MB /
  // 2004 bytes ≈ 52,324 columns passes.
  if (!(q >= 1.0))
    sig::fail("ERROR - MaxMem (%.3f MBytes) too small for one column (%.3f MBytes)!\n", p.maxMem,
              static_cast<double>(columnBytes) / 1048576.0);
}

// This relies on validate(), which guarantees colsPerSeg ≥ 1 so the divisions below are defined.
Layout derive(const Params& p) {
  Layout l;
  l.nRows = p.endRow - p.startRow + 1;
  l.nCols = p.endCol - p.startCol + 1;
  const double q = 1048576.0 * p.maxMem / static_cast<double>(l.nRows * p.bytesPerValue);
  // colsPerSeg = min(nCols, floor(q)). For example, 2048 columns with q = 500.7 give 500 per
  // segment, nSegs = 5 and lastSegCols = 48; with q = 52,324 there is a single segment of 2048.
  l.colsPerSeg = q > static_cast<double>(l.nCols) ? l.nCols : static_cast<int64_t>(q);
  l.nSegs = l.nCols / l.colsPerSeg + (l.nCols % l.colsPerSeg != 0 ? 1 : 0);
  l.lastSegCols = l.nCols % l.colsPerSeg != 0 ? l.nCols % l.colsPerSeg : l.colsPerSeg;
  l.rowLength = p.bytesPerValue * p.maxInputCols + p.header + p.footer;
  // The constant is 1/1048576, so this is the size of one full segment in MBytes, e.g. 2 × 1002 ×
  // 2048 bytes ≈ 3.914 MB.
  l.actualMemMB = static_cast<double>(p.bytesPerValue) * static_cast<double>(l.nRows) *
                  static_cast<double>(l.colsPerSeg) * 9.5367431640625e-07;
  return l;
}

void printUsage(FILE* out) {
  sig::printLines(out, {
      "Corner-turn (transpose) binary data set.\n\n",
      "Choice of two USAGE methods:\n",
      "  1) To use command line parameters, syntax :\n",
      "       corner InFile OutFile MaxInputCols StartRow EndRow BytesPerValue\n",
      "     Optional params (use at end of line):\n",
      "       <startcol=n> - input start column (excl. header/footer)\n",
      "       <endcol=n>   - input end column (excl. header/footer)\n",
      "       <header=n>   - header bytes to skip for each row\n",
      "       <footer=n>   - footer bytes to skip for each row\n",
      "       <mem=n>      - max memory to use in MBytes\n",
      "     e.g. 'corner test.in test.cor 512 0 199 2 mem=100'\n\n",
      "  2) To use command file, syntax :\n",
      "       corner [cmd file]\n",
      "     Type 'corner -tmpl' to generate a commented template\n",
      "     command file (named 'corner.tmp').\n\n",
  });
}

// Walks kKeys in table order, one line per labelled entry, and ends with the column count per
// segment.
void printReport(FILE* out, const Params& p, const Layout& l) {
  const size_t n = std::size(kKeys);
  for (size_t i = 0; i < n; ++i) {
    const Key& k = kKeys[i];
    std::fputs(k.reportLabel, out);
    printValue(out, k, p);
    // When the entry has a joiner and the next entry is unlabelled, the next value goes on the
    // same line and ++i skips it; the i + 1 < n test keeps the lookahead inside the table.
    if (k.joiner && i + 1 < n && !kKeys[i + 1].reportLabel) {
      std::fputs(k.joiner, out);
      printValue(out, kKeys[++i], p);
    }
    // Only the MaxMem entry is real, so the actual segment memory is printed after it.
    if (k.real) std::fprintf(out, " / %.3f MBytes", l.actualMemMB);
    std::fputs("\n", out);
  }
  std::fprintf(out, "Cols per proc segment              : %ld\n\n", static_cast<long>(l.colsPerSeg));
}

int WriteCornerTmplCmdFile(const char* fileName) {
  sig::File f(fileName, "w", 0);
  if (!f.is_open()) return 1;
  FILE* fp = f.get();
  auto key = [fp](const char* k, const char* v) { std::fprintf(fp, "%-29s=> %s\n", k, v); };
  std::fprintf(fp, "Command file for Corner (Corner turn program)\n");
  std::fprintf(fp, "$ProgramVersion (rvk) => %s\n", kVersion);
  std::fprintf(fp, "---------------------------------------------\n\n");
  // Each key column is the name plus its remark, e.g. "$MaxMem [in MB - see note]", padded to 29
  // characters.
  for (const Key& k : kKeys) key((std::string(k.name) + k.remark).c_str(), k.example);
  sig::printLines(fp, {
      "\nNotes:\n",
      "------\n",
      "\n",
      "Assumes the input file is written row by row. The byte length of a row\n",
      "in the input file is : (BytesPerValue*MaxInputCols) +\n",
      "                       RowHeaderBytesToSkip + RowFooterBytesToSkip.\n",
      "\n",
      "MaxInputCols  : Excludes header and footer bytes.\n",
      "\n",
      "BytesPerValue : For complex data, this is the byte size of the full\n",
      "                complex number (I or Q together) and must thus be\n",
      "                even and at least 2.\n",
      "\n",
      "MaxMem : the maximum memory usage for the corner turn in MBytes. To\n",
      "         reduce mem usage, the input array may be processed in blocks\n",
      "         of input columns. The program respects the start and end rows\n",
      "         and columns regardless of the internal block size used.\n",
  });
  // The result depends on close() alone, so only a failure reported at closing gives 1.
  return f.close() ? 0 : 1;
}

}  // namespace corner
