/*
 * Runs a program in a throwaway folder under hard limits and reads what it left behind. Workspace
 * makes a temporary root holding a working folder "w"; the program runs in "w", and its standard
 * output and error go to files in the root, so snapshot of the working folder never sees them.
 * runLimited forks: the child sets up its files, resource limits and capabilities and then execs,
 * while the parent polls for its end, kills it at the time limit and collects its usage and
 * output.
 */
#include "runner.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace badinput {

namespace fs = std::filesystem;

Workspace::Workspace() {
  std::string tmpl = (fs::temp_directory_path() / "tamre-bad-XXXXXX").string();
  // mkdtemp fills in the XXXXXX suffix in place, so it needs a writable, NUL-terminated copy of
  // the template.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  work_ = root_ / "w";
  fs::create_directory(work_);
}

Workspace::~Workspace() {
  std::error_code ec;
  // Files made unreadable by a case must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Adding the owner's read, write and search bits lets remove_all open and empty folders that a
    // case made unreadable; links are skipped so that their targets are left alone.
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    // Only the top level is read; is_regular_file follows links, and a failed check leaves the
    // entry out.
    if (entry.is_regular_file(ec)) files[entry.path().filename().string()] = readAll(entry.path());
  }
  return files;
}

namespace {

// Root reads any file: take away the two capabilities that let it, so that
// an unreadable file is unreadable to the program too. Ignored when not
// permitted (the case then shows what an unprivileged user would not see).
void dropFileOverrides() {
  if (geteuid() != 0) return;
  prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
  prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

[[noreturn]] void execChild(const Workspace& ws, const std::string& program, const std::vector<std::string>& args,
                            const Limits& limits) {
  // Setup failures exit with 126 and a failed execv exits with 127, so the parent sees an ordinary
  // exit status rather than a run of the program.
  if (chdir(ws.dir().c_str()) != 0) _exit(126);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open((ws.root() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((ws.root() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // With a core limit of zero, a crashing case writes no core file into the working folder.
  rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
  // A write past this size makes the kernel send SIGXFSZ to the program.
  rlimit fsize{static_cast<rlim_t>(limits.fileBytes), static_cast<rlim_t>(limits.fileBytes)};
  setrlimit(RLIMIT_FSIZE, &fsize);
#ifndef TAMRE_SANITIZED
  // The sanitizers reserve terabytes of address space for their shadow
  // memory; there the resident peak is checked instead.
  rlimit as{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
  setrlimit(RLIMIT_AS, &as);
#endif
  dropFileOverrides();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

Outcome runLimited(const Workspace& ws, const std::string& program, const std::vector<std::string>& args,
                   const Limits& limits) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) execChild(ws, program, args, limits);

  Outcome o;
  int wstatus = 0;
  rusage usage{};
  for (;;) {
    // WNOHANG keeps the loop polling so the time limit can be enforced. The rusage is filled only
    // once the child is reaped.
    const pid_t got = wait4(pid, &wstatus, WNOHANG, &usage);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    // The flag makes SIGKILL go out once. The loop then keeps waiting to reap the child.
    if (std::chrono::duration<double>(Clock::now() - start).count() > limits.seconds && !o.timedOut) {
      o.timedOut = true;
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A child that was killed for time never counts as exited, even though its status is a signal.
  o.exited = WIFEXITED(wstatus) && !o.timedOut;
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
  // On Linux ru_maxrss is in kilobytes; for example, 2048 becomes 2097152 bytes.
  o.peakBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  o.out = readAll(ws.root() / "stdout");
  o.err = readAll(ws.root() / "stderr");
  return o;
}

}  // namespace badinput
