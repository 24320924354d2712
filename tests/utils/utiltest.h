// Small helpers shared by the data-utility tests.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace utiltest
