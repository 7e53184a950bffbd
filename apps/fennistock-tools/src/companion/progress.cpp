/*
 * Keeps one progress line up to date on a terminal. advance counts each item atomically from any
 * thread and redraws under a try-lock, at most every 100 ms but always on the final item. finish
 * erases the line once, and later advance calls draw nothing. Whether anything is written at all
 * is fixed at construction by isatty.
 */
#include "progress.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace fennistock::companion {
namespace {

// A single write may accept only part of the text, so the loop continues from where it stopped;
// EINTR is retried.
void write_text(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a progress line is not worth failing a run for
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// isatty is asked once here, and enabled_ never changes afterwards.
ProgressLine::ProgressLine(std::string label, size_t total, int fd)
    : label_(std::move(label)), total_(total), fd_(fd), enabled_(::isatty(fd) == 1) {}

void ProgressLine::advance() {
  // The count grows even when nothing is drawn. Relaxed order suffices because only the counter's
  // own value matters.
  const size_t done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!enabled_) return;
  // A thread that finds another one drawing skips its own draw instead of waiting, so workers
  // never block on the terminal; the next draw shows the skipped count.
  std::unique_lock<std::mutex> lock(draw_mutex_, std::try_to_lock);
  if (!lock.owns_lock() || finished_) return;
  const auto now = std::chrono::steady_clock::now();
  // With a total of 2, the first advance draws because nothing is drawn yet. The second draws
  // within 100 ms anyway because done equals the total.
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100) && done != total_.load()) return;
  last_draw_ = now;
  draw(done);
}

void ProgressLine::draw(size_t done) {
  // drawn_ tells finish whether there is a line to erase.
  drawn_ = true;
  // Carriage return, then erase to the end of the line.
  write_text(fd_, fmt::format("\r{} {}/{}\x1b[K", label_, done, total_.load()));
}

void ProgressLine::finish() {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(draw_mutex_);
  // The destructor calls finish again, so a second call must do nothing; finished_ also stops
  // later advance calls from redrawing.
  if (finished_) return;
  finished_ = true;
  if (drawn_) write_text(fd_, "\r\x1b[K");
}

}  // namespace fennistock::companion
