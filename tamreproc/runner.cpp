// Running the stages as child processes: logs, progress lines, wall and CPU
// time and peak memory of each, block joins, GNU parallel for Jobs > 1.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program.h"
#include "tamreproc.h"

namespace tamre {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from a to b, as a double.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A missing or unreadable file counts as 0 bytes, so progress can be polled before any output
// exists.
int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// One progress line: on a terminal it overwrites itself, otherwise only the
// start and the end of a stage are printed.
class Progress {
 public:
  // Whether stdout is a terminal is checked once, when the object is made.
  Progress(size_t total) : total_(total), tty_(::isatty(STDOUT_FILENO) != 0) {}
  void start(size_t k, const std::string& name) {
    k_ = k;
    name_ = name;
    t0_ = Clock::now();
    if (!tty_) std::printf("Stage %zu of %zu: %s ...\n", k_, total_, name_.c_str());
    std::fflush(stdout);
  }
  // The estimate assumes a steady rate: 30 s at 0.25 leaves 30 / 0.25 - 30 = 90 s; it is skipped
  // at 2 % or below, where the division by a tiny fraction gives no usable figure.
  void update(double fraction) {
    if (!tty_) return;
    const double el = seconds(t0_, Clock::now());
    char est[32] = "";
    if (fraction > 0.02 && fraction < 1) std::snprintf(est, sizeof est, ", about %.0f s left", el / fraction - el);
    // \r returns to the start of the line; the trailing spaces cover characters left over from a
    // longer previous line.
    std::printf("\rStage %zu of %zu: %-9s %3.0f %%  %6.1f s%s   ", k_, total_, name_.c_str(),
                100.0 * std::min(fraction, 1.0), el, est);
    std::fflush(stdout);
  }
  void done() {
    const double el = seconds(t0_, Clock::now());
    if (tty_)
      std::printf("\rStage %zu of %zu: %-9s 100 %%  %6.1f s%30s\n", k_, total_, name_.c_str(), el, "");
    else
      std::printf("Stage %zu of %zu: %s done in %.1f s\n", k_, total_, name_.c_str(), el);
    std::fflush(stdout);
  }

 private:
  size_t total_, k_ = 0;
  std::string name_;
  bool tty_;
  Clock::time_point t0_;
};

std::string programPath(const Plan& p, const std::string& name) {
  const std::string local = joinPath(p.binDir, name);
  // A bare name is left for execvp to look up.
  return ::access(local.c_str(), X_OK) == 0 ? local : name;  // else searched on the PATH
}

// The last `lines` lines, each indented two spaces; only the text after a line's last \r is kept,
// so a line that overwrote itself shows its final state. A missing file gives an empty string.
std::string tail(const std::string& path, int lines) {
  std::ifstream in(path);
  std::vector<std::string> all;
  std::string l;
  while (std::getline(in, l)) {
    const size_t cr = l.find_last_of('\r');
    all.push_back(cr == std::string::npos ? l : l.substr(cr + 1));
  }
  std::string out;
  for (size_t i = all.size() > static_cast<size_t>(lines) ? all.size() - lines : 0; i < all.size(); ++i)
    out += "  " + all[i] + "\n";
  return out;
}

struct Child {
  int status = 0;
  rusage ru{};
};

// Runs argv in OUTDIR with its output in `log`; `tick` is called while it runs.
// SIGCHLD blocked while a child runs, so that the wait below wakes the moment
// the child ends instead of polling.
class ChildSignal {
 public:
  // The blocked SIGCHLD stays pending instead of being delivered, so sigtimedwait can take it; the
  // destructor restores the saved mask.
  ChildSignal() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~ChildSignal() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  const sigset_t& old() const { return old_; }
  // Returns on SIGCHLD or after `nanos`, which must stay below one second to be a valid tv_nsec;
  // its result is ignored because the caller checks wait4 either way.
  void wait(long nanos) const {
    const timespec ts{0, nanos};
    sigtimedwait(&set_, nullptr, &ts);
  }

