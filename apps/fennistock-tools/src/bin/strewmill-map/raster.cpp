/*
 * Paints one landblock row of the map into a Band, a buffer of px image rows at full width, before
 * that row is written out. reset fills the buffer with the empty colour and records the band's
 * first image row. set and get take whole-image coordinates and ignore any pixel outside the band.
 * That lets draw_dot and draw_outline map a landblock's local points through Geometry's col and
 * row, and a shape reaching into a neighbouring landblock row keeps only its part in this band.
 * draw_terrain colours each pixel from the height ramp, then shades it by the slope.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace fennistock::map {
namespace {

// Slopes are steepened this much for the shading, so gentle land still shows its relief.
constexpr double kRelief = 4.0;

// Height ramp from low to high.
constexpr std::array<Rgb, 3> kRamp = {{{0x3A, 0x6B, 0x35}, {0xA8, 0x9F, 0x5B}, {0xF0, 0xF0, 0xF0}}};

// Rounds and clamps to a byte: 300.4 becomes 255 and -3 becomes 0.
uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Rgb mix(Rgb a, Rgb b, double t) {
  return {channel(a.r + (b.r - a.r) * t), channel(a.g + (b.g - a.g) * t), channel(a.b + (b.b - a.b) * t)};
}

Rgb scaled(Rgb c, double s) { return {channel(c.r * s), channel(c.g * s), channel(c.b * s)}; }

Rgb ramp(double t) {
  // A non-finite t is treated as 0. t = 0.25 mixes the first two ramp colours half and half.
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  return t < 0.5 ? mix(kRamp[0], kRamp[1], t * 2) : mix(kRamp[1], kRamp[2], t * 2 - 1);
}

// A continuous image coordinate as a pixel index, kept within `lo - 1` to `hi + 1`.
int64_t pixel_index(double v, int64_t lo, int64_t hi) {
  // Clamping before the floor keeps huge or infinite values within the int64 range. The results lo
  // - 1 and hi + 1 lie outside the image, so set drops them while the loops stay short.
  return static_cast<int64_t>(std::floor(std::clamp(v, double(lo - 1), double(hi + 1))));
}

}  // namespace

void Band::reset(uint32_t y_lb) {
  // With hi_y = 1, y_lb = 0 and px = 192, the band starts at image row 192.
  top_ = int64_t{g_.hi_y - y_lb} * g_.px;
  for (size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = kEmptyColour.r;
    pixels_[i + 1] = kEmptyColour.g;
    pixels_[i + 2] = kEmptyColour.b;
  }
}

void Band::set(int64_t c, int64_t r, Rgb colour) {
  // The bounds test also keeps the size_t offset below from wrapping for negative rows or columns.
  if (c < 0 || c >= int64_t{g_.width()} || r < top_ || r >= top_ + g_.px) return;
  const size_t at = (static_cast<size_t>(r - top_) * g_.width() + static_cast<size_t>(c)) * 3;
  pixels_[at] = colour.r;
  pixels_[at + 1] = colour.g;
  pixels_[at + 2] = colour.b;
}

Rgb Band::get(int64_t c, int64_t r) const {
  // Outside the band this returns black, not the empty colour.
  if (c < 0 || c >= int64_t{g_.width()} || r < top_ || r >= top_ + g_.px) return {};
  const size_t at = (static_cast<size_t>(r - top_) * g_.width() + static_cast<size_t>(c)) * 3;
  return {pixels_[at], pixels_[at + 1], pixels_[at + 2]};
}

void draw_terrain(Band& band, const Geometry& g, uint32_t x_lb, uint32_t y_lb, const strewmill::HeightGrid& heights,
                  const std::array<uint16_t, 81>& terrain, const HeightRange& range) {
  // A span of 1 when the range is flat or inverted, so the division below never uses zero.
  const double span = range.hi > range.lo ? double(range.hi) - range.lo : 1.0;
  // Light from the upper left of the map (-x, +y) and above.
  const double lx = -1.0, ly = 1.0, lz = 1.5;
  const double l_norm = std::sqrt(lx * lx + ly * ly + lz * lz);
  const int64_t left = int64_t{x_lb - g.lo_x} * g.px;
  const int64_t top = int64_t{g.hi_y - y_lb} * g.px;
  // At px = 4, each pixel covers 48 landblock units.
  const double unit = 192.0 / g.px;  // landblock units per pixel
  for (uint32_t j = 0; j < g.px; ++j) {
    // Local y grows upward while image rows grow downward, so row j = 0 samples near y = 192.
    const double y = 192.0 - (j + 0.5) * unit;
    for (uint32_t i = 0; i < g.px; ++i) {
      const double x = (i + 0.5) * unit;
      const float h = strewmill::bilinear_height_from_grid(heights, static_cast<float>(x), static_cast<float>(y));
      // The slope of the bilinear surface at the point, from the corners of its cell.
      const int cx = std::min(7, static_cast<int>(x / 24));
      const int cy = std::min(7, static_cast<int>(y / 24));
      const double tx = x / 24 - cx, ty = y / 24 - cy;
      const double h00 = heights[9 * cx + cy], h10 = heights[9 * (cx + 1) + cy];
      const double h01 = heights[9 * cx + cy + 1], h11 = heights[9 * (cx + 1) + cy + 1];
      // Partial derivatives of the bilinear cell, steepened by kRelief; the surface normal is
      // (-dx, -dy, 1).
      const double dx = kRelief * ((h10 - h00) * (1 - ty) + (h11 - h01) * ty) / 24;
      const double dy = kRelief * ((h01 - h00) * (1 - tx) + (h11 - h10) * tx) / 24;
      // The cosine between the normal and the light. Flat ground gives 1.5 / sqrt(4.25), about
      // 0.73.
      double lambert = (-dx * lx - dy * ly + lz) / (std::sqrt(dx * dx + dy * dy + 1) * l_norm);
      if (!std::isfinite(lambert)) lambert = 1;
      // Shade runs from 0.45 for ground facing away from the light to 1.1. Flat ground gives about
      // 0.92.
      const double shade = 0.45 + 0.65 * std::max(0.0, lambert);
      // The nearest vertex is chosen by rounding x / 24 and clamping it to 0 to 8.
      const int vx = std::clamp(static_cast<int>(std::lround(x / 24)), 0, 8);
      const int vy = std::clamp(static_cast<int>(std::lround(y / 24)), 0, 8);
      // Either of the two low bits of the vertex's terrain word marks road.
      const bool road = (terrain[9 * vx + vy] & 0x3) != 0;
      const Rgb base = road ? kRoadColour : ramp((double(h) - range.lo) / span);
      band.set(left + i, top + j, scaled(base, shade));
    }
  }
}

void draw_dot(Band& band, const Geometry& g, uint32_t x_lb, uint32_t y_lb, const strewmill::Placement& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // A high byte of 0x01 gets the GfxObj colour; any other id gets the setup colour.
  const Rgb colour = (p.obj_id >> 24) == 0x01 ? kGfxObjColour : kSetupColour;
  const double c = g.col(x_lb, p.x);
  const double r = g.row(y_lb, p.y);
  // Scale 1.5 gives 3 units, which is 3 pixels at px 192 and 0.25 pixels at px 16. A scale of zero
  // or less gives radius 0.
  const double units = p.scale > 0 ? std::min(24.0, double(kDotRadiusPerScale) * p.scale) : 0.0;
  const double radius = units * g.px / 192.0;
  const int64_t w = g.width(), h = g.height();
  // The centre pixel is always set, so a dot smaller than a pixel still shows.
  band.set(pixel_index(c, 0, w), pixel_index(r, 0, h), colour);
  for (int64_t pr = pixel_index(r - radius, 0, h); pr <= pixel_index(r + radius, 0, h); ++pr) {
    for (int64_t pc = pixel_index(c - radius, 0, w); pc <= pixel_index(c + radius, 0, w); ++pc) {
      const double dc = pc + 0.5 - c, dr = pr + 0.5 - r;
      // Pixels of the bounding square count when their centre lies within the radius.
      if (dc * dc + dr * dr <= radius * radius) band.set(pc, pr, colour);
    }
  }
}

void draw_outline(Band& band, const Geometry& g, uint32_t x_lb, uint32_t y_lb,
                  const strewmill::BuildingFootprint& box) {
  for (const float v : {box.min_x, box.min_y, box.max_x, box.max_y}) {
    if (!std::isfinite(v)) return;
  }
  if (box.min_x > box.max_x || box.min_y > box.max_y) return;
  const int64_t w = g.width(), h = g.height();
  const int64_t c0 = pixel_index(g.col(x_lb, box.min_x), 0, w);
  const int64_t c1 = pixel_index(g.col(x_lb, box.max_x), 0, w);
  // max_y maps to the smaller row index, because rows grow downward.
  const int64_t r0 = pixel_index(g.row(y_lb, box.max_y), 0, h);  // top
  const int64_t r1 = pixel_index(g.row(y_lb, box.min_y), 0, h);  // bottom
  for (int64_t c = std::max<int64_t>(c0, 0); c <= std::min(c1, w - 1); ++c) {
    // Rows r0 and r1 outside this band are dropped by set.
    band.set(c, r0, kBuildingColour);
    band.set(c, r1, kBuildingColour);
  }
  // Only the band's rows are visited. c0 or c1 may be -1 or w, which set ignores.
  for (int64_t r = std::max({r0, band.top(), int64_t{0}}); r <= std::min({r1, band.top() + g.px - 1, h - 1}); ++r) {
    band.set(c0, r, kBuildingColour);
    band.set(c1, r, kBuildingColour);
  }
}

}  // namespace fennistock::map
