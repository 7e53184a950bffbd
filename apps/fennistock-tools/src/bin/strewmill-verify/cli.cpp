/*
 * Builds the CLI11 parser for strewmill-verify, parses the arguments and turns them into a
 * VerifyCli. Help, version and usage errors come back as a CliExit instead, so the caller prints
 * it and exits without checking anything.
 */
#include "cli.h"

#include <fmt/format.h>

namespace fennistock::verify {

std::variant<VerifyCli, companion::CliExit> parse_verify_cli(std::vector<std::string> args) {
  CLI::App app(
      "Check a strewmill output tree: the manifest, every sidecar, every line's format and, with --dat-dir, "
      "every file against a fresh bake of the archives",
      "strewmill-verify");
  companion::configure_app(app, std::string(kVerifyUsage), "strewmill-verify 0.1.0");
  std::string out;
  std::string dat_dir;
  // A CLI11 validator passes on an empty returned string and fails with any other, which becomes
  // its message, so `--out ""` is a usage error.
  const auto non_empty = CLI::Validator(
      [](std::string& v) { return v.empty() ? std::string("a path must not be empty") : std::string(); }, "");
  app.add_option("--out", out, "The output directory of a strewmill run")
      ->type_name("<DIR>")
      ->required()
      ->check(non_empty);
  CLI::Option* dat = app.add_option("--dat-dir", dat_dir,
                                    "The DAT directory the tree was baked from: check the archives' SHA-256 and "
                                    "bake every file again in memory with the manifest's region and mode")
                         ->type_name("<PATH>")
                         ->check(non_empty);
  if (auto exit = companion::parse_args(app, std::move(args), kVerifyUsage, {"--out", "--dat-dir"})) return *exit;
  VerifyCli cli;
  cli.out = out;
  // Only a given --dat-dir sets dat_dir; without it the check runs without the archives.
  if (dat->count() > 0) cli.dat_dir = dat_dir;
  return cli;
}

}  // namespace fennistock::verify
