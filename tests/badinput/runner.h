// Running a built program on hostile input: a fresh folder, no standard
// input, a hard time limit, a memory limit and a file-size limit, and the
// state of the folder before and after.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace badinput {

struct Limits {
  double seconds = 10.0;                      // killed after this
  int64_t memoryBytes = int64_t{1} << 30;     // address space and resident peak
  int64_t fileBytes = int64_t{256} << 20;     // largest file the program may write
};

struct Outcome {
  bool exited = false;    // normal exit (not a signal, not the time limit)
  bool timedOut = false;  // killed at the time limit
  int status = -1;        // exit status, or the signal number when !exited
  int64_t peakBytes = 0;  // resident peak of the child
  double seconds = 0;
  std::string out, err;
};

// A folder that removes itself; programs run in <root>/w, their standard
// output and error are kept in <root> so that they are not among the files.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  const std::filesystem::path& dir() const { return work_; }
  std::filesystem::path at(const std::string& name) const { return work_ / name; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_, work_;
};

// Runs `program` (a path) with `args` in ws.dir().
Outcome runLimited(const Workspace& ws, const std::string& program, const std::vector<std::string>& args,
                   const Limits& limits);

// Every regular file under the folder (links followed) by name, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

std::string readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, const std::string& bytes);

}  // namespace badinput
