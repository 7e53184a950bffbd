// strewmill-map: a PNG of landblocks as the bake sees them: the terrain shaded from its heights,
// roads, building footprints outlined, and each placement a dot coloured by its object's kind
// and sized by its scale.
//
// The image spans the smallest rectangle of landblocks that holds every landblock of the list;
// landblocks inside it that are not in the list, or have no terrain record, are drawn empty. It
// is rendered and written one landblock row at a time, top row first, so memory does not grow
// with its height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "fennistock/common/error.h"
#include "fennistock/strewmill/baker.h"
#include "raster.h"

namespace fennistock::map {

inline constexpr uint32_t kMaxPx = 192;
// The default --px keeps the longer side of the image at most this many pixels.
inline constexpr uint32_t kDefaultLongSide = 4096;

struct MapOptions {
  std::filesystem::path dat_dir;
  std::string landblocks;  // a --landblocks value: one id, a rectangle or @list-file
  std::filesystem::path png;
  strewmill::BakeMode mode = strewmill::BakeMode::kAceCompat;
  std::optional<uint32_t> px;  // 1 to 192; default_px when absent
  uint32_t region_did = strewmill::kDefaultRegionDid;
  unsigned threads = 1;  // worker threads, the calling one included
  // Called with the number of landblocks in the rectangle, then once for each (any thread).
  std::function<void(size_t)> on_total;
  std::function<void()> on_landblock_done;
};

struct MapSummary {
  Geometry geometry;
  size_t listed = 0;           // distinct landblocks of the list
  size_t drawn = 0;            // of those, the ones with terrain
  size_t without_terrain = 0;  // listed but without a terrain record
  uint64_t placements = 0;     // dots drawn (placements of the listed landblocks)
};

// As many pixels per landblock as keep the longer side at most 4096 pixels: at most 192, at
// least 1.
[[nodiscard]] uint32_t default_px(uint32_t columns, uint32_t rows);

// The smallest rectangle holding every landblock of `landblocks` (not empty), at `px`.
[[nodiscard]] Geometry geometry_of(std::span<const uint16_t> landblocks, uint32_t px);

// Draws the map and writes the PNG. Fails with the landblock list's errors, the Baker's (opening
// the archives, reading the Region, a terrain record that does not parse) and the PNG file's.
[[nodiscard]] ResultOr<MapSummary> draw_map(const MapOptions& options);

}  // namespace fennistock::map
