#include "preflight.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "fennistock/common/fd.h"
#include "fennistock/common/text.h"
#include "output.h"

namespace fennistock::tool {
namespace {

struct Archive {
  std::string_view file_name;
  std::string_view short_name;
};
constexpr std::array<Archive, 3> kArchives = {{
    {"client_portal.dat", "portal.dat"},
    {"client_cell_1.dat", "cell.dat"},
    {"client_local_English.dat", "local.dat"},
}};

constexpr std::string_view kRefusal = " — bake refuses to run against custom DATs";

// Paths and entry names as messages show them.
std::string shown(const std::filesystem::path& path) { return safe_echo(path.string()); }

// The archive error as the run reports it. A failed open names the path, which is shown as
// echoed text; the other errors carry the archive's own messages, whose line breaks stay.
Error shown(const dat::DatError& error) {
  Error e = error.to_error();
  if (!error.is<dat::DatError::PathError>()) return e;
  std::vector<std::string> chain = e.chain();
  for (std::string& message : chain) message = safe_echo(message);
  return Error::from_chain(std::move(chain));
}

// The SHA-256 of each archive through the descriptor it reads, so that a hash always describes
// the file the run uses, whatever happens to the path. In parallel, each archive is hashed on a
// thread of its own from the moment it is open, so the hashing overlaps the loading of the
// directories and the id checks; otherwise the archives are hashed one after another at the end.
// Results are taken in table order, so the first failure reported is the same either way.
class ArchiveHashes {
 public:
  explicit ArchiveHashes(bool parallel) : parallel_(parallel) {}
  ArchiveHashes(const ArchiveHashes&) = delete;
  ArchiveHashes& operator=(const ArchiveHashes&) = delete;
  // A pre-flight that ends early stops the hashing at its next chunk.
  ~ArchiveHashes() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }

  // Archive k (in table order) has just been opened as `fd`. In parallel, a duplicate of the
  // descriptor (the same open file) is hashed at once, while the archive's directory loads.
  void opened(size_t k, int fd) {
    if (!parallel_) return;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return;  // finish() hashes it through the archive's own descriptor
    try {
      threads_.emplace_back([this, k, owned = std::make_shared<UniqueFd>(dup)] { hash(k, owned->get()); });
    } catch (const std::system_error&) {  // no thread to be had: finish() hashes it
    }
  }
  // Archive k is open as `fd` and stays open until finish() returns.
  void loaded(size_t k, int fd) { fds_[k] = fd; }

  std::array<ResultOr<std::string>, 3> finish() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    for (size_t k = 0; k < fds_.size(); ++k) {
      if (!hashes_[k]) hash(k, fds_[k]);
    }
    return {std::move(*hashes_[0]), std::move(*hashes_[1]), std::move(*hashes_[2])};
  }

 private:
  void hash(size_t k, int fd) {
    try {
      hashes_[k] = sha256_fd(fd, &stop_);
    } catch (const std::bad_alloc&) {
      hashes_[k] = Error("out of memory");
    }
  }

  bool parallel_;
  std::atomic<bool> stop_{false};
  std::array<int, 3> fds_{-1, -1, -1};
  std::array<std::optional<ResultOr<std::string>>, 3> hashes_;
  std::vector<std::thread> threads_;
};

class Dir {
 public:
  explicit Dir(DIR* d) : d_(d) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (d_ != nullptr) ::closedir(d_);
  }
  // The next entry's name other than "." and "..", nothing at the end, or the system error.
  ResultOr<std::optional<std::string>> next() {
    while (true) {
      errno = 0;
      const dirent* e = ::readdir(d_);
      if (e == nullptr) {
        if (errno != 0) return Error::from_io(IoError::os(errno));
        return std::optional<std::string>();
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      return std::optional<std::string>(std::string(name));
    }
  }

 private:
  DIR* d_;
};

ResultOr<std::unique_ptr<Dir>> open_dir(const std::filesystem::path& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return Error::from_io(IoError::os(errno));
  return std::make_unique<Dir>(d);
}

Status check_entries(const std::filesystem::path& dat_dir) {
  auto listing = open_dir(dat_dir);
  if (!listing.ok()) return std::move(listing).error().context(fmt::format("read --dat-dir `{}`", shown(dat_dir)));
  while (true) {
    FS_TRY(const std::optional<std::string> raw, (*listing)->next());
    if (!raw) return {};
    const std::string name = utf8_lossy(*raw);
    if (name == "custom_textures") {
      FS_TRY(const std::unique_ptr<Dir> inner, open_dir(dat_dir / *raw));
      FS_TRY(const std::optional<std::string> first, inner->next());
      if (first) return Error(fmt::format("--dat-dir contains non-empty `custom_textures/`{}", kRefusal));
    }
    if (name.starts_with("iter-")) {
      return Error(fmt::format("--dat-dir contains modder-iteration marker `{}`{}", safe_echo(name), kRefusal));
    }
    if (name.ends_with(".wbproj")) {
      return Error(fmt::format("--dat-dir contains WorldBuilder project file `{}`{}", safe_echo(name), kRefusal));
    }
  }
}

}  // namespace

