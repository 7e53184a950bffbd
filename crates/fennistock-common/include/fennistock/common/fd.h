// Owned file descriptors and the POSIX calls made on them, each retried when a signal interrupts
// it. Failures are IoErrors carrying the errno, so every layer reports them the same way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "fennistock/common/io_error.h"
#include "fennistock/common/result.h"

namespace fennistock {

// An open file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports a failed close (a deferred write error on some file systems). An
  // interrupted close has still released the descriptor, so EINTR is not an error.
  Result<void, IoError> close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added.
Result<UniqueFd, IoError> open_fd(const std::filesystem::path& path, int flags, mode_t mode = 0);

// One read(2) of at most bytes.size() bytes; 0 at the end of the file.
Result<size_t, IoError> read_some(int fd, std::span<uint8_t> bytes);
// One pread(2) of at most bytes.size() bytes at file offset `offset`; 0 at or past the end of the
// file. The descriptor's own position is neither used nor moved.
Result<size_t, IoError> pread_some(int fd, std::span<uint8_t> bytes, uint64_t offset);
// Writes all of `bytes`, continuing after short writes.
Result<void, IoError> write_all(int fd, std::span<const char> bytes);

// An open file's identity (device, inode) and state (size, modification and change times), as
// fstat(2) reports them. A file written in place changes its size or modification time, and
// always its change time; so do renames and permission changes, which leave the bytes alone.
struct FileState {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;

  friend bool operator==(const FileState&, const FileState&) = default;
};
Result<FileState, IoError> file_state(int fd);

// A short name of the file type in `mode` (st_mode): "file", "directory", "symlink", "fifo",
// "socket", "block device", "character device" or "unknown".
[[nodiscard]] std::string_view file_type_name(mode_t mode);

}  // namespace fennistock
