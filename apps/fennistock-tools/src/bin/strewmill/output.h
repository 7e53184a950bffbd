// The tool's output files: one JSON-lines file per baked landblock with a SHA-256 sidecar, and the
// run manifest bake-source.sha256. Consumers compare these byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fennistock/common/error.h"
#include "fennistock/common/fd.h"
#include "fennistock/strewmill/lib.h"

namespace fennistock::tool {

inline constexpr std::string_view kManifestName = "bake-source.sha256";
inline constexpr std::string_view kLibraryVersion = "fennistock-strewmill/0.1.0";
inline constexpr std::string_view kCliVersion = "strewmill-cli/0.1.0";

// "0x{:04X}.scenery.jsonl" and its ".sha256" sidecar inside `out`.
[[nodiscard]] std::filesystem::path jsonl_path(const std::filesystem::path& out, uint16_t landblock);
[[nodiscard]] std::filesystem::path sidecar_path(const std::filesystem::path& out, uint16_t landblock);

// Takes the run's exclusive lock on the output directory itself (flock on a descriptor of the
// directory, never blocking), held while the returned descriptor stays open and released when the
// process ends. Nothing in the directory is created or changed. Fails with "--out `{out}` is in
// use: another run is writing there" while another run holds it, or with "lock --out `{out}`"
// and the system error when the directory cannot be opened or locked.
ResultOr<UniqueFd> lock_output_dir(const std::filesystem::path& out);

// Creates or truncates an output file for writing (mode 0666 before the umask), without ever
// blocking: a symbolic link at the path is refused (ELOOP), so an output file never writes
// through a link to elsewhere, and so is anything else that is not a regular file (a FIFO, a
// socket, a device, a directory), with "not a regular file (got file_type={type})".
// Fails with the bare error; callers add "create {path}".
ResultOr<UniqueFd> create_output_file(const std::filesystem::path& path);

// Creates or truncates the landblock's JSON-lines file and writes one line per placement through
// an 8192-byte buffer. Returns the file's path. Fails with "create {path}" and the system error,
// or with the bare system error of a failed write.
ResultOr<std::filesystem::path> write_jsonl(const std::filesystem::path& out, uint16_t landblock,
                                            std::span<const strewmill::Placement> placements);
// The same with the file's text already formatted (strewmill::append_jsonl).
ResultOr<std::filesystem::path> write_jsonl_text(const std::filesystem::path& out, uint16_t landblock,
                                                 std::string_view text);
// Writes "{digest}\n" to the landblock's sidecar.
Status write_sidecar(const std::filesystem::path& out, uint16_t landblock, std::string_view digest);
// The JSON-lines file, then its sidecar holding the SHA-256 of the file as found on disk.
// Returns the JSON-lines path.
ResultOr<std::filesystem::path> write_landblock_files(const std::filesystem::path& out, uint16_t landblock,
                                                      std::span<const strewmill::Placement> placements);
ResultOr<std::filesystem::path> write_landblock_text(const std::filesystem::path& out, uint16_t landblock,
                                                     std::string_view jsonl_text);

// The SHA-256 of a file's bytes as 64 lower-case hex characters, read in 65536-byte chunks.
// Opening never blocks: a path that is not a regular file (a FIFO, say) fails with "not a
// regular file (got file_type={type})". Fails with "open for hash {path}" and the cause, or
// the bare error of a failed read.
ResultOr<std::string> sha256_file(const std::filesystem::path& path);
// The SHA-256 of the whole file open at `fd`, read from offset 0 to its end with positional
// reads in 65536-byte chunks (the descriptor's position is neither used nor moved), so that it
// describes exactly the file that descriptor reads. Fails with the bare error of a failed read.
ResultOr<std::string> sha256_fd(int fd, const std::atomic<bool>* stop = nullptr);

// The seven TAB-separated manifest lines.
[[nodiscard]] std::string format_manifest(std::string_view portal_hash, std::string_view cell_hash,
                                          std::string_view local_hash, uint32_t region_did, uint64_t baked,
                                          uint64_t skipped, strewmill::BakeMode mode);
// Writes bake-source.sha256 in `out` whole or not at all: the text goes at once into a temporary
// file in `out`, which is then renamed over the manifest; on any failure the temporary file is
// removed and an earlier manifest stays as it was. A symbolic link or another file that is not
// a regular file at the manifest's path is refused, as for every output file.
// Fails with "write {path}" (the manifest's path) and the cause.
Status write_manifest(const std::filesystem::path& out, std::string_view text);
// The temporary file of write_manifest, present only while the manifest is being written.
inline constexpr std::string_view kManifestTempName = ".bake-source.sha256.tmp";

}  // namespace fennistock::tool
