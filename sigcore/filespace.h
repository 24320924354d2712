// How much an output file may take of the file system it lands on.
#pragma once

#include <cstdint>
#include <string>

namespace sig {

// Bytes that writing the file `path` can use: the free space of its file
// system for an unprivileged writer, plus the size of a regular file of that
// name (given back when it is truncated). -1 when it cannot be told or does
// not apply (the name is a device, a pipe, a directory).
int64_t freeSpaceFor(const std::string& path);

}  // namespace sig
