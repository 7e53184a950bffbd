#include "output.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "fennistock/common/text.h"
#include "fennistock/strewmill/jsonl.h"

namespace fennistock::tool {
namespace {

// The JSON-lines text goes to the file in whole writes of this many bytes, as a buffered writer
// would pass it on.
constexpr size_t kWriteChunk = 8192;

// The path as messages show it.
std::string shown(const std::filesystem::path& path) { return safe_echo(path.string()); }

Error not_regular(mode_t mode) {
  return Error(fmt::format("not a regular file (got file_type={})", file_type_name(mode)));
}

Status io_status(Result<void, IoError> r) {
  if (!r.ok()) return Error::from_io(r.error());
  return {};
}

// Nothing but a regular file, or no file at all, may stand at an output path. A symbolic link
// is refused with ELOOP, the error of an open that does not follow it.
Status check_output_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Error::from_io(IoError::os(errno));
  }
  if (S_ISLNK(st.st_mode)) return Error::from_io(IoError::os(ELOOP));
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  return {};
}

}  // namespace

std::filesystem::path jsonl_path(const std::filesystem::path& out, uint16_t landblock) {
  return out / fmt::format("0x{:04X}.scenery.jsonl", landblock);
}

std::filesystem::path sidecar_path(const std::filesystem::path& out, uint16_t landblock) {
  return out / fmt::format("0x{:04X}.scenery.jsonl.sha256", landblock);
}

ResultOr<UniqueFd> lock_output_dir(const std::filesystem::path& out) {
  const auto context = [&] { return fmt::format("lock --out `{}`", shown(out)); };
  auto fd = open_fd(out, O_RDONLY | O_DIRECTORY);
  if (!fd.ok()) return Error::from_io(fd.error()).context(context());
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return Error(fmt::format("--out `{}` is in use: another run is writing there", shown(out)));
    }
    return Error::from_io(IoError::os(errno)).context(context());
  }
  return std::move(*fd);
}

ResultOr<UniqueFd> create_output_file(const std::filesystem::path& path) {
  // Usually nothing stands at the path yet: an exclusive create then makes a new, empty regular
  // file, which is all the checks below would establish. Anything else, or any failure, takes
  // the checked way, whose errors are the ones reported.
  if (auto fresh = open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666); fresh.ok()) {
    return std::move(*fresh);
  }
  // The type is checked before opening, since opening a device can act on it, and again on the
  // open file, which may have been swapped in between. O_NONBLOCK keeps a FIFO from holding up
  // the open until a reader comes; on a regular file it changes nothing.
  FS_RETURN_IF_ERROR(check_output_path(path));
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (!fd.ok()) return Error::from_io(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return Error::from_io(IoError::os(errno));
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
  return std::move(*fd);
}

ResultOr<std::filesystem::path> write_jsonl(const std::filesystem::path& out, uint16_t landblock,
                                            std::span<const strewmill::Placement> placements) {
  std::string text;
  strewmill::append_jsonl(text, placements);
  return write_jsonl_text(out, landblock, text);
}

ResultOr<std::filesystem::path> write_jsonl_text(const std::filesystem::path& out, uint16_t landblock,
                                                 std::string_view text) {
  std::filesystem::path path = jsonl_path(out, landblock);
  auto fd = create_output_file(path);
  if (!fd.ok()) return std::move(fd).error().context(fmt::format("create {}", shown(path)));
  while (!text.empty()) {
    const size_t n = std::min(text.size(), kWriteChunk);
    FS_RETURN_IF_ERROR(io_status(write_all(fd->get(), text.substr(0, n))));
    text.remove_prefix(n);
  }
  FS_RETURN_IF_ERROR(io_status(fd->close()));
  return path;
}

Status write_sidecar(const std::filesystem::path& out, uint16_t landblock, std::string_view digest) {
  const std::filesystem::path path = sidecar_path(out, landblock);
  auto fd = create_output_file(path);
  if (!fd.ok()) return std::move(fd).error().context(fmt::format("create {}", shown(path)));
  const std::string text = fmt::format("{}\n", digest);
  FS_RETURN_IF_ERROR(io_status(write_all(fd->get(), text)));
  return io_status(fd->close());
}

