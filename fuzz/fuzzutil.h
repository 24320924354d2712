// Shared by the fuzz targets: a private working folder, limits that keep a
// runaway writer from filling the disk, the input as a file, and the input
// as an argument list.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzzutil {

// Once per process: a fresh folder under $TMPDIR (or /tmp) for the files the code under
// test writes, standard output to /dev/null (the reports would drown the
// fuzzer's own lines), files limited to 64 MiB (a write beyond fails with
// EFBIG instead of killing the process).
inline const std::string& workDir() {
  static const std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tamre-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl.data()) ? tmpl.c_str() : "/tmp");
  }();
  return dir;
}

inline void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  workDir();
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  signal(SIGXFSZ, SIG_IGN);
  rlimit fsize{64 << 20, 64 << 20};
  setrlimit(RLIMIT_FSIZE, &fsize);
}

// Within its scope the working directory is workDir(); the fuzzer itself
// keeps its own (it reads the corpus by relative names).
class InWorkDir {
 public:
  InWorkDir() : back_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (chdir(workDir().c_str()) != 0) {
    }
  }
  ~InWorkDir() {
    if (back_ >= 0) {
      if (fchdir(back_) != 0) {
      }
      close(back_);
    }
  }
  InWorkDir(const InWorkDir&) = delete;
  InWorkDir& operator=(const InWorkDir&) = delete;

 private:
  int back_;
};

// The report stream of every call: discards what it is given.
inline FILE* sink() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// The bytes as a file in memory, with a path (/proc/self/fd/N) for the
// routines that open files by name. Closed at the end of the scope.
class MemFile {
 public:
  MemFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("fuzz-input", 0);
    size_t done = 0;
    while (fd_ >= 0 && done < size) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd_ >= 0) lseek(fd_, 0, SEEK_SET);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& path() const { return path_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Writes bytes to a file (of the working folder, inside an InWorkDir scope).
inline void writeFile(const char* name, const void* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The files the command-line targets name: "in" and "img" (256 bytes: byte
// IQ, floats or 4-byte values, whatever the arguments say) and "log" (a
// trakel log cut short). Placed before every run: a run may overwrite them.
inline void placeFiles() {
  unsigned char bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  writeFile("in", bytes, sizeof bytes);
  writeFile("img", bytes, sizeof bytes);
  const char log[] = "IMAGE GEOCODING:\n";
  writeFile("log", log, sizeof log - 1);
}

// The input as arguments: words separated by white space or NUL bytes. No
// word may hold a '/': every file the program opens or writes stays in the
// working folder. False when the input breaks that rule.
inline bool splitArgs(const uint8_t* data, size_t size, std::vector<std::string>& words, size_t maxWords = 24) {
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '/') return false;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\0') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
    if (words.size() > maxWords) return false;
  }
  if (!cur.empty()) words.push_back(cur);
  return true;
}

// argv for a main: program name, then the words.
class Argv {
 public:
  Argv(const char* prog, const std::vector<std::string>& words) : words_(words) {
    words_.insert(words_.begin(), prog);
    for (auto& w : words_) ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> ptrs_;
};

}  // namespace fuzzutil
