/*
 * Builds submoc's options from key=value arguments, checks them, and corrects a corner-turned
 * float IQ file. Arguments go first into Options and into a Given of values that parseArguments
 * combines only after all arguments are read. runFiles reads and checks each column's deviation,
 * checks the input size, and opens the output only after that. It then has correctRows correct the
 * rows in thread batches and prints a summary.
 */
#include "cli.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "keyargs.h"
#include "program.h"
#include "progrun.h"

namespace submoc {

namespace {

// Used only to turn a Carrier frequency into a wavelength.
constexpr double kC = 299792000.0;
constexpr int64_t kRecord = 12;  // int32 PRI, float32 across, float32 up
constexpr int64_t kMaxCols = int64_t(1) << 28;
constexpr int64_t kMaxBlock = 1 << 16;
constexpr int64_t kMaxThreads = 256;

// A NaN track and a zero sign mean "not given"; after parseArguments combines them, check rejects
// both.
struct Given {
  double carrier = 0, terrain = 0, track = NAN;
  int64_t phaseSign = 0;
};

void apply(Options& o, Given& given, const char* arg) {
  const char* v = nullptr;
  Geometry& g = o.geometry;
  struct { const char* key; double* target; } reals[] = {
      {"PRF", &g.prf}, {"Speed", &g.speed}, {"Wavelength", &g.wavelength}, {"Carrier", &given.carrier},
      {"NearRange", &g.nearRange}, {"RangeSpacing", &g.rangeSpacing}, {"TrackHeight", &given.track},
      {"TerrainHeight", &given.terrain}, {"DopCentroid", &g.dopCentroid},
      {"DopRemoved", &g.dopRemoved}};
  // Each argument sets the first target whose key matches, reals first, then whole numbers, then
  // DevF. A key given twice keeps its last value, and an argument that matches no key ends the
  // run.
  for (auto& k : reals)
    if ((v = sig::keyValue(arg, k.key))) return void(*k.target = sig::realValue(k.key, v));
  struct { const char* key; int64_t* target; } wholes[] = {
      {"Rows", &o.rows}, {"Cols", &o.cols}, {"DevStartPRI", &o.devStartPri}, {"DevStep", &o.devStep},
      {"Block", &o.block}, {"PhaseSign", &given.phaseSign}, {"Threads", &o.threads}};
  for (auto& k : wholes)
    if ((v = sig::keyValue(arg, k.key))) return void(*k.target = sig::wholeValue(k.key, v));
  if ((v = sig::keyValue(arg, "DevF"))) return void(o.devFile = v);
  sig::fail("ERROR - unknown argument %s!\n", arg);
}

void check(const Options& o) {
  for (const std::string* name : {&o.inFile, &o.outFile, &o.devFile})
    if (name->size() > sig::kMaxNameChars) sig::fail("ERROR - file name longer than %zu characters!\n", sig::kMaxNameChars);
  if (o.devFile.empty()) sig::fail("ERROR - DevF (the deviation file) must be given!\n");
  const Geometry& g = o.geometry;
  if (o.rows < 1 || o.cols < 1 || o.cols > kMaxCols) sig::fail("ERROR - Rows must be at least 1 and Cols 1 to %ld!\n", kMaxCols);
  if (!(g.prf > 0) || !(g.speed > 0) || !(g.wavelength > 0) || !(g.nearRange > 0) || !(g.rangeSpacing >= 0))
    sig::fail("ERROR - PRF, Speed, Wavelength (or Carrier) and NearRange must be given and positive, RangeSpacing not negative!\n");
  if (!(g.height > 0)) sig::fail("ERROR - TrackHeight must be given and lie above TerrainHeight!\n");
  if (g.phaseSign != 1 && g.phaseSign != -1) sig::fail("ERROR - PhaseSign must be given, 1 or -1!\n");
  if (o.block < 8 || o.block > kMaxBlock || o.block % 4 != 0)
    sig::fail("ERROR - Block must be a multiple of 4 from 8 to %ld!\n", kMaxBlock);
  if (o.devStep < 1 || o.devStep > INT32_MAX) sig::fail("ERROR - DevStep must be 1 to %d!\n", INT32_MAX);
  if (o.threads < 0 || o.threads > kMaxThreads) sig::fail("ERROR - Threads must be 0 (one per core) to %ld!\n", kMaxThreads);
  // INT64_MIN means "not given", and the first record's PRI is used; any value that is given must
  // fit the file's int32 PRI.
  if (o.devStartPri != INT64_MIN && (o.devStartPri < INT32_MIN || o.devStartPri > INT32_MAX))
    sig::fail("ERROR - DevStartPRI %ld does not fit the deviation file's 32-bit PRI!\n", o.devStartPri);
  // This runs after every other check and before any file is opened for writing.
  sig::refuseOverwrite("output", o.outFile, {o.inFile, o.devFile});
}

// The deviation of every column: records DevStartPRI + c DevStep, each
// checked for its PRI and finite values.
std::vector<Deviation> readDeviations(const Options& o) {
  sig::File f(o.devFile, "rb");
  if (!f.is_open()) sig::fail("ERROR - Unable to open deviation file %s!\n", o.devFile.c_str());
  // A failed size (-1) gives 0 records after the integer division, so it fails below as an empty
  // file; a trailing partial record is ignored.
  const int64_t records = sig::streamSize(f) / kRecord;
  std::vector<char> bytes(static_cast<size_t>(records * kRecord));
  if (records < 1 || !sig::readAll(f, bytes.data(), bytes.size()))
    sig::fail("ERROR - deviation file %s holds no record!\n", o.devFile.c_str());
  int32_t first = 0;
  std::memcpy(&first, bytes.data(), 4);
  // Example: with a first record PRI of 1000, DevStartPRI 1010, DevStep 2 and Cols 3, the reads
  // use indices 10, 12 and 14, expect PRIs 1010, 1012 and 1014, and need at least 15 records.
  const int64_t start = o.devStartPri == INT64_MIN ? first : o.devStartPri;
  const int64_t lastIndex = (start - first) + (o.cols - 1) * o.devStep;  // no overflow: all terms bounded
  if (start < first || lastIndex >= records)
    sig::fail("ERROR - deviation file %s holds PRIs %d - %ld, not the %ld columns from PRI %ld!\n", o.devFile.c_str(),
              first, first + records - 1, o.cols, start);
  std::vector<Deviation> devs(static_cast<size_t>(o.cols));
  for (int64_t c = 0; c < o.cols; ++c) {
    const int64_t index = (start - first) + c * o.devStep;
    int32_t pri = 0;
    float across = 0, up = 0;
    std::memcpy(&pri, bytes.data() + index * kRecord, 4);
    std::memcpy(&across, bytes.data() + index * kRecord + 4, 4);
    std::memcpy(&up, bytes.data() + index * kRecord + 8, 4);
    // Matching each PRI catches gaps or repeats in the file, which the index arithmetic assumes
    // are absent.
    if (pri != start + c * o.devStep)
      sig::fail("ERROR - deviation record %ld holds PRI %d where %ld was expected!\n", index, pri, start + c * o.devStep);
    if (!std::isfinite(across) || !std::isfinite(up)) sig::fail("ERROR - deviation of PRI %d is not a finite number!\n", pri);
    devs[static_cast<size_t>(c)] = {across, up};
  }
  return devs;
}

}  // namespace

void printUsage(FILE* out) {
  std::fputs(
      "Submoc: the squint-dependent residual of motion compensation, removed from corner-turned data.\n\n"
      "USAGE: submoc InFile OutFile DevF=file Rows=n Cols=n PRF=Hz Speed=m/s (Wavelength=m | Carrier=Hz)\n"
      "              NearRange=m RangeSpacing=m TrackHeight=m PhaseSign=-1|1 [TerrainHeight=0]\n"
      "              [DevStartPRI=first record's] [DevStep=1] [Block=64] [DopCentroid=0]\n"
      "              [DopRemoved=0] [Threads=0 (one per core)]\n"
      "InFile: float IQ, one row of Cols pulses per range bin (corner's output), motion-compensated\n"
      "line by line for every range bin (pulsor with trakel's shifts and deviations); DevF: trakel's\n"
      "deviation file; PhaseSign: pulsor's $TrakelPhaseSign; DopCentroid: the echoes' Doppler centroid;\n"
      "DopRemoved: the centroid pulsor took out of the lines ($DopCentroid).\n",
      out);
}

Options parseArguments(int argc, char** argv) {
  if (argc < 3) {
    printUsage(stdout);
    // With an empty message, runMain prints nothing beyond the usage, and the status is 1.
    sig::fail("%s", "");
  }
  Options o;
  o.inFile = argv[1];
  o.outFile = argv[2];
  Given given;
  for (int i = 3; i < argc; ++i) apply(o, given, argv[i]);
  // Wavelength wins when both are given; Carrier 9.6e9 Hz alone gives about 0.0312 m.
  if (o.geometry.wavelength == 0 && given.carrier > 0) o.geometry.wavelength = kC / given.carrier;
  // Height is measured from the terrain; without TrackHeight it is 0, which check rejects.
  o.geometry.height = std::isnan(given.track) ? 0.0 : given.track - given.terrain;
  // Clamping to -2..2 keeps out-of-range signs invalid (5 becomes 2) and avoids overflow in the
  // int cast.
  o.geometry.phaseSign = static_cast<int>(std::clamp<int64_t>(given.phaseSign, -2, 2));
  check(o);
  return o;
}

namespace {

// Rows are independent: a batch of them is read, corrected on one thread per
// core (each with its own corrector), and written in order. Returns the
// largest phase applied.
double correctRows(const Options& o, const std::vector<Deviation>& devs, FILE* in, FILE* dst) {
  // With Threads=0 the core count is clamped to 1..8, so a reported count of 0 still gives one
  // thread.
  const int64_t threads = o.threads > 0 ? o.threads : std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, 8);
  // Four rows per thread are held at a time, each of 2 Cols floats.
  const int64_t batch = 4 * threads;
  std::vector<std::unique_ptr<RowCorrector>> correctors;
  for (int64_t t = 0; t < threads; ++t) correctors.push_back(std::make_unique<RowCorrector>(o.geometry, o.cols, o.block));
  std::vector<std::vector<float>> raw(static_cast<size_t>(batch), std::vector<float>(static_cast<size_t>(2 * o.cols)));
  std::vector<double> largest(static_cast<size_t>(threads), 0.0);
  for (int64_t first = 0; first < o.rows; first += batch) {
    const int64_t count = std::min(batch, o.rows - first);
    for (int64_t i = 0; i < count; ++i)
      if (!sig::readAll(in, raw[static_cast<size_t>(i)].data(), raw[0].size() * sizeof(float)))
        sig::fail("ERROR - in read from input file %s!\n", o.inFile.c_str());
    auto work = [&](int64_t t) {
      // Thread t takes rows t, t + threads, and so on; with 3 threads it corrects rows 0, 3, 6 and
      // 9 of a batch of 12. Each thread writes only its own rows, its own corrector and its own
      // slot of largest.
      std::vector<double> row(raw[0].size());
      for (int64_t i = t; i < count; i += threads) {
        std::vector<float>& r = raw[static_cast<size_t>(i)];
        std::copy(r.begin(), r.end(), row.begin());
        // Row first + i is range bin first + i, which gives its slant range.
        const double range = o.geometry.nearRange + static_cast<double>(first + i) * o.geometry.rangeSpacing;
        const double phase = correctors[static_cast<size_t>(t)]->correct(row.data(), range, devs);
        largest[static_cast<size_t>(t)] = std::max(largest[static_cast<size_t>(t)], phase);
        std::copy(row.begin(), row.end(), r.begin());
      }
    };
    std::vector<std::thread> pool;
    for (int64_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
    // The calling thread runs share 0 itself; all threads join before the batch is written, so
    // rows leave in input order.
    work(0);
    for (std::thread& th : pool) th.join();
    for (int64_t i = 0; i < count; ++i)
      if (!sig::writeAll(dst, raw[static_cast<size_t>(i)].data(), raw[0].size() * sizeof(float)))
        sig::fail("ERROR - in writing output file %s!\n", o.outFile.c_str());
  }
  // The slots start at 0, so the result is never negative.
  return *std::max_element(largest.begin(), largest.end());
}

}  // namespace

void runFiles(const Options& o, FILE* out) {
  const std::vector<Deviation> devs = readDeviations(o);
  sig::File in(o.inFile, "rb", 1 << 20);
  if (!in.is_open()) sig::fail("ERROR - Unable to open input file %s!\n", o.inFile.c_str());
  // Each float IQ sample takes 8 bytes; a failed size of -1 yields 0 and fails this check.
  if (sig::streamSize(in) / 8 / o.cols < o.rows)
    sig::fail("ERROR - input file %s holds fewer than %ld x %ld float IQ samples!\n", o.inFile.c_str(), o.rows, o.cols);
  // The output is created only after every input check has passed, so a run that fails earlier
  // leaves an existing output untouched.
  sig::File dst(o.outFile, "wb", 1 << 20);
  if (!dst.is_open()) sig::fail("ERROR - Unable to open output file %s!\n", o.outFile.c_str());
  sig::RunClock clock;
  const double largest = correctRows(o, devs, in, dst);
  // The close is checked because buffered writes can fail at the final flush.
  if (!dst.close()) sig::fail("ERROR - in writing output file %s!\n", o.outFile.c_str());
  std::fprintf(out, "Rows x columns                 : %ld x %ld\n", o.rows, o.cols);
  std::fprintf(out, "Block / step (pulses)          : %ld / %ld\n", o.block, o.block / 4);
  std::fprintf(out, "Largest phase correction       : %.4f rad\n", largest);
  clock.printDone(out, "SUBMOC done");
}

}  // namespace submoc
