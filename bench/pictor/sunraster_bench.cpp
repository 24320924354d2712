// pictor on a float image of 512 MiB (8192 x 16384 samples): the wall time of
// the conversion to a Sun raster file over the time of `cat in > out` for the
// same file, measured in the same run. Each is run three times, alternately,
// and the shortest time of each counts. The work directory is removed at the end.
//
// Usage: pictor_bench <pictor program> [MiB] [work dir parent]
#include <fcntl.h>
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

namespace {

// Runs argv with standard output sent to outPath; returns the wall time in seconds.
double timedRun(const std::vector<std::string>& args, const std::string& outPath) {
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
  waitpid(pid, &status, 0);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    std::exit(2);
  }
  return secs;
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
    double bestCat = 1e30, bestPictor = 1e30;
    for (int round = 0; round < 3; ++round) {
      fs::remove(out);
      bestCat = std::min(bestCat, timedRun({"cat", in}, out));
      fs::remove(out);
      bestPictor = std::min(bestPictor, timedRun({pictor, in, out, "3", "1", std::to_string(width),
                                                  std::to_string(height)},
                                                 log));
    }
    const double mibIn = static_cast<double>(width * height * 4) / (1 << 20);
    std::printf("float image %ld x %ld (%.0f MiB), best of 3 runs each\n", width, height, mibIn);
    std::printf("cat in > out      : %7.3f s\n", bestCat);
    std::printf("pictor in out     : %7.3f s\n", bestPictor);
    std::printf("pictor / cat      : %7.2f (target at most 1.5)\n", bestPictor / bestCat);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return rc;
}
