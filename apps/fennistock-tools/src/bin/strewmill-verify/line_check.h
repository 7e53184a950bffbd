// The exact line format of strewmill's JSON-lines files, checked line by line without the archives:
//
//   {"obj_id":"0x020019F2","x":12.345678,...,"scale":1.000000,"source_cell_x":3,"source_cell_y":7,"source_obj_idx":0}
//
// Keys in this order and nothing else, no spaces; obj_id "0x" and eight upper-case hex digits of a
// GfxObj (0x01) or setup (0x02) id; every float C's "%.6f" of some single-precision value (a zero
// of either sign as 0.000000) or `null`; unsigned decimal integers without leading zeros.
// Beyond the syntax, what every bake guarantees: x and y within 0 to 192, qx and qy 0, qw and qz
// within -1 to 1, source_cell_x and source_cell_y within 0 to 8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fennistock::verify {

// Nothing when `line` (without its line feed) is a line strewmill can write, otherwise the first
// thing wrong with it, e.g. "`x` is `1.5`, not a number with six decimals or null".
[[nodiscard]] std::optional<std::string> check_line(std::string_view line);

// True when `text` is what the files write for some finite single-precision float.
[[nodiscard]] bool is_float_text(std::string_view text);

// `text` made safe for a one-line report: printable ASCII kept, every other byte as \xNN, cut
// after `max` bytes with "...".
[[nodiscard]] std::string printable(std::string_view text, size_t max = 40);

}  // namespace fennistock::verify
