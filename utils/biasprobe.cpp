// biasprobe: DC offsets of raw unsigned char IQ data over a rectangular
// region - mean I and Q, mean absolute (truncated) deviation from those means
// and the ratio of the two deviations. Reads the file twice, writes only its
// report (standard output, or the log file named by LogF=).

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inputwindow.h"
#include "mapped.h"
#include "progrun.h"
#include "utilio.h"

namespace {

constexpr const char* kName = "BiasProbe";
constexpr const char* kVersion = "0.2";

struct Params {
  char inFile[150] = {};
  long inRows = 0;
  long inCols = 0;
  long startRow = 0;
  long rowsToProc = 0;
  bool rowsGiven = false;
  long startCol = 0;
  long colsToProc = 0;
  bool colsGiven = false;
};

// Where the report goes (standard output until a log file is opened) and the
// name of that log.
struct Report {
  sig::Report stream;
  char logName[150] = {};
  FILE* out() const { return stream.out(); }
};

void printUsage(FILE* out) {
  sig::printLines(out, {"(Probes out DC values in unsigned char IQ input.)\n",
                           "\nUSAGE: biasprobe [InFile] [InRows] [InCols] <optional params>\n",
                           "\nwhere:\n",
                           "      InRows  -  input file rows\n",
                           "      InCols  -  size of each row in complex points\n",
                           "Optional params (at end of line, no braces):\n",
                           "      <StartRow=n> - row at which to start processing\n",
                           "      <RowsToProc=n> - num rows to process (default end of file)\n",
                           "      <StartCol=n> - col at which to start proc (default 0)\n",
                           "      <ColsToProc=n> - num columns to process (default end of row)\n",
                           "      <LogF=s>     - name of log file\n"});
}

void copyName(const char* name, char (&field)[150]) {
  std::strcpy(field, utl::checkedName(name));
}

long requiredLong(const char* text, const char* what) {
  long v = 0;
  if (!utl::scanLong(text, v)) sig::fail("ERROR - %s (%s) is not a number!\n", what, text);
  return v;
}

// A log that is the input would truncate it before it is read.
void openLog(const char* name, const Params& p, Report& rep) {
  sig::refuseOverwrite("log", name, {p.inFile});
  if (rep.stream.toLog() && !rep.stream.closeLog()) sig::fail("ERROR: log file %s not written!\n", rep.logName);
  if (!rep.stream.openLog(name)) sig::fail("ERROR: log file %s not opened!\n", name);
  utl::printNameLine(rep.out(), kName, kVersion);
  std::strcpy(rep.logName, name);
}

// Reads the command line; a LogF= parameter redirects the report at once.
Params readArgs(int argc, char** argv, Report& rep) {
  Params p;
  copyName(argv[1], p.inFile);
  p.inRows = requiredLong(argv[2], "InRows");
  p.inCols = requiredLong(argv[3], "InCols");
  for (int i = 4; i < argc; ++i) {
    const char* a = argv[i];
    if (utl::startsWith(a, "StartRow=")) {
      p.startRow = utl::longValue(a, 9);
    } else if (utl::startsWith(a, "RowsToProc=")) {
      p.rowsToProc = utl::longValue(a, 11);
      p.rowsGiven = true;
    } else if (utl::startsWith(a, "StartCol=")) {
      p.startCol = utl::longValue(a, 9);
    } else if (utl::startsWith(a, "ColsToProc=")) {
      p.colsToProc = utl::longValue(a, 11);
      p.colsGiven = true;
    } else if (utl::startsWith(a, "LogF=")) {
      char word[150];
      bool tooLong = false;
      if (utl::scanWord(a + 5, word, sizeof word, tooLong)) {
        openLog(word, p, rep);
      } else if (tooLong) {
        sig::fail("ERROR - file name longer than 149 characters: %s\n", a + 5);
      }
    } else {
      sig::fail("ERROR - parameter %s unknown!\n", a);
    }
  }
  // the rest of the file and of the row (a difference that does not fit is
  // refused as a region check later)
  auto rest = [](long total, long start) {
    long r = 0;
    return __builtin_sub_overflow(total, start, &r) ? (start < 0 ? LONG_MAX : LONG_MIN) : r;
  };
  if (!p.rowsGiven) p.rowsToProc = rest(p.inRows, p.startRow);
  if (!p.colsGiven) p.colsToProc = rest(p.inCols, p.startCol);
  return p;
}

// A region that does not fit the stated file, or holds nothing, stops the run.
void checkRegion(const Params& p) {
  long needCols = 0;
  long needRows = 0;
  // sums that do not fit are shown as the largest number
  const bool colsOverflow = __builtin_add_overflow(p.startCol, p.colsToProc, &needCols);
  const bool rowsOverflow = __builtin_add_overflow(p.startRow, p.rowsToProc, &needRows);
  if (colsOverflow) needCols = p.colsToProc < 0 ? LONG_MIN : LONG_MAX;
  if (rowsOverflow) needRows = p.rowsToProc < 0 ? LONG_MIN : LONG_MAX;
  std::string message;
  char line[160];
  if (p.inCols < needCols) {
    std::snprintf(line, sizeof line, "ERROR - Not enough input cols (%ld) - %ld are required!\n", p.inCols, needCols);
    message += line;
  }
  if (p.inRows < needRows) {
    std::snprintf(line, sizeof line, "ERROR - Not enough input rows (%ld) -%ld are required!\n", p.inRows, needRows);
    message += line;
  }
  if (!message.empty()) sig::fail("%s", message.c_str());
  if (p.startRow < 0 || p.startCol < 0)
    sig::fail("ERROR - StartRow (%ld) and StartCol (%ld) must not be negative!\n", p.startRow, p.startCol);
  if (p.rowsToProc <= 0 || p.colsToProc <= 0)
    sig::fail("ERROR - region of %ld rows and %ld columns - nothing to process!\n", p.rowsToProc, p.colsToProc);
}

void printParams(const Params& p, FILE* out) {
  std::fprintf(out, "\nMESSAGES:\n");
  std::fprintf(out, "Input file          : %s\n", p.inFile);
  std::fprintf(out, "Input file rows     : %ld\n", p.inRows);
  std::fprintf(out, "Input file columns  : %ld\n", p.inCols);
  std::fprintf(out, "Start row           : %ld\n", p.startRow);
  std::fprintf(out, "Rows to process     : %ld\n", p.rowsToProc);
  std::fprintf(out, "Start column        : %ld\n", p.startCol);
  std::fprintf(out, "Columns to process  : %ld\n", p.colsToProc);
}

// The region as byte offsets in the file, read in blocks of about
// utl::kBlockBytes: several rows at once when a row and the gap after it fit
// in a block (the gap bytes are read over), otherwise one row in pieces.
class RegionReader {
 public:
  RegionReader(FILE* fp, const Params& p)
      : window_(fp),
        name_(p.inFile),
        rows_(p.rowsToProc),
        rowBytes_(utl::satMul(2, p.colsToProc)),
        stride_(utl::satMul(2, p.inCols)),
        start_(utl::satMul(2, utl::satAdd(utl::satMul(p.startRow, p.inCols), p.startCol))),
        end_(utl::satAdd(start_, utl::satAdd(utl::satMul(stride_, rows_ - 1), rowBytes_))) {
    const auto block = static_cast<int64_t>(utl::kBlockBytes);
    if (stride_ <= block) {
      rowsPerBlock_ = block / stride_;
      if (rowsPerBlock_ > rows_) rowsPerBlock_ = rows_;
      bufBytes_ = (rowsPerBlock_ - 1) * stride_ + rowBytes_;
    } else {
      rowsPerBlock_ = 1;
      bufBytes_ = rowBytes_ < block ? rowBytes_ : block;
    }
  }

