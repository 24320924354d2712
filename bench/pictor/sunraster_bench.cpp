// pictor on a float image of 512 MiB (8192 x 16384 samples): the wall time of
// the conversion to a Sun raster file over the time of `cat in > out` for the
// same file, measured in the same run. Each is run five times, alternately,
// after a sync, and the shortest wall time of each counts; the processor time
// (user + system) of those runs is shown beside it. The work directory is
// removed at the end.
//
// Usage: pictor_bench <pictor program> [MiB] [work dir parent]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

constexpr int kRounds = 5;

namespace {

struct Timing {
  double wall = 0.0;  // seconds
  double cpu = 0.0;   // user + system seconds of the child
};

// Runs argv with standard output sent to outPath, after the dirty pages of
// earlier runs have gone to disk.
Timing timedRun(const std::vector<std::string>& args, const std::string& outPath) {
  sync();
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    std::exit(2);
  }
  return t;
}

bool writeImage(const std::string& path, long width, long height) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  std::vector<float> row(static_cast<size_t>(width));
  bool ok = true;
  for (long r = 0; r < height && ok; ++r) {
    for (long c = 0; c < width; ++c) row[c] = static_cast<float>(1000.0 * std::sin(0.001 * c + 0.01 * r) + r);
    ok = std::fwrite(row.data(), sizeof(float), row.size(), fp) == row.size();
  }
  return std::fclose(fp) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <pictor program> [MiB] [work dir parent]\n", argv[0]);
    return 2;
  }
  const std::string pictor = fs::absolute(argv[1]).string();
  const long mib = argc > 2 ? std::atol(argv[2]) : 512;
  const char* tmp = std::getenv("TMPDIR");
  const std::string parent = argc > 3 ? argv[3] : (tmp ? tmp : "/tmp");
  const long width = 8192;
  const long height = std::max(1L, mib * (1L << 20) / (width * 4));

  std::string tmpl = parent + "/pictor-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path dir = tmpl;
  const std::string in = (dir / "image.flt").string();
  const std::string out = (dir / "image.ras").string();
  const std::string log = (dir / "pictor.log").string();

  int rc = 0;
  if (!writeImage(in, width, height)) {
    std::fprintf(stderr, "cannot write the test image in %s\n", dir.c_str());
    rc = 2;
  } else {
    timedRun({"cat", in}, "/dev/null");  // the same cache state for every run
    Timing bestCat{1e30, 1e30}, bestPictor{1e30, 1e30};
    for (int round = 0; round < kRounds; ++round) {
      fs::remove(out);
      const Timing c = timedRun({"cat", in}, out);
      fs::remove(out);
      const Timing p = timedRun({pictor, in, out, "3", "1", std::to_string(width), std::to_string(height)}, log);
      if (c.wall < bestCat.wall) bestCat = c;
      if (p.wall < bestPictor.wall) bestPictor = p;
    }
    const double mibIn = static_cast<double>(width * height * 4) / (1 << 20);
    std::printf("float image %ld x %ld (%.0f MiB), shortest of %d runs each\n", width, height, mibIn, kRounds);
    std::printf("cat in > out      : %7.3f s wall  %6.3f s cpu\n", bestCat.wall, bestCat.cpu);
    std::printf("pictor in out     : %7.3f s wall  %6.3f s cpu\n", bestPictor.wall, bestPictor.cpu);
    std::printf("pictor / cat      : %7.2f (target at most 1.5)\n", bestPictor.wall / bestCat.wall);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
