// The bake with its accepted footprints exposed, and with a choice of footprint rule, so that the
// fast footprint step can be checked against the plain one on whole landblocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fennistock/strewmill/lib.h"

namespace fennistock::strewmill::internal {

enum class FootprintRule {
  // What bake_landblock_impl does: prepared meshes when the lookup offers them, the vectorised
  // loop otherwise, and indexed overlap tests.
  kFast,
  // Every mesh point turned one at a time (footprint_scalar), every box compared with every
  // building and every accepted box in a plain scan; the lookup's prepared meshes are never asked
  // for.
  kReference,
};

struct TracedBake {
  std::vector<Placement> placements;
  std::vector<BuildingFootprint> accepted;  // the footprint of each placement, in order
};

[[nodiscard]] TracedBake bake_landblock_traced(const dat::Region& region, const dat::CellLandblock& cell,
                                               uint32_t landblock_id, SceneLookup& scenes, MeshLookup& meshes,
                                               std::span<const BuildingFootprint> buildings, BakeMode mode,
                                               FootprintRule rule);

}  // namespace fennistock::strewmill::internal
