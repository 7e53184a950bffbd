/*
 * Checks one JSON-lines record against the exact text strewmill writes, without a JSON parser. A
 * Cursor walks the line, expecting obj_id and then each key of kFloatFields and kIntFields in that
 * fixed order, and hands the text up to the next comma or brace to that field's check. Float
 * checks test the six-decimal shape first, then whether append_json_float prints some
 * single-precision value as that text, then the field's Range. The first problem ends the check
 * and comes back as a message, with quoted input passed through printable to keep it on one line.
 */
#include "line_check.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "fennistock/strewmill/jsonl.h"

namespace fennistock::verify {
namespace {

// What a float field may hold beyond the syntax.
enum class Range { kAny, kLandblock, kZero, kUnit };

struct FloatField {
  std::string_view key;
  Range range;
};

// Listed in the order the keys appear on a line; check_line walks this array in order, so
// reordering it changes the accepted format.
constexpr std::array<FloatField, 8> kFloatFields = {{{"x", Range::kLandblock},
                                                     {"y", Range::kLandblock},
                                                     {"z", Range::kAny},
                                                     {"qw", Range::kUnit},
                                                     {"qx", Range::kZero},
                                                     {"qy", Range::kZero},
                                                     {"qz", Range::kUnit},
                                                     {"scale", Range::kAny}}};

struct IntField {
  std::string_view key;
  uint32_t max;
};

// Cell coordinates lie within 0 to 8; source_obj_idx takes any 32-bit value, so only its syntax
// limits it.
constexpr std::array<IntField, 3> kIntFields = {
    {{"source_cell_x", 8}, {"source_cell_y", 8}, {"source_obj_idx", UINT32_MAX}}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the line that knows where it stands, for the messages.
class Cursor {
 public:
  explicit Cursor(std::string_view line) : line_(line) {}

  // Takes `"key":` (after `{` for the first key, `,` for the others) or says what was found.
  std::optional<std::string> key(std::string_view key, bool first) {
    // Example: for x the expected text is `,"x":`. Reported bytes count from 1, so a mismatch
    // right after the 22-byte `{"obj_id":"0x020019F2"` reads "at byte 23".
    const std::string expected = fmt::format("{}\"{}\":", first ? "{" : ",", key);
    if (line_.substr(pos_).starts_with(expected)) {
      pos_ += expected.size();
      return std::nullopt;
    }
    return fmt::format("expected `{}` at byte {}, found `{}`", expected, pos_ + 1, printable(line_.substr(pos_)));
  }

  // The text up to the next `,` or `}` (or the end of the line).
  std::string_view value() {
    // find_first_of gives npos when neither byte follows, and clamping to the size takes the rest
    // of the line. The cursor stops on the delimiter, so the next key() call sees its comma, or
    // rest() sees the `}`.
    const size_t end = std::min(line_.find_first_of(",}", pos_), line_.size());
    const std::string_view v = line_.substr(pos_, end - pos_);
    pos_ = end;
    return v;
  }

  size_t pos() const { return pos_; }
  std::string_view rest() const { return line_.substr(pos_); }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

// -?(0|[1-9][0-9]*)\.[0-9]{6}
bool has_six_decimal_form(std::string_view t) {
  if (t.starts_with('-')) t.remove_prefix(1);
  const size_t dot = t.find('.');
  // The point needs at least one digit before it and exactly six after it, so `1.5` and `.500000`
  // fail here.
  if (dot == std::string_view::npos || dot == 0 || t.size() - dot != 7) return false;
  // A leading zero is allowed only as the single integer digit: `0.100000` passes, `012.345678`
  // fails.
  if (dot > 1 && t[0] == '0') return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i != dot && !is_digit(t[i])) return false;
  }
  return true;
}

std::optional<std::string> check_float(const FloatField& field, std::string_view v) {
  // null passes for every field except the kZero ones, qx and qy.
  if (v == "null") {
    if (field.range == Range::kZero) return fmt::format("`{}` is null, but it is always 0.000000", field.key);
    return std::nullopt;
  }
  if (!has_six_decimal_form(v)) {
    return fmt::format("`{}` is `{}`, not a number with six decimals or null", field.key, printable(v));
  }
  if (!is_float_text(v)) {
    return fmt::format("`{}` is `{}`, which is not the six-decimal text of any single-precision float", field.key,
                       printable(v));
  }
  const double d = std::strtod(std::string(v).c_str(), nullptr);
  switch (field.range) {
    case Range::kAny:
      break;
    case Range::kLandblock:  // a tiny negative value ("-0.000000") is below 0 too
      if (v.starts_with('-') || d > 192.0) return fmt::format("`{}` is {}, outside 0 to 192", field.key, v);
      break;
    case Range::kZero:
      // Compared as text, so only the exact print of zero passes; `-0.000000` fails here too.
      if (v != "0.000000") return fmt::format("`{}` is {}, but it is always 0.000000", field.key, v);
      break;
    case Range::kUnit:
      if (d < -1.0 || d > 1.0) return fmt::format("`{}` is {}, outside -1 to 1", field.key, v);
      break;
  }
  return std::nullopt;
}

std::optional<std::string> check_int(const IntField& field, std::string_view v) {
  uint64_t n = 0;
  // Empty text, more than 10 characters, or a leading zero on a longer number fail before any
  // digit is read. Ten digits stay far below 2^64, so n cannot wrap.
  bool digits = !v.empty() && v.size() <= 10 && !(v.size() > 1 && v[0] == '0');
  for (const char c : v) {
    if (!digits || !is_digit(c)) {
      digits = false;
      break;
    }
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  // Example: `4294967296` has ten digits but exceeds UINT32_MAX, so it fails here; `-1` fails
  // earlier on its sign.
  if (!digits || n > UINT32_MAX) {
    return fmt::format("`{}` is `{}`, not an unsigned 32-bit decimal integer", field.key, printable(v));
  }
  if (n > field.max) return fmt::format("`{}` is {}, outside 0 to {}", field.key, v, field.max);
  return std::nullopt;
}

bool is_upper_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }

std::optional<std::string> check_obj_id(std::string_view v) {
  // Twelve bytes: the opening quote, `0x`, eight digits at indices 3 to 10 and the closing quote.
  bool ok = v.size() == 12 && v.starts_with("\"0x") && v.ends_with('"');
  for (size_t i = 3; ok && i < 11; ++i) ok = is_upper_hex(v[i]);
  if (!ok) {
    return fmt::format("`obj_id` is `{}`, not \"0x\" and eight upper-case hex digits in quotes", printable(v));
  }
  // The first two hex digits give the id's kind. The message shows the id without its quotes.
  if (v.substr(3, 2) != "01" && v.substr(3, 2) != "02") {
    return fmt::format("`obj_id` {} is neither a GfxObj (0x01) nor a setup (0x02) id", v.substr(1, 10));
  }
  return std::nullopt;
}

}  // namespace

std::string printable(std::string_view text, size_t max) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cut is tested before each byte, so exactly `max` bytes are kept and `...` appears only
    // when more follow: ("abcdef", 3) gives `abc...`.
    if (i == max) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02X}", c);
    }
  }
  return out;
}