 private:
  sigset_t set_{}, old_{};
};

// The child's side of the fork: OUTDIR, the log as standard output and
// error, no standard input, the program.
[[noreturn]] void execChild(const Plan& p, char* const* argv, const std::string& log, const sigset_t& mask) {
  // The signal mask survives fork and exec, so the parent's original mask is restored before the
  // program starts.
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  // Setup failures exit with 126 and a failed exec with 127; _exit skips the stdio buffers the
  // child inherited from the parent.
  if (::chdir(p.opt.outDir.c_str()) != 0) ::_exit(126);
  // Opened after the chdir, so log paths are relative to OUTDIR; an old log is truncated.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = ::open("/dev/null", O_RDONLY);
  if (fd < 0 || null < 0) ::_exit(126);
  ::dup2(null, 0);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  ::execvp(argv[0], argv);
  // Reached only when execvp returns; stderr is already the log, so the message ends up there.
  std::fprintf(stderr, "ERROR - cannot run %s: %s\n", argv[0], std::strerror(errno));
  ::_exit(127);
}

// Runs argv in OUTDIR with its output in `log`; `tick` is called while it
// runs (progress), every 0.2 s.
template <typename Tick>
Child runChild(const Plan& p, const std::vector<std::string>& argv, const std::string& log, Tick tick) {
  // cargv points into `args`, which must stay alive until the exec.
  std::vector<std::string> args = argv;
  args[0] = programPath(p, argv[0]);
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // Flushed before the fork so that unwritten progress text is out before the child starts.
  std::fflush(stdout);
  // SIGCHLD is blocked before the fork, so a child that ends at once still leaves the signal
  // pending for the wait.
  const ChildSignal sig;
  const pid_t pid = ::fork();
  if (pid < 0) sig::fail("ERROR - cannot start %s!\n", argv[0].c_str());
  if (pid == 0) execChild(p, cargv.data(), log, sig.old());
  Child c;
  for (;;) {
    // WNOHANG returns 0 while the child runs; when it has ended, the status and its resource usage
    // come back in the same call.
    const pid_t r = ::wait4(pid, &c.status, WNOHANG, &c.ru);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) sig::fail("ERROR - lost the child %s!\n", argv[0].c_str());
    // Ticks once before each wait, so progress shows right after the start and then about every
    // 0.2 s, or sooner when the child ends.
    tick();
    sig.wait(200000000L);
  }
  return c;
}

void checkChild(const Plan& p, const std::string& stage, const Child& c, const std::string& log) {
  // A child killed by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives
  // 137.
  const int code = WIFEXITED(c.status) ? WEXITSTATUS(c.status) : 128 + WTERMSIG(c.status);
  if (code == 0) return;
  const std::string path = joinPath(p.opt.outDir, log);
  sig::fail("ERROR - %s failed (status %d); the end of its log %s:\n%s", stage.c_str(), code, path.c_str(),
            tail(path, 12).c_str());
}

