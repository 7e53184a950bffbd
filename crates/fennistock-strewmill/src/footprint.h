// The ground box an object covers: its footprint mesh scaled, turned by the heading and moved to
// the object's position, and the overlap rule between two such boxes.
#pragma once

#include <span>

#include "fennistock/common/math.h"
#include "fennistock/strewmill/lib.h"
#include "fennistock/strewmill/prepared_mesh.h"

namespace fennistock::strewmill::internal {

// The bounds of (x + rx, y + ry) over the mesh points, where (rx, ry) is the point's x and y times
// `scale`, turned by the angle whose sine and cosine are `sn` and `cs`. A bound moves only for a
// coordinate strictly beyond it, so NaN coordinates change nothing and an empty mesh gives
// (+inf, +inf, -inf, -inf). Vectorised where the target allows; bit-identical to footprint_scalar.
[[nodiscard]] BuildingFootprint footprint(std::span<const Vector3> mesh, float x, float y, float scale,
                                          float sn, float cs);
// The same, one point at a time: the reference the vectorised loop must reproduce.
[[nodiscard]] BuildingFootprint footprint_scalar(std::span<const Vector3> mesh, float x, float y, float scale,
                                                 float sn, float cs);

// The instruction sets of the loop over a prepared mesh's candidates.
enum class Isa { kScalar, kSse2, kAvx2 };
// Whether this build and processor can run `isa`.
[[nodiscard]] bool isa_supported(Isa isa);
// The widest supported one (checked once).
[[nodiscard]] Isa best_isa();

// The bounds over the points (xs[i], ys[i]) with each point's arithmetic that of the footprint.
// The number of points is a multiple of PreparedMesh::kPadding. The points may be visited in any
// order, so the sign of a zero bound is not defined.
[[nodiscard]] BuildingFootprint soa_bounds(Isa isa, std::span<const float> xs, std::span<const float> ys, float x,
                                           float y, float scale, float sn, float cs);

// Whether the candidates of `prepared` decide this object's footprint: the mesh is reduced and the
// object's numbers keep every operation finite.
[[nodiscard]] bool candidates_decide(const PreparedMesh& prepared, float x, float y, float scale, float sn, float cs);

// footprint_scalar(mesh, ...) bit for bit, turning only the candidates of `prepared` when they
// decide. `prepared` must have been built from `mesh` (a mesh of another size is turned whole).
[[nodiscard]] BuildingFootprint footprint(const PreparedMesh& prepared, std::span<const Vector3> mesh, float x,
                                          float y, float scale, float sn, float cs);
// The same with the candidate loop in a given instruction set (which must be supported).
[[nodiscard]] BuildingFootprint footprint(Isa isa, const PreparedMesh& prepared, std::span<const Vector3> mesh,
                                          float x, float y, float scale, float sn, float cs);

// Whether `a` and `b` overlap: boxes that only touch overlap, and a NaN bound makes any pair overlap.
[[nodiscard]] inline bool overlaps(const BuildingFootprint& a, const BuildingFootprint& b) {
  const bool apart = b.min_x > a.max_x || a.min_x > b.max_x || b.min_y > a.max_y || a.min_y > b.max_y;
  return !apart;
}

}  // namespace fennistock::strewmill::internal
