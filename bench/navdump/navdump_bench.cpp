// Times navdump on a synthetic recording against one plain read of the file
// (cat). The recording (default 1024 MiB) is written to a temporary
// directory that is removed afterwards.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "recgen.h"

namespace fs = std::filesystem;

namespace {

// Creates a unique directory under the system temporary directory, throwing if mkdtemp fails. The
// destructor deletes it with everything in it and ignores any error.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "navdump-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Wall-clock seconds of a shell command; exits on failure.
double timed(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  // std::system runs the command through the shell, so the shell's start-up is inside the measured
  // time, and any non-zero return, including the command's own failure, ends the benchmark.
  const int rc = std::system(cmd.c_str());
  const auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) {
    std::fprintf(stderr, "command failed (%d): %s\n", rc, cmd.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atol returns 0 for non-numeric text, which the check below rejects with the usage message.
  const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  const long repeats = argc > 2 ? std::atol(argv[2]) : 1;
  if (mib <= 0 || repeats <= 0) {
    std::fprintf(stderr, "usage: navdump_bench [MiB, default 1024] [timed runs, default 1]\n");
    return 1;
  }
  ScratchDir dir;
  const std::string rec = (dir.path() / "bench.001").string();
  const std::string out = (dir.path() / "bench.001_dump").string();
  // The requested size in bytes is mib shifted left by 20; the returned motion record count is
  // only printed.
  const int64_t records = recgen::WriteLargeRecording(rec, static_cast<int64_t>(mib) << 20, 32 * 1024);
  const double bytes = static_cast<double>(fs::file_size(rec));
  std::printf("recording: %.0f bytes (%.2f GiB), %ld motion records\n", bytes, bytes / (1 << 30),
              static_cast<long>(records));

  // Single quotes keep the shell from splitting or expanding the path.
  const std::string quoted = "'" + rec + "'";
  // This untimed first read gives the timed runs the same page-cache state.
  timed("cat " + quoted + " > /dev/null");  // same page-cache state for every timed run
  for (long i = 0; i < repeats; ++i) {
    const double tCat = timed("cat " + quoted + " > /dev/null");
    const double tNav = timed("'" + std::string(TAMRE_BIN_DIR) + "/navdump' " + quoted + " > /dev/null");
    // Assumes navdump has written its text output next to the recording; fs::file_size throws if
    // that file is absent.
    const double lines = static_cast<double>(fs::file_size(out));
    std::printf("cat     : %.3f s (%.0f MiB/s)\n", tCat, bytes / tCat / (1 << 20));
    std::printf("navdump : %.3f s (%.0f MiB/s), %.0f bytes of motion text\n", tNav, bytes / tNav / (1 << 20), lines);
    std::printf("navdump / cat time ratio: %.2f (target at most 2)\n", tNav / tCat);
  }
  return 0;
}
