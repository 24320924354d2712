// Small helpers shared by the data-utility tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runprog.h"

namespace utiltest {

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

inline std::string repeat(const std::string& unit, size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) s += unit;
  return s;
}

inline std::string floats(const std::vector<float>& v) { return testsupport::bytesOf(v); }

inline std::vector<float> toFloats(const std::string& s) {
  std::vector<float> v(s.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), s.data(), v.size() * 4);
  return v;
}

inline std::string fmt(const char* format, double value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// A name of 150 characters: one more than a file name may have.
inline std::string longName() { return std::string(150, 'n'); }

// Every expected text appears in `text`, in the given order.
inline ::testing::AssertionResult containsInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t pos = 0;
  for (const auto& p : parts) {
    const size_t at = text.find(p, pos);
    if (at == std::string::npos)
      return ::testing::AssertionFailure() << "missing (in order) \"" << p << "\" in:\n" << text;
    pos = at + p.size();
  }
  return ::testing::AssertionSuccess();
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs a program whose input `fifoName` is a pipe fed with `data` (what
// cannot be sized or rewound in advance).
inline testsupport::RunResult runWithPipe(const std::string& program, const std::vector<std::string>& args,
                                          const std::string& fifoName, const std::string& data) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
  auto dir = std::make_shared<testsupport::TempDir>();
  const std::string fifo = dir->file(fifoName);
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // The writer gives up quietly if the program never opens the pipe.
  std::thread writer([fifo, data] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    size_t off = 0;
    while (off < data.size()) {
      const ssize_t n = write(fd, data.data() + off, data.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(fd);
  });
  auto r = testsupport::runProgramIn(dir, program, args);
  // Unblock a writer still waiting for a reader.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (fd >= 0) close(fd);
  return r;
}

}  // namespace utiltest
