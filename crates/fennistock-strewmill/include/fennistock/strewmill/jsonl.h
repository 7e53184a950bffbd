// The JSON-lines text of placements, byte for byte as the tool's files hold it.
#pragma once

#include <span>
#include <string>

#include "fennistock/strewmill/lib.h"

namespace fennistock::strewmill {

// Appends a float as C's "%.6f" of the value widened to double (exact decimal value rounded to six
// places, ties to even), writing a zero of either sign as "0.000000". A NaN or an infinity, which
// only a damaged archive can produce, is written as `null`, so every line stays valid JSON.
void append_json_float(std::string& out, float value);
// One placement as its JSON line, line feed included:
// {"obj_id":"0x020019F2","x":12.345678,...,"source_obj_idx":0}
void append_placement_line(std::string& out, const Placement& p);
// One line per placement, in order: the whole content of a landblock's JSON-lines file.
void append_jsonl(std::string& out, std::span<const Placement> placements);

}  // namespace fennistock::strewmill
