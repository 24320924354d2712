/*
 * Maps regular, non-empty input files read-only and brings their pages in ahead with madvise. It
 * also installs a SIGBUS handler so that a file cut short while it is read ends the process with a
 * message instead of a bus error. The handler takes its exit status from a file-scope variable
 * that guardMappedInput sets.
 */
#include "mapped.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace sig {

namespace {

#ifdef MADV_POPULATE_READ
constexpr int kPopulate = MADV_POPULATE_READ;
#else
constexpr int kPopulate = 22;  // MADV_POPULATE_READ (Linux 5.14); older kernels refuse it harmlessly
#endif

// The exit status of the bus-error handler: a signal handler can only reach
// process state.
volatile sig_atomic_t busExitStatus = 1;

void onBusError(int) {
  static const char kMessage[] = "\nERROR - input file changed while it was read!\n";
  // Only write and _exit are used here, both async-signal-safe; the write result is discarded.
  const ssize_t ignored = write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(busExitStatus);
}

}  // namespace

MappedInput::MappedInput(FILE* fp) {
  struct stat st {};
  // Pipes, devices, empty files and a failed mmap all leave data_ null and size_ 0.
  if (!fp || fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fileno(fp), 0);
  if (p == MAP_FAILED) return;
  data_ = static_cast<unsigned char*>(p);
  size_ = st.st_size;
}

MappedInput::~MappedInput() {
  if (data_) munmap(data_, static_cast<size_t>(size_));
}

void MappedInput::prefetch(int64_t offset, int64_t bytes) const {
  if (!data_ || offset >= size_ || bytes <= 0) return;
  const int64_t page = sysconf(_SC_PAGESIZE);
  // madvise needs a page-aligned start, so offset is rounded down, e.g. 5000 to 4096 with
  // 4096-byte pages; end is clipped to the file size.
  const int64_t start = std::max<int64_t>(0, offset) / page * page;
  const int64_t end = std::min(size_, offset + bytes);
  if (end <= start) return;
  void* at = data_ + start;
  const auto len = static_cast<size_t>(end - start);
  // Falls back to the weaker read-ahead hint where populating is refused.
  if (madvise(at, len, kPopulate) != 0) madvise(at, len, MADV_WILLNEED);
}

void guardMappedInput(int status) {
  busExitStatus = status;
  struct sigaction sa {};
  sa.sa_handler = onBusError;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace sig
