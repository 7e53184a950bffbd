#include "fennistock/strewmill/jsonl.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace fennistock::strewmill {
namespace {

constexpr uint64_t kMillion = 1000000;

// Appends the decimal digits of v.
void append_u64(std::string& out, uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

void append_json_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0f) {  // both zeros; "-0.000000" is kept for tiny negative values only
    out += "0.000000";
    return;
  }
  // value = m * 2^e exactly; compute round-half-even(|value| * 10^6) in integers.
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t biased = (bits >> 23) & 0xFF;
  const uint64_t m = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
  const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  uint64_t scaled;
  if (e >= 0) {
    if (e > 19) {  // beyond 2^43: rare enough to leave to the C library
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(value));
      out += buf;
      return;
    }
    scaled = (m << e) * kMillion;
  } else {
    const uint64_t p = m * kMillion;  // < 2^44
    const int shift = -e;
    if (shift >= 64) {
      scaled = 0;  // below half a millionth
    } else {
      const uint64_t q = p >> shift;
      const uint64_t r = p & ((uint64_t{1} << shift) - 1);
      const uint64_t half = uint64_t{1} << (shift - 1);
      scaled = q + ((r > half || (r == half && (q & 1) != 0)) ? 1 : 0);
    }
  }
  if ((bits >> 31) != 0) out.push_back('-');
  append_u64(out, scaled / kMillion);
  out.push_back('.');
  const uint64_t frac = scaled % kMillion;
  char six[6];
  uint64_t f = frac;
  for (int k = 5; k >= 0; --k) {
    six[k] = static_cast<char>('0' + f % 10);
    f /= 10;
  }
  out.append(six, 6);
}

void append_placement_line(std::string& out, const Placement& p) {
  fmt::format_to(std::back_inserter(out), "{{\"obj_id\":\"0x{:08X}\",\"x\":", p.obj_id);
  append_json_float(out, p.x);
  out += ",\"y\":";
  append_json_float(out, p.y);
  out += ",\"z\":";
  append_json_float(out, p.z);
  out += ",\"qw\":";
  append_json_float(out, p.qw);
  out += ",\"qx\":";
  append_json_float(out, p.qx);
  out += ",\"qy\":";
  append_json_float(out, p.qy);
  out += ",\"qz\":";
  append_json_float(out, p.qz);
  out += ",\"scale\":";
  append_json_float(out, p.scale);
  out += ",\"source_cell_x\":";
  append_u64(out, p.source_cell_x);
  out += ",\"source_cell_y\":";
  append_u64(out, p.source_cell_y);
  out += ",\"source_obj_idx\":";
  append_u64(out, p.source_obj_idx);
  out += "}\n";
}

void append_jsonl(std::string& out, std::span<const Placement> placements) {
  constexpr size_t kTypicalLine = 224;  // keys and punctuation take 168 bytes
  out.reserve(out.size() + placements.size() * kTypicalLine);
  for (const Placement& p : placements) append_placement_line(out, p);
}

}  // namespace fennistock::strewmill
