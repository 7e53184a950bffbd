/*
 * Tests the strewmill command-line parser and its logging setup through their results. parse_cli
 * returns either a Cli holding the raw option strings or a CliExit holding an exit code and the
 * text meant for standard output and standard error, so every test first asserts which alternative
 * came back before reading it. Usage errors must exit 2, with the usage text on standard error
 * only. Help and version must exit 0, with their text on standard output. Echoed arguments must
 * have their control bytes escaped and be cut to a bounded size. The logging tests change the
 * process environment before each setup_logging call and unset it again at the end.
 */
#include "cli.h"

#include <stdlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "logging.h"

namespace fennistock::tool {
namespace {

using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// The required options, to which each case adds its own.
Args with_required(Args extra) {
  // Extra arguments come after the required ones, so a case that gives a required option again
  // depends on the parser rejecting the second occurrence.
  Args args = {"--dat-dir", "dats", "--landblocks", "0xA9B4", "--out", "out"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(CliTest, DefaultsAndValueForms) {
  // This call mixes the `--opt=value` and `--opt value` forms. The landblock spec is not
  // interpreted at this stage, so its surrounding spaces and odd text survive exactly as given.
  // Options that are left out take their defaults.
  const auto parsed = parse_cli({"--dat-dir=dats", "--landblocks", " @a=b..c ", "--out", "out/x"});
  // The streamed message is evaluated only when the assertion fails, which is exactly when the
  // variant holds a CliExit, so std::get cannot throw here.
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<CliExit>(parsed).err;
  const Cli& cli = std::get<Cli>(parsed);
  EXPECT_EQ(cli.dat_dir, "dats");
  EXPECT_EQ(cli.landblocks, " @a=b..c ");  // raw, untrimmed
  EXPECT_EQ(cli.region_did, "0x13000000");
  EXPECT_EQ(cli.out, "out/x");
  EXPECT_EQ(cli.throttle_ms, 0u);
  EXPECT_FALSE(cli.verbose);
  EXPECT_EQ(cli.mode, "ace-compat");

  // Every option is given once, in scrambled order. Region and mode stay unvalidated strings, so a
  // DID without 0x and a mode in mixed case are both accepted here.
  const auto all = parse_cli({"--verbose", "--mode=Strict", "--region-did", "13000000", "--throttle-ms=250",
                              "--out=o", "--landblocks=1..2", "--dat-dir", "d"});
  ASSERT_TRUE(std::holds_alternative<Cli>(all)) << std::get<CliExit>(all).err;
  const Cli& set = std::get<Cli>(all);
  EXPECT_EQ(set.dat_dir, "d");
  EXPECT_EQ(set.landblocks, "1..2");
  EXPECT_EQ(set.region_did, "13000000");
  EXPECT_EQ(set.out, "o");
  EXPECT_EQ(set.throttle_ms, 250u);
  EXPECT_TRUE(set.verbose);
  EXPECT_EQ(set.mode, "Strict");  // converted later, by the driver

  // A value that looks like an option is given after "=".
  const auto dashed = parse_cli({"--dat-dir=-d", "--landblocks", "-", "--out=--o"});
  ASSERT_TRUE(std::holds_alternative<Cli>(dashed)) << std::get<CliExit>(dashed).err;
  EXPECT_EQ(std::get<Cli>(dashed).dat_dir, "-d");
  EXPECT_EQ(std::get<Cli>(dashed).landblocks, "-");
  EXPECT_EQ(std::get<Cli>(dashed).out, "--o");
}

TEST(CliTest, ThrottleIsAnUnsignedDecimal) {
  struct Case { std::string text; uint64_t want; };
  // A single leading plus sign and leading zeros are accepted. The largest accepted value is 2^64
  // - 1, so the field needs the full uint64_t range; one more than that is rejected in
  // UsageErrorsExitWithTwo.
  const Case kCases[] = {{"0", 0}, {"+7", 7}, {"007", 7}, {"18446744073709551615", UINT64_MAX}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_cli(with_required({"--throttle-ms", c.text}));
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<CliExit>(parsed).err;
    EXPECT_EQ(std::get<Cli>(parsed).throttle_ms, c.want);
  }
}

TEST(CliTest, UsageErrorsExitWithTwo) {
  // Each case breaks exactly one rule: a required option missing, an option repeated in either
  // form, a flag given a value, a value missing or shaped like an option, an empty value, a stray
  // positional argument (even after "--"), an unknown or abbreviated option, bytes that are not
  // valid UTF-8, or throttle text that is not a plain unsigned decimal within range.
  const Args kCases[] = {
      {},
      {"--landblocks", "0xA9B4", "--out", "out"},   // no --dat-dir
      {"--dat-dir", "dats", "--landblocks", "0xA9B4"},  // no --out
      {"--dat-dir", "dats", "--out", "out"},        // no --landblocks
      with_required({"--out", "out"}),
      with_required({"--mode", "strict", "--mode", "strict"}),
      with_required({"--region-did", "1", "--region-did", "1"}),
      with_required({"--throttle-ms", "1", "--throttle-ms=1"}),
      with_required({"--verbose", "--verbose"}),
      with_required({"--verbose=true"}),
      with_required({"--mode"}),  // missing value
      {"--dat-dir", "--verbose", "--landblocks", "0xA9B4", "--out", "out"},  // an option is no value
      with_required({"--mode", "-h"}),
      {"--dat-dir", "", "--landblocks", "0xA9B4", "--out", "out"},
      {"--dat-dir", "dats", "--landblocks", "0xA9B4", "--out="},
      with_required({"extra"}),
      with_required({"--", "extra"}),
      with_required({"--bogus"}),
      with_required({"-v"}),
      with_required({"--dat"}),  // no prefix matching
      with_required({"--mode", "\xFF"}),
      {"--dat-dir", "d\xC0\xAF", "--landblocks", "0xA9B4", "--out", "out"},
      with_required({"--throttle-ms", "-1"}),
      with_required({"--throttle-ms", "1.5"}),
      with_required({"--throttle-ms", "0x10"}),
      with_required({"--throttle-ms", " 5"}),
      with_required({"--throttle-ms", "5 "}),
      with_required({"--throttle-ms", ""}),
      with_required({"--throttle-ms", "+"}),
      with_required({"--throttle-ms", "++5"}),
      with_required({"--throttle-ms", "1e3"}),
      with_required({"--throttle-ms", "18446744073709551616"}),
  };
  for (const Args& args : kCases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto parsed = parse_cli(args);
    // Every usage error, whatever rule it broke, ends in the same way: nothing on standard output
    // and the usage line on standard error.
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_THAT(exit.err, HasSubstr("Usage: fennistock-tools"));
  }
}

// "--opt=" has an empty value; the next argument is never taken in its place.
TEST(CliTest, EmptyValueAfterEqualsIsAUsageError) {
  // Holds one valid value per option. For each option in turn, all the others are given normally
  // and that one is given as "--opt=" followed by either a flag or its own valid value.
  const std::map<std::string, std::string> kValues = {
      {"--dat-dir", "dats"}, {"--landblocks", "0xA9B4"}, {"--region-did", "0x13000000"},
      {"--out", "out"},      {"--throttle-ms", "5"},     {"--mode", "strict"}};
  for (const auto& [option, value] : kValues) {
    for (const std::string& next : {std::string("--verbose"), value}) {
      Args args;
      for (const auto& [other, other_value] : kValues) {
        if (other != option) args.insert(args.end(), {other, other_value});
      }
      // The empty form is placed last so that a following argument really exists; a parser that
      // took the next argument as the value would wrongly succeed. The expected message names the
      // option twice.
      args.insert(args.end(), {option + "=", next});
      SCOPED_TRACE(testing::PrintToString(args));
      const auto parsed = parse_cli(args);
      ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
      EXPECT_EQ(std::get<CliExit>(parsed).code, 2);
      EXPECT_THAT(std::get<CliExit>(parsed).err,
                  HasSubstr("error: " + option + ": a value is required, found nothing after `=` (use " + option +
                            "=VALUE)\n"));
    }
  }
}

TEST(CliTest, UsageErrorsEchoArgumentsSafely) {
  // 20 << 20 is 20,971,520 bytes, so an argument this large must be shortened with the cut marker
  // for the 2048-byte bound on standard error to hold.
  const std::string huge(20 << 20, 'x');
  struct Case {
    Args args;
    std::string shown;
  };
  // Each control byte is shown as a backslash, "x" and two uppercase hex digits, for example CR LF
  // becomes \x0D\x0A. Values quoted in backticks keep this escaping. The checks below also require
  // that no raw ESC or CR is left in the text.
  const Case kCases[] = {
      {with_required({"\x1B[2Jextra"}), "\\x1B[2Jextra"},
      {with_required({"--mode", "-\x1B]0;title\x07"}), "`-\\x1B]0;title\\x07`"},
      {with_required({"--throttle-ms", "1\r\n2"}), "`1\\x0D\\x0A2`"},
      {with_required({huge}), "...[cut, "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    const auto parsed = parse_cli(c.args);
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.code, 2);
    EXPECT_THAT(exit.err, HasSubstr(c.shown));
    EXPECT_EQ(exit.err.find('\x1B'), std::string::npos);
    EXPECT_EQ(exit.err.find('\r'), std::string::npos);
    EXPECT_LT(exit.err.size(), 2048u);
  }
}

TEST(CliTest, HelpAndVersionGoToStandardOutput) {
  // -V given alone prints the name and version line and nothing else.
  const auto version = parse_cli({"-V"});
  ASSERT_TRUE(std::holds_alternative<CliExit>(version));
  EXPECT_EQ(std::get<CliExit>(version).code, 0);
  EXPECT_EQ(std::get<CliExit>(version).out, "fennistock-tools 0.1.0\n");
  EXPECT_EQ(std::get<CliExit>(version).err, "");

  // These fragments must appear verbatim in the help text, because HasSubstr compares bytes, so
  // any punctuation or dash change in the help breaks them.
  const char* kHelpTexts[] = {
      "Bake AC procedural scenery to explicit per-LB JSONL placement lists (Phase B.3)",
      "--dat-dir <PATH>",
      "Directory containing the three retail base DATs: `client_portal.dat`, `client_cell_1.dat`, "
      "`client_local_English.dat`. MUST be retail-clean — the pre-flight rejects sibling `custom_textures/` / "
      "`iter-*/` / `*.wbproj` and any modder-allocated record IDs",
      "--landblocks <LB_SPEC>",
      "Landblock spec. One of: - hex LB id: `0xA9B4` - inclusive range: `0xA3AE..0xAFBA` (row-major over "
      "256-cell grid) - file list: `@<path>` reads one hex id per line",
      "--region-did <DID>",
      "Region DID. Defaults to `0x13000000` (Dereth).",
      "`boot_landblock`",
      "--out <DIR>",
      "Output directory. Created if missing. Will contain one `<lbHex>.scenery.jsonl` per landblock plus a "
      "`bake-source.sha256` sidecar",
      "--throttle-ms <THROTTLE_MS>",
      "Per-LB sleep in milliseconds. Default 0 (no throttling). Useful for sharing CPU on long bakes",
      "--verbose ",
      "Emit progress logs (INFO level) to stderr. Without this flag only WARN + ERROR surface",
      "--mode <MODE>",
      "Bake mode. `ace-compat` (default) replays today's ACE `Scenery.Load` bit-for-bit — triangle-plane Z + no "
      "slope check — for 1:1 client/server agreement with an ACE-derivative server (Coldeve etc.). `strict` is "
      "the renderer-friendly variant: bilinear Z (matches `fennistock-world`'s player physics) and slope "
      "rejection ON. The mode appears in `bake-source.sha256` so downstream consumers can refuse a mode they "
      "don't expect",
  };
  // Help wins over missing or bad options.
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--mode", "x", "-h"}, Args{"--version", "--bogus"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto parsed = parse_cli(args);
    ASSERT_TRUE(std::holds_alternative<CliExit>(parsed));
    const CliExit& exit = std::get<CliExit>(parsed);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err, "");
    // The version case checks only the exit code and the empty standard error. It shows that
    // "--bogus" following "--version" still exits 0.
    if (args.front() == "--version") continue;
    for (const char* text : kHelpTexts) EXPECT_THAT(exit.out, HasSubstr(text));
  }
}

TEST(LoggingTest, EnvironmentNamesLoggerLevelsOnly) {
  using spdlog::level::level_enum;
  // parse_log_levels keeps only NAME=LEVEL pairs. A bare level is dropped, spaces are trimmed, and
  // levels match without regard to case. A later pair for the same name replaces the earlier one.
  // Unknown levels, empty names and empty items yield nothing.
  struct Case { std::string spec; std::map<std::string, level_enum> want; };
  const Case kCases[] = {
      {"", {}},
      {"strewmill=debug", {{"strewmill", level_enum::debug}}},
      {"debug,strewmill=trace", {{"strewmill", level_enum::trace}}},  // the bare level is dropped
      {" strewmill = WARN ,other=err", {{"other", level_enum::err}, {"strewmill", level_enum::warn}}},
      {"a=info,a=off", {{"a", level_enum::off}}},
      {"strewmill=loud,=debug,,", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(parse_log_levels(c.spec), c.want);
  }
}

TEST(LoggingTest, GlobalLevelComesFromVerboseAlone) {
  using spdlog::level::level_enum;
  // `lowest` is the least severe level that must be enabled; the level one step below it must be
  // disabled.
  struct Case { const char* env; bool verbose; level_enum lowest; };
  // A bare level in the environment never moves the floor: "trace" still leaves warn or info. A
  // strewmill= pair sets the floor either way, lowering it to debug or raising it above info
  // despite --verbose. Pairs for other loggers change nothing.
  const Case kCases[] = {
      {nullptr, false, level_enum::warn}, {nullptr, true, level_enum::info},
      {"trace", false, level_enum::warn},  {"trace", true, level_enum::info},
      {"strewmill=debug", false, level_enum::debug}, {"info,strewmill=error", true, level_enum::err},
      {"other=trace", true, level_enum::info},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.env ? c.env : "(unset)") << " verbose=" << c.verbose);
    // The variable is set or cleared before every case, so the previous case's value cannot carry
    // over.
    if (c.env != nullptr) {
      setenv(kLogEnvVar, c.env, 1);
    } else {
      unsetenv(kLogEnvVar);
    }
    setup_logging(c.verbose);
    EXPECT_EQ(spdlog::default_logger()->name(), "strewmill");
    EXPECT_TRUE(log_enabled(c.lowest));
    // The subtraction relies on spdlog's ordering, where smaller values are more verbose. No case
    // uses trace as `lowest`, so it never steps below the first level.
    EXPECT_FALSE(log_enabled(static_cast<level_enum>(c.lowest - 1)));
  }
  // The variable is cleared so that later tests in the same process see no logging setting.
  unsetenv(kLogEnvVar);
}

}  // namespace
}  // namespace fennistock::tool
