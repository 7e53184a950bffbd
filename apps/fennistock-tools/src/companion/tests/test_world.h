// A small DAT directory for the companion tools' tests, and the runs of the three binaries.
//
// Landblocks 0x0100, 0x0101 and 0x0200 have terrain; 0x0201 has none. Every vertex carries one
// scene: a bush (GfxObj, 1 x 1) at the vertex itself and a tree (a setup of the bush) half a cell
// away. 0x0100 rises steeply from column 5 on, so mode strict, whose slope test allows at most
// 0.1 radians, drops the objects there and its file differs from the ace-compat one. 0x0101 has
// a hall, a 40 x 40 building centred on (96, 96).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "testing/record_builders.h"

namespace fennistock::companion::testworld {

inline constexpr uint32_t kRegion = 0x13000000;
inline constexpr uint32_t kScene = 0x120000A0;
inline constexpr uint32_t kBush = 0x01000001;
inline constexpr uint32_t kTree = 0x02000001;
inline constexpr uint32_t kHall = 0x01000010;
inline constexpr uint16_t kSloped = 0x0100;
inline constexpr uint16_t kWithHall = 0x0101;
inline constexpr uint16_t kFlat = 0x0200;
inline constexpr uint16_t kNoTerrain = 0x0201;
// The hall's ground box in 0x0101's local frame.
inline constexpr float kHallMin = 76.0f;
inline constexpr float kHallMax = 116.0f;

inline std::vector<uint8_t> square_gfx(uint32_t id, float half) {
  return testing::GfxObjBuilder::square(id, half).bytes();
}

inline uint32_t cell_id(uint16_t lb) { return uint32_t{lb} << 16 | 0xFFFF; }
inline uint32_t info_id(uint16_t lb) { return uint32_t{lb} << 16 | 0xFFFE; }

inline tool::e2e::DatSet world() {
  tool::e2e::DatSet set;
  set.portal[kRegion] = testing::RegionBuilder(kRegion)
                            .full_sections()
                            .linear_land_heights(1.0f)
                            .terrain_type("grass", {0})
                            .scene_type({kScene})
                            .bytes();
  dat::ObjectDesc bush = testing::object_desc(kBush);
  bush.max_slope = 0.1f;
  dat::ObjectDesc tree = testing::object_desc(kTree);
  tree.base_frame = testing::frame_at(12, 12, 0);
  tree.max_slope = 0.1f;
  tree.min_scale = 0.5f;
  tree.max_scale = 2.0f;
  tree.max_rotation = 180.0f;
  set.portal[kScene] = testing::SceneBuilder(kScene).object(bush).object(tree).bytes();
  set.portal[kBush] = square_gfx(kBush, 0.5f);
  set.portal[kTree] = testing::SetupModelBuilder(kTree).parts({kBush}).default_placement(0).bytes();
  set.portal[kHall] = square_gfx(kHall, 20.0f);

  testing::CellLandblockBuilder sloped(cell_id(kSloped));
  sloped.all_heights(10);
  for (int x = 5; x <= 8; ++x) {
    for (int y = 0; y <= 8; ++y) sloped.height(x, y, static_cast<uint8_t>(10 + 12 * (x - 4)));
  }
  set.cell[cell_id(kSloped)] = sloped.bytes();
  set.cell[cell_id(kWithHall)] = testing::CellLandblockBuilder(cell_id(kWithHall)).all_heights(20).bytes();
  set.cell[info_id(kWithHall)] =
      testing::LandblockInfoBuilder(info_id(kWithHall)).building(kHall, testing::frame_at(96, 96, 20)).bytes();
  set.cell[cell_id(kFlat)] = testing::CellLandblockBuilder(cell_id(kFlat)).all_heights(40).bytes();
  return set;
}

inline tool::e2e::BoundedRunResult run(const char* binary, const std::vector<std::string>& args) {
  return tool::e2e::run_binary_bounded(binary, args, tool::e2e::RunLimits{.timeout_seconds = 60});
}

}  // namespace fennistock::companion::testworld
