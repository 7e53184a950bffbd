#include "fennistock/strewmill/jsonl.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace fennistock::strewmill {
namespace {

constexpr uint64_t kMillion = 1000000;

// The longest float text: the C library's "%.6f" of the largest float is 46 characters.
constexpr size_t kMaxFloatText = 64;
// The longest line: 168 bytes of keys and punctuation, ten of obj_id, eight floats and three
// 32-bit decimals.
constexpr size_t kMaxLine = 168 + 10 + 8 * kMaxFloatText + 3 * 10;

// Each writer puts its text at `p` and returns the end; the caller provides the room.
char* put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

char* put_pair(char* p, uint64_t two_digits) {
  std::memcpy(p, &kDigitPairs[2 * two_digits], 2);
  return p + 2;
}

char* put_u64(char* p, uint64_t v) {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) return put_pair(p, v);
  char digits[20];
  int n = 20;
  while (v >= 100) {
    n -= 2;
    std::memcpy(&digits[n], &kDigitPairs[2 * (v % 100)], 2);
    v /= 100;
  }
  if (v >= 10) {
    n -= 2;
    std::memcpy(&digits[n], &kDigitPairs[2 * v], 2);
  } else {
    digits[--n] = static_cast<char>('0' + v);
  }
  std::memcpy(p, &digits[n], static_cast<size_t>(20 - n));
  return p + (20 - n);
}

char* put_hex8(char* p, uint32_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int k = 7; k >= 0; --k) p[7 - k] = kHex[(v >> (4 * k)) & 0xF];
  return p + 8;
}

char* put_float(char* p, float value) {
  if (!std::isfinite(value)) return put(p, "null");
  if (value == 0.0f) return put(p, "0.000000");  // both zeros; "-0.000000" is kept for tiny negative values only
  // value = m * 2^e exactly; compute round-half-even(|value| * 10^6) in integers.
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t biased = (bits >> 23) & 0xFF;
  const uint64_t m = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
  const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  uint64_t scaled;
  if (e >= 0) {
    if (e > 19) {  // beyond 2^43: rare enough to leave to the C library
      const int n = std::snprintf(p, kMaxFloatText, "%.6f", static_cast<double>(value));
      return p + n;
    }
    scaled = (m << e) * kMillion;
  } else {
    const uint64_t q_full = m * kMillion;  // < 2^44
    const int shift = -e;
    if (shift >= 64) {
      scaled = 0;  // below half a millionth
    } else {
      const uint64_t q = q_full >> shift;
      const uint64_t r = q_full & ((uint64_t{1} << shift) - 1);
      const uint64_t half = uint64_t{1} << (shift - 1);
      scaled = q + ((r > half || (r == half && (q & 1) != 0)) ? 1 : 0);
    }
  }
  if ((bits >> 31) != 0) *p++ = '-';
  p = put_u64(p, scaled / kMillion);
  *p++ = '.';
  const uint64_t f = scaled % kMillion;
  p = put_pair(p, f / 10000);
  p = put_pair(p, f / 100 % 100);
  return put_pair(p, f % 100);
}

}  // namespace

void append_json_float(std::string& out, float value) {
  char text[kMaxFloatText];
  out.append(text, put_float(text, value));
}

void append_placement_line(std::string& out, const Placement& p) {
  char line[kMaxLine];
  char* w = put(line, "{\"obj_id\":\"0x");
  w = put_hex8(w, p.obj_id);
  w = put(w, "\",\"x\":");
  w = put_float(w, p.x);
  w = put(w, ",\"y\":");
  w = put_float(w, p.y);
  w = put(w, ",\"z\":");
  w = put_float(w, p.z);
  w = put(w, ",\"qw\":");
  w = put_float(w, p.qw);
  w = put(w, ",\"qx\":");
  w = put_float(w, p.qx);
  w = put(w, ",\"qy\":");
  w = put_float(w, p.qy);
  w = put(w, ",\"qz\":");
  w = put_float(w, p.qz);
  w = put(w, ",\"scale\":");
  w = put_float(w, p.scale);
  w = put(w, ",\"source_cell_x\":");
  w = put_u64(w, p.source_cell_x);
  w = put(w, ",\"source_cell_y\":");
  w = put_u64(w, p.source_cell_y);
  w = put(w, ",\"source_obj_idx\":");
  w = put_u64(w, p.source_obj_idx);
  w = put(w, "}\n");
  out.append(line, w);
}

void append_jsonl(std::string& out, std::span<const Placement> placements) {
  constexpr size_t kTypicalLine = 224;  // keys and punctuation take 168 bytes
  out.reserve(out.size() + placements.size() * kTypicalLine);
  for (const Placement& p : placements) append_placement_line(out, p);
}

}  // namespace fennistock::strewmill
