// What every program of the suite shares around its processing: the fatal
// error that ends a run, the banner, the run clock, checked file handling.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace sig {

// Thrown by library code where the program must end. `main` prints what()
// (when not empty) on its report stream and returns status().
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Formats a message like printf and throws it as a FatalError with status 1.
[[noreturn]] void fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same with a given exit status.
[[noreturn]] void failWith(int status, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The authorship line of every program's banner and log header.
inline constexpr const char* kAuthorship = "TAMRE airborne SAR processing suite\n";

// Prints the rule (by default "\n------------\n"; programs differ),
// "Prog: NAME (Ver. VERSION)\n" and the authorship line on out.
void printBanner(FILE* out, const char* progName, const char* version, const char* rule = "\n------------\n");

// Prints each text as it is (each already carries its own line ends).
void printLines(FILE* out, std::initializer_list<const char*> lines);

// Wall-clock time of a run in whole seconds.
class RunClock {
 public:
  RunClock() : start_(std::time(nullptr)) {}
  void restart() { start_ = std::time(nullptr); }
  int64_t elapsed() const { return static_cast<int64_t>(std::time(nullptr) - start_); }
  // Prints "<what> - in %ld secs (%.2f min)\n".
  void printDone(FILE* out, const char* what) const;

 private:
  std::time_t start_;
};

// A stdio stream that closes itself, with a large buffer of its own.
class File {
 public:
  File() = default;
  // Opens path with mode; check with is_open(). bufferBytes 0 keeps stdio's.
  File(const std::string& path, const char* mode, size_t bufferBytes = 1 << 20);
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fp_ != nullptr; }
  FILE* get() const { return fp_; }
  operator FILE*() const { return fp_; }

  // Closes the stream; false when the close (the final flush) failed or any
  // earlier write had failed.
  bool close();

 private:
  std::unique_ptr<char[]> buffer_;  // outlives fp_: declared first
  FILE* fp_ = nullptr;
};

// Writes n bytes; false on a short write.
inline bool writeAll(FILE* fp, const void* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, fp) == n;
}

// Reads n bytes; false on a short read.
inline bool readAll(FILE* fp, void* data, size_t n) {
  return n == 0 || std::fread(data, 1, n, fp) == n;
}

// Size of an open stream in bytes (the position is kept), -1 on failure.
int64_t streamSize(FILE* fp);

// Parses a whole decimal integer (optional sign, no trailing text) or a real.
bool parseLong(const char* text, int64_t& out);
bool parseDouble(const char* text, double& out);

}  // namespace sig
