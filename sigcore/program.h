// The program boundary every main of the suite shares: the report stream,
// the standard options, the catch set that turns an error into an exit
// status, and the checks that keep an output from landing on an input.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "progrun.h"

namespace sig {

// File names the programs accept: at most this many characters.
inline constexpr size_t kMaxNameChars = 149;

// Where a program's report goes: standard output until a log opens, then
// the log. Progress lines always go to standard output.
class Report {
 public:
  FILE* out() const { return log_.is_open() ? log_.get() : stdout; }
  bool toLog() const { return log_.is_open(); }
  // Creates (truncates) the log; false when it cannot be opened.
  bool openLog(const std::string& path);
  // Closes the log; false when any write to it failed. True without a log.
  bool closeLog() { return log_.close(); }

 private:
  File log_;
};

// "--help"/"-h": prints the usage on standard output; "--version": prints
// "name version". Both return true (the caller exits with status 0).
// Any other first argument, or none: false.
bool standardOption(int argc, char** argv, const char* name, const char* version,
                    const std::function<void(FILE*)>& usage);

// Runs a program body and turns its outcome into the exit status:
//  - a FatalError prints its message (when not empty) on report.out() and
//    gives its status;
//  - a failed allocation prints `allocMessage` on report.out(), status 1;
//  - any other std::exception prints "ERROR - <what>!\n", status 1.
// The log is closed in every case; a failed final flush of standard output
// (a full disk behind a redirection) turns status 0 into 1.
int runMain(Report& report, const std::function<int()>& body,
            const char* allocMessage = "ERROR - in array memory allocation!\n");

// True when both names lead to the same existing file: the same device and
// inode once symbolic links are followed, so "./x", a symbolic link to x and
// a hard link to x are all x. False when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

// Refuses, before anything is opened for writing, an output that is one of
// the inputs: "ERROR - <what> file <output> is the same file as <input>!\n".
// Empty names and "null" are skipped.
void refuseOverwrite(const char* what, const std::string& output, const std::vector<std::string>& inputs);

// Refuses a value that is not a finite number:
// "ERROR - <name> must be a finite number!\n".
void requireFinite(const char* name, double value);

}  // namespace sig