bool is_float_text(std::string_view text) {
  // The longest text is that of -FLT_MAX: 40 digits, the point and six decimals.
  if (text.empty() || text.size() > 48) return false;
  const double d = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(d)) return false;
  // Converting the double may round to either float next to the text's value; try both sides.
  const float f0 = std::fabs(d) >= FLT_MAX ? (d < 0 ? -FLT_MAX : FLT_MAX) : static_cast<float>(d);
  // Example: 16777217 lies between the floats 16777216 and 16777218. The cast gives one of them,
  // and none of the three candidates prints as `16777217.000000`, so that text is rejected.
  // Infinite neighbours of ±FLT_MAX are skipped.
  for (const float f : {f0, std::nextafter(f0, -INFINITY), std::nextafter(f0, INFINITY)}) {
    if (!std::isfinite(f)) continue;
    std::string printed;
    strewmill::append_json_float(printed, f);
    if (printed == text) return true;
  }
  return false;
}

std::optional<std::string> check_line(std::string_view line) {
  Cursor c(line);
  if (auto problem = c.key("obj_id", true)) return problem;
  if (auto problem = check_obj_id(c.value())) return problem;
  for (const FloatField& field : kFloatFields) {
    if (auto problem = c.key(field.key, false)) return problem;
    if (auto problem = check_float(field, c.value())) return problem;
  }
  for (const IntField& field : kIntFields) {
    if (auto problem = c.key(field.key, false)) return problem;
    if (auto problem = check_int(field, c.value())) return problem;
  }
  // After the last integer the cursor stands on the next `,` or `}`, or at the end. Anything but a
  // lone `}`, such as a trailing CR or an extra key, is reported with its 1-based byte.
  if (c.rest() != "}") {
    return fmt::format("expected `}}` and the end of the line at byte {}, found `{}`", c.pos() + 1,
                       printable(c.rest()));
  }
  return std::nullopt;
}

}  // namespace fennistock::verify
