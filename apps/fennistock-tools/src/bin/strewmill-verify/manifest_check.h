// Reading and checking the run manifest bake-source.sha256: its seven TAB-separated lines, in
// order, each with a valid value, and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fennistock/strewmill/lib.h"

namespace fennistock::verify {

// The three archives, in the manifest's order.
inline constexpr std::array<std::string_view, 3> kArchiveNames = {"client_portal.dat", "client_cell_1.dat",
                                                                  "client_local_English.dat"};

// The values of a well-formed manifest.
struct Manifest {
  std::array<std::string, 3> archive_sha256;  // in kArchiveNames order, 64 lower-case hex digits each
  uint32_t region_did = 0;
  strewmill::BakeMode mode = strewmill::BakeMode::kAceCompat;
  uint64_t baked = 0;
  uint64_t skipped = 0;
};

// The manifest's values, or every problem found (each without the file name), e.g.
// "line 6: `bake-mode` is `fast`, not `ace-compat` or `strict`".
struct ManifestCheck {
  std::optional<Manifest> manifest;
  std::vector<std::string> problems;
};

[[nodiscard]] ManifestCheck check_manifest(std::string_view text);

}  // namespace fennistock::verify
