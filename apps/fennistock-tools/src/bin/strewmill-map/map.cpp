/*
 * Draws a rectangle of landblocks as a PNG, one band of pixels per landblock row. The rectangle is
 * the smallest one holding every listed id, and the bands run from the highest row down. For each
 * row, make_row bakes every column's tile in parallel. paint_band then draws terrain, placement
 * dots and building outlines into the shared Band, and the band is appended to the PNG. Three rows
 * are kept at a time (above, here and below), because dots and outlines from a neighbouring row
 * can reach into this band. Landblocks inside the rectangle that are not listed appear as tiles
 * without terrain.
 */
#include "map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fennistock/common/landblock_id.h"
#include "fennistock/dat/landblock.h"
#include "fennistock/strewmill/object_cache.h"
#include "landblock_list.h"
#include "output.h"
#include "png_writer.h"
#include "workers.h"

namespace fennistock::map {
namespace {

// What one landblock contributes to the picture.
struct Tile {
  bool has_terrain = false;
  strewmill::HeightGrid heights{};
  std::array<uint16_t, 81> terrain{};
  std::vector<strewmill::Placement> placements;
  std::vector<strewmill::BuildingFootprint> buildings;
};

// The tiles of one landblock row, column lo_x first.
using Row = std::vector<Tile>;

// The references here must outlive every make_row and paint_band call that receives the Context.
struct Context {
  const MapOptions& options;
  const Geometry& g;
  const strewmill::Baker& baker;
  const std::vector<bool>& listed;  // by landblock id
};

ResultOr<Tile> make_tile(const Context& ctx, LandblockId id) {
  Tile tile;
  // A landblock inside the rectangle but not listed, or one the baker skips, gives an empty tile
  // with has_terrain false.
  if (!ctx.listed[id.value()]) return tile;
  FS_TRY(strewmill::LandblockBake bake, ctx.baker.bake(id, ctx.options.mode));
  if (bake.skipped) return tile;
  tile.placements = std::move(bake.placements);
  tile.buildings = std::move(bake.buildings);
  tile.has_terrain = true;
  tile.heights = strewmill::vertex_heights(ctx.baker.region(), bake.terrain);
  tile.terrain = bake.terrain.terrain;
  return tile;
}

ResultOr<Row> make_row(const Context& ctx, uint32_t y_lb) {
  const size_t columns = ctx.g.hi_x - ctx.g.lo_x + 1;
  Row row(columns);
  std::vector<std::optional<Error>> errors(columns);
  // Each column writes only its own slots in row and errors, so the parallel calls share no
  // element.
  companion::parallel_for(columns, ctx.options.threads, [&](size_t i) {
    const LandblockId id(static_cast<uint16_t>((ctx.g.lo_x + i) << 8 | y_lb));
    auto tile = make_tile(ctx, id);
    if (tile.ok()) {
      row[i] = std::move(tile).value();
    } else {
      errors[i] = std::move(tile).error();
    }
    // Called once per column, even on failure, so progress reaches the total given to on_total.
    if (ctx.options.on_landblock_done) ctx.options.on_landblock_done();
  });
  // Once every column has finished, the lowest column's error is returned.
  for (std::optional<Error>& error : errors) {
    if (error) return std::move(*error);
  }
  return row;
}

// Finds the lowest and highest finite height in the region's table. When there is no finite value,
// or all values are equal (so lo is not below hi), the default HeightRange is used instead.
HeightRange height_range(const dat::Region& region) {
  HeightRange range{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const float h : region.land_heights) {
    if (!std::isfinite(h)) continue;
    range.lo = std::min(range.lo, h);
    range.hi = std::max(range.hi, h);
  }
  if (!(range.lo < range.hi)) range = HeightRange{};
  return range;
}

// Paints the band of landblock row `y_lb`: the row's terrain, then the dots and outlines of that
// row and of its neighbours above and below (which may reach over the edge).
void paint_band(Band& band, const Context& ctx, uint32_t y_lb, const HeightRange& range, const Row* above,
                const Row& here, const Row* below) {
  const Geometry& g = ctx.g;
  band.reset(y_lb);
  companion::parallel_for(here.size(), ctx.options.threads, [&](size_t i) {
    const Tile& t = here[i];
    if (t.has_terrain) draw_terrain(band, g, g.lo_x + static_cast<uint32_t>(i), y_lb, t.heights, t.terrain, range);
  });
  const std::array<std::pair<const Row*, uint32_t>, 3> rows = {
      {{above, y_lb + 1}, {&here, y_lb}, {below, y_lb - 1}}};
  for (const auto& [row, y] : rows) {
    if (row == nullptr) continue;
    for (size_t i = 0; i < row->size(); ++i) {
      for (const strewmill::Placement& p : (*row)[i].placements) draw_dot(band, g, g.lo_x + static_cast<uint32_t>(i), y, p);
    }
  }
  // Outlines are drawn after every dot, so they lie on top of dots.
  for (const auto& [row, y] : rows) {
    if (row == nullptr) continue;
    for (size_t i = 0; i < row->size(); ++i) {
      for (const auto& box : (*row)[i].buildings) draw_outline(band, g, g.lo_x + static_cast<uint32_t>(i), y, box);
    }
  }
}

}  // namespace

uint32_t default_px(uint32_t columns, uint32_t rows) {
  // Including 1 in the max keeps the division from being by zero for an empty extent.
  const uint32_t longer = std::max({columns, rows, 1u});
  return std::clamp(kDefaultLongSide / longer, 1u, kMaxPx);
}

Geometry geometry_of(std::span<const uint16_t> landblocks, uint32_t px) {
  // Starts with lo at 0xFF and hi at 0, so any id narrows the box; an empty list would leave it
  // inverted, which is why draw_map refuses one first. For example, 0xA9B4 and 0xAAB0 give x
  // 0xA9..0xAA and y 0xB0..0xB4.
  Geometry g{0xFF, 0xFF, 0, 0, px};
  for (const uint16_t lb : landblocks) {
    const LandblockId id(lb);
    g.lo_x = std::min(g.lo_x, id.column());
    g.hi_x = std::max(g.hi_x, id.column());
    g.lo_y = std::min(g.lo_y, id.row());
    g.hi_y = std::max(g.hi_y, id.row());
  }
  return g;
}

ResultOr<MapSummary> draw_map(const MapOptions& options) {
  FS_TRY(const std::vector<uint16_t> list, tool::expand_landblocks(options.landblocks));
  if (list.empty()) return Error("--landblocks names no landblock: there is nothing to draw");
  std::vector<bool> listed(size_t{1} << 16);
  MapSummary summary;
  for (const uint16_t lb : list) {
    // Counts distinct ids, so a landblock listed twice counts once.
    if (!listed[lb]) ++summary.listed;
    listed[lb] = true;
  }
  Geometry g = geometry_of(list, 1);
  g.px = options.px.value_or(default_px(g.hi_x - g.lo_x + 1, g.hi_y - g.lo_y + 1));
  summary.geometry = g;

  FS_TRY(const strewmill::Baker baker, strewmill::Baker::open(options.dat_dir, options.region_did));
  const Context ctx{options, g, baker, listed};
  const HeightRange range = height_range(baker.region());

  const std::string mode(strewmill::canonical_name(options.mode));
  const std::vector<PngText> head = {
      {"Software", fmt::format("strewmill-map 0.1.0 ({})", tool::kLibraryVersion)},
      {"landblocks", options.landblocks},
      {"extent", fmt::format("0x{:02X}{:02X}..0x{:02X}{:02X}", g.lo_x, g.lo_y, g.hi_x, g.hi_y)},
      {"px", fmt::format("{}", g.px)},
      {"bake-mode", mode},
      {"region-did", fmt::format("0x{:08X}", options.region_did)},
  };
  FS_TRY(PngWriter png, PngWriter::create(options.png, g.width(), g.height(), head));
  // The total counts every tile in the rectangle, listed or not, matching make_row's one callback
  // per column.
  if (options.on_total) options.on_total(size_t{g.hi_x - g.lo_x + 1} * (g.hi_y - g.lo_y + 1));

  Band band(g);
  std::optional<Row> above;
  std::optional<Row> below;
  // Starts at the top row, hi_y; each pass then bakes the row below before painting.
  FS_TRY(Row here, make_row(ctx, g.hi_y));
  for (uint32_t y = g.hi_y;; --y) {
    if (y > g.lo_y) {
      FS_TRY(below, make_row(ctx, y - 1));
    } else {
      below.reset();
    }
    paint_band(band, ctx, y, range, above ? &*above : nullptr, here, below ? &*below : nullptr);
    FS_RETURN_IF_ERROR(png.write_rows(band.bytes()));
    for (size_t i = 0; i < here.size(); ++i) {
      const LandblockId id(static_cast<uint16_t>((g.lo_x + i) << 8 | y));
      if (!listed[id.value()]) continue;
      summary.placements += here[i].placements.size();
      ++(here[i].has_terrain ? summary.drawn : summary.without_terrain);
    }
    // Leaves the loop before y would be decremented at lo_y, so an unsigned y never wraps below 0.
    if (y == g.lo_y) break;
    // Shifts the window down one row: here becomes above and below becomes here.
    above = std::move(here);
    here = std::move(*below);
  }
  const std::vector<PngText> tail = {
      {"placements", fmt::format("{}", summary.placements)},
      {"without-terrain", fmt::format("{}", summary.without_terrain)},
  };
  // The text chunks written after the rows carry the final counts, which are only known once every
  // row is done.
  FS_RETURN_IF_ERROR(png.finish(tail));
  return summary;
}

}  // namespace fennistock::map
