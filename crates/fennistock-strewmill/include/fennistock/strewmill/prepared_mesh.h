// PreparedMesh: a footprint mesh readied once per model so that the bake's footprint step turns
// only the few points that can decide the box, with a result equal bit for bit to turning them all.
//
// The footprint of an object is the box of (x + cs*(vx*scale) - sn*(vy*scale),
// y + sn*(vx*scale) + cs*(vy*scale)) over the mesh points, each operation rounded to float, a
// bound moving only for a coordinate strictly beyond it. Two facts make most points irrelevant:
//
//  - A point with a NaN x or y gives NaN on both axes (NaN times anything, NaN plus anything is
//    NaN), so it never moves a bound.
//  - When every coordinate met is finite and nothing overflows, each operation is monotone:
//    rounding to nearest never reverses an order, multiplying by c >= 0 keeps it, by c <= 0
//    reverses it, and a - b grows with a and falls with b. So each coordinate of the turned point
//    is monotone in vx and in vy, in directions set by the signs of scale, sn and cs. A point
//    that another point matches or beats in both of those directions (one of them strictly) can
//    only tie that point's value, never exceed it.
//
// Hence, for every bound of every turn, the extreme value is reached by a point that no other
// point beats in the bound's pair of directions: a point on the "staircase" of the mesh in one of
// the four diagonal quadrants (the four bounds use the four quadrants, whatever the turn). The
// candidates are the union of the four staircases, exact duplicates dropped: for a disc of n
// scattered points about 2.5 * sqrt(n) of them (155 of 4,000).
//
// Ties between a candidate and a dropped point give the same value, and equal floats have equal
// bits except for zeros of opposite sign; the footprint step therefore redoes, in the mesh's own
// order, a box with a bound of zero (see internal::footprint).
//
// Meshes with an infinite coordinate (outside NaN points) keep no candidates and are always
// turned whole; so are objects whose position, scale or turn could overflow (see
// `max_abs`), or is not finite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fennistock/common/math.h"

namespace fennistock::strewmill {

class PreparedMesh {
 public:
  // Candidate arrays are padded to a multiple of this many floats (repeating the first
  // candidate, which changes no bound), so vector loops need no tail.
  static constexpr size_t kPadding = 8;

  PreparedMesh() = default;
  explicit PreparedMesh(std::span<const Vector3> mesh);

  // The number of points of the mesh it was built from: a mesh of another size is not its mesh.
  [[nodiscard]] size_t source_size() const { return source_size_; }
  // True when the candidates decide every footprint whose inputs keep the arithmetic finite:
  // every point without NaN has finite x and y.
  [[nodiscard]] bool reduced() const { return reduced_; }
  // The largest |x| or |y| over the points without NaN: 0 for none, infinity when not reduced.
  [[nodiscard]] float max_abs() const { return max_abs_; }

  // The candidates (see above), padded; empty when the mesh is not reduced or has no point
  // without NaN.
  [[nodiscard]] std::span<const float> xs() const { return {coords_.data(), padded_}; }
  [[nodiscard]] std::span<const float> ys() const { return {coords_.data() + padded_, padded_}; }
  [[nodiscard]] size_t candidates() const { return candidates_; }

  // Heap bytes held.
  [[nodiscard]] size_t memory_bytes() const { return coords_.capacity() * sizeof(float); }

 private:
  size_t source_size_ = 0;
  bool reduced_ = false;
  float max_abs_ = 0;
  size_t candidates_ = 0;
  size_t padded_ = 0;
  std::vector<float> coords_;  // padded_ x, then padded_ y
};

}  // namespace fennistock::strewmill
