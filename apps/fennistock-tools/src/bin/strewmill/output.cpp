#include "output.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "fd_io.h"
#include "fennistock/strewmill/jsonl.h"

namespace fennistock::tool {

std::filesystem::path jsonl_path(const std::filesystem::path& out, uint16_t landblock) {
  return out / fmt::format("0x{:04X}.scenery.jsonl", landblock);
}

std::filesystem::path sidecar_path(const std::filesystem::path& out, uint16_t landblock) {
  return out / fmt::format("0x{:04X}.scenery.jsonl.sha256", landblock);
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
  auto fd = create_file(path);
  if (!fd.ok()) return std::move(fd).error().context(fmt::format("create {}", path.string()));
  // Whole buffers of BufferedWriter::kCapacity bytes, as a buffered writer would pass them on.
  while (!text.empty()) {
    const size_t n = std::min(text.size(), BufferedWriter::kCapacity);
    FS_RETURN_IF_ERROR(write_all(fd->get(), text.substr(0, n)));
    text.remove_prefix(n);
  }
  FS_RETURN_IF_ERROR(fd->close());
  return path;
}

Status write_sidecar(const std::filesystem::path& out, uint16_t landblock, std::string_view digest) {
  const std::filesystem::path path = sidecar_path(out, landblock);
  auto fd = create_file(path);
  if (!fd.ok()) return std::move(fd).error().context(fmt::format("create {}", path.string()));
  const std::string text = fmt::format("{}\n", digest);
  FS_RETURN_IF_ERROR(write_all(fd->get(), text));
  return fd->close();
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
  if (!digest.ok()) return std::move(digest).error().context(fmt::format("sha256 {}", path.string()));
  FS_RETURN_IF_ERROR(write_sidecar(out, landblock, *digest));
  return path;
}

ResultOr<std::string> sha256_file(const std::filesystem::path& path) {
  int raw = -1;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Error::from_io(IoError::os(errno)).context(fmt::format("open for hash {}", path.string()));
  const UniqueFd fd(raw);

  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Error("SHA-256 digest could not be initialised");
  }
  std::vector<unsigned char> buf(65536);
  while (true) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_io(IoError::os(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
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
  const auto context = [&] { return fmt::format("write {}", path.string()); };
  auto fd = create_file(path);
  if (!fd.ok()) return std::move(fd).error().context(context());
  Status written = write_all(fd->get(), text);
  if (!written.ok()) return std::move(written).error().context(context());
  Status closed = fd->close();
  if (!closed.ok()) return std::move(closed).error().context(context());
  return {};
}

}  // namespace fennistock::tool
