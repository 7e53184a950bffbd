#include "fennistock/strewmill/building_footprints.h"

#include <math.h>

#include <limits>

#include "footprint.h"

namespace fennistock::strewmill {

namespace {

struct Turn {
  float s = 0;
  float c = 0;
};

Turn building_turn(const Frame& frame) {
  const float yaw = 2.0f * ::atan2f(frame.orientation.z, frame.orientation.w);
  Turn turn;
  ::sincosf(yaw, &turn.s, &turn.c);
  return turn;
}

}  // namespace

BuildingFootprint building_footprint(const Frame& frame, std::span<const Vector3> mesh) {
  const auto [s, c] = building_turn(frame);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  BuildingFootprint box{kInf, kInf, -kInf, -kInf};
  for (const Vector3& v : mesh) {
    const float wx = ((v.x * c) - (v.y * s)) + frame.origin.x;
    const float wy = ((v.y * c) + (v.x * s)) + frame.origin.y;
    // Strict comparisons: a NaN never replaces a bound.
    if (wx < box.min_x) box.min_x = wx;
    if (wy < box.min_y) box.min_y = wy;
    if (wx > box.max_x) box.max_x = wx;
    if (wy > box.max_y) box.max_y = wy;
  }
  return box;
}

std::vector<BuildingFootprint> building_footprints(const dat::LandblockInfo& info, MeshLookup& meshes) {
  std::vector<BuildingFootprint> boxes;
  for (const dat::BuildInfo& building : info.buildings) {
    const std::optional<std::span<const Vector3>> mesh = meshes.mesh(building.model_id);
    if (!mesh) continue;
    const PreparedMesh* prepared = meshes.prepared_mesh(building.model_id);
    if (prepared == nullptr) {
      boxes.push_back(building_footprint(building.frame, *mesh));
      continue;
    }
    // Term for term the arithmetic of building_footprint at scale 1 (x * 1 is x, and products
    // and sums are the same in either order), so a prepared mesh decides it as it does a
    // placed object's.
    const auto [s, c] = building_turn(building.frame);
    boxes.push_back(internal::footprint(*prepared, *mesh, building.frame.origin.x, building.frame.origin.y, 1.0f, s, c));
  }
  return boxes;
}

}  // namespace fennistock::strewmill
