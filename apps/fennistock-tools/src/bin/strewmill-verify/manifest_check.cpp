/*
 * Validates the run manifest in two passes. First the text is split at line feeds, and each of the
 * first seven lines must be its key, a TAB and a well-formed value, which is parsed into a
 * Manifest. Then tool::format_manifest formats those values again, and the result must equal the
 * text byte for byte. First-pass problems accumulate, so every malformed line is reported, and the
 * manifest is set only when both passes find nothing.
 */
#include "manifest_check.h"

#include <fmt/format.h>

#include "line_check.h"
#include "output.h"

namespace fennistock::verify {
namespace {

constexpr size_t kManifestLines = 7;

bool is_lower_hex64(std::string_view v) {
  return v.size() == 64 && v.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Unsigned decimal without leading zeros, within 64 bits.
bool parse_u64(std::string_view v, uint64_t& out) {
  // At most 20 digits. The test before each step rejects anything above UINT64_MAX, such as
  // 18446744073709551616 on its last digit.
  if (v.empty() || v.size() > 20 || (v.size() > 1 && v[0] == '0')) return false;
  uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  out = n;
  return true;
}

// "0x" and eight upper-case hex digits.
bool parse_did(std::string_view v, uint32_t& out) {
  // Only upper-case digits pass, so `0x1300000a` fails. Eight hex digits fill exactly 32 bits.
  if (v.size() != 10 || !v.starts_with("0x")) return false;
  uint32_t n = 0;
  for (const char c : v.substr(2)) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    n = n << 4 | digit;
  }
  out = n;
  return true;
}

// "{baked} baked, {skipped} skipped"
bool parse_counts(std::string_view v, uint64_t& baked, uint64_t& skipped) {
  const size_t mid = v.find(" baked, ");
  if (mid == std::string_view::npos || !v.ends_with(" skipped")) return false;
  // Both separators are eight bytes long. Example: in `12 baked, 3 skipped` (19 bytes), mid is 2
  // and skipped_at is 10, so the middle slice is the one byte `3`. The size test keeps that
  // slice's length from underflowing when the separators overlap.
  const size_t skipped_at = mid + 8;
  if (skipped_at + 8 > v.size()) return false;
  return parse_u64(v.substr(0, mid), baked) && parse_u64(v.substr(skipped_at, v.size() - 8 - skipped_at), skipped);
}

}  // namespace

ManifestCheck check_manifest(std::string_view text) {
  ManifestCheck check;
  std::vector<std::string_view> lines;
  // A text ending in a line feed adds no empty last line, so the writer's text gives seven lines.
  // An extra `\n` makes an empty eighth line, and empty text gives none.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      // The unterminated piece is still kept as a line, so a manifest lacking only its final line
      // feed reports just this one problem.
      check.problems.push_back("does not end with a line feed");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() != kManifestLines) {
    check.problems.push_back(fmt::format("has {} lines, a manifest has {}", lines.size(), kManifestLines));
  }

  const std::string version = fmt::format("{} + {}", tool::kLibraryVersion, tool::kCliVersion);
  const std::array<std::string_view, kManifestLines> keys = {
      kArchiveNames[0], kArchiveNames[1], kArchiveNames[2], "bake-tool-version", "region-did", "bake-mode",
      "landblocks"};
  Manifest m;
  // Lines beyond seven are only counted above. A key mismatch skips that line's value.
  for (size_t i = 0; i < std::min(lines.size(), kManifestLines); ++i) {
    const std::string_view line = lines[i];
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(0, tab) != keys[i]) {
      check.problems.push_back(
          fmt::format("line {}: expected `{}` and a TAB, found `{}`", i + 1, keys[i], printable(line)));
      continue;
    }
    const std::string_view v = line.substr(tab + 1);
    const auto bad = [&](std::string_view what) {
      check.problems.push_back(fmt::format("line {}: `{}` is `{}`, not {}", i + 1, keys[i], printable(v, 70), what));
    };
    if (i < 3) {
      if (is_lower_hex64(v)) {
        m.archive_sha256[i] = std::string(v);
      } else {
        bad("64 lower-case hex digits");
      }
    } else if (i == 3) {
      if (v != version) bad(fmt::format("`{}`", version));
    } else if (i == 4) {
      if (!parse_did(v, m.region_did)) bad("\"0x\" and eight upper-case hex digits");
    } else if (i == 5) {
      if (v == "ace-compat") {
        m.mode = strewmill::BakeMode::kAceCompat;
      } else if (v == "strict") {
        m.mode = strewmill::BakeMode::kStrict;
      } else {
        bad("`ace-compat` or `strict`");
      }
    } else if (!parse_counts(v, m.baked, m.skipped)) {
      bad("\"N baked, M skipped\"");
    }
  }
  if (!check.problems.empty()) return check;
  // Every line checked: the values must give back the very bytes read.
  if (tool::format_manifest(m.archive_sha256[0], m.archive_sha256[1], m.archive_sha256[2], m.region_did, m.baked,
                            m.skipped, m.mode) != text) {
    check.problems.push_back("is not byte for byte the manifest its own values give");
    return check;
  }
  check.manifest = std::move(m);
  return check;
}

}  // namespace fennistock::verify
