/*
 * Turns command-line handling into process exits shared by the companion tools. usage_error
 * formats status-2 text for standard error, and configure_app installs the usage formatter,
 * version flag and repeat policy. parse_args checks the raw arguments before CLI11 sees them, then
 * maps help, version and parse errors onto a CliExit, or returns nothing when parsing succeeded.
 */
#include "cli_support.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "fennistock/common/text.h"

namespace fennistock::companion {

// Standard output stays empty. With message "x", standard error gets "error: x", a blank line, the
// usage line, a blank line and the --help hint.
CliExit usage_error(std::string_view usage, std::string_view message) {
  return CliExit{2, "", fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage)};
}

void configure_app(CLI::App& app, std::string usage, std::string version_text) {
  app.formatter(std::make_shared<UsageFormatter>(std::move(usage)));
  app.set_version_flag("-V,--version", std::move(version_text));
  // CLI11 copies option_defaults into each option when it is added, so options added before this
  // call keep the old policy.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

std::optional<CliExit> parse_args(CLI::App& app, std::vector<std::string> args, std::string_view usage,
                                  std::initializer_list<std::string_view> value_options) {
  // UTF-8 is checked first, so neither the placement check nor CLI11 ever sees an invalid
  // argument.
  if (!std::all_of(args.begin(), args.end(), [](const std::string& a) { return is_valid_utf8(a); })) {
    return usage_error(usage, "invalid UTF-8 was detected in one or more arguments");
  }
  // check_value_placement returns a message for a value option with an empty value after `=` or an
  // option-like value following it.
  if (auto error = tool::check_value_placement(args, {value_options.begin(), value_options.size()})) {
    return usage_error(usage, *error);
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
  // CLI11's help and version requests are themselves ParseError subclasses, so they must be caught
  // before the general ParseError handler.
  try {
    app.parse(std::move(args));
  } catch (const CLI::CallForHelp&) {
    return CliExit{0, app.help(), ""};
  } catch (const CLI::CallForAllHelp&) {
    return CliExit{0, app.help("", CLI::AppFormatMode::All), ""};
  } catch (const CLI::CallForVersion& e) {
    return CliExit{0, std::string(e.what()) + "\n", ""};
  } catch (const CLI::ParseError& e) {
    // CLI11's message can quote the user's argument, so it passes through safe_echo before being
    // echoed.
    return usage_error(usage, safe_echo(e.what()));
  }
  return std::nullopt;
}

}  // namespace fennistock::companion
