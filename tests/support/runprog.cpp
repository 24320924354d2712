/*
 * Creates self-deleting temporary directories and runs a built program inside one, capturing its
 * exit status, standard output, standard error and the regular files left in the directory.
 * runProgram writes the inputs into a fresh TempDir and hands it to runProgramIn. runProgramIn
 * forks, points the child's streams at .stdout and .stderr files in that directory, execs the
 * program and waits for it. RunResult keeps a shared_ptr to the directory, so its files stay on
 * disk until the last result holding it is dropped.
 */
#include "runprog.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into a writable
  // buffer with a terminating NUL.
  std::string tmpl = (fs::temp_directory_path() / "tamre-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload is used so a failed removal never throws from the destructor.
  fs::remove_all(path_, ec);
}

std::string RunResult::file(const std::string& name) const {
  auto it = files.find(name);
  return it == files.end() ? std::string() : it->second;
}

std::string programPath(const std::string& name) { return std::string(TAMRE_BIN_DIR) + "/" + name; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

RunResult runProgram(const std::string& name, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& inputs) {
  auto dir = std::make_shared<TempDir>();
  for (const auto& [fname, contents] : inputs) writeFile(dir->file(fname), contents);
  return runProgramIn(dir, name, args);
}

RunResult runProgramIn(std::shared_ptr<TempDir> dir, const std::string& name,
                       const std::vector<std::string>& args) {
  const fs::path outPath = dir->path() / ".stdout";
  const fs::path errPath = dir->path() / ".stderr";
  const std::string prog = programPath(name);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child exits with 126 when setup fails before exec and with 127 when execv returns, so
    // the parent can tell these cases from the program's own status.
    if (chdir(dir->path().c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(prog.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  RunResult r;
  r.dir = dir;
  // A killed child is reported shell-style as 128 plus the signal number, e.g. SIGKILL (9) gives
  // 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = readFile(outPath.string());
  r.err = readFile(errPath.string());
  // The two capture files are skipped, so files holds only the inputs and what the program wrote.
  for (const auto& entry : fs::directory_iterator(dir->path())) {
    const std::string fname = entry.path().filename().string();
    if (!entry.is_regular_file() || fname == ".stdout" || fname == ".stderr") continue;
    r.files[fname] = readFile(entry.path().string());
  }
  return r;
}

}  // namespace testsupport
