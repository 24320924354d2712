// Reading a keyed command file: "$Key [annotation] => value" lines.
//
// Each lookup searches the whole file from its start, so lines may stand in
// any order and the first occurrence of a key wins. A key that is missing, or
// whose number does not convert, adds one to the error count and leaves the
// variable as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sig {

class CommandFile {
 public:
  static constexpr int kStringBuffer = 150;  // values keep at most 149 characters

  // Opens path for reading; check is_open().
  explicit CommandFile(const std::string& path);
  ~CommandFile();
  CommandFile(const CommandFile&) = delete;
  CommandFile& operator=(const CommandFile&) = delete;

  bool is_open() const { return fp_ != nullptr; }
  FILE* stream() const { return fp_; }

  // "$ProgramVersion": true and the value when found. Not counted as an error.
  bool readVersion(std::string& version);

  void getLong(const char* key, int64_t& value);    // "%ld"
  void getDouble(const char* key, double& value);   // "%lf"
  void getString(const char* key, std::string& value);  // rest of the line
  void getToken(const char* key, std::string& value);   // one "%s" token
  void getFlag(const char* key, char& value);       // one letter

  int64_t errors() const { return errors_; }
  void close();

 private:
  bool seek(const char* key);
  FILE* fp_ = nullptr;
  int64_t errors_ = 0;
};

// Message texts shared by the command-file programs.
inline constexpr const char* kParseErrorsFmt = "ERROR - %ld errors in parsing command file!\n\n";
inline constexpr const char* kVersionMissingProg = "WARNING - in parsing command file (prog version not found)!\n\n";
inline constexpr const char* kVersionMissingProgram =
    "WARNING - in parsing command file (program version not found)!\n\n";
inline constexpr const char* kVersionDiffersFile = "WARNING - command file version (%s) not same as program (%s)!\n\n";
inline constexpr const char* kVersionDiffersCommand = "WARNING - command version (%s) not same as program (%s)!\n\n";

// Prints fmt (one of the kVersionDiffers texts) when the versions differ.
void warnVersion(FILE* out, const char* fmt, const std::string& fileVersion, const char* progVersion);

}  // namespace sig
