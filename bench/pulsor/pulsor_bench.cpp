// pulsor benchmark: range compression of 8192 lines x 2048 bins of unsigned
// char IQ (FFT size 4096, float output), timed against the same number of
// planned forward and inverse FFTs plus reading the input and writing an
// output of the same size, all measured in this run. Also the time-domain
// LMS throughput with 512 weights.
//
// Usage: pulsor_bench [lines]   (default 8192)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "adaptfilt.h"
#include "planfft.h"
#include "progrun.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kBins = 2048;
// Twice kBins, so each transform works on a buffer that is half input and half zeros.
constexpr int64_t kFFT = 4096;
constexpr int kRepeats = 5;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Writes lines rows of 2 * kBins bytes from a fixed-seed linear congruential generator, exiting if
// the file cannot be closed.
void writeInput(const std::string& path, int64_t lines) {
  sig::File f(path, "wb");
  std::vector<unsigned char> line(2 * kBins);
  uint32_t v = 2024;
  for (int64_t l = 0; l < lines; ++l) {
    for (auto& b : line) {
      v = v * 1664525u + 1013904223u;
      // v >> 26 keeps the top 6 bits, 0 to 63, so every byte lies in 96 to 159.
      b = static_cast<unsigned char>(96 + (v >> 26));  // noise around the DC level
    }
    sig::writeAll(f, line.data(), line.size());
  }
  if (!f.close()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// lines sets the number of pre-summed pulses to use, and kBins sets both the input row width and
// the bins to process; the input and output files are placed in dir.
void writeCommandFile(const std::string& path, const std::string& dir, int64_t lines) {
  sig::File f(path, "w");
  std::fprintf(f,
               "$ProgramVersion => 1.3\n$ScreenUpdateRate => 1000\n$LogFile => null\n"
               "$InputFile => %s/in.raw\n$OutputFile => %s/out.pls\n$InputDataType => 0\n"
               "$OutputDataType => 3\n$StartProcessPRI => 0\n$PreSumRatio => 1\n"
               "$PreSummedPulsesToUse => %ld\n$InputFileRngBins => %ld\n$StartRngBin => 0\n"
               "$RngBinsToProcess => %ld\n$HeaderBytes => 0\n$FooterBytes => 0\n"
               "$InputDCOffsetI => 127.0\n$InputDCOffsetQ => 127.0\n$InputIQRatio => 1.0\n"
               "$CarrierFreq => 141.0e+06\n$StepFreqUserFile => null\n$A2DFreq => 12.0e+06\n"
               "$RngShiftInterpSize => 8\n$Scale => 1.0\n$PulsorFlg => Y\n$PulsorRefFuncPhaseSign => -1\n"
               "$PulsorChirpBandwidth => 6.0e6\n$PulsorPulseLen => 1.0e-05\n$PulsorWinConstTime => 0.08\n"
               "$TrakelFlg => N\n$TrakelFileName => none\n$TrakelRngShiftFlg => N\n$TrakelRngShiftSign => 1\n"
               "$TrakelRngShiftIndex => 0\n$TrakelPhaseSign => -1\n$TrakelRngUpdates => 1\n$TrakelStartPRI => 0\n"
               "$LmsFlg => N\n$LmsUpdateRate => 1\n$LmsNumWeights => 512\n$LmsSidelobeOrder => 0\n"
               "$NotchFlg => N\n$NotchUpdateRate => 100\n$NotchNumFFTLines => 100\n$NotchCutoff => 3\n"
               "$NotchMedianKernLen => 33\n$STCFlg => N\n$STCFileName => none\n$SRCFlg => N\n"
               "$DopCentroid => 0.0\n$RngWalkRngShiftFlg => N\n$RngWalkPhaseShiftFlg => N\n"
               "$RngWalkAzBeamwidth => 60.0\n$SRCFocusRng => 0.0\n$NomGroundSpeed => 72.0\n"
               "$SquintAngle => 0.0\n$InputPRF => 136.364\n",
               dir.c_str(), dir.c_str(), lines, kBins, kBins);
  f.close();
}

// Runs pulsor with its report thrown away; the wall time in seconds.
double runPulsor(const std::string& cmd) {
  // Flushed so that buffered parent output is not copied into the child and written a second time.
  std::fflush(stdout);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    // The command file path is pulsor's only argument; PULSOR_PATH is set at build time.
    execl(PULSOR_PATH, "pulsor", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // waitpid collects no resource usage, so only wall time is compared for pulsor.
  waitpid(pid, &status, 0);
  const auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pulsor failed (status %d)\n", status);
    std::exit(1);
  }
  return seconds(t0, t1);
}

// One forward and one inverse transform per line, both in place on a, with only the first 2 *
// kBins doubles non-zero and the rest left at zero. Planning happens before the clock starts.
double timeTransforms(int64_t lines) {
  sig::PlannedFFT fwd(kFFT, -1), inv(kFFT, +1);
  sig::ComplexBuffer a(2 * kFFT, 0.0), b(2 * kFFT, 0.0);
  for (int64_t i = 0; i < 2 * kBins; ++i) a[i] = static_cast<double>((i * 37) % 255) - 127.0;
  const auto t0 = Clock::now();
  for (int64_t l = 0; l < lines; ++l) {
    // Writing the line number into the first value gives every line a different input.
    a[0] = static_cast<double>(l);
    fwd.run(a.data());
    inv.run(a.data());
  }
  const auto t1 = Clock::now();
  if (a[1] == 12345.678) std::puts("");  // keep the work
  return seconds(t0, t1);
}

// Reads the input in line-sized chunks until readAll reports no more full lines; the elapsed time
// includes opening and closing the file.
double timeRead(const std::string& path) {
  const auto t0 = Clock::now();
  sig::File f(path, "rb", 1 << 22);
  std::vector<unsigned char> line(2 * kBins);
  while (sig::readAll(f, line.data(), line.size())) {
  }
  f.close();
  return seconds(t0, Clock::now());
}

double timeWrite(const std::string& path, int64_t lines) {
  const auto t0 = Clock::now();
  sig::File f(path, "wb", 1 << 22);
  // Each line is 2 * 2048 floats = 16 KiB, so 8192 lines write 128 MiB.
  std::vector<float> line(2 * kBins, 0.5f);
  for (int64_t l = 0; l < lines; ++l) sig::writeAll(f, line.data(), line.size() * sizeof(float));
  f.close();
  return seconds(t0, Clock::now());
}

// Best of kRepeats timings, each covering 8 calls with 512 weights on 2048 samples. The weight
// vector is zeroed once and carried through every call, while each line is refilled with fresh
// noise in [-0.5, 0.5).
void lmsThroughput() {
  const int64_t M = 512, n = kBins, reps = 8;
  rangeline::LmsWork work(kFFT, n, M);
  std::vector<double> w(2 * M, 0.0), T(2 * kFFT), line(2 * n);
  uint32_t v = 7;
  double best = 1e30;
  for (int r = 0; r < kRepeats; ++r) {
    const auto t0 = Clock::now();
    for (int64_t k = 0; k < reps; ++k) {
      for (auto& d : line) {
        v = v * 1664525u + 1013904223u;
        // v >> 8 lies in [0, 2^24); dividing by 2^24 and subtracting 0.5 gives [-0.5, 0.5).
        d = static_cast<double>(v >> 8) / 16777216.0 - 0.5;
      }
      rangeline::lms(line.data(), kFFT, n, M, 0, w.data(), 1.0, T.data(), work);
    }
    best = std::min(best, seconds(t0, Clock::now()));
  }
  // Counts 2 x 512 x 2048 x 8 = 16,777,216 complex multiply-adds per timing.
  const double macs = 2.0 * M * n * reps;
  std::printf("LMS time domain, %ld weights, %ld samples x %ld lines: %.3f s, %.3e complex multiply-adds/s\n", M, n,
              reps, best, macs / best);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t lines = 8192;
  // Rejects text that parseLong does not accept as well as values below 1.
  if (argc > 1 && (!sig::parseLong(argv[1], lines) || lines < 1)) {
    std::fprintf(stderr, "usage: pulsor_bench [lines]\n");
    return 1;
  }
  // Memory-backed when there is such a place: disk write-back makes file
  // timings too noisy to compare.
  std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  std::string pattern = base + "/pulsor-bench-XXXXXX";
  // mkdtemp needs a writable, null-terminated buffer, so the pattern is copied into a vector of
  // char.
  std::vector<char> tmpl(pattern.begin(), pattern.end());
  tmpl.push_back('\0');
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl.data();
  writeInput(dir + "/in.raw", lines);
  writeCommandFile(dir + "/bench.cmd", dir, lines);

  std::printf("pulsor benchmark: %ld lines x %ld bins, unsigned char in, float out, FFT size %ld, files in %s\n",
              lines, kBins, kFFT, dir.c_str());
  // best and bestBase start high so that the first round replaces them; the baseline parts are set
  // only when their round gives a new lowest total.
  double best = 1e30, bestBase = 1e30, bestFFT = 0, bestRead = 0, bestWrite = 0;
  std::vector<double> ratios;
  for (int r = 0; r < kRepeats; ++r) {
    // Removing the old output means each run creates its file afresh.
    fs::remove(dir + "/out.pls");
    const double run = runPulsor(dir + "/bench.cmd");
    fs::remove(dir + "/out.pls");
    const double fft = timeTransforms(lines);
    const double rd = timeRead(dir + "/in.raw");
    const double wr = timeWrite(dir + "/base.out", lines);
    fs::remove(dir + "/base.out");
    const double base = fft + rd + wr;
    std::printf("  round %d: pulsor %.3f s; FFT pairs %.3f s + read %.3f s + write %.3f s = %.3f s; ratio %.3f\n",
                r + 1, run, fft, rd, wr, base, run / base);
    ratios.push_back(run / base);
    best = std::min(best, run);
    // The FFT, read and write figures reported are those of the round with the lowest total, not
    // each part's own minimum.
    if (base < bestBase) {
      bestBase = base;
      bestFFT = fft;
      bestRead = rd;
      bestWrite = wr;
    }
  }
  // With kRepeats of 5, index 2 of the sorted ratios is the true median.
  std::sort(ratios.begin(), ratios.end());
  std::printf("best pulsor %.3f s / best baseline %.3f s (FFT %.3f, read %.3f, write %.3f): ratio %.3f (target <= 1.5)\n",
              best, bestBase, bestFFT, bestRead, bestWrite, best / bestBase);
  std::printf("median of the per-round ratios: %.3f\n", ratios[ratios.size() / 2]);
  lmsThroughput();
  fs::remove_all(dir);
  return 0;
}
