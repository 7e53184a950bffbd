/*
 * Parses strewmill-map's command line with CLI11 into a MapCli. Paths must not be empty, and --px
 * is checked by the same parse_px that later converts it. --landblocks, --mode and --region-did
 * stay as text for the caller to convert. Help, version and usage errors come back as a
 * companion::CliExit instead of a MapCli.
 */
#include "cli.h"

#include <fmt/format.h>

#include "map.h"

namespace fennistock::map {
namespace {

constexpr const char* kAbout =
    "Draw landblocks as a PNG: terrain shaded from its heights, roads, building footprints outlined in red, "
    "each placement a dot (yellow: GfxObj 0x01..., cyan: setup 0x02...) sized by its scale; columns left to "
    "right, rows bottom to top";

// 1 to 192 in decimal.
std::optional<uint32_t> parse_px(const std::string& text) {
  // Accepts only up to three plain digits, so signs, spaces and large values are refused before
  // std::stoul, which then cannot throw. For example, "64" gives 64, while "0", "200" and "+5"
  // give nothing.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const auto v = static_cast<uint32_t>(std::stoul(text));
  if (v < 1 || v > kMaxPx) return std::nullopt;
  return v;
}

}  // namespace

std::variant<MapCli, companion::CliExit> parse_map_cli(std::vector<std::string> args) {
  CLI::App app(kAbout, "strewmill-map");
  companion::configure_app(app, std::string(kMapUsage), "strewmill-map 0.1.0");
  MapCli cli;
  std::string dat_dir, png, px;
  const auto non_empty = CLI::Validator(
      [](std::string& v) { return v.empty() ? std::string("a path must not be empty") : std::string(); }, "");
  const auto px_check = CLI::Validator(
      [](std::string& v) {
        return parse_px(v) ? std::string() : fmt::format("`{}` is not a whole number from 1 to {}", v, kMaxPx);
      },
      "");
  app.add_option("--dat-dir", dat_dir, "Directory holding client_portal.dat and client_cell_1.dat")
      ->type_name("<PATH>")
      ->required()
      ->check(non_empty);
  app.add_option("--landblocks", cli.landblocks,
                 "Landblocks to draw, as strewmill takes them: `0xA9B4`, `0xA3AE..0xAFBA` or `@<path>`; the image "
                 "spans the smallest rectangle holding them all")
      ->type_name("<LB_SPEC>")
      ->required();
  app.add_option("--png", png, "The PNG file to write (created or truncated)")
      ->type_name("<FILE>")
      ->required()
      ->check(non_empty);
  app.add_option("--mode", cli.mode, "Bake mode of the placements: `ace-compat` or `strict`")
      ->type_name("<MODE>")
      ->default_str(cli.mode);
  app.add_option("--px", px,
                 fmt::format("Pixels per landblock side, 1 to {} (default: as many as keep the longer side at most "
                             "{} pixels)",
                             kMaxPx, kDefaultLongSide))
      ->type_name("<N>")
      ->check(px_check);
  app.add_option("--region-did", cli.region_did, "The Region record to read")
      ->type_name("<DID>")
      ->default_str(cli.region_did);
  // Returns early for help, version or a rejected argument; the list names the options that
  // parse_args is given.
  if (auto exit = companion::parse_args(app, std::move(args), kMapUsage,
                                        {"--dat-dir", "--landblocks", "--png", "--mode", "--px", "--region-did"})) {
    return *exit;
  }
  cli.dat_dir = dat_dir;
  cli.png = png;
  // --px is parsed again only when it was given; otherwise px stays empty and draw_map picks a
  // size from the extent.
  if (app.count("--px") > 0) cli.px = parse_px(px);
  return cli;
}

}  // namespace fennistock::map
