// bake-one DAT_DIR LANDBLOCK [MODE]
//
// Writes the JSON lines of one landblock to standard output, byte for byte the strewmill tool's
// file for the same landblock and mode (ace-compat unless MODE says strict). When the cell archive
// lacks the landblock's terrain record, writes nothing and says so on standard error.
// Exit status: 0 done (also when skipped), 1 failure (the error and its causes on standard
// error), 2 bad usage.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fennistock/common/error.h"
#include "fennistock/common/landblock_id.h"
#include "fennistock/strewmill/baker.h"
#include "fennistock/strewmill/jsonl.h"
#include "fennistock/strewmill/lib.h"

namespace {

namespace sm = fennistock::strewmill;

int usage(const std::string& message) {
  std::fprintf(stderr,
               "bake-one: %s\n"
               "usage: bake-one DAT_DIR LANDBLOCK [MODE]\n"
               "  LANDBLOCK  hexadecimal landblock id 0xXXYY, e.g. 0xA9B4\n"
               "  MODE       ace-compat (default) or strict\n",
               message.c_str());
  return 2;
}

// Hexadecimal, "0x" or "0X" prefix optional, at most 0xFFFF.
bool parse_landblock(std::string_view text, uint16_t& out) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return false;  // from_chars would also take a sign
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = static_cast<uint16_t>(value);
  return true;
}

int fail(const fennistock::Error& error) {
  const std::string report = fennistock::format_error_report(error);
  std::fwrite(report.data(), 1, report.size(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage("expected DAT_DIR LANDBLOCK [MODE]");
  uint16_t lb_value = 0;
  if (!parse_landblock(argv[2], lb_value)) return usage(std::string("bad LANDBLOCK `") + argv[2] + "`");
  sm::BakeMode mode = sm::BakeMode::kAceCompat;
  if (argc == 4) {
    auto parsed = sm::parse_bake_mode(argv[3]);
    if (!parsed.ok()) return usage(parsed.error());
    mode = *parsed;
  }
  const fennistock::LandblockId landblock(lb_value);

  auto baker = sm::Baker::open(argv[1]);
  if (!baker.ok()) return fail(baker.error());
  auto baked = baker->bake(landblock, mode);
  if (!baked.ok()) return fail(baked.error());

  // The warnings the tool would log; a skipped landblock has one saying why.
  for (const sm::BakeWarning& warning : baked->warnings) {
    std::fprintf(stderr, "bake-one: warning: %s\n", warning.message.c_str());
  }
  if (baked->skipped) return 0;
  std::string text;
  sm::append_jsonl(text, baked->placements);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("bake-one: write standard output");
    return 1;
  }
  return 0;
}
