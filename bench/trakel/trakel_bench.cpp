// Times trakel on a synthetic motion file (one million records by default)
// next to the time `cat` takes to read the same file once, and reports the
// peak memory of the trakel run.
//   trakel_bench <path to trakel> [records]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One child run's measurements. status holds the exit code, or 128 plus the signal number when the
// child was killed, so the default of -1 never survives timeRun.
struct RunStats {
  double seconds = 0.0;     // wall clock
  double cpuSeconds = 0.0;  // user + system
  long maxRssKiB = 0;
  int status = -1;
};

// Runs argv with standard output and error sent to /dev/null.
RunStats timeRun(const std::vector<std::string>& argv, const std::string& dir) {
  // The pointers point into the strings of argv, so argv must outlive the exec; execvp needs the
  // trailing null.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The clock starts before fork, so the wall time includes process creation and exec as well as
  // the run.
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // In the child, status 126 means the directory change failed and 127 means exec failed, so a
    // missing program is told apart from its own errors.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  RunStats s;
  int status = 0;
  struct rusage ru {};
  // wait4 returns the resource usage of this child alone, so the peak RSS and CPU time are not
  // mixed with the other runs.
  wait4(pid, &status, 0, &ru);
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.maxRssKiB = ru.ru_maxrss;
  s.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

// Keeps the whole record of the run with the lowest wall time, so its CPU time and peak RSS come
// from that same run; n of 0 returns the defaults with status -1.
RunStats bestOf(int n, const std::vector<std::string>& argv, const std::string& dir) {
  RunStats best;
  for (int i = 0; i < n; ++i) {
    RunStats s = timeRun(argv, dir);
    if (i == 0 || s.seconds < best.seconds) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: trakel_bench <trakel> [records]\n");
    return 2;
  }
  const std::string trakel = std::filesystem::absolute(argv[1]).string();
  const long records = argc > 2 ? std::atol(argv[2]) : 1000000;
  // atol gives 0 for a non-number, so bad input is refused here too; ProcEndLP is built from
  // records - 1.
  if (records < 2) return 2;

  std::string tmpl = (std::filesystem::temp_directory_path() / "trakel-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  if (!mkdtemp(tmpl.data())) return 2;
  const std::string dir = tmpl;
  const std::string motPath = dir + "/mot.txt";

  // Level flight east at 3000 m with a gentle weave, one record every 10
  // ZOV PRIs (0.01 s at PRF 500 with LPIncr 2), 1 m apart.
  {
    FILE* fp = std::fopen(motPath.c_str(), "w");
    if (!fp) return 2;
    // Metres per degree of longitude at latitude 34: 6378137 × cos 34° × π/180 ≈ 92,290 m, so
    // adding i / metresPerDegLon moves each record 1 m east.
    const double metresPerDegLon = 6378137.0 * std::cos(34.0 * M_PI / 180.0) * M_PI / 180.0;
    for (long i = 0; i < records; ++i)
      std::fprintf(fp, "%ld\t%.3f\t%.10f\t%.10f\t%.3f\n", 10 * i, 36000.0 + 0.01 * i,
                   -34.0 + 1e-6 * std::sin(i * 1e-3), 18.5 + i / metresPerDegLon, 3000.0 + 3.0 * std::sin(i * 7e-4));
    if (std::fclose(fp) != 0) return 2;
  }
  const auto bytes = std::filesystem::file_size(motPath);

  // The first column of the last record, e.g. 1,000,000 records give ProcEndLP=9999990.
  const std::string procEnd = "ProcEndLP=" + std::to_string(10 * (records - 1));
  const std::vector<std::string> base = {trakel, "MotF=mot.txt", "Delay0=2.0e-5", "RefBin=100", "A2DFreq=50e6",
                                         "PRF=500", "DataStartLP=0", "ProcStartLP=0", procEnd, "LPIncr=2",
                                         "KernS=5"};
  std::vector<std::string> withText = base;
  withText.push_back("OutTxtF=mot.asc");

  // The cat and plain trakel times are each the best of three runs, while the run with the text
  // copy is measured once.
  const RunStats cat = bestOf(3, {"cat", "mot.txt"}, dir);
  const RunStats bin = bestOf(3, base, dir);
  const RunStats txt = bestOf(1, withText, dir);
  // The record count printed below assumes 8 bytes per record of this file; file_size throws if
  // trakel wrote no such file.
  const auto outBytes = std::filesystem::file_size(dir + "/mot.txt_trk");

  std::printf("motion file: %ld records, %.1f MB; range-shift file %.1f MB (%ld records)\n", records,
              bytes / 1e6, outBytes / 1e6, static_cast<long>(outBytes / 8));
  std::printf("cat (read once)         : %.3f s wall, %.3f s cpu\n", cat.seconds, cat.cpuSeconds);
  std::printf("trakel                  : %.3f s wall, %.3f s cpu (exit %d, peak RSS %ld KiB)  wall ratio to cat %.1f\n",
              bin.seconds, bin.cpuSeconds, bin.status, bin.maxRssKiB, bin.seconds / cat.seconds);
  std::printf("trakel with text copy   : %.3f s wall, %.3f s cpu (exit %d)  wall ratio to cat %.1f\n", txt.seconds,
              txt.cpuSeconds, txt.status, txt.seconds / cat.seconds);

  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing at the end.
  std::filesystem::remove_all(dir, ec);
  // Success needs both trakel runs to exit with 0; the status of cat is not checked.
  return bin.status == 0 && txt.status == 0 ? 0 : 1;
}
