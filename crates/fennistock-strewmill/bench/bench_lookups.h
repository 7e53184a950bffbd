// In-memory scene and mesh lookups for the bake benchmarks, and the random landblock they bake.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "fennistock/strewmill/lib.h"
#include "fennistock/strewmill/prepared_mesh.h"

namespace fennistock::strewmill::bench {

class Scenes : public SceneLookup {
 public:
  std::map<uint32_t, std::vector<dat::ObjectDesc>> scenes;
  std::optional<std::span<const dat::ObjectDesc>> scene(uint32_t id) override {
    const auto it = scenes.find(id);
    if (it == scenes.end()) return std::nullopt;
    return std::span<const dat::ObjectDesc>(it->second);
  }
};

// Counts the points of every mesh it hands out (each is transformed once by the footprint step);
// offers each mesh prepared when `prepare` is set, as a memoizing cache would (on first use).
class Meshes : public MeshLookup {
 public:
  std::map<uint32_t, std::vector<Vector3>> meshes;
  std::map<uint32_t, PreparedMesh> prepared;
  bool prepare = false;
  uint64_t points = 0;
  std::optional<std::span<const Vector3>> mesh(uint32_t id) override {
    const auto it = meshes.find(id);
    if (it == meshes.end()) return std::nullopt;
    points += it->second.size();
    return std::span<const Vector3>(it->second);
  }
  const PreparedMesh* prepared_mesh(uint32_t id) override {
    if (!prepare) return nullptr;
    auto it = prepared.find(id);
    if (it == prepared.end()) it = prepared.emplace(id, PreparedMesh(meshes.at(id))).first;
    return &it->second;
  }
};

// A random landblock: 32 terrain types of 32 scene-type slots over 24 scene types of 4 scenes
// each, land heights 2 per index, a road on one vertex in ten, two buildings. The benchmark
// supplies each scene's objects and the models' meshes.
struct World {
  static constexpr uint32_t kTerrainTypes = 32;
  static constexpr uint32_t kSlots = 32;
  static constexpr uint32_t kSceneTypes = 24;
  static constexpr uint32_t kScenesPerType = 4;

  dat::Region region;
  dat::CellLandblock cell;
  Scenes scenes;
  Meshes meshes;
  std::vector<BuildingFootprint> buildings{{60, 60, 80, 75}, {130, 20, 150, 44}};

  // `objects_of(objects)` fills one scene's object list and `fill_meshes(meshes)` every model's
  // points, both drawing from `rng`, in this order: terrain types, scenes, meshes, terrain words.
  template <typename ObjectsOf, typename FillMeshes>
  World(std::mt19937& rng, ObjectsOf objects_of, FillMeshes fill_meshes) {
    for (int i = 0; i < 256; ++i) region.land_heights[i] = 2.0f * static_cast<float>(i);
    region.terrain_desc.terrain_types.resize(kTerrainTypes);
    for (auto& type : region.terrain_desc.terrain_types) {
      for (uint32_t s = 0; s < kSlots; ++s) type.scene_types.push_back(rng() % kSceneTypes);
    }
    region.scene_desc.emplace();
    region.scene_desc->scene_types.resize(kSceneTypes);
    uint32_t scene_id = 0x12000000;
    for (auto& type : region.scene_desc->scene_types) {
      for (uint32_t k = 0; k < kScenesPerType; ++k, ++scene_id) {
        type.scenes.push_back(scene_id);
        objects_of(scenes.scenes[scene_id]);
      }
    }
    fill_meshes(meshes.meshes);
    for (size_t i = 0; i < cell.terrain.size(); ++i) {
      const uint32_t road = rng() % 10 == 0 ? 1 : 0;
      cell.terrain[i] = static_cast<uint16_t>(road | (rng() % kTerrainTypes) << 2 | (rng() % kSlots) << 11);
      cell.height[i] = static_cast<uint8_t>(rng() % 40);
    }
  }
};

}  // namespace fennistock::strewmill::bench
