/*
 * Adds the free space of the target's directory to the size of a regular file already at the path.
 */
#include "filespace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace sig {

int64_t freeSpaceFor(const std::string& path) {
  int64_t reclaimed = 0;
  struct stat st {};
  // A missing file adds nothing; an existing non-regular one gives -1.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return -1;
    reclaimed = static_cast<int64_t>(st.st_size);
  }
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return -1;
  // f_bavail leaves out blocks reserved for the superuser.
  const unsigned long long blocks = fs.f_bavail;
  const unsigned long long size = fs.f_frsize;
  // Clamps to INT64_MAX where the product plus the file size would overflow.
  if (size != 0 && blocks > static_cast<unsigned long long>(INT64_MAX - reclaimed) / size) return INT64_MAX;
  return static_cast<int64_t>(blocks * size) + reclaimed;
}

}  // namespace sig
