/*
 * Reads typed values from a keyed command file. Each getter first looks for the key with SeekP and
 * then converts what follows with fscanf or the suite's readers. A missing key or a failed number
 * conversion adds one to errors_ and leaves the caller's variable unchanged. Text values longer
 * than kStringBuffer - 1 characters end the run through fail.
 */
#include "cmdfile.h"

#include <cctype>
#include <cinttypes>
#include <cstring>

#include "progrun.h"

#include "sigcore.h"

namespace sig {

CommandFile::CommandFile(const std::string& path) { fp_ = std::fopen(path.c_str(), "r"); }

CommandFile::~CommandFile() { close(); }

void CommandFile::close() {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
}

bool CommandFile::seek(const char* key) {
  // A zero result from SeekP counts as found; anything else, or a stream that never opened, counts
  // one error.
  if (fp_ && SeekP(fp_, key, "=>", -1, 0) == 0) return true;
  ++errors_;
  return false;
}

bool CommandFile::readVersion(std::string& version) {
  // A missing version is reported only by the return value and never touches errors_.
  if (!fp_ || SeekP(fp_, "$ProgramVersion", "=>", -1, 0) != 0) return false;
  char buf[kStringBuffer];
  ReadStr(fp_, buf, kStringBuffer);
  version = buf;
  return true;
}

void CommandFile::getLong(const char* key, int64_t& value) {
  if (!seek(key)) return;
  long long v = 0;
  if (std::fscanf(fp_, "%lld", &v) == 1)
    value = static_cast<int64_t>(v);
  else
    ++errors_;
}

void CommandFile::getDouble(const char* key, double& value) {
  if (!seek(key)) return;
  double v = 0;
  if (std::fscanf(fp_, "%lf", &v) == 1)
    value = v;
  else
    ++errors_;
}

void CommandFile::getString(const char* key, std::string& value) {
  if (!seek(key)) return;
  // The rest of the line after one optional space, without its line end.
  std::string text;
  int c = getc(fp_);
  if (c != ' ' && c != EOF) ungetc(c, fp_);
  while ((c = getc(fp_)) != EOF && c != '\n') text.push_back(static_cast<char>(c));
  // Drops the carriage return of CRLF lines.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kStringBuffer - 1)
    fail("ERROR - value of %s longer than %d characters!\n", key, kStringBuffer - 1);
  value = text;
}

void CommandFile::getToken(const char* key, std::string& value) {
  if (!seek(key)) return;
  char buf[kStringBuffer];
  // The width 149 matches kStringBuffer - 1. A token of exactly that length followed by a
  // character that is not space or EOF was cut, so the run fails. The getc consumes one character
  // after the token.
  if (std::fscanf(fp_, "%149s", buf) == 1) {
    const int next = getc(fp_);
    if (std::strlen(buf) == kStringBuffer - 1 && next != EOF && !std::isspace(next))
      fail("ERROR - value of %s longer than %d characters!\n", key, kStringBuffer - 1);
    value = buf;
  } else {
    // No token clears the value without counting an error.
    value.clear();
  }
}

void CommandFile::getFlag(const char* key, char& value) {
  if (!seek(key)) return;
  char c = ' ';
  ReadChar(fp_, &c);
  value = c;
}

void warnVersion(FILE* out, const char* fmt, const std::string& fileVersion, const char* progVersion) {
  if (fileVersion != progVersion) std::fprintf(out, fmt, fileVersion.c_str(), progVersion);
}

}  // namespace sig