ResultOr<std::filesystem::path> write_landblock_files(const std::filesystem::path& out, uint16_t landblock,
                                                      std::span<const strewmill::Placement> placements) {
  std::string text;
  strewmill::append_jsonl(text, placements);
  return write_landblock_text(out, landblock, text);
}

ResultOr<std::filesystem::path> write_landblock_text(const std::filesystem::path& out, uint16_t landblock,
                                                     std::string_view jsonl_text) {
  FS_TRY(std::filesystem::path path, write_jsonl_text(out, landblock, jsonl_text));
  auto digest = sha256_file(path);
  if (!digest.ok()) return std::move(digest).error().context(fmt::format("sha256 {}", shown(path)));
  FS_RETURN_IF_ERROR(write_sidecar(out, landblock, *digest));
  return path;
}

ResultOr<std::string> sha256_file(const std::filesystem::path& path) {
  const auto context = [&] { return fmt::format("open for hash {}", shown(path)); };
  // Non-blocking, so that a FIFO swapped in at the path cannot hold up the open.
  auto fd = open_fd(path, O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) return Error::from_io(fd.error()).context(context());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return Error::from_io(IoError::os(errno)).context(context());
  if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode).context(context());
  return sha256_fd(fd->get());
}

ResultOr<std::string> sha256_fd(int fd, const std::atomic<bool>* stop) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Error("SHA-256 digest could not be initialised");
  }
  std::vector<uint8_t> buf(65536);
  uint64_t offset = 0;
  while (true) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return Error("hashing stopped");
    const auto n = pread_some(fd, buf, offset);
    if (!n.ok()) return Error::from_io(n.error());
    if (*n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), *n);
    offset += *n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * len);
  for (unsigned int k = 0; k < len; ++k) {
    hex.push_back(kHex[digest[k] >> 4]);
    hex.push_back(kHex[digest[k] & 0xF]);
  }
  return hex;
}

std::string format_manifest(std::string_view portal_hash, std::string_view cell_hash, std::string_view local_hash,
                            uint32_t region_did, uint64_t baked, uint64_t skipped, strewmill::BakeMode mode) {
  return fmt::format(
      "client_portal.dat\t{}\nclient_cell_1.dat\t{}\nclient_local_English.dat\t{}\n"
      "bake-tool-version\t{} + {}\nregion-did\t0x{:08X}\nbake-mode\t{}\nlandblocks\t{} baked, {} skipped\n",
      portal_hash, cell_hash, local_hash, kLibraryVersion, kCliVersion, region_did,
      strewmill::canonical_name(mode), baked, skipped);
}

Status write_manifest(const std::filesystem::path& out, std::string_view text) {
  const std::filesystem::path path = out / kManifestName;
  const std::filesystem::path temp = out / kManifestTempName;
  const auto context = [&] { return fmt::format("write {}", shown(path)); };
  // Checked here, as the rename below would quietly replace a link or a FIFO at the path.
  FS_RETURN_IF_ERROR_CTX(check_output_path(path), context());
  // A temporary file left by a run that was killed while writing is replaced; the lock on `out`
  // keeps every other run away from it.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return Error::from_io(IoError::os(errno)).context(context());
  auto fd = open_fd(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!fd.ok()) return Error::from_io(fd.error()).context(context());
  const auto fail = [&](const IoError& cause) {
    fd->close().ok();  // the write's own error is the one to report
    ::unlink(temp.c_str());
    return Error::from_io(cause).context(context());
  };
  if (auto r = write_all(fd->get(), text); !r.ok()) return fail(r.error());
  if (auto r = fd->close(); !r.ok()) return fail(r.error());
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(IoError::os(errno));
  return {};
}

}  // namespace fennistock::tool
