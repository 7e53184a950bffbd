/*
 * Spreads calls to fn over the calling thread and up to threads−1 helpers. Each worker repeatedly
 * takes the next index from a shared atomic counter until it passes n or a failure is flagged. The
 * first exception is kept under a mutex and rethrown only after every helper has been joined.
 */
#include "workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace fennistock::companion {

void parallel_for(size_t n, unsigned threads, const std::function<void(size_t)>& fn) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  const auto work = [&] {
    // The failure flag is checked before each new index; calls already running still finish.
    while (!failed.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        fn(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        failed = true;
      }
    }
  };
  // Worker count is min(max(threads, 1), max(n, 1)) and the caller is one of them. For example,
  // seven threads and n of 3 give two helpers, and zero threads or n of zero give none.
  const size_t helpers = std::min<size_t>(std::max(threads, 1u), std::max<size_t>(n, 1)) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  // Every helper is joined before rethrowing, because the workers refer to these local variables.
  for (std::thread& t : pool) t.join();
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace fennistock::companion
