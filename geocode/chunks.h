// Work shared by two threads in small chunks taken in turn: when one thread
// is held up (the machine busy with the other stage of the pipeline), the
// other takes more, instead of both waiting for the slower half.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>

namespace geocode {

// Calls work(thread, begin, end) for consecutive chunks of [0, n), on the
// calling thread (thread 0) and one more (thread 1). An exception of either
// ends the call with it.
template <typename Work>
void inChunks(int64_t n, int64_t chunk, const Work& work) {
  if (n <= chunk) {
    if (n > 0) work(0, int64_t{0}, n);
    return;
  }
  std::atomic<int64_t> next{0};
  auto take = [&](int thread) {
    for (int64_t b = next.fetch_add(chunk); b < n; b = next.fetch_add(chunk))
      work(thread, b, std::min(n, b + chunk));
  };
  auto other = std::async(std::launch::async, take, 1);
  take(0);
  other.get();
}

}  // namespace geocode
