// The command-line conventions the companion tools share with strewmill: long options, help and
// version requests on standard output with status 0, usage errors on standard error with status 2.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_rules.h"

namespace fennistock::companion {

// What the process does instead of a run: print `out` and `err`, exit with `code`.
using CliExit = tool::CliExit;

// "error: {message}", the usage line and a pointer to --help, with status 2.
[[nodiscard]] CliExit usage_error(std::string_view usage, std::string_view message);

// Sets the usage line of the help text, the version flag (-V, --version) and the rule that an
// option given twice is an error. Call before adding options.
void configure_app(CLI::App& app, std::string usage, std::string version_text);

// Parses `args` (without the program name) into `app`. Returns nothing when the options were
// parsed, or the exit for a help or version request, an argument that is not UTF-8, a value
// option followed by an option-like value ("--out --dat-dir": give it as "--out=-x"), a repeated
// option and any other parse error. `value_options` are the options that take a value.
[[nodiscard]] std::optional<CliExit> parse_args(CLI::App& app, std::vector<std::string> args, std::string_view usage,
                                                std::initializer_list<std::string_view> value_options);

// CLI11's help formatter with the tool's own usage line.
class UsageFormatter : public CLI::Formatter {
 public:
  explicit UsageFormatter(std::string usage) : usage_(std::move(usage)) {}
  std::string make_usage(const CLI::App*, std::string) const override { return usage_ + "\n"; }

 private:
  std::string usage_;
};

}  // namespace fennistock::companion
