/*
 * Provides shared run support. fail and failWith format a message printf-style and throw it as a
 * FatalError. Other functions print the banner and timing lines. File owns a stream with a private
 * buffer and reports earlier write errors on close. The strict number parsers reject trailing
 * text, unlike the lenient scans.
 */
#include "progrun.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <utility>
#include <vector>

namespace sig {

namespace {

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  // The list is copied because the measuring call consumes it and the second call needs it unused;
  // for example, "%d" with 42 measures n = 2 and fills a buffer of 3.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // On a formatting error, the format text itself becomes the message.
  if (n < 0) return fmt;
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace

void fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string msg = vformat(fmt, ap);
  va_end(ap);
  throw FatalError(msg, 1);
}

void failWith(int status, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string msg = vformat(fmt, ap);
  va_end(ap);
  throw FatalError(msg, status);
}

void printBanner(FILE* out, const char* progName, const char* version, const char* rule) {
  std::fputs(rule, out);
  std::fprintf(out, "Prog: %s (Ver. %s)\n", progName, version);
  std::fputs(kAuthorship, out);
}

void printLines(FILE* out, std::initializer_list<const char*> lines) {
  for (const char* line : lines) std::fputs(line, out);
}

void RunClock::printDone(FILE* out, const char* what) const {
  const int64_t secs = elapsed();
  std::fprintf(out, "%s - in %ld secs (%.2f min)\n", what, static_cast<long>(secs), secs / 60.0);
}

File::File(const std::string& path, const char* mode, size_t bufferBytes) {
  fp_ = std::fopen(path.c_str(), mode);
  if (fp_ && bufferBytes > 0) {
    buffer_ = std::make_unique<char[]>(bufferBytes);
    // setvbuf is called before any read or write, as stdio requires; the buffer then lives until
    // close.
    std::setvbuf(fp_, buffer_.get(), _IOFBF, bufferBytes);
  }
}

File::File(File&& other) noexcept : buffer_(std::move(other.buffer_)), fp_(std::exchange(other.fp_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    buffer_ = std::move(other.buffer_);
    fp_ = std::exchange(other.fp_, nullptr);
  }
  return *this;
}

File::~File() { close(); }

bool File::close() {
  if (!fp_) return true;
  // The error flag is read before fclose because the stream cannot be asked afterwards. The buffer
  // is freed only after fclose, since stdio may use it until then.
  const bool hadError = std::ferror(fp_) != 0;
  const bool closed = std::fclose(fp_) == 0;
  fp_ = nullptr;
  buffer_.reset();
  return closed && !hadError;
}

int64_t streamSize(FILE* fp) {
  const int64_t here = ftello(fp);
  // The original position is restored after measuring; -1 means the position could not be read or
  // the seek to the end failed.
  if (here < 0 || fseeko(fp, 0, SEEK_END) != 0) return -1;
  const int64_t size = ftello(fp);
  fseeko(fp, here, SEEK_SET);
  return size;
}

bool parseLong(const char* text, int64_t& out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  // The whole text must convert: "12abc", an empty text and out-of-range values return false and
  // leave out unchanged.
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  out = static_cast<int64_t>(v);
  return true;
}

bool parseDouble(const char* text, double& out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  out = v;
  return true;
}

}  // namespace sig
