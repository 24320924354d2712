// Running a built program of the suite in a fresh temporary directory.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A temporary directory that removes itself.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;                           // exit status (128 + signal if killed)
  std::string out;                           // standard output
  std::string err;                           // standard error
  std::map<std::string, std::string> files;  // every regular file in the directory after the run
  std::shared_ptr<TempDir> dir;              // the directory, kept while the result lives

  std::string file(const std::string& name) const;  // contents ("" when absent)
  bool has(const std::string& name) const { return files.count(name) != 0; }
  std::string path(const std::string& name) const { return dir->file(name); }
};

// Path of a built program ("corner" -> <build>/bin/corner).
std::string programPath(const std::string& name);

// Runs program `name` with `args` in a fresh temp directory holding `inputs`
// (file name -> contents), with no standard input, and collects its results.
// Arguments may name the input files by their plain names.
RunResult runProgram(const std::string& name, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& inputs = {});

// The same in an existing directory (files already placed there).
RunResult runProgramIn(std::shared_ptr<TempDir> dir, const std::string& name,
                       const std::vector<std::string>& args);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

// Bytes of a value array, for building binary fixtures.
template <typename T>
std::string bytesOf(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

}  // namespace testsupport