  // Byte just past the region: the file must hold at least this much.
  int64_t end() const { return end_; }

  void allocate() {
    try {
      buf_ = utl::allocBuffer(static_cast<size_t>(bufBytes_));
    } catch (const std::bad_alloc&) {
      sig::fail("ERROR - in array memory allocation!\n");
    }
  }

  // For every row of the region, in order: piece(points, count) for each
  // part of the row, then rowEnd(). A mapped file is read straight from the
  // page cache, its pages brought in window by window on the first pass.
  template <typename Piece, typename RowEnd>
  void forEachRow(Piece&& piece, RowEnd&& rowEnd) {
    for (int64_t done = 0; done < rows_;) {
      const int64_t pos = start_ + done * stride_;
      if (rowsPerBlock_ > 1 || rowBytes_ <= bufBytes_) {
        const int64_t n = rows_ - done < rowsPerBlock_ ? rows_ - done : rowsPerBlock_;
        const uint8_t* block = read(pos, (n - 1) * stride_ + rowBytes_);
        for (int64_t r = 0; r < n; ++r) {
          piece(block + r * stride_, rowBytes_ / 2);
          rowEnd();
        }
        done += n;
      } else {
        for (int64_t off = 0; off < rowBytes_; off += bufBytes_) {
          const int64_t len = rowBytes_ - off < bufBytes_ ? rowBytes_ - off : bufBytes_;
          piece(read(pos + off, len), len / 2);
        }
        rowEnd();
        ++done;
      }
    }
  }

