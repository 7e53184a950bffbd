/*
 * Wraps the POSIX descriptor calls so that callers get either a value or one IoError. The open,
 * read, pread and write calls loop while they fail with EINTR, and turn any other errno into
 * IoError::os. UniqueFd owns at most one descriptor and holds -1 when empty. Moving it hands the
 * number over through release(), so only the last owner closes it.
 */
#include "fennistock/common/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace fennistock {

// The self-move check stops the descriptor from being closed and then adopted again. A failure of
// the implicit close here is dropped; call close() first to see it.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void, IoError> UniqueFd::close() {
  const int fd = release();
  // release() runs before ::close, so the object is empty even when close fails and the destructor
  // never closes the number a second time.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return IoError::os(errno);
  return {};
}

Result<UniqueFd, IoError> open_fd(const std::filesystem::path& path, int flags, mode_t mode) {
  while (true) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return IoError::os(errno);
  }
}

Result<size_t, IoError> read_some(int fd, std::span<uint8_t> bytes) {
  while (true) {
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return IoError::os(errno);
  }
}

Result<size_t, IoError> pread_some(int fd, std::span<uint8_t> bytes, uint64_t offset) {
  // An offset above off_t's maximum would become negative in the cast, so it is refused before any
  // call. For example, UINT64_MAX gives invalid_seek.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return IoError::invalid_seek();
  while (true) {
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return IoError::os(errno);
  }
}

Result<void, IoError> write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::os(errno);
    }
    if (n == 0) return IoError::os(EIO);  // no progress and no error: never loop on it
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

Result<FileState, IoError> file_state(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return IoError::os(errno);
  // Each time becomes nanoseconds since the epoch. For example, 5 s and 250 ns give 5'000'000'250.
  // The int64_t factor keeps the product from overflowing a narrower time_t.
  return FileState{
      .device = static_cast<uint64_t>(st.st_dev),
      .inode = static_cast<uint64_t>(st.st_ino),
      .size = static_cast<int64_t>(st.st_size),
      .mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
      .ctime_ns = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec,
  };
}

std::string_view file_type_name(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "file";
    case S_IFDIR: return "directory";
    case S_IFLNK: return "symlink";
    case S_IFIFO: return "fifo";
    case S_IFSOCK: return "socket";
    case S_IFBLK: return "block device";
    case S_IFCHR: return "character device";
    default: return "unknown";
  }
}

}  // namespace fennistock
