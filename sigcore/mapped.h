// Reading an input file straight from the page cache.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sig {

// A regular input file mapped read-only, so that its bytes are read where the
// kernel keeps them, without a copy into a buffer. data() is null when the
// file cannot be mapped (pipes, devices, empty files): callers then read it.
class MappedInput {
 public:
  explicit MappedInput(FILE* fp);
  ~MappedInput();
  MappedInput(const MappedInput&) = delete;
  MappedInput& operator=(const MappedInput&) = delete;

  const unsigned char* data() const { return data_; }
  int64_t size() const { return size_; }

  // Brings [offset, offset + bytes) into memory in one call where the kernel
  // can, else asks for it ahead; call it per window as the reading advances.
  void prefetch(int64_t offset, int64_t bytes) const;

 private:
  unsigned char* data_ = nullptr;
  int64_t size_ = 0;
};

// A mapped file cut short by another process while it is read would end the
// process with a bus error; instead it prints "ERROR - input file changed
// while it was read!" on standard output and exits with `status`.
void guardMappedInput(int status);

}  // namespace sig
