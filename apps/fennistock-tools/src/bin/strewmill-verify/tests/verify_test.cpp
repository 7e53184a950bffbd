// strewmill-verify: the line and manifest checks, and the real binary over damaged output trees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "line_check.h"
#include "manifest_check.h"
#include "output.h"
#include "test_world.h"

namespace fennistock::verify {
namespace {

namespace fs = std::filesystem;
namespace testworld = companion::testworld;
using ::testing::HasSubstr;
using ::testing::Not;
using tool::e2e::read_text;
using tool::e2e::TempDir;
using tool::e2e::write_text;

// A line in the exact format with every field inside its range; the tests edit one piece of it.
// Its closing brace is byte 194.
constexpr std::string_view kGoodLine =
    R"({"obj_id":"0x020019F2","x":12.345678,"y":100.000000,"z":45.500000,"qw":0.707107,"qx":0.000000,)"
    R"("qy":0.000000,"qz":0.707107,"scale":1.000000,"source_cell_x":3,"source_cell_y":7,"source_obj_idx":0})";

// kGoodLine with the first `from` replaced by `to`.
std::string good_line_with(std::string_view from, std::string_view to) {
  // A fragment that is not found fails the test through EXPECT_NE, which names the fragment.
  std::string line(kGoodLine);
  const size_t at = line.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return line.replace(at, from.size(), to);
}

// Edge values that must pass: null in z, a negative zero where no range applies, x at its bound
// 192, qw at -1, a GfxObj id and the largest 32-bit source_obj_idx.
TEST(LineCheckTest, AcceptsTheToolsLinesIncludingNullAndTinyNegatives) {
  EXPECT_EQ(check_line(kGoodLine), std::nullopt);
  EXPECT_EQ(check_line(good_line_with(R"("z":45.500000)", R"("z":null)")), std::nullopt);
  EXPECT_EQ(check_line(good_line_with(R"("z":45.500000)", R"("z":-0.000000)")), std::nullopt);
  EXPECT_EQ(check_line(good_line_with(R"("x":12.345678)", R"("x":192.000000)")), std::nullopt);
  EXPECT_EQ(check_line(good_line_with(R"("qw":0.707107)", R"("qw":-1.000000)")), std::nullopt);
  EXPECT_EQ(check_line(good_line_with("0x020019F2", "0x01000001")), std::nullopt);
  EXPECT_EQ(check_line(good_line_with(R"("source_obj_idx":0)", R"("source_obj_idx":4294967295)")), std::nullopt);
}

TEST(LineCheckTest, NamesWhatBreaksTheFormat) {
  struct Case {
    std::string line;
    std::string problem;
  };
  // The opening `{` and the obj_id pair take 22 bytes, so the first float key is expected at byte
  // 23. Messages quote at most 40 bytes of what was found.
  const Case kCases[] = {
      {good_line_with(R"("x":12.345678,"y":100.000000)", R"("y":100.000000,"x":12.345678)"),
       R"(expected `,"x":` at byte 23, found `,"y":100.000000,"x":12.345678,"z":45.500...`)"},
      {good_line_with(R"("x":)", R"( "x":)"), R"(expected `,"x":` at byte 23, found `, "x":)"},
      {good_line_with("0x020019F2", "0x020019f2"),
       "`obj_id` is `\"0x020019f2\"`, not \"0x\" and eight upper-case hex digits in quotes"},
      {good_line_with("0x020019F2", "0x20019F2"), "not \"0x\" and eight upper-case hex digits"},
      {good_line_with("0x020019F2", "0x030019F2"), "`obj_id` 0x030019F2 is neither a GfxObj (0x01) nor a setup (0x02) id"},
      {good_line_with("12.345678", "1.5"), "`x` is `1.5`, not a number with six decimals or null"},
      {good_line_with("12.345678", "012.345678"), "`x` is `012.345678`, not a number with six decimals or null"},
      {good_line_with("12.345678", "1.2345678e1"), "not a number with six decimals or null"},
      {good_line_with("12.345678", "\"12.345678\""), "not a number with six decimals or null"},
      // Floats near 123456 lie 1/128 apart: no float prints as .789063.
      {good_line_with("12.345678", "123456.789063"),
       "`x` is `123456.789063`, which is not the six-decimal text of any single-precision float"},
      {good_line_with("12.345678", "-0.000000"), "`x` is -0.000000, outside 0 to 192"},
      {good_line_with("100.000000", "193.000000"), "`y` is 193.000000, outside 0 to 192"},
      {good_line_with(R"("qx":0.000000)", R"("qx":0.500000)"), "`qx` is 0.500000, but it is always 0.000000"},
      {good_line_with(R"("qy":0.000000)", R"("qy":null)"), "`qy` is null, but it is always 0.000000"},
      {good_line_with("0.707107,\"scale\"", "-1.500000,\"scale\""), "`qz` is -1.500000, outside -1 to 1"},
      {good_line_with(R"("source_cell_x":3)", R"("source_cell_x":9)"), "`source_cell_x` is 9, outside 0 to 8"},
      {good_line_with(R"("source_cell_y":7)", R"("source_cell_y":07)"),
       "`source_cell_y` is `07`, not an unsigned 32-bit decimal integer"},
      {good_line_with(R"("source_obj_idx":0)", R"("source_obj_idx":4294967296)"),
       "`source_obj_idx` is `4294967296`, not an unsigned 32-bit decimal integer"},
      {good_line_with(R"("source_obj_idx":0)", R"("source_obj_idx":-1)"), "not an unsigned 32-bit decimal integer"},
      {std::string(kGoodLine) + "\r", R"(expected `}` and the end of the line at byte 194, found `}\x0D`)"},
      {good_line_with("}", R"(,"extra":1})"), R"(expected `}` and the end of the line at byte 194, found `,"extra":1}`)"},
      {"", "expected `{\"obj_id\":` at byte 1, found ``"},
  };
  // Every line must fail, and only a fragment of its message is matched.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::optional<std::string> problem = check_line(c.line);
    ASSERT_TRUE(problem.has_value());
    EXPECT_THAT(*problem, HasSubstr(c.problem));
  }
}

// The accepted texts include FLT_MAX's print, the longest positive one, and `-0.000000`, the print
// of tiny negative floats.
TEST(LineCheckTest, FloatTextIsThePrintOfSomeSingle) {
  for (const std::string_view text : {"0.100000", "123456.789062", "0.000000", "-0.000000", "1.000000",
                                      "340282346638528859811704183484516925440.000000"}) {
    EXPECT_TRUE(is_float_text(text)) << text;
  }
  // 16777217 lies between two floats; the first value beyond FLT_MAX; no float is 0.5e-6 from 0.
  for (const std::string_view text : {"16777217.000000", "340282356779733661637539395458142568448.000000", "",
                                      "0.0000001", "inf"}) {
    EXPECT_FALSE(is_float_text(text)) << text;
  }
}

// Newline, TAB and each byte of a non-ASCII character become escapes; a cut adds `...`.
TEST(LineCheckTest, PrintableKeepsAReportOnOneLine) {
  EXPECT_EQ(printable("a\nb\tc\xC3\xA9"), "a\\x0Ab\\x09c\\xC3\\xA9");
  EXPECT_EQ(printable("abcdef", 3), "abc...");
}

// Distinct digests, so each archive line can be matched to its own value.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');
const std::string kHashC(64, 'c');

// The manifest as the writer formats it: region 0x13000000, 12 baked, 3 skipped, strict mode.
std::string manifest_text() {
  return tool::format_manifest(kHashA, kHashB, kHashC, 0x13000000, 12, 3, strewmill::BakeMode::kStrict);
}

std::string manifest_with(std::string_view from, std::string_view to) {
  std::string text = manifest_text();
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Every value read back must equal what was given to format_manifest.
TEST(ManifestCheckTest, ReadsTheValuesOfTheToolsManifest) {
  const ManifestCheck check = check_manifest(manifest_text());
  ASSERT_TRUE(check.manifest.has_value()) << ::testing::PrintToString(check.problems);
  EXPECT_EQ(check.manifest->archive_sha256[0], kHashA);
  EXPECT_EQ(check.manifest->archive_sha256[2], kHashC);
  EXPECT_EQ(check.manifest->region_did, 0x13000000u);
  EXPECT_EQ(check.manifest->mode, strewmill::BakeMode::kStrict);
  EXPECT_EQ(check.manifest->baked, 12u);
  EXPECT_EQ(check.manifest->skipped, 3u);
}

// Each case must yield exactly the listed problems, in order, and no manifest. For example,
// dropping only the final line feed gives one problem: seven lines are still counted, and the
// round trip is never reached.
TEST(ManifestCheckTest, NamesEveryMalformedLine) {
  struct Case {
    std::string text;
    std::vector<std::string> problems;
  };
  const std::string text = manifest_text();
  const Case kCases[] = {
      {text.substr(0, text.size() - 1), {"does not end with a line feed"}},
      {text + "\n", {"has 8 lines, a manifest has 7"}},
      {text.substr(0, text.find("landblocks")), {"has 6 lines, a manifest has 7"}},
      {"", {"has 0 lines, a manifest has 7"}},
      {manifest_with(std::string("\t") + kHashB, std::string("\t") + std::string(64, 'B')),
       {"line 2: `client_cell_1.dat` is `" + std::string(64, 'B') + "`, not 64 lower-case hex digits"}},
      {manifest_with("client_cell_1.dat\t", "client_cell_1.dat "),
       {"line 2: expected `client_cell_1.dat` and a TAB, found `client_cell_1.dat bbb"}},
      {manifest_with("strewmill-cli/0.1.0", "strewmill-cli/0.2.0"),
       {"line 4: `bake-tool-version` is `fennistock-strewmill/0.1.0 + strewmill-cli/0.2.0`, not "
        "`fennistock-strewmill/0.1.0 + strewmill-cli/0.1.0`"}},
      {manifest_with("0x13000000", "0x1300000a"),
       {"line 5: `region-did` is `0x1300000a`, not \"0x\" and eight upper-case hex digits"}},
      {manifest_with("0x13000000", "0x13000000 "), {"line 5: `region-did` is `0x13000000 `"}},
      {manifest_with("\tstrict", "\tStrict"), {"line 6: `bake-mode` is `Strict`, not `ace-compat` or `strict`"}},
      {manifest_with("12 baked", "012 baked"), {"line 7: `landblocks` is `012 baked, 3 skipped`, not \"N baked, M skipped\""}},
      {manifest_with("3 skipped", "3 skipped\r"), {"line 7: `landblocks` is `12 baked, 3 skipped\\x0D`"}},
      {manifest_with("region-did", "region_did"), {"line 5: expected `region-did` and a TAB, found `region_did\\x090x13000000`"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const ManifestCheck check = check_manifest(c.text);
    EXPECT_FALSE(check.manifest.has_value());
    ASSERT_EQ(check.problems.size(), c.problems.size()) << ::testing::PrintToString(check.problems);
    for (size_t i = 0; i < c.problems.size(); ++i) EXPECT_THAT(check.problems[i], HasSubstr(c.problems[i]));
  }
}

// ---- The binary over trees baked by strewmill ----

struct Tree {
  // The archives are written under dats() and baked into out().
  TempDir dir;
  fs::path dats() const { return dir / "dats"; }
  fs::path out() const { return dir / "out"; }
  // Landblock files are named with four upper-case hex digits.
  fs::path file(uint16_t lb) const { return out() / fmt::format("0x{:04X}.scenery.jsonl", lb); }
  fs::path sidecar(uint16_t lb) const { return out() / fmt::format("0x{:04X}.scenery.jsonl.sha256", lb); }

  // The world baked into out() by the real tool (0x0201 is skipped: it has no terrain).
  explicit Tree(const std::string& mode = "ace-compat") {
    // Writes the test world's three archives, then bakes them in the given mode.
    testworld::world().write(dats());
    bake(out(), mode);
  }
  void bake(const fs::path& into, const std::string& mode) const {
    const auto r = testworld::run(STREWMILL_BINARY, {"--dat-dir", dats().string(), "--landblocks", "0x0100..0x0201",
                                                     "--out", into.string(), "--mode", mode});
    // ASSERT in a void function returns from bake only; the caller goes on with whatever was
    // written.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Rewrites the sidecar with the damaged file's new digest, so the damage passes the sidecar
  // check and only a later check can find it.
  void reseal(uint16_t lb) const { write_text(sidecar(lb), *tool::sha256_file(file(lb)) + "\n"); }

  // Runs the real strewmill-verify. Without --dat-dir, nothing is compared against a rebake.
  tool::e2e::BoundedRunResult verify(bool with_dats = true) const {
    std::vector<std::string> args = {"--out", out().string()};
    if (with_dats) args.insert(args.end(), {"--dat-dir", dats().string()});
    return testworld::run(STREWMILL_VERIFY_BINARY, args);
  }
};

// line_no counts from 1. Everything from the line feed after that line onward is kept unchanged.
std::string replace_line(const std::string& text, size_t line_no, const std::string& line) {
  size_t start = 0;
  for (size_t i = 1; i < line_no; ++i) start = text.find('\n', start) + 1;
  const size_t end = text.find('\n', start);
  return text.substr(0, start) + line + text.substr(end);
}

// The text of line line_no, counting from 1, without its line feed.
std::string nth_line(const std::string& text, size_t line_no) {
  size_t start = 0;
  for (size_t i = 1; i < line_no; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// A fresh bake verifies clean both with and without the archives. 0x0201 has no file, so three
// files are counted.
TEST(VerifyToolTest, ACleanTreePasses) {
  const Tree tree;
  for (const bool with_dats : {false, true}) {
    const auto r = tree.verify(with_dats);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "verified 3 landblock files: 3 ok, 0 with problems\n");
    EXPECT_EQ(r.err, "");  // no progress line off a terminal
  }
}

// kA's file is 0x0100.scenery.jsonl and kB's is 0x0101.scenery.jsonl, as the expected messages
// show.
constexpr uint16_t kA = testworld::kSloped;
constexpr uint16_t kB = testworld::kWithHall;

// Each case bakes a fresh tree, applies one damage, and expects status 1 within the time limit,
// every fragment on stdout, and the summary. Problems outside the landblock files, in the
// manifest, an archive or an orphan sidecar, leave every file ok yet still give status 1.
TEST(VerifyToolTest, FindsAndNamesEachDamage) {
  struct Case {
    std::string name;
    std::function<void(const Tree&)> damage;
    bool with_dats;
    std::vector<std::string> lines;  // each a fragment of one report line
    std::string summary;
  };
  const Case kCases[] = {
      {"a changed line with its sidecar recomputed",
       [](const Tree& t) {
         const std::string text = read_text(t.file(kA));
         // The new scale keeps the format valid and the sidecar is resealed, so only the rebake
         // against the archives finds it.
         write_text(t.file(kA), replace_line(text, 2, nth_line(text, 2).replace(nth_line(text, 2).find("\"scale\":"),
                                                                                 17, "\"scale\":3.000000")));
         t.reseal(kA);
       },
       true, {"0x0100.scenery.jsonl: line 2 differs from the ace-compat bake\n"}, "3 landblock files: 2 ok, 1 with"},
      {"a wrong sidecar",
       [](const Tree& t) { write_text(t.sidecar(kB), std::string(64, '0') + "\n"); }, false,
       {"0x0101.scenery.jsonl: sidecar 0x0101.scenery.jsonl.sha256 holds " + std::string(64, '0') +
        ", but the file's SHA-256 is "},
       "3 landblock files: 2 ok, 1 with"},
      {"a sidecar in upper case",
       [](const Tree& t) {
         // Upper-case hex in a sidecar is a problem even though the digest is otherwise right.
         std::string digest = read_text(t.sidecar(kB));
         for (char& c : digest) c = static_cast<char>(std::toupper(c));
         write_text(t.sidecar(kB), digest);
       },
       false, {"0x0101.scenery.jsonl: sidecar 0x0101.scenery.jsonl.sha256 is `"}, "2 ok, 1 with"},
      {"a sidecar without its line feed",
       [](const Tree& t) { write_text(t.sidecar(kB), read_text(t.sidecar(kB)).substr(0, 64)); }, false,
       {"not 64 lower-case hex digits and a line feed"}, "2 ok, 1 with"},
      {"a missing sidecar", [](const Tree& t) { fs::remove(t.sidecar(kB)); }, false,
       {"0x0101.scenery.jsonl: sidecar 0x0101.scenery.jsonl.sha256 is missing\n"}, "2 ok, 1 with"},
      {"an orphan sidecar", [](const Tree& t) { fs::remove(t.file(kB)); }, false,
       {"0x0101.scenery.jsonl.sha256: sidecar without its file 0x0101.scenery.jsonl\n"},
       "verified 2 landblock files: 2 ok, 0 with"},
      {"a strict file under an ace-compat manifest",
       [](const Tree& t) {
         // A second bake in strict mode supplies a valid file and sidecar that contradict the
         // ace-compat manifest.
         t.bake(t.dir / "strict", "strict");
         fs::copy_file(t.dir / "strict/0x0100.scenery.jsonl", t.file(kA), fs::copy_options::overwrite_existing);
         fs::copy_file(t.dir / "strict/0x0100.scenery.jsonl.sha256", t.sidecar(kA),
                       fs::copy_options::overwrite_existing);
       },
       true, {"0x0100.scenery.jsonl: baked in mode strict, but the manifest says ace-compat\n"}, "2 ok, 1 with"},
      {"a malformed manifest",
       [](const Tree& t) {
         const fs::path m = t.out() / "bake-source.sha256";
         std::string text = read_text(m);
         write_text(m, text.replace(text.find("ace-compat"), 10, "ace_compat"));
       },
       true, {"bake-source.sha256: line 6: `bake-mode` is `ace_compat`, not `ace-compat` or `strict`\n"},
       "3 landblock files: 3 ok, 0 with"},
      {"a missing manifest", [](const Tree& t) { fs::remove(t.out() / "bake-source.sha256"); }, false,
       {"bake-source.sha256: is missing; every completed run writes it\n"}, "3 ok, 0 with"},
      {"an archive that changed since the bake",
       [](const Tree& t) {
         // An added record in the local archive changes its SHA-256, so it no longer matches the
         // manifest; the files stay ok.
         tool::e2e::DatSet set = testworld::world();
         set.local[0x21000002] = {9, 9};
         set.write(t.dats());
       },
       true, {"bake-source.sha256: client_local_English.dat is "}, "3 ok, 0 with"},
      {"a file for a landblock without terrain",
       [](const Tree& t) {
         // Giving 0x0201, which the bake skips, a copy of kB's file and sidecar creates a file the
         // bake never writes.
         fs::copy_file(t.file(kB), t.file(testworld::kNoTerrain));
         fs::copy_file(t.sidecar(kB), t.sidecar(testworld::kNoTerrain));
       },
       true,
       {"0x0201.scenery.jsonl: landblock 0x0201 has no terrain record (0x0201FFFF) in client_cell_1.dat: the bake "
        "skips it and writes no file\n"},
       "verified 4 landblock files: 3 ok, 1 with"},
      {"a terrain record that no longer parses",
       [](const Tree& t) {
         tool::e2e::DatSet set = testworld::world();
         // Cutting the flat landblock's terrain record to 100 bytes changes the cell archive's
         // digest and makes that landblock's rebake fail; both are reported.
         set.cell[testworld::cell_id(testworld::kFlat)].resize(100);
         set.write(t.dats());
       },
       true,
       {"bake-source.sha256: client_cell_1.dat is ",
        "0x0200.scenery.jsonl: the bake fails: parse CellLandblock 0x0200FFFF: failed to fill whole buffer 0: While "
        "parsing field 'terrain' in CellLandblock at crates/fennistock-dat/src/landblock"},
       "3 landblock files: 2 ok, 1 with"},
      {"a line that breaks the format",
       [](const Tree& t) {
         const std::string text = read_text(t.file(kB));
         write_text(t.file(kB), replace_line(text, 3, nth_line(text, 3) + " "));
         t.reseal(kB);
       },
       false, {"0x0101.scenery.jsonl: line 3: expected `}` and the end of the line at byte "}, "2 ok, 1 with"},
      {"a file cut inside its last line",
       [](const Tree& t) {
         const std::string text = read_text(t.file(kB));
         // Cutting the last 10 bytes breaks the last line, which is reported both as a format
         // error and as a difference from the rebake.
         write_text(t.file(kB), text.substr(0, text.size() - 10));
         t.reseal(kB);
       },
       true,
       {"0x0101.scenery.jsonl: line ", ": expected `,\"source_obj_idx\":` at byte ",
        " differs from the ace-compat bake\n"},
       "2 ok, 1 with"},
      {"a file cut after a line",
       [](const Tree& t) {
         const std::string text = read_text(t.file(kB));
         // Keeping only the first line makes the line count differ from the bake's.
         write_text(t.file(kB), text.substr(0, text.find('\n') + 1));
         t.reseal(kB);
       },
       true, {"0x0101.scenery.jsonl: has 1 lines, the ace-compat bake has "}, "2 ok, 1 with"},
      {"another file", [](const Tree& t) { write_text(t.out() / "notes.txt", "mine\n"); }, false,
       {"notes.txt: not a file strewmill writes\n"}, "3 ok, 0 with"},
      {"a landblock file named in lower case",
       [](const Tree& t) { fs::copy_file(t.file(kB), t.out() / "0xa8b0.scenery.jsonl"); }, false,
       {"0xa8b0.scenery.jsonl: not a file strewmill writes\n"}, "3 ok, 0 with"},
      {"a directory in place of a file",
       [](const Tree& t) {
         fs::remove(t.file(kB));
         fs::create_directory(t.file(kB));
       },
       false, {"0x0101.scenery.jsonl: is not a regular file\n"}, "2 ok, 1 with"},
      {"a FIFO in place of a file (never waited on)",
       [](const Tree& t) {
         fs::remove(t.file(kB));
         // Opening a FIFO for reading with no writer waits, so this case also requires the check
         // to finish without timing out.
         ASSERT_EQ(::mkfifo(t.file(kB).c_str(), 0644), 0);
       },
       false, {"0x0101.scenery.jsonl: is not a regular file\n"}, "2 ok, 1 with"},
      {"a symbolic link in place of a file",
       [](const Tree& t) {
         fs::rename(t.file(kB), t.dir / "elsewhere");
         // The file is moved aside and linked back, so its content is intact but the path is now a
         // symbolic link.
         fs::create_symlink(t.dir / "elsewhere", t.file(kB));
       },
       false, {"0x0101.scenery.jsonl: is a symbolic link; strewmill writes regular files\n"}, "2 ok, 1 with"},
      {"an unreadable sidecar",
       [](const Tree& t) {
         fs::remove(t.sidecar(kB));
         fs::create_directory(t.sidecar(kB));
       },
       false, {"0x0101.scenery.jsonl: sidecar 0x0101.scenery.jsonl.sha256 is not a regular file\n"}, "2 ok, 1 with"},
      {"an unreadable manifest",
       [](const Tree& t) {
         fs::remove(t.out() / "bake-source.sha256");
         // A FIFO as the manifest must be reported as not a regular file within the time limit.
         ASSERT_EQ(::mkfifo((t.out() / "bake-source.sha256").c_str(), 0644), 0);
       },
       true, {"bake-source.sha256: is not a regular file\n"}, "3 ok, 0 with"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Tree tree;
    c.damage(tree);
    const auto r = tree.verify(c.with_dats);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(r.timed_out);
    for (const std::string& line : c.lines) EXPECT_THAT(r.out, HasSubstr(line));
    EXPECT_THAT(r.out, HasSubstr(c.summary));
  }
}

// An unreadable file is a problem in the report on stdout, not an error that stops the check.
TEST(VerifyToolTest, PermissionDeniedIsAProblemNotAFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permission bits";
  const Tree tree;
  fs::permissions(tree.file(testworld::kWithHall), fs::perms::none);
  const auto r = tree.verify(false);
  // Permissions are restored right after the run, before any expectation is checked.
  fs::permissions(tree.file(testworld::kWithHall), fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("0x0101.scenery.jsonl: cannot be read: Permission denied (os error 13)\n"));
}

// A change that keeps the format, with the sidecar resealed, passes without the archives and is
// found only by the rebake.
TEST(VerifyToolTest, AFormatValidChangeNeedsTheArchivesToBeFound) {
  const Tree tree;
  const std::string text = read_text(tree.file(testworld::kFlat));
  std::string line = nth_line(text, 1);
  line.replace(line.find("\"z\":"), 13, "\"z\":41.000000");
  write_text(tree.file(testworld::kFlat), replace_line(text, 1, line));
  tree.reseal(testworld::kFlat);
  EXPECT_EQ(tree.verify(false).status, 0);
  const auto r = tree.verify(true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "0x0200.scenery.jsonl: line 1 differs from the ace-compat bake\n"
            "verified 3 landblock files: 2 ok, 1 with problems\n");
}

// The rebake uses the manifest's strict mode, so a strict tree passes.
TEST(VerifyToolTest, AStrictTreeVerifiesAgainstAStrictBake) {
  const Tree tree("strict");
  const auto r = tree.verify(true);
  EXPECT_EQ(r.status, 0) << r.out;
}

// Errors that stop the check go to stderr with status 1. Bad arguments give status 2, the usage
// line on stderr and nothing on stdout.
TEST(VerifyToolTest, ProblemsThatStopTheCheckAndUsageErrors) {
  const Tree tree;
  const auto no_dir = testworld::run(STREWMILL_VERIFY_BINARY, {"--out", (tree.dir / "nowhere").string()});
  EXPECT_EQ(no_dir.status, 1);
  EXPECT_THAT(no_dir.err, HasSubstr("Error: list --out `"));
  EXPECT_THAT(no_dir.err, HasSubstr("No such file or directory (os error 2)"));

  // With an archive gone, the check stops before any report, so stdout stays empty.
  fs::remove(tree.dats() / "client_cell_1.dat");
  const auto no_cell = tree.verify(true);
  EXPECT_EQ(no_cell.status, 1);
  EXPECT_THAT(no_cell.err, HasSubstr("Error: open " + (tree.dats() / "client_cell_1.dat").string()));
  EXPECT_EQ(no_cell.out, "");

  // No arguments, a missing value, a repeated --out, an option in place of a value, an extra
  // argument and an empty path are each usage errors.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--out"}, {"--out", "a", "--out", "b"}, {"--out", "--dat-dir", "x"},
        {"--out", "a", "extra"}, {"--out", ""}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto r = testworld::run(STREWMILL_VERIFY_BINARY, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("Usage: strewmill-verify --out <DIR> [--dat-dir <PATH>]"));
    EXPECT_EQ(r.out, "");
  }
  // --help prints to stdout and exits 0.
  const auto help = testworld::run(STREWMILL_VERIFY_BINARY, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--dat-dir <PATH>"));
}

}  // namespace
}  // namespace fennistock::verify