 private:
  const uint8_t* read(int64_t pos, int64_t want) {
    int64_t got = 0;
    const uint8_t* data = window_.view(pos, want, buf_.get(), got);
    if (got != want) tooShort(pos + got);
    return data;
  }

  [[noreturn]] void tooShort(int64_t found) const {
    sig::fail("ERROR - input file %s too short (%ld bytes) - %ld are required!\n", name_, static_cast<long>(found),
              static_cast<long>(end_));
  }

  sig::InputWindow window_;
  const char* name_;
  int64_t rows_;
  int64_t rowBytes_;
  int64_t stride_;
  int64_t start_;
  int64_t end_;
  int64_t rowsPerBlock_ = 1;
  int64_t bufBytes_ = 0;
  utl::Buffer buf_;
};

struct IQPair {
  double i = 0.0;
  double q = 0.0;
};

struct RowSums {
  uint64_t i = 0;
  uint64_t q = 0;
};

// Sums of the I bytes and of the Q bytes of n points.
RowSums sumRow(const uint8_t* row, int64_t n) {
  RowSums s;
  int64_t k = 0;
#if defined(__SSE2__)
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i zero = _mm_setzero_si128();
  __m128i accI = zero;
  __m128i accQ = zero;
  for (; k + 8 <= n; k += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * k));
    accI = _mm_add_epi64(accI, _mm_sad_epu8(_mm_and_si128(x, lowBytes), zero));
    accQ = _mm_add_epi64(accQ, _mm_sad_epu8(_mm_srli_epi16(x, 8), zero));
  }
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), accI);
  s.i = lanes[0] + lanes[1];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), accQ);
  s.q = lanes[0] + lanes[1];
#endif
  for (; k < n; ++k) {
    s.i += row[2 * k];
    s.q += row[2 * k + 1];
  }
  return s;
}

// Sums of |v - t| over the I bytes (threshold tI) and the Q bytes (tQ) of n
// points; `above` receives how many bytes of each exceed their threshold.
RowSums absDevRow(const uint8_t* row, int64_t n, uint8_t tI, uint8_t tQ, RowSums& above) {
  RowSums s;
  above = {};
  int64_t k = 0;
#if defined(__SSE2__)
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_set1_epi16(static_cast<int16_t>(tI | (tQ << 8)));
  __m128i devI = zero, devQ = zero, gtI = zero, gtQ = zero;
  for (; k + 8 <= n; k += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * k));
    const __m128i over = _mm_subs_epu8(x, t);  // v - t where v > t, else 0
    const __m128i dev = _mm_or_si128(over, _mm_subs_epu8(t, x));
    const __m128i gt = _mm_min_epu8(over, ones);
    devI = _mm_add_epi64(devI, _mm_sad_epu8(_mm_and_si128(dev, lowBytes), zero));
    devQ = _mm_add_epi64(devQ, _mm_sad_epu8(_mm_srli_epi16(dev, 8), zero));
    gtI = _mm_add_epi64(gtI, _mm_sad_epu8(_mm_and_si128(gt, lowBytes), zero));
    gtQ = _mm_add_epi64(gtQ, _mm_sad_epu8(_mm_srli_epi16(gt, 8), zero));
  }
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), devI);
  s.i = lanes[0] + lanes[1];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), devQ);
  s.q = lanes[0] + lanes[1];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), gtI);
  above.i = lanes[0] + lanes[1];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), gtQ);
  above.q = lanes[0] + lanes[1];
#endif
  for (; k < n; ++k) {
    const int a = row[2 * k];
    const int b = row[2 * k + 1];
    s.i += static_cast<uint64_t>(a > tI ? a - tI : tI - a);
    s.q += static_cast<uint64_t>(b > tQ ? b - tQ : tQ - b);
    above.i += a > tI;
    above.q += b > tQ;
  }
  return s;
}

// Mean pass: each row adds its mean I and mean Q; the sums are divided by the
// row count. Divisors are the counts converted to single precision.
IQPair meanPass(RegionReader& reader, const Params& p) {
  const double cols = static_cast<float>(p.colsToProc);
  IQPair acc;
  RowSums row;
  reader.forEachRow(
      [&](const uint8_t* points, int64_t n) {
        const RowSums s = sumRow(points, n);
        row.i += s.i;
        row.q += s.q;
      },
      [&] {
        acc.i += static_cast<double>(row.i) / cols;
        acc.q += static_cast<double>(row.q) / cols;
        row = {};
      });
  const double rows = static_cast<float>(p.rowsToProc);
  return {acc.i / rows, acc.q / rows};
}

