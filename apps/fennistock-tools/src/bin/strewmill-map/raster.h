// Drawing a map of landblocks: the legend, the image geometry and a band of image rows with the
// operations that paint terrain, building outlines and placement dots into it.
//
// The image shows columns X left to right and rows Y bottom to top, `px` pixels per landblock
// side. A landblock's local point (x, y) lies at the continuous image position
//   col = (X - lo_x) * px + x * px / 192,   row = (hi_y - Y) * px + (192 - y) * px / 192
// and pixel (c, r) covers [c, c + 1) x [r, r + 1): a point on a landblock's edge x = 192 (or y = 0)
// falls in the first pixel of the landblock to its right (below).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fennistock/strewmill/height.h"
#include "fennistock/strewmill/lib.h"

namespace fennistock::map {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The legend.
inline constexpr Rgb kEmptyColour{0x1C, 0x1C, 0x1C};     // no terrain, or not in the list
inline constexpr Rgb kRoadColour{0xC8, 0xA8, 0x78};      // road, before shading
inline constexpr Rgb kGfxObjColour{0xFF, 0xE1, 0x4D};    // a placed GfxObj (0x01...)
inline constexpr Rgb kSetupColour{0x26, 0xC6, 0xDA};     // a placed setup (0x02...)
inline constexpr Rgb kBuildingColour{0xFF, 0x30, 0x30};  // a building footprint's outline
// A dot's radius in units is this times the placement's scale (at most 24), at least one pixel.
inline constexpr float kDotRadiusPerScale = 2.0f;

// The drawn rectangle of landblocks and the pixels per landblock.
struct Geometry {
  uint32_t lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;  // inclusive
  uint32_t px = 1;
  uint32_t width() const { return (hi_x - lo_x + 1) * px; }
  uint32_t height() const { return (hi_y - lo_y + 1) * px; }
  double col(uint32_t x_lb, double x) const { return double(x_lb - lo_x) * px + x * px / 192.0; }
  double row(uint32_t y_lb, double y) const { return double(hi_y - y_lb) * px + (192.0 - y) * px / 192.0; }
};

// The lowest and highest height of the region's table, for the colour ramp.
struct HeightRange {
  float lo = 0;
  float hi = 1;
};

// The image rows of one landblock row: `px` rows of the full width, 8-bit RGB.
class Band {
 public:
  explicit Band(const Geometry& g) : g_(g), pixels_(size_t{g.width()} * g.px * 3) {}

  // Starts the band of landblock row `y_lb`, every pixel empty.
  void reset(uint32_t y_lb);
  // Sets the pixel at image column `c`, image row `r`; pixels outside the band are left alone.
  void set(int64_t c, int64_t r, Rgb colour);
  Rgb get(int64_t c, int64_t r) const;
  int64_t top() const { return top_; }
  std::span<const uint8_t> bytes() const { return pixels_; }

 private:
  Geometry g_;
  int64_t top_ = 0;
  std::vector<uint8_t> pixels_;
};

// The terrain of landblock (x_lb, y_lb), which must be the band's row: every pixel coloured by
// the bilinear height at its centre, shaded by the slope there (light from the upper left), and
// road where the vertex nearest the centre has road bits.
void draw_terrain(Band& band, const Geometry& g, uint32_t x_lb, uint32_t y_lb, const strewmill::HeightGrid& heights,
                  const std::array<uint16_t, 81>& terrain, const HeightRange& range);

// A placement of landblock (x_lb, y_lb) as a disc coloured by its object's kind, sized by its
// scale. Placements with a non-finite position are not drawn.
void draw_dot(Band& band, const Geometry& g, uint32_t x_lb, uint32_t y_lb, const strewmill::Placement& p);

// A building footprint of landblock (x_lb, y_lb) as a one-pixel outline. Boxes with a non-finite
// or inverted side (a building whose mesh had no points) are not drawn.
void draw_outline(Band& band, const Geometry& g, uint32_t x_lb, uint32_t y_lb, const strewmill::BuildingFootprint& box);

}  // namespace fennistock::map
