// Times the built dopfor on a generated float input of 2048 range bins x
// 8192 azimuth points, with and without range curvature correction and with
// 1 and 4 looks, against FFTW alone doing the same transforms (same sizes,
// same counts, same planner) in the same run. Prints the ratios and the
// peak memory next to the memory of the working arrays.
//
// Usage: dopfor_bench [dopfor program] [repeats]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cmdfile.h"
#include "config.h"
#include "planfft.h"
#include "progrun.h"
#include "workspace.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each range bin is one input row of kAzPts complex samples stored as two floats, so the input is
// 2048 x 8192 x 8 bytes = 128 MiB.
constexpr int64_t kRngBins = 2048;
constexpr int64_t kAzPts = 8192;

// Writes run.cmd in dir, replacing any earlier one, and returns its path. interp goes into
// $RngCurvInterpSize and looks into $NumLooks; main treats interp 0 as the case without range
// curvature correction. The input and output paths point into the same dir, so every case reads
// the one in.cor.
std::string commandFile(const std::string& dir, int64_t interp, int64_t looks) {
  const std::map<std::string, std::string> v = {
      {"$ScreenUpdateRate", "100000"},  {"$LogFileName", "null"},
      {"$InputStartSampleDelay", "9.0e-05"}, {"$CarrierFreq", "1.41e+08"},
      {"$InputPRF", "500.0"},           {"$NomGroundSpeed", "250.0"},
      {"$InputFileAzPts", std::to_string(kAzPts)}, {"$StartProcessAzPt", "0"},
      {"$AzPtsToProcess", std::to_string(kAzPts)}, {"$InputFileRngBins", std::to_string(kRngBins)},
      {"$StartProcessRngBin", "0"},     {"$RngBinsToProcess", std::to_string(kRngBins)},
      {"$InputDCOffsetI", "0"},         {"$InputDCOffsetQ", "0"},
      {"$InvFFTSizeReduc", "1"},        {"$InputFileName", dir + "/in.cor"},
      {"$OutputFileName", dir + "/out.dpf"}, {"$AppendExistOutFileFlg", "N"},
      {"$RngFocSegments", "128"},       {"$RefFuncSign", "-1"},
      {"$A2DFreq", "30.0e+06"},         {"$NomAzRes", "20.0"},
      {"$WinConstTime", "0.08"},        {"$NumLooks", std::to_string(looks)},
      {"$LookOverlapFrac", "0.5"},      {"$WinConstFreq", "1.0"},
      {"$RngCurvInterpSize", std::to_string(interp)}, {"$RngCurvBatchSize", "256"},
      {"$PostSumRatio", "1"},           {"$DetectMethod", "2"},
      {"$InputDataType", "3"},          {"$OutputDataType", "0"},
      {"$Scale", "2.8e-07"},            {"$ReportMax", "1"},
  };
  // The version line comes first; the rest follow in std::map key order, not the order in which
  // they are listed above.
  std::string s = "$ProgramVersion => 1.1\n";
  for (const auto& [k, val] : v) s += k + " => " + val + "\n";
  const std::string path = dir + "/run.cmd";
  FILE* f = std::fopen(path.c_str(), "w");
  // fclose is checked as well as fputs, because a buffered write can fail only when the stream is
  // flushed at close.
  if (!f || std::fputs(s.c_str(), f) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

// Writes kRngBins rows of 2 * kAzPts pseudo-random floats in [-1, 1), exiting on any open,
// short-write or close failure.
void writeInput(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<float> row(static_cast<size_t>(2 * kAzPts));
  // A fixed seed makes the input identical on every run of the benchmark.
  uint32_t x = 12345;
  for (int64_t r = 0; r < kRngBins; ++r) {
    for (float& v : row) {
      // A linear congruential step; unsigned arithmetic wraps it modulo 2^32.
      x = x * 1664525u + 1013904223u;
      // x >> 8 keeps the top 24 bits, 0 to 2^24 - 1; subtracting 2^23 and dividing by 2^23 maps 0
      // to -1.0 and 2^23 to 0.0, so every value falls in [-1, 1).
      v = static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
    if (std::fwrite(row.data(), sizeof(float), row.size(), f) != row.size()) std::exit(1);
  }
  if (std::fclose(f) != 0) std::exit(1);
}

// seconds is wall time from just before the fork to the end of the wait; cpuSeconds and maxRssKb
// come from the child's own resource usage; out holds what the child wrote to standard output.
struct ChildRun {
  double seconds = 0;
  double cpuSeconds = 0;
  long maxRssKb = 0;
  std::string out;
};

ChildRun runProgram(const std::string& prog, const std::string& cmd, const std::string& dir) {
  const std::string outPath = dir + "/stdout.txt";
  // Buffered parent output would otherwise be copied into the child by fork and written again when
  // freopen flushes the old stream.
  std::fflush(stdout);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit code 127 on a failed redirect or exec shows up as a failure in the status check below.
    if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(127);
    execl(prog.c_str(), prog.c_str(), cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // wait4 reports the resource usage of this child alone, so the benchmark's own FFTW work does
  // not enter these figures.
  wait4(pid, &status, 0, &ru);
  ChildRun r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.maxRssKb = ru.ru_maxrss;
  r.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  // The output is read before the status is checked, so a failing run's report can be printed.
  FILE* f = std::fopen(outPath.c_str(), "r");
  if (f) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    std::fclose(f);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "dopfor failed:\n%s\n", r.out.c_str());
    std::exit(1);
  }
  return r;
}

// Parses the integer that follows the first occurrence of prefix, with atol skipping leading
// spaces and stopping at the first non-digit; returns 0 when the prefix does not occur.
long numberAfter(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + prefix.size());
}

// CPU time of this whole process, the counterpart for the in-process FFTW baseline of the child's
// rusage figures.
double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Takes v by value so that sorting leaves the caller's data alone. It needs a non-empty vector;
// main guarantees this by forcing repeats to at least 1. For an even count it returns the upper of
// the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Timing {
  double wall = 0, cpu = 0;
};

