/*
 * Reads the input one azimuth line at a time into a double buffer, and weighs memory requests
 * against what the machine and process allow. checkMemory compares a byte count with physical
 * memory, while availableMemoryBytes narrows that figure by /proc/meminfo and the process's
 * resource limits. InputReader sizes one raw buffer at construction, float when inputDataType is 3
 * and unsigned char otherwise, holding 2 × azPtsToProcess values. readLine converts that buffer
 * and zero-pads it to fftSize complex points, and skip seeks past the rest of the row. The Config
 * held by reference must outlive the reader.
 */
#include "reader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <cstring>

#include "progrun.h"

namespace dopfor {

void checkMemory(double bytes, const char* errorLine) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // When sysconf cannot report either value, the ceiling becomes 1e18 bytes, so only negative or
  // absurd sizes are refused.
  const double physical = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 1e18;
  // Written as a negation so that a NaN byte count, which fails both comparisons, is refused as
  // well.
  if (!(bytes >= 0 && bytes <= physical)) throw sig::FatalError(errorLine);
}

namespace {

// The first line of path that scans with fmt into one unsigned value.
bool scanFile(const char* path, const char* fmt, unsigned long long& value) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, fmt, &value) == 1;
  std::fclose(f);
  return found;
}

}  // namespace

double availableMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  double bytes = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 1e18;
  unsigned long long kb = 0;
  // meminfo reports kibibytes: 8000000 kB gives 8.192e9 bytes, and the smaller of this and
  // physical memory is kept.
  if (scanFile("/proc/meminfo", "MemAvailable: %llu kB", kb)) bytes = std::min(bytes, 1024.0 * static_cast<double>(kb));
  // An address-space, data or resident-set limit (the kernel does not
  // enforce the last; it is taken as the caller's word) counts less what the
  // process holds already.
  unsigned long long vmSize = 0, vmData = 0, vmRss = 0;
  scanFile("/proc/self/status", "VmSize: %llu kB", vmSize);
  scanFile("/proc/self/status", "VmData: %llu kB", vmData);
  scanFile("/proc/self/status", "VmRSS: %llu kB", vmRss);
  const std::pair<int, unsigned long long> limits[] = {{RLIMIT_AS, vmSize}, {RLIMIT_DATA, vmData}, {RLIMIT_RSS, vmRss}};
  for (const auto& [resource, usedKb] : limits) {
    struct rlimit lim {};
    // Unlimited resources and failed getrlimit calls leave the figure unchanged; rlim_cur is in
    // bytes and usage in kB, hence the 1024.
    if (getrlimit(resource, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
      bytes = std::min(bytes, static_cast<double>(lim.rlim_cur) - 1024.0 * static_cast<double>(usedKb));
  }
  // A limit already below what the process holds gives a negative figure, which is clamped to
  // zero.
  return std::max(bytes, 0.0);
}

// Each value is one half of an I/Q pair, one pair per processed azimuth point.
InputReader::InputReader(FILE* fp, const Config& c) : fp_(fp), c_(c) {
  const size_t values = static_cast<size_t>(2 * c.p.azPtsToProcess);
  if (c.p.inputDataType == 3)
    floats_.resize(values);
  else
    bytes_.resize(values);
}

void InputReader::readLine(double* lineBuf) {
  const int64_t n = c_.d.fftSize;
  const int64_t pts = c_.p.azPtsToProcess;
  const double dcI = c_.p.inputDCOffsetI, dcQ = c_.p.inputDCOffsetQ;
  bool ok;
  if (c_.p.inputDataType == 3) {
    // A partial read counts as failure, and lineBuf is left untouched before the throw.
    ok = std::fread(floats_.data(), sizeof(float), floats_.size(), fp_) == floats_.size();
    if (ok)
      for (int64_t i = 0; i < pts; ++i) {
        lineBuf[2 * i] = static_cast<double>(floats_[2 * i]) - dcI;
        lineBuf[2 * i + 1] = static_cast<double>(floats_[2 * i + 1]) - dcQ;
      }
  } else {
    ok = std::fread(bytes_.data(), 1, bytes_.size(), fp_) == bytes_.size();
    if (ok)
      for (int64_t i = 0; i < pts; ++i) {
        lineBuf[2 * i] = static_cast<double>(bytes_[2 * i]) - dcI;
        lineBuf[2 * i + 1] = static_cast<double>(bytes_[2 * i + 1]) - dcQ;
      }
  }
  if (!ok) throw sig::FatalError("ERROR - in reading input file!\n");
  // Points from azPtsToProcess up to fftSize - 1 are zeroed, so lineBuf must hold 2 × fftSize
  // doubles; with N = 8 and pts = 5, doubles 10..15 are cleared.
  std::memset(lineBuf + 2 * pts, 0, static_cast<size_t>(2 * (n - pts)) * sizeof(double));
}

void InputReader::skip() {
  // inputSkip is a byte count from the current position; when it is zero, no seek is made.
  if (c_.d.inputSkip != 0 && fseeko(fp_, c_.d.inputSkip, SEEK_CUR) != 0)
    throw sig::FatalError("ERROR - in reading input file!\n");
}

}  // namespace dopfor
