#include "fennistock/strewmill/prepared_mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace fennistock::strewmill {
namespace {

struct Point {
  float x, y;
};

// Whether p beats q in the directions (a * x, b * y): at least as large in both, larger in one.
// By value, so +0 and -0 are equal and neither beats the other.
bool beats(const Point& p, const Point& q, float a, float b) {
  const float px = a * p.x, qx = a * q.x, py = b * p.y, qy = b * q.y;
  return px >= qx && py >= qy && (px > qx || py > qy);
}

constexpr float kDirections[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

// The points on the staircase of at least one quadrant (see the header), or a few more, never
// fewer. Coordinates are finite.
std::vector<Point> staircase_points(std::vector<Point> points) {
  if (points.empty()) return points;
  // Cheap first cut: a point that the most extreme point of each quadrant's diagonal beats in
  // that quadrant is on no staircase. (For a disc this removes the inscribed square's points.)
  // In one pass, the first point of greatest rank for each diagonal.
  Point pivot[4];
  double best[4];
  const auto ranks = [](const Point& p, double (&r)[4]) {
    for (size_t q = 0; q < 4; ++q) {
      r[q] = kDirections[q][0] * static_cast<double>(p.x) + kDirections[q][1] * static_cast<double>(p.y);
    }
  };
  ranks(points.front(), best);
  std::fill(std::begin(pivot), std::end(pivot), points.front());
  for (const Point& p : points) {
    double r[4];
    ranks(p, r);
    for (size_t q = 0; q < 4; ++q) {
      if (best[q] < r[q]) {
        best[q] = r[q];
        pivot[q] = p;
      }
    }
  }
  std::erase_if(points, [&](const Point& p) {
    for (size_t q = 0; q < 4; ++q) {
      if (!beats(pivot[q], p, kDirections[q][0], kDirections[q][1])) return false;
    }
    return true;
  });

  // The staircases proper, from one sort by x, then y. Walking down from the largest x, a group
  // of equal x at a time, a point is on the staircase of (+x, +y) when it has its group's largest
  // y and that exceeds every y of the groups before; on that of (+x, -y) likewise with the
  // smallest y. Walking up from the smallest x gives the quadrants of -x.
  std::sort(points.begin(), points.end(),
            [](const Point& l, const Point& r) { return l.x != r.x ? l.x < r.x : l.y < r.y; });
  std::vector<size_t> starts;  // group g is [starts[g], starts[g + 1])
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0 || points[i].x != points[i - 1].x) starts.push_back(i);
  }
  starts.push_back(points.size());
  const size_t groups = starts.size() - 1;
  std::vector<bool> keep(points.size(), false);
  const auto visit = [&](size_t g, float& highest, float& lowest) {
    const float lo = points[starts[g]].y;
    const float hi = points[starts[g + 1] - 1].y;
    for (size_t i = starts[g]; i < starts[g + 1]; ++i) {
      const float y = points[i].y;
      if ((y == hi && y > highest) || (y == lo && y < lowest)) keep[i] = true;
    }
    highest = std::max(highest, hi);
    lowest = std::min(lowest, lo);
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float highest = -kInf, lowest = kInf;
  for (size_t g = groups; g-- > 0;) visit(g, highest, lowest);
  highest = -kInf;
  lowest = kInf;
  for (size_t g = 0; g < groups; ++g) visit(g, highest, lowest);

  std::vector<Point> out;
  for (size_t i = 0; i < points.size(); ++i) {
    if (keep[i]) out.push_back(points[i]);
  }
  // Exact duplicates (same bits) would only be turned twice.
  const auto key = [](const Point& p) {
    return uint64_t{std::bit_cast<uint32_t>(p.x)} << 32 | std::bit_cast<uint32_t>(p.y);
  };
  std::sort(out.begin(), out.end(), [&](const Point& l, const Point& r) { return key(l) < key(r); });
  out.erase(std::unique(out.begin(), out.end(), [&](const Point& l, const Point& r) { return key(l) == key(r); }),
            out.end());
  return out;
}

size_t padded_size(size_t n) { return (n + PreparedMesh::kPadding - 1) / PreparedMesh::kPadding * PreparedMesh::kPadding; }

// x values, then y values, each padded to a multiple of kPadding with the first point.
std::vector<float> padded_coords(const std::vector<Point>& points) {
  const size_t padded = padded_size(points.size());
  std::vector<float> out(2 * padded);
  for (size_t i = 0; i < padded; ++i) {
    const Point& p = points[i < points.size() ? i : 0];
    out[i] = p.x;
    out[padded + i] = p.y;
  }
  return out;
}

}  // namespace

PreparedMesh::PreparedMesh(std::span<const Vector3> mesh) : source_size_(mesh.size()) {
  std::vector<Point> points;
  points.reserve(mesh.size());
  for (const Vector3& v : mesh) {
    if (std::isnan(v.x) || std::isnan(v.y)) continue;  // moves no bound
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) {  // not reduced
      max_abs_ = std::numeric_limits<float>::infinity();
      return;
    }
    max_abs_ = std::max({max_abs_, std::fabs(v.x), std::fabs(v.y)});
    points.push_back({v.x, v.y});
  }
  reduced_ = true;
  const std::vector<Point> candidates = staircase_points(std::move(points));
  if (candidates.empty()) return;
  candidates_ = candidates.size();
  padded_ = padded_size(candidates_);
  coords_ = padded_coords(candidates);
}

}  // namespace fennistock::strewmill
