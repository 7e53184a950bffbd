// Building footprints: the ground box that each building of a landblock covers, so that scenery
// is kept off it.
#pragma once

#include <span>
#include <vector>

#include "fennistock/common/math.h"
#include "fennistock/dat/landblock.h"
#include "fennistock/strewmill/lib.h"

namespace fennistock::strewmill {

// The bounding rectangle of the mesh turned by the frame's yaw and moved by its origin, in f32.
// yaw = 2 * atan2f(orientation.z, orientation.w): only the rotation about the vertical axis (the
// quaternion's x and y are ignored); its sine and cosine come from sincosf. Each point gives
// ((x * c) - (y * s)) + origin.x and ((y * c) + (x * s)) + origin.y; a bound moves only for a
// coordinate strictly beyond it, so an empty mesh gives (+inf, +inf, -inf, -inf).
[[nodiscard]] BuildingFootprint building_footprint(const Frame& frame, std::span<const Vector3> mesh);

// One box per building whose model has a mesh, in the order of the record's building list.
[[nodiscard]] std::vector<BuildingFootprint> building_footprints(const dat::LandblockInfo& info, MeshLookup& meshes);

}  // namespace fennistock::strewmill
