// LandblockId: the 16-bit id 0xXXYY of a landblock (column X in the high byte, row Y in the low
// byte), and the record ids derived from it.
#pragma once

#include <compare>
#include <cstdint>

namespace fennistock {

class LandblockId {
 public:
  constexpr LandblockId() = default;
  constexpr explicit LandblockId(uint16_t id) : id_(id) {}

  constexpr uint16_t value() const { return id_; }
  constexpr uint32_t column() const { return id_ >> 8; }  // X
  constexpr uint32_t row() const { return id_ & 0xFFu; }  // Y

  // The cell archive's terrain record, 0xXXYYFFFF.
  constexpr uint32_t cell_id() const { return record_base() | 0xFFFFu; }
  // The cell archive's LandblockInfo record, 0xXXYYFFFE.
  constexpr uint32_t info_id() const { return record_base() | 0xFFFEu; }
  // The id in the upper half of a 32-bit value, 0xXXYY0000, as the bake takes it.
  constexpr uint32_t record_base() const { return uint32_t{id_} << 16; }

  friend constexpr auto operator<=>(LandblockId, LandblockId) = default;

 private:
  uint16_t id_ = 0;
};

}  // namespace fennistock
