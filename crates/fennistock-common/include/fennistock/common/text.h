// UTF-8 checks and conversions, and the one form in which outside text is echoed in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fennistock {

// True when `text` is well-formed UTF-8: no stray continuation bytes, truncated sequences,
// overlong forms, surrogates (U+D800-U+DFFF) or values above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `text` with each ill-formed part replaced by U+FFFD: the longest start of a valid sequence
// that breaks off, or else a single byte, becomes one replacement character.
[[nodiscard]] std::string utf8_lossy(std::string_view text);

// The most bytes of outside text an echo shows before it is cut.
inline constexpr size_t kMaxEchoBytes = 1024;

// Outside text (an argument, a list-file line, a path or file name) as it may appear in an error
// or a log line: control characters (below 0x20, and 0x7F) written as "\xNN" with upper-case
// digits, so they cannot act on a terminal or split a line; and cut after at most kMaxEchoBytes
// bytes of that form, never inside a character or an escape, followed by
// "...[cut, {N} bytes in all]" with N the length of `text`. Other text is returned unchanged.
[[nodiscard]] std::string safe_echo(std::string_view text);

}  // namespace fennistock