// FFTW alone: the same forward and inverse transforms, planned the same way.
Timing fftOnly(const dopfor::Config& c, int64_t forwardCount, int64_t inverseCount) {
  // Sizes and directions come from the same Config that is derived from dopfor's command file, so
  // the baseline transforms match the program's in length.
  const sig::PlannedFFT fwd(c.d.fftSize, -1);
  const sig::PlannedFFT inv(c.d.invFFTSize, +1);
  // Both buffers hold interleaved complex values, two doubles per point, and each transform runs
  // in place, so each call transforms the previous call's result.
  sig::ComplexBuffer a(static_cast<size_t>(2 * c.d.fftSize), 0.0), b(static_cast<size_t>(2 * c.d.invFFTSize), 0.0);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<double>(i % 7) - 3.0;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<double>(i % 5) - 2.0;
  // Both clocks start after planning and filling, so only the transform loops are timed.
  const double c0 = cpuNow();
  const auto t0 = Clock::now();
  for (int64_t i = 0; i < forwardCount; ++i) fwd.run(a.data());
  for (int64_t i = 0; i < inverseCount; ++i) inv.run(b.data());
  return {std::chrono::duration<double>(Clock::now() - t0).count(), cpuNow() - c0};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string prog = argc > 1 ? argv[1] : DOPFOR_PROGRAM;
  // atoi returns 0 for a non-numeric argument, and the max then turns that into a single repeat.
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // mkdtemp replaces the XXXXXX in tmpl itself, so the array must be writable.
  char tmpl[] = "/tmp/dopfor-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  std::printf("dopfor benchmark: %ld range bins x %ld azimuth points, float IQ (%s)\n", static_cast<long>(kRngBins),
              static_cast<long>(kAzPts), dir.c_str());
  // Written once and shared by all four cases and every repeat.
  writeInput(dir + "/in.cor");

  std::printf("%-22s %6s %9s %8s %8s %10s %9s %11s %10s\n", "case", "N", "fwd/inv", "dopfor s", "FFTW s",
              "wall ratio", "cpu ratio", "peak RSS MB", "arrays MB");
  for (int64_t interp : {0, 8}) {
    for (int64_t looks : {1, 4}) {
      const std::string cmd = commandFile(dir, interp, looks);
      sig::CommandFile cf(cmd);
      // The benchmark parses the command file with dopfor's own reader and configuration step, so
      // the FFT sizes and focus segment count it uses agree with those of the program.
      const dopfor::Config c = dopfor::configure(dopfor::readParams(cf));
      std::vector<double> wallRatio, cpuRatio, progWall, fftWall;
      long maxRss = 0;
      for (int i = 0; i < repeats; ++i) {
        const ChildRun r = runProgram(prog, cmd, dir);
        maxRss = std::max(maxRss, r.maxRssKb);
        // Transforms dopfor makes: one forward per input row read (zero
        // rows past the far edge are not transformed), one per focus
        // segment for the reference, one inverse per range bin and look.
        int64_t rowsRead = kRngBins;
        // With curvature correction, the rows filled are the extra rows plus kRngBins rounded up
        // to whole batches, less the half interpolator width; the zero rows reported in dopfor's
        // output are then subtracted. With a batch size of 256, 2048 is exactly 8 batches, so
        // filled = e + 2048 - curvHalf. If the report line is missing, nothing is subtracted.
        if (interp != 0) {
          const int64_t e = dopfor::curvExtraRows(c.p, c.d), bt = c.p.rngCurvBatchSize;
          const int64_t filled = e + bt * ((kRngBins + bt - 1) / bt) - dopfor::curvHalf(c.p);
          rowsRead = filled - numberAfter(r.out, "Extra zeros used at far rng    : ");
        }
        // For 1 look the inverse count is 2048 and for 4 looks it is 8192; the forward count adds
        // one reference transform per focus segment to the rows read.
        const Timing f = fftOnly(c, rowsRead + c.d.focusSegments, kRngBins * looks);
        // Each repeat pairs one program run with the FFTW run made right after it, and the median
        // is taken over these per-pair ratios rather than formed as a ratio of the medians.
        wallRatio.push_back(r.seconds / f.wall);
        cpuRatio.push_back(r.cpuSeconds / f.cpu);
        progWall.push_back(r.seconds);
        fftWall.push_back(f.wall);
        // Only the first repeat prints the case label and counts; the timing columns are printed
        // on the same line after the repeat loop.
        if (i == 0) {
          char counts[32];
          std::snprintf(counts, sizeof counts, "%ld/%ld", static_cast<long>(rowsRead + c.d.focusSegments),
                        static_cast<long>(kRngBins * looks));
          std::printf("%-22s %6ld %9s ", interp ? (looks > 1 ? "rng curv 8-pt, 4 looks" : "rng curv 8-pt, 1 look")
                                                : (looks > 1 ? "no rng curv, 4 looks" : "no rng curv, 1 look"),
                      static_cast<long>(c.d.fftSize), counts);
        }
      }
      // Estimated from dopfor's own byte-count functions, for comparison with the measured peak.
      const double arrays = dopfor::processingBytes(c) + dopfor::curvatureBytes(c);
      std::printf("%8.3f %8.3f %10.2f %9.2f %11.1f %10.1f\n", median(progWall), median(fftWall), median(wallRatio),
                  median(cpuRatio), static_cast<double>(maxRss) / 1024.0, arrays / (1024.0 * 1024.0));
      std::fflush(stdout);
    }
  }
  // The scratch directory is removed before the closing legend is printed.
  fs::remove_all(dir);
  std::printf("ratios: dopfor / FFTW alone for the same transforms, each run paired with its FFTW run,\n"
              "median of %d pairs (times: medians); cpu = user + system time.\n"
              "arrays = working arrays of the range loop (stdio buffers and FFTW plans not included)\n",
              repeats);
  return 0;
}
