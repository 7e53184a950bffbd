// A progress line for long runs, redrawn in place on standard error when that is a terminal and
// never written otherwise, so logs and pipes stay clean.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace fennistock::companion {

class ProgressLine {
 public:
  // Shows "{label} {done}/{total}" on `fd` when it is a terminal.
  explicit ProgressLine(std::string label, size_t total = 0, int fd = 2);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { finish(); }

  bool enabled() const { return enabled_; }
  // For a total known only once the work is listed.
  void set_total(size_t total) { total_ = total; }
  // Counts one more item done; redraws at most ten times a second. Safe from several threads.
  void advance();
  // Erases the line; later calls do nothing.
  void finish();

 private:
  void draw(size_t done);

  const std::string label_;
  std::atomic<size_t> total_;
  const int fd_;
  const bool enabled_;
  std::atomic<size_t> done_{0};
  std::mutex draw_mutex_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool drawn_ = false;
  bool finished_ = false;
};

}  // namespace fennistock::companion
