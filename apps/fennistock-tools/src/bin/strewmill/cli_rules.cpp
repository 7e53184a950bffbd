/*
 * Scans the raw arguments from left to right before CLI11 does, and returns the message of the
 * first misplaced value or flag.
 */
#include "cli_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "fennistock/common/text.h"

namespace fennistock::tool {

std::optional<std::string> check_value_placement(const std::vector<std::string>& args,
                                                 std::span<const std::string_view> value_options,
                                                 std::span<const std::string_view> flags) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;  // the rest are positional arguments, which CLI11 rejects
    for (const std::string_view flag : flags) {
      // Only a flag name followed directly by "=" counts: "--verbose=true" is an error, while
      // "--verbose" and "--verbosex" pass on.
      if (arg.size() > flag.size() && arg.starts_with(flag) && arg[flag.size()] == '=') {
        return fmt::format("{}: the flag takes no value", flag);
      }
    }
    for (const std::string_view option : value_options) {
      // Matches exactly "--out=" with nothing after it; "--out=x" passes.
      if (arg.size() == option.size() + 1 && arg.starts_with(option) && arg.back() == '=') {
        return fmt::format("{}: a value is required, found nothing after `=` (use {}=VALUE)", option, option);
      }
    }
    if (std::find(value_options.begin(), value_options.end(), arg) == value_options.end()) continue;
    if (i + 1 == args.size()) break;  // CLI11 reports the missing value
    const std::string& value = args[++i];
    // A lone "-" is accepted as a value. "-5" and "--verbose" are rejected. `i` has already moved
    // past the value, so the value is never checked as an option itself.
    if (value.size() > 1 && value.front() == '-') {
      return fmt::format("{}: a value is required, found the option-like `{}` (use {}=VALUE)", arg, safe_echo(value),
                         arg);
    }
  }
  return std::nullopt;
}

}  // namespace fennistock::tool
