// In-memory scene and mesh lookups for the bake benchmarks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

}  // namespace fennistock::strewmill::bench