Status check_unchanged(const dat::DatDatabase& archive, const std::filesystem::path& path, std::string_view hash) {
  const auto changed = [&](std::string cause) {
    return Error(std::move(cause))
        .context(fmt::format("{} at `{}` changed during the run", safe_echo(path.filename().string()), shown(path)));
  };
  auto now = file_state(archive.fd());
  if (!now.ok()) return Error::from_io(now.error()).context(fmt::format("stat {}", shown(path)));
  const FileState& was = archive.opened_state();
  if (*now == was) return {};
  if (now->size != was.size) {
    return changed(fmt::format("{} bytes when it was opened, {} bytes now", was.size, now->size));
  }
  if (now->mtime_ns != was.mtime_ns) return changed("modified since it was opened");
  // Only the change time moved: a rename over the path, a new link or new permissions leave the
  // bytes as they were, and so the hash; a write whose modification time was set back does not.
  FS_TRY(const std::string again, sha256_fd(archive.fd()));
  if (again != hash) return changed("its bytes differ from those hashed when it was opened");
  return {};
}

Status check_archives_unchanged(const DatDirCheck& check, const dat::DatDatabase& portal,
                                const dat::DatDatabase& cell) {
  FS_RETURN_IF_ERROR(check_unchanged(portal, check.portal_path, check.portal_hash));
  return check_unchanged(cell, check.cell_path, check.cell_hash);
}

ResultOr<DatDirCheck> preflight(const std::filesystem::path& dat_dir, bool parallel) {
  struct stat st{};
  if (::stat(dat_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error(fmt::format("--dat-dir `{}` is not a directory", shown(dat_dir)));
  }

  std::array<std::filesystem::path, 3> paths;
  for (size_t k = 0; k < kArchives.size(); ++k) {
    paths[k] = dat_dir / kArchives[k].file_name;
    struct stat fst{};
    if (::stat(paths[k].c_str(), &fst) != 0) {
      return Error::from_io(IoError::os(errno))
          .context(fmt::format("stat {} at `{}`", kArchives[k].file_name, shown(paths[k])));
    }
    if (!S_ISREG(fst.st_mode)) {
      return Error(fmt::format("--dat-dir: `{}` is not a regular file (got file_type={})", shown(paths[k]),
                               file_type_name(fst.st_mode)));
    }
  }

  FS_RETURN_IF_ERROR(check_entries(dat_dir));

  std::vector<dat::DatDatabase> archives;
  archives.reserve(kArchives.size());
  ArchiveHashes hashing(parallel);  // after `archives`: its threads end before the files close
  for (size_t k = 0; k < kArchives.size(); ++k) {
    auto db = dat::DatDatabase::open(paths[k], [&](int fd) { hashing.opened(k, fd); });
    if (!db.ok()) return shown(db.error()).context(fmt::format("open {}", shown(paths[k])));
    archives.push_back(std::move(db).value());
    hashing.loaded(k, archives.back().fd());
  }

  for (size_t k = 0; k < kArchives.size(); ++k) {
    std::optional<uint32_t> smallest;
    for (const dat::DatFileEntry& e : archives[k].directory()) {
      if (is_modder_allocated(e.id) && (!smallest || e.id < *smallest)) smallest = e.id;
    }
    if (smallest) {
      return Error(fmt::format("--dat-dir contains modder-allocated record 0x{:08X} in {}{}", *smallest,
                               kArchives[k].short_name, kRefusal));
    }
  }

  std::array<ResultOr<std::string>, 3> hashed = hashing.finish();
  std::array<std::string, 3> hashes;
  for (size_t k = 0; k < kArchives.size(); ++k) {
    if (!hashed[k].ok()) return std::move(hashed[k]).error();
    hashes[k] = std::move(hashed[k]).value();
  }
  // The local archive is not read again, so its hash must hold now, before it is closed.
  FS_RETURN_IF_ERROR(check_unchanged(archives[2], paths[2], hashes[2]));

  archives.pop_back();  // the local archive was opened for its id check only
  DatDirCheck check{std::move(archives[0]), std::move(archives[1]), std::move(hashes[0]), std::move(hashes[1]),
                    std::move(hashes[2]), paths[0], paths[1]};
  spdlog::info("pre-flight ok: portal_hash={} cell_hash={} local_hash={}", check.portal_hash.substr(0, 16),
               check.cell_hash.substr(0, 16), check.local_hash.substr(0, 16));
  return check;
}

}  // namespace fennistock::tool
