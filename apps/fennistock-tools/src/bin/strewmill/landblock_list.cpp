/*
 * Expands a --landblocks spec into 16-bit landblock ids in visiting order, keeping duplicates.
 * Three forms are accepted: "@path" (a list file, one id per line), "lo..hi" (a rectangle) or a
 * single id. Every id goes through parse_hex_u32, which trims Unicode white space, drops "0x"/"0X"
 * prefixes and reads base 16. Each form then rejects ids above 0xFFFF. A rectangle splits each id
 * into a high byte x and a low byte y and lists every (x, y) pair with x in the outer loop.
 */
#include "landblock_list.h"

#include <fcntl.h>

#include <string>

#include <fmt/format.h>

#include "fennistock/common/fd.h"
#include "fennistock/common/io_error.h"
#include "fennistock/common/text.h"

namespace fennistock::tool {
namespace {

// The shared cause for an id above 0xFFFF; each caller adds context saying which id or bound it
// was.
constexpr std::string_view kOutOfRange = "out of range integral type conversion attempted";

// The UTF-8 encodings of the White_Space characters above U+007F.
constexpr std::string_view kWideWhiteSpace[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
    "\u202F", "\u205F", "\u3000",
};

// Space plus tab, line feed, vertical tab, form feed and carriage return ('\t' through '\r').
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space character `text` starts with, or 0.
size_t leading_white_space(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.front())) return 1;
  // The wide forms are multi-byte sequences, so this returns their byte length rather than 1.
  for (const std::string_view ws : kWideWhiteSpace) {
    if (text.starts_with(ws)) return ws.size();
  }
  return 0;
}

// The length of the white space character `text` ends with, or 0.
size_t trailing_white_space(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.back())) return 1;
  for (const std::string_view ws : kWideWhiteSpace) {
    if (text.ends_with(ws)) return ws.size();
  }
  return 0;
}

// -1 marks a non-hex character, which the caller reports as an invalid digit.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The base-16 reading of `digits`, or the cause text of the first problem from the left.
Result<uint32_t, std::string_view> read_hex_digits(std::string_view digits) {
  if (digits.empty()) return std::string_view("cannot parse integer from empty string");
  // A lone "+" is a bad digit, not an empty number.
  if (digits.front() == '+' && digits.size() > 1) digits.remove_prefix(1);
  uint32_t value = 0;
  for (const char c : digits) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::string_view("invalid digit found in string");
    // The check runs before the shift loses high bits. "FFFFFFFF" passes, with value 0x0FFFFFFF
    // before its last digit. "100000000" fails, because value is already 0x10000000 before its
    // ninth digit.
    if (value > (UINT32_MAX >> 4)) return std::string_view("number too large to fit in target type");
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

// "0x" + upper-case digits without leading zeros.
std::string hex(uint32_t value) { return fmt::format("0x{:X}", value); }

Result<std::vector<uint16_t>, Error> expand_single(std::string_view spec) {
  FS_TRY(const uint32_t id, parse_hex_u32(spec));
  if (id > 0xFFFF) {
    return Error(std::string(kOutOfRange))
        .context(fmt::format("landblock id `{}` is wider than 16 bits", safe_echo(spec)));
  }
  return std::vector<uint16_t>{static_cast<uint16_t>(id)};
}

Result<std::vector<uint16_t>, Error> expand_rectangle(std::string_view spec, size_t dots) {
  FS_TRY(const uint32_t lo, parse_hex_u32(spec.substr(0, dots)));
  FS_TRY(const uint32_t hi, parse_hex_u32(spec.substr(dots + 2)));
  // Compares the whole packed ids before the 16-bit check, so "10000..5" is reported as high below
  // low.
  if (hi < lo) {
    return Error(fmt::format("--landblocks range high `{}` is below low `{}`", hex(hi), hex(lo)));
  }
  for (const uint32_t bound : {lo, hi}) {
    if (bound > 0xFFFF) {
      return Error(std::string(kOutOfRange))
          .context(fmt::format("range bound `{}` is wider than 16 bits", hex(bound)));
    }
  }
  const uint32_t lo_x = lo >> 8, lo_y = lo & 0xFF, hi_x = hi >> 8, hi_y = hi & 0xFF;
  // Both coordinates must grow. 0x01FF..0x0200 is rejected although hi > lo, because hi_y=0x00 is
  // below lo_y=0xFF.
  if (hi_x < lo_x || hi_y < lo_y) {
    return Error(fmt::format("--landblocks rectangle: hi=({},{}) must dominate lo=({},{})", hex(hi_x),
                             hex(hi_y), hex(lo_x), hex(lo_y)));
  }
  std::vector<uint16_t> ids;
  ids.reserve((hi_x - lo_x + 1) * (hi_y - lo_y + 1));  // at most 65536
  // For 0x0102..0x0203 this yields 0x0102, 0x0103, 0x0202, 0x0203.
  for (uint32_t x = lo_x; x <= hi_x; ++x) {
    for (uint32_t y = lo_y; y <= hi_y; ++y) ids.push_back(static_cast<uint16_t>(x << 8 | y));
  }
  return ids;
}

// The whole file as text, or the cause of the failure.
Result<std::string, Error> read_text_file(const std::string& path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd.ok()) return Error::from_io(fd.error());
  std::string text;
  uint8_t buf[64 * 1024];
  while (true) {
    const auto n = read_some(fd->get(), buf);
    if (!n.ok()) return Error::from_io(n.error());
    if (*n == 0) break;
    // Written as a subtraction so that text.size() + n cannot overflow. The check runs before the
    // append, so text never exceeds the limit.
    if (*n > kMaxLandblockListBytes - text.size()) {
      return Error(fmt::format("file is larger than the limit of {} bytes", kMaxLandblockListBytes));
    }
    text.append(reinterpret_cast<const char*>(buf), *n);
  }
  // UTF-8 is checked on the whole text, so a character split across two reads is still judged
  // correctly.
  if (!is_valid_utf8(text)) return Error("stream did not contain valid UTF-8");
  return text;
}

