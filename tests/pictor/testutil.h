// Small helpers for the pictor tests: captured report streams and big-endian
// bytes of sample values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pictortest {

// A report stream whose text can be read back.
class Report {
 public:
  Report() : fp_(open_memstream(&buf_, &len_)) {}
  ~Report() {
    if (fp_) std::fclose(fp_);
    std::free(buf_);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  FILE* fp() { return fp_; }
  std::string text() {
    std::fflush(fp_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  FILE* fp_;
};

// The bytes of value, most significant first.
template <typename T>
std::string bigEndian(T value) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  std::string out(sizeof(T), '\0');
  const uint32_t probe = 1;
  const bool little = *reinterpret_cast<const unsigned char*>(&probe) == 1;
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<char>(little ? b[sizeof(T) - 1 - i] : b[i]);
  return out;
}

template <typename T>
std::string bigEndianAll(const std::vector<T>& values) {
  std::string out;
  for (const T& v : values) out += bigEndian(v);
  return out;
}

inline uint32_t beWord(const std::string& bytes, size_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace pictortest
