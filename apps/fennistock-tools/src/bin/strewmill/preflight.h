// The DAT directory pre-flight: refuses directories that show signs of modding, opens the three
// archives, checks their record ids and fingerprints them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fennistock/common/error.h"
#include "fennistock/dat/lib.h"

namespace fennistock::tool {

// What the bake needs from the DAT directory: the two archives it reads (kept open for the run)
// and the SHA-256 of all three archive files, each taken through the descriptor its archive
// reads.
struct DatDirCheck {
  dat::DatDatabase portal;
  dat::DatDatabase cell;
  std::string portal_hash;
  std::string cell_hash;
  std::string local_hash;
  std::filesystem::path portal_path;
  std::filesystem::path cell_path;
};

// True for ids 0xTTFFxxxx with TT in 0x01..0x78, the range that modding tools allocate.
[[nodiscard]] constexpr bool is_modder_allocated(uint32_t id) {
  const uint32_t high = id >> 24;
  return ((id >> 16) & 0xFF) == 0xFF && high >= 0x01 && high <= 0x78;
}

// Runs every check in order; the first failure ends it. Logs "pre-flight ok: ..." at INFO.
// Creates and changes nothing on disk. The three archives are hashed at once, on threads of
// their own; the local archive is checked with check_unchanged before it is closed.
// With `parallel`, the archives are hashed on threads of their own while the rest goes on.
ResultOr<DatDirCheck> preflight(const std::filesystem::path& dat_dir, bool parallel = false);

// Checks, through its open descriptor, that `archive` (opened from `path`, hashed to `hash`) was
// not written in place since it was opened: its size, modification and change times are as they
// were then, or, when only the change time moved, its bytes still give `hash`. An archive
// replaced by a rename is unchanged: the descriptor still reads the file that was opened.
// Fails with "{file name} at `{path}` changed during the run" and what changed, with
// "stat {path}" and the system error, or with the bare error of a failed read.
Status check_unchanged(const dat::DatDatabase& archive, const std::filesystem::path& path, std::string_view hash);

// check_unchanged for the portal archive, then the cell archive: `portal` and `cell` are the
// archives of `check`, wherever the run keeps them by now. Called before the manifest is written,
// so that a manifest never vouches for archives that changed under the bake.
Status check_archives_unchanged(const DatDirCheck& check, const dat::DatDatabase& portal,
                                const dat::DatDatabase& cell);

}  // namespace fennistock::tool