// User plus system time; the microsecond parts may add up past a second, which is fine in the sum:
// 1 s 600000 µs plus 0 s 700000 µs give 2.3 s.
double cpuOf(const rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Appends the block outputs to the stage output in order, then removes them.
void joinBlocks(const Plan& p, const Stage& s) {
  // Truncates any earlier output; block outputs are appended in blockOutputs order, which sets the
  // byte order of the joined file.
  const std::string outPath = joinPath(p.opt.outDir, s.output);
  sig::File out(outPath, "wb", 0);
  if (!out.is_open()) sig::fail("ERROR - %s not opened for writing!\n", outPath.c_str());
  // Nothing has been written through stdio, so the flush leaves the FILE buffer empty before the
  // raw descriptor copies.
  std::fflush(out.get());
  for (const auto& b : s.blockOutputs) {
    const std::string inPath = joinPath(p.opt.outDir, b);
    const int in = ::open(inPath.c_str(), O_RDONLY);
    if (in < 0) sig::fail("ERROR - block output %s not found!\n", inPath.c_str());
    // The size is read once; with null offsets copy_file_range advances both files' positions, and
    // a return of 0 means the source ended early, which counts as a failure.
    int64_t left = sizeOf(inPath);
    while (left > 0) {
      ssize_t n = ::copy_file_range(in, nullptr, ::fileno(out.get()), nullptr, static_cast<size_t>(left), 0);
      if (n <= 0) {
        ::close(in);
        sig::fail("ERROR - in joining %s into %s!\n", inPath.c_str(), outPath.c_str());
      }
      left -= n;
    }
    ::close(in);
  }
  if (!out.close()) sig::fail("ERROR - in writing %s!\n", outPath.c_str());
  // Blocks are removed only after the joined file has been closed without error.
  for (const auto& b : s.blockOutputs) fs::remove(joinPath(p.opt.outDir, b));
}

// The stages that runParallel sends through the block workers.
bool isBlockStage(const Stage& s) { return s.name == "pulsor" || s.name == "corner" || s.name == "dopfor"; }

double stageFraction(const Plan& p, const Stage& s) {
  // Bytes written so far over expected bytes; 0 when no size is expected, and it may pass 1, which
  // Progress clamps.
  if (s.expectedBytes <= 0) return 0;
  int64_t have = 0;
  for (const auto& b : s.blockOutputs) have += sizeOf(joinPath(p.opt.outDir, b));
  // Blocked stages count their block outputs; other stages count their own output file.
  if (!s.blocked()) have = sizeOf(joinPath(p.opt.outDir, s.output));
  return static_cast<double>(have) / static_cast<double>(s.expectedBytes);
}

// A stage run by tamreproc itself, block after block.
StageResult runStage(const Plan& p, const Stage& s, Progress& prog) {
  // Commands run one after another, each checked before the next; CPU is summed, and peak memory
  // is the largest ru_maxrss, read as kilobytes and divided by 1024. Wall time includes the join.
  StageResult r{s.name};
  const auto t0 = Clock::now();
  for (size_t k = 0; k < s.commands.size(); ++k) {
    const Child c = runChild(p, s.commands[k], s.logs[k], [&] { prog.update(stageFraction(p, s)); });
    checkChild(p, s.name, c, s.logs[k]);
    r.cpu += cpuOf(c.ru);
    r.peakMiB = std::max(r.peakMiB, static_cast<double>(c.ru.ru_maxrss) / 1024.0);
  }
  if (s.blocked()) joinBlocks(p, s);
  r.wall = seconds(t0, Clock::now());
  r.bytes = sizeOf(joinPath(p.opt.outDir, s.output));
  r.ran = true;
  return r;
}

// CPU seconds of a stage's blocks from the workers' time files.
double blockCpu(const Plan& p, const Stage& s) {
  double cpu = 0;
  for (size_t k = 0; k < s.commands.size(); ++k) {
    std::ifstream in(joinPath(p.opt.outDir, "blocks/" + s.name + ".time." + std::to_string(k)));
    double real = 0, user = 0, sys = 0;
    if (in >> real >> user >> sys) cpu += user + sys;
  }
  return cpu;
}

// The block stages through GNU parallel: one worker per block, each running
// its block of every stage. Progress follows the workers' marker files.
std::vector<StageResult> runParallel(const Plan& p, const std::vector<const Stage*>& stages, Progress& prog,
                                     size_t firstIndex) {
  const std::string dir = joinPath(p.opt.outDir, "blocks");
  // Empties blocks/ first so that markers and time files from an earlier run are not counted; the
  // directory must already exist.
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  // `--halt now,fail=1` stops every worker at the first failure; each block number from `:::`
  // replaces {}, so block k runs `bash cmd/blocks.sh k` followed by the stage names.
  std::vector<std::string> argv = {"parallel", "--will-cite", "-j", fmtInt(p.jobs), "--halt", "now,fail=1",
                                   "bash", "cmd/blocks.sh", "{}"};
  for (const Stage* s : stages) argv.push_back(s->name);
  argv.push_back(":::");
  for (int64_t k = 0; k < p.blocks; ++k) argv.push_back(fmtInt(k));
  ::setenv("BIN", p.binDir.c_str(), 1);
  std::vector<StageResult> out;
  size_t cur = 0;
  auto t0 = Clock::now();
  // A stage is done once its `.joined` marker appears; the loop can pass several stages in one
  // tick, and each stage's wall time runs from the previous stage's finish as polled, so it is
  // accurate only to about 0.2 s.
  auto advance = [&] {
    while (cur < stages.size() && fs::exists(joinPath(dir, stages[cur]->name + ".joined"))) {
      StageResult r{stages[cur]->name};
      r.wall = seconds(t0, Clock::now());
      r.ran = true;
      out.push_back(r);
      prog.done();
      t0 = Clock::now();
      if (++cur < stages.size()) prog.start(firstIndex + cur, stages[cur]->name);
    }
    if (cur < stages.size()) prog.update(stageFraction(p, *stages[cur]));
  };
  prog.start(firstIndex, stages[0]->name);
  const Child c = runChild(p, argv, "logs/parallel.out", advance);
  checkChild(p, "the block stages (GNU parallel)", c, "logs/parallel.out");
  // One more pass after parallel exits, to catch markers written after the last tick.
  advance();
  if (cur < stages.size()) sig::fail("ERROR - the block workers ended before the %s stage!\n", stages[cur]->name.c_str());
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].cpu = blockCpu(p, *stages[i]);
    // wait4's usage for parallel includes its waited-for descendants, so this is the largest
    // single process, the same for every stage in the group.
    out[i].peakMiB = static_cast<double>(c.ru.ru_maxrss) / 1024.0;  // the largest process of all blocks
    out[i].bytes = sizeOf(joinPath(p.opt.outDir, stages[i]->output));
  }
  return out;
}

}  // namespace

