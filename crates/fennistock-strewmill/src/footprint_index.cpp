#include "footprint_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "footprint.h"

namespace fennistock::strewmill::internal {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kCellWidth = 192.0f / FootprintIndex::kCells;

bool has_nan(const BuildingFootprint& b) {
  return std::isnan(b.min_x) || std::isnan(b.min_y) || std::isnan(b.max_x) || std::isnan(b.max_y);
}
bool inverted_infinite(float lo, float hi) { return lo == kInf && hi == -kInf; }
bool full_span(float lo, float hi) { return lo == -kInf && hi == kInf; }

}  // namespace

FootprintIndex::FootprintIndex() = default;

int FootprintIndex::cell_of(float v) {
  // REQUIRES: v is not NaN. Monotone in v: floor is, and so is the clamp.
  if (!(v >= 0.0f)) return 0;
  if (!(v < 192.0f)) return kCells - 1;
  return std::min(kCells - 1, static_cast<int>(std::floor(v / kCellWidth)));
}

void FootprintIndex::insert(const BuildingFootprint& box) {
  boxes_.push_back(box);
  min_x_.push_back(box.min_x);
  min_y_.push_back(box.min_y);
  max_x_.push_back(box.max_x);
  max_y_.push_back(box.max_y);
  if (!cells_.empty()) {
    place(static_cast<uint32_t>(boxes_.size() - 1));
  } else if (boxes_.size() >= kGridThreshold) {
    // Enough boxes that scanning them all costs more than the grid: build it now.
    cells_.resize(kCells * kCells);
    pool_.reserve(16 * boxes_.size());
    for (uint32_t id = 0; id < boxes_.size(); ++id) place(id);
  }
}

std::vector<BuildingFootprint> FootprintIndex::take_boxes() {
  std::vector<BuildingFootprint> out = std::move(boxes_);
  *this = FootprintIndex();
  return out;
}

void FootprintIndex::place(uint32_t id) {
  const BuildingFootprint& box = boxes_[id];
  if (has_nan(box)) {
    nan_.push_back(id);
    return;
  }
  if (full_span(box.min_x, box.max_x) || full_span(box.min_y, box.max_y)) full_span_.push_back(id);
  if (inverted_infinite(box.min_x, box.max_x) || inverted_infinite(box.min_y, box.max_y)) {
    inverted_infinite_.push_back(id);
    return;
  }
  // An inverted axis is placed by the interval between its bounds.
  const int x0 = cell_of(std::min(box.min_x, box.max_x));
  const int x1 = cell_of(std::max(box.min_x, box.max_x));
  const int y0 = cell_of(std::min(box.min_y, box.max_y));
  const int y1 = cell_of(std::max(box.min_y, box.max_y));
  for (int cx = x0; cx <= x1; ++cx) {
    for (int cy = y0; cy <= y1; ++cy) file(static_cast<size_t>(cx * kCells + cy), id);
  }
}

bool FootprintIndex::any_of(const std::vector<uint32_t>& ids, const BuildingFootprint& box) const {
  for (const uint32_t id : ids) {
    if (overlaps(box, boxes_[id])) return true;
  }
  return false;
}

void FootprintIndex::file(size_t cell_index, uint32_t id) {
  Cell& cell = cells_[cell_index];
  if (cell.size == 0 || (cell.size >= 4 && std::has_single_bit(cell.size))) {  // no room left
    const size_t capacity = cell.size == 0 ? 4 : size_t{2} * cell.size;
    const size_t begin = pool_.size();
    pool_.resize(begin + capacity);
    std::copy_n(pool_.begin() + ptrdiff_t{4} * cell.quad, cell.size, pool_.begin() + static_cast<ptrdiff_t>(begin));
    cell.quad = static_cast<uint32_t>(begin / 4);
  }
  pool_[size_t{4} * cell.quad + cell.size++] = id;
}

bool FootprintIndex::any_in_cell(size_t cell_index, const BuildingFootprint& box) const {
  const Cell& cell = cells_[cell_index];
  for (const uint32_t id : std::span<const uint32_t>(pool_.data() + size_t{4} * cell.quad, cell.size)) {
    if (overlaps(box, boxes_[id])) return true;
  }
  return false;
}

bool FootprintIndex::any_stored(const BuildingFootprint& box) const {
  const size_t n = boxes_.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Lane by lane the comparisons of overlaps(box, stored): _mm_cmpgt_ps is false for NaN, as `>`
  // is, so a box is apart exactly when one of the four is true in its lane.
  const __m128 q_min_x = _mm_set1_ps(box.min_x);
  const __m128 q_min_y = _mm_set1_ps(box.min_y);
  const __m128 q_max_x = _mm_set1_ps(box.max_x);
  const __m128 q_max_y = _mm_set1_ps(box.max_y);
  for (; i + 4 <= n; i += 4) {
    const __m128 apart_x = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(&min_x_[i]), q_max_x),
                                     _mm_cmpgt_ps(q_min_x, _mm_loadu_ps(&max_x_[i])));
    const __m128 apart_y = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(&min_y_[i]), q_max_y),
                                     _mm_cmpgt_ps(q_min_y, _mm_loadu_ps(&max_y_[i])));
    if (_mm_movemask_ps(_mm_or_ps(apart_x, apart_y)) != 0xF) return true;
  }
#endif
  for (; i < n; ++i) {
    if (overlaps(box, boxes_[i])) return true;
  }
  return false;
}

bool FootprintIndex::overlaps_any(const BuildingFootprint& box) const {
  if (cells_.empty() || has_nan(box)) return any_stored(box);
  if (any_of(nan_, box)) return true;
  // (+inf, -inf) on an axis: only a box spanning (-inf, +inf) there can overlap it.
  if (inverted_infinite(box.min_x, box.max_x) || inverted_infinite(box.min_y, box.max_y)) {
    return any_of(full_span_, box);
  }
  if ((full_span(box.min_x, box.max_x) || full_span(box.min_y, box.max_y)) && any_of(inverted_infinite_, box)) {
    return true;
  }
  // Any other box that overlaps this one shares a point with it on each axis (for an inverted
  // axis, a point of the interval between its bounds), hence a grid cell.
  const int x0 = cell_of(std::min(box.min_x, box.max_x));
  const int x1 = cell_of(std::max(box.min_x, box.max_x));
  const int y0 = cell_of(std::min(box.min_y, box.max_y));
  const int y1 = cell_of(std::max(box.min_y, box.max_y));
  for (int cx = x0; cx <= x1; ++cx) {
    for (int cy = y0; cy <= y1; ++cy) {
      if (any_in_cell(static_cast<size_t>(cx * kCells + cy), box)) return true;
    }
  }
  return false;
}

}  // namespace fennistock::strewmill::internal
