// The command line of strewmill-map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli_support.h"

namespace fennistock::map {

// The parsed options. landblocks, mode and region_did stay text: they are converted as strewmill
// converts them, with its messages.
struct MapCli {
  std::filesystem::path dat_dir;
  std::string landblocks;
  std::filesystem::path png;
  std::string mode = "ace-compat";
  std::optional<uint32_t> px;
  std::string region_did = "0x13000000";
};

inline constexpr std::string_view kMapUsage =
    "Usage: strewmill-map --dat-dir <PATH> --landblocks <LB_SPEC> --png <FILE> [--mode <MODE>] [--px <N>] "
    "[--region-did <DID>]";

// The options, or what to print and the exit status for help, version and usage errors.
[[nodiscard]] std::variant<MapCli, companion::CliExit> parse_map_cli(std::vector<std::string> args);

}  // namespace fennistock::map