// |trunc(v - mean)| for every byte value, exactly as the point-wise rule has it.
struct DevTable {
  int32_t dev[256];
  // For a mean m the table almost always equals |v - t| - shift*[v > t] with
  // t = floor(m) and shift = 1 when m has a fraction; the rows are then
  // summed without a lookup. `simple` tells whether that form holds here.
  uint8_t t = 0;
  int32_t shift = 0;
  bool simple = false;

  explicit DevTable(double mean) {
    simple = mean >= 0.0 && mean <= 255.0;
    const double fl = simple ? std::floor(mean) : 0.0;
    t = static_cast<uint8_t>(fl);
    shift = mean > fl ? 1 : 0;
    for (int v = 0; v < 256; ++v) {
      const double d = std::trunc(static_cast<double>(v) - mean);
      dev[v] = static_cast<int32_t>(std::fabs(d));
      if (simple) {
        const int32_t f = std::abs(v - t) - (v > t ? shift : 0);
        if (f != dev[v]) simple = false;
      }
    }
  }
};

// Deviation pass: each row adds its mean truncated absolute deviation.
IQPair deviationPass(RegionReader& reader, const Params& p, const IQPair& mean) {
  const double cols = static_cast<float>(p.colsToProc);
  const DevTable ti(mean.i);
  const DevTable tq(mean.q);
  IQPair acc;
  uint64_t sumI = 0;
  uint64_t sumQ = 0;
  reader.forEachRow(
      [&](const uint8_t* points, int64_t n) {
        if (ti.simple && tq.simple) {
          RowSums above;
          const RowSums dev = absDevRow(points, n, ti.t, tq.t, above);
          sumI += dev.i - static_cast<uint64_t>(ti.shift) * above.i;
          sumQ += dev.q - static_cast<uint64_t>(tq.shift) * above.q;
        } else {
          for (int64_t k = 0; k < n; ++k) {
            sumI += static_cast<uint64_t>(ti.dev[points[2 * k]]);
            sumQ += static_cast<uint64_t>(tq.dev[points[2 * k + 1]]);
          }
        }
      },
      [&] {
        acc.i += static_cast<double>(sumI) / cols;
        acc.q += static_cast<double>(sumQ) / cols;
        sumI = sumQ = 0;
      });
  const double rows = static_cast<float>(p.rowsToProc);
  return {acc.i / rows, acc.q / rows};
}

int run(int argc, char** argv, Report& rep) {
  const Params p = readArgs(argc, argv, rep);
  checkRegion(p);
  printParams(p, rep.out());

  sig::File in = utl::openInput(p.inFile);
  if (!in.is_open()) sig::fail("ERROR: input file %s not opened!\n", p.inFile);
  // The file must hold the InRows x InCols points it is said to hold (the
  // region lies within them).
  const int64_t size = sig::regularFileSize(in);
  const int64_t stated = utl::satMul(2, utl::satMul(p.inRows, p.inCols));
  if (size >= 0 && size < stated)
    sig::fail("ERROR - input file %s too short (%ld bytes) - %ld are required!\n", p.inFile, static_cast<long>(size),
              static_cast<long>(stated));
  RegionReader reader(in, p);
  reader.allocate();

  const IQPair mean = meanPass(reader, p);
  std::fprintf(rep.out(), "\nAverage I value     : %f\n", mean.i);
  std::fprintf(rep.out(), "Average Q value     : %f\n", mean.q);

  const IQPair dev = deviationPass(reader, p, mean);
  std::fprintf(rep.out(), "Average I deviation : %f\n", dev.i);
  std::fprintf(rep.out(), "Average Q deviation : %f\n", dev.q);
  std::fprintf(rep.out(), "Average I/Q ratio   : %f\n", dev.i / dev.q);
  if (rep.stream.toLog() && !rep.stream.closeLog()) sig::fail("ERROR: log file %s not written!\n", rep.logName);
  std::fputs("DONE!\n", stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sig::standardOption(argc, argv, "biasprobe", kVersion, printUsage)) return 0;
  Report rep;
  return sig::runMain(rep.stream, [&] {
    sig::printBanner(stdout, kName, kVersion);
    if (argc < 4) {
      printUsage(stdout);
      return 1;
    }
    sig::guardMappedInput(1);
    return run(argc, argv, rep);
  });
}
