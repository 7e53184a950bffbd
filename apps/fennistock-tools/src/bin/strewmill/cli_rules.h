// The command-line rules every tool of the project shares, beyond what CLI11 checks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fennistock::tool {

// What the process does instead of a run: a help or version request (code 0, text for
// standard output) or a command-line error (code 2, message and usage for standard error).
struct CliExit {
  int code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// CLI11 takes the argument after an option as its value even when it is another option
// ("--out --verbose"), takes the argument after "--out=" as the value of that empty "=" form, and
// takes "--verbose=true" as the flag. All are usage errors here: a value that starts with "-"
// must be given as "--opt=value", "--opt=" has no value, and a flag takes none. Returns the
// message of the first such error in `args` (arguments after "--" are not looked at), or nothing.
[[nodiscard]] std::optional<std::string> check_value_placement(const std::vector<std::string>& args,
                                                               std::span<const std::string_view> value_options,
                                                               std::span<const std::string_view> flags = {});

}  // namespace fennistock::tool
