// The command line of strewmill-verify.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli_support.h"

namespace fennistock::verify {

struct VerifyCli {
  std::filesystem::path out;
  std::optional<std::filesystem::path> dat_dir;
};

inline constexpr std::string_view kVerifyUsage = "Usage: strewmill-verify --out <DIR> [--dat-dir <PATH>]";

// The options, or what to print and the exit status for help, version and usage errors.
[[nodiscard]] std::variant<VerifyCli, companion::CliExit> parse_verify_cli(std::vector<std::string> args);

}  // namespace fennistock::verify