std::vector<StageResult> runPlan(const Plan& p, const std::vector<StageResult>& done) {
  std::vector<StageResult> results;
  Progress prog(p.stages.size());
  for (size_t i = 0; i < p.stages.size(); ++i) {
    const Stage& s = p.stages[i];
    // Stages already run while planning are matched by name and reported instead of being run
    // again.
    const auto early = std::find_if(done.begin(), done.end(), [&](const StageResult& r) { return r.name == s.name; });
    if (early != done.end()) {
      // Run while planning (dcest): counted, so the line says where it went.
      std::printf("Stage %zu of %zu: %s done while planning\n", i + 1, p.stages.size(), s.name.c_str());
      results.push_back(*early);
      continue;
    }
    if (p.jobs > 1 && isBlockStage(s)) {
      std::vector<const Stage*> group;
      while (i < p.stages.size() && isBlockStage(p.stages[i])) group.push_back(&p.stages[i++]);
      --i;
      // i is now the group's last index: a group at indices 2 to 4 gives 4 + 2 - 3 = 3, the first
      // stage's 1-based number.
      for (auto& r : runParallel(p, group, prog, i + 2 - group.size())) results.push_back(r);
      continue;
    }
    prog.start(i + 1, s.name);
    results.push_back(runStage(p, s, prog));
    prog.done();
  }
  return results;
}

// Runs the named stage alone through runStage, block after block in this process, whatever Jobs
// is; an unknown name fails.
StageResult runSingleStage(const Plan& p, const std::string& name) {
  for (size_t i = 0; i < p.stages.size(); ++i) {
    if (p.stages[i].name != name) continue;
    Progress prog(p.stages.size());
    prog.start(i + 1, name);
    StageResult r = runStage(p, p.stages[i], prog);
    prog.done();
    return r;
  }
  sig::fail("ERROR - no stage %s in the plan!\n", name.c_str());
}

}  // namespace tamre