Result<std::vector<uint16_t>, Error> expand_list_file(std::string_view path) {
  const std::string path_text(path);
  FS_TRY_CTX(const std::string text, read_text_file(path_text),
             fmt::format("read landblock list `{}`", safe_echo(path_text)));
  std::vector<uint16_t> ids;
  std::string_view rest = text;
  // Line numbers count every line, including blank and comment lines, so errors point at the real
  // line of the file.
  for (size_t line_no = 1; !rest.empty(); ++line_no) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A final line without "\n" is still read, and a trailing "\n" ends the loop without an extra
    // empty line.
    if (nl == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(nl + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    line = trim_white_space(line);
    // '#' is tested after trimming, so an indented comment is skipped. "0x12 # note" is not
    // skipped and fails the hex parse.
    if (line.empty() || line.front() == '#') continue;
    FS_TRY_CTX(const uint32_t id, parse_hex_u32(line),
               fmt::format("landblock list `{}` line {}", safe_echo(path_text), line_no));
    if (id > 0xFFFF) {
      return Error(std::string(kOutOfRange))
          .context(fmt::format("landblock id `{}` is wider than 16 bits — expected packed key", safe_echo(line)));
    }
    ids.push_back(static_cast<uint16_t>(id));
  }
  return ids;
}

}  // namespace

// Strips whole characters repeatedly from both ends, mixing ASCII and wide white space in any
// order.
std::string_view trim_white_space(std::string_view text) {
  while (const size_t n = leading_white_space(text)) text.remove_prefix(n);
  while (const size_t n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

// The prefix is optional, so "A9B4" and "0xA9B4" both read as 0xA9B4. The error context quotes the
// trimmed text.
Result<uint32_t, Error> parse_hex_u32(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  std::string_view rest = trimmed;
  while (rest.starts_with("0x")) rest.remove_prefix(2);
  while (rest.starts_with("0X")) rest.remove_prefix(2);
  auto value = read_hex_digits(rest);
  if (!value.ok()) {
    return Error(std::string(value.error())).context(fmt::format("parse hex u32 `{}`", safe_echo(trimmed)));
  }
  return *value;
}

// Tried in a fixed order: "@" first, then "..", and otherwise a single id.
Result<std::vector<uint16_t>, Error> expand_landblocks(std::string_view spec) {
  const std::string_view p = trim_white_space(spec);
  // The list file comes first, so its path may contain "..".
  if (p.starts_with('@')) return expand_list_file(p.substr(1));
  if (const size_t dots = p.find(".."); dots != std::string_view::npos) return expand_rectangle(p, dots);
  return expand_single(p);
}

}  // namespace fennistock::tool
