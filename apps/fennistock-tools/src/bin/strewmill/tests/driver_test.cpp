// End-to-end runs of the strewmill binary over DAT directories built by the test writers.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_support.h"
#include "output.h"
#include "testing/record_builders.h"

namespace fennistock::tool {
namespace {

using e2e::DatSet;
using e2e::read_text;
using e2e::run_strewmill;
using e2e::TempDir;

// kRegion's scene type points at kScene, whose two object descriptions reference kBush and kShed.
constexpr uint32_t kRegion = 0x13000000;
constexpr uint32_t kScene = 0x120000A0;
constexpr uint32_t kBush = 0x01000001;      // a 1 x 1 GfxObj
constexpr uint32_t kShed = 0x02000001;      // a setup of the bush and a missing part
constexpr uint32_t kHall = 0x01000010;      // a GfxObj as large as a landblock

// A landblock's terrain record ID is its number in the high 16 bits with 0xFFFF below; its
// LandblockInfo ID uses 0xFFFE. For example, 0x0101 gives 0x0101FFFF, the ID the driver's messages
// name.
uint32_t cell_id(uint16_t lb) { return uint32_t{lb} << 16 | 0xFFFF; }
uint32_t info_id(uint16_t lb) { return uint32_t{lb} << 16 | 0xFFFE; }

std::vector<uint8_t> square_gfx(uint32_t id, float half) { return testing::GfxObjBuilder::square(id, half).bytes(); }

// A world where every vertex of every landblock carries one scene of two objects at the vertex:
// the first (a bush) is placed at all 81 vertices, the second (the shed, whose mesh is the bush)
// always overlaps the first and is dropped.
DatSet small_world(std::vector<uint16_t> landblocks) {
  // Only the listed landblocks get a terrain record, so any other landblock in a run's range is
  // skipped as missing terrain.
  DatSet set;
  set.portal[kRegion] = testing::RegionBuilder(kRegion)
                            .full_sections()
                            .linear_land_heights(0.5f)
                            .terrain_type("grass", {0})
                            .scene_type({kScene})
                            .bytes();
  set.portal[kScene] = testing::SceneBuilder(kScene)
                           .object(testing::object_desc(kBush))
                           .object(testing::object_desc(kShed))
                           .bytes();
  set.portal[kBush] = square_gfx(kBush, 0.5f);
  set.portal[kShed] = testing::SetupModelBuilder(kShed).parts({kBush, 0x01000BAD}).default_placement(0).bytes();
  // The hall is stored in the portal, but only tests that add a LandblockInfo building actually
  // place it.
  set.portal[kHall] = square_gfx(kHall, 200.0f);
  for (const uint16_t lb : landblocks) {
    set.cell[cell_id(lb)] = testing::CellLandblockBuilder(cell_id(lb)).all_heights(10).bytes();
  }
  return set;
}

// Each World owns a fresh temporary directory, which is removed together with its DATs and output
// when the World goes out of scope.
struct World {
  TempDir dir;
  std::filesystem::path dats() const { return dir / "dats"; }
  std::filesystem::path out() const { return dir / "out"; }
  // Builds the three required options from the world's own paths and appends `extra`, so each test
  // passes only what it varies.
  e2e::RunResult run(const std::string& landblocks, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--dat-dir", dats().string(), "--landblocks", landblocks, "--out",
                                     out().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_strewmill(args);
  }
};

// Counts newline characters, which for a JSON-lines file equals its number of placements.
size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(DriverTest, BakesLandblocksWritesSidecarsAndManifestDeterministically) {
  World w;
  DatSet set = small_world({0x0100, 0x0101});
  set.cell[info_id(0x0101)] = testing::LandblockInfoBuilder(info_id(0x0101))
                                  .building(kHall, testing::frame_at(96, 96, 0))
                                  .building(0x01000BAD, testing::frame_at(0, 0, 0))  // no mesh
                                  .bytes();
  set.write(w.dats());

  const auto r = w.run("0x0100..0x0101", {"--verbose"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The start line echoes every option in --opt=value form, including the landblock count and the
  // defaulted region and mode.
  EXPECT_NE(r.err.find("strewmill: --dat-dir=" + w.dats().string() + " --landblocks=0x0100..0x0101 (2 LBs) "
                       "--region-did=0x13000000 --mode=ace-compat --out=" + w.out().string()),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("pre-flight ok: portal_hash="), std::string::npos);
  // Traced from the data: 0x0100 has 81 placements and 0x0101 has 0. That gives min 0, max 81,
  // total 81 and one nonzero landblock, and a p50 of 81 from {0, 81} shows the median takes the
  // upper of the two values.
  EXPECT_NE(r.err.find("strewmill done: 2 LBs baked, 0 skipped, placements min/p50/max=0/81/81 total=81 "
                       "nonzero_lbs=1\n"),
            std::string::npos)
      << r.err;

  const std::string open = read_text(jsonl_path(w.out(), 0x0100));
  EXPECT_EQ(lines(open), 81u);
  EXPECT_EQ(open.rfind("{\"obj_id\":\"0x01000001\",\"x\":0.000000,\"y\":0.000000,", 0), 0u) << open;
  EXPECT_EQ(open.find("0x02000001"), std::string::npos);  // the overlapping second object
  // A landblock baked with no placements still gets a file, though an empty one, unlike a skipped
  // landblock.
  EXPECT_EQ(read_text(jsonl_path(w.out(), 0x0101)), "");  // the hall covers the landblock

  for (const uint16_t lb : {0x0100, 0x0101}) {
    // Each sidecar holds the SHA-256 of its JSONL file followed by a newline.
    EXPECT_EQ(read_text(sidecar_path(w.out(), lb)), *sha256_file(jsonl_path(w.out(), lb)) + "\n");
  }
  const std::string manifest = read_text(w.out() / "bake-source.sha256");
  // The manifest combines the three archive hashes with the region, the baked and skipped counts,
  // and the mode.
  EXPECT_EQ(manifest, format_manifest(*sha256_file(w.dats() / "client_portal.dat"),
                                      *sha256_file(w.dats() / "client_cell_1.dat"),
                                      *sha256_file(w.dats() / "client_local_English.dat"), kRegion, 2, 0,
                                      strewmill::BakeMode::kAceCompat));

  // A second run into the same directory leaves every byte as it was.
  std::map<std::string, std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(w.out())) before[e.path().string()] = read_text(e.path());
  // The five files are two JSONL files, their two sidecars and the manifest.
  ASSERT_EQ(before.size(), 5u);
  ASSERT_EQ(w.run("0x0100..0x0101").status, 0);
  for (const auto& [path, bytes] : before) EXPECT_EQ(read_text(path), bytes) << path;
}

TEST(DriverTest, SkipsMissingTerrainAndCountsDuplicates) {
  World w;
  small_world({0x0100}).write(w.dats());
  // 0x0100 appears twice in the list; 0x0200 has no terrain record.
  e2e::write_text(w.dir / "lbs.txt", "0x0100\n0x0200\n0x0100\n");
  const auto r = w.run("@" + (w.dir / "lbs.txt").string(), {"--throttle-ms", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("LB 0x0200: CellLandblock 0x0200FFFF not in cell.dat — skipping"), std::string::npos);
  // A duplicate is baked every time it appears: two bakes of 81 give a total of 162. The missing
  // landblock counts as skipped rather than failing the run.
  EXPECT_NE(r.err.find("strewmill done: 2 LBs baked, 1 skipped, placements min/p50/max=81/81/81 total=162"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(jsonl_path(w.out(), 0x0200)));
  EXPECT_NE(read_text(w.out() / "bake-source.sha256").find("landblocks\t2 baked, 1 skipped\n"), std::string::npos);
}

TEST(DriverTest, EmptyListsAndAllSkippedStillCompleteTheRun) {
  World w;
  small_world({}).write(w.dats());
  // A comment line and a blank line make a list with no landblocks. The run still writes the
  // manifest, and its summary omits the placement statistics.
  e2e::write_text(w.dir / "empty.txt", "# nothing here\n\n");
  const auto empty = w.run("@" + (w.dir / "empty.txt").string());
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.err.find("strewmill done: 0 LBs baked, 0 skipped\n"), std::string::npos);
  EXPECT_NE(read_text(w.out() / "bake-source.sha256").find("landblocks\t0 baked, 0 skipped\n"), std::string::npos);

  // Neither landblock in this range has terrain, since small_world was given none.
  const auto skipped = w.run("0x0000..0x0001");
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("strewmill done: 0 LBs baked, 2 skipped\n"), std::string::npos);
}

TEST(DriverTest, LandblockInfoProblemsBakeWithoutFootprints) {
  World w;
  DatSet set = small_world({0x0100});
  std::vector<uint8_t> info = testing::LandblockInfoBuilder(info_id(0x0100)).building(kHall, testing::frame_at(96, 96, 0)).bytes();
  // Removing three bytes leaves the building record incomplete. The run only warns about the
  // failed parse and still bakes all 81 placements, with no building footprints.
  info.resize(info.size() - 3);  // cut inside the building
  set.cell[info_id(0x0100)] = info;
  set.write(w.dats());
  const auto r = w.run("0x0100");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("LB 0x0100: LandblockInfo 0x0100FFFE parse failed: failed to fill whole buffer"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(lines(read_text(jsonl_path(w.out(), 0x0100))), 81u);
}

TEST(DriverTest, DebugLineWhenTheEnvironmentAsksForIt) {
  World w;
  small_world({0x0100}).write(w.dats());
  // The environment sets the strewmill logger to debug without --verbose. That enables the
  // per-landblock line giving the placement count, the colliding buildings and the output path.
  const auto r = run_strewmill({"--dat-dir", w.dats().string(), "--landblocks", "0x0100", "--out", w.out().string()},
                               {"STREWMILL_LOG=strewmill=debug"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("LB 0x0100: 81 placements (0 buildings collide-blocking) → " +
                       jsonl_path(w.out(), 0x0100).string()),
            std::string::npos)
      << r.err;
}

TEST(DriverTest, ProgressEveryTwentyFiveLandblocksWithVerbose) {
  World w;
  small_world({}).write(w.dats());
  // Sixty landblocks, none with terrain, produce progress lines at 25 and 50 only. No line appears
  // at the final count, and none appear at all without --verbose.
  const auto r = w.run("0x0000..0x003B", {"--verbose"});  // 60 landblocks, all skipped
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("progress: 25/60 LBs baked (25 skipped so far)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("progress: 50/60 LBs baked (50 skipped so far)"), std::string::npos);
  EXPECT_EQ(r.err.find("progress: 60/60"), std::string::npos);
  EXPECT_EQ(w.run("0x0000..0x003B").err.find("progress:"), std::string::npos);
}

TEST(DriverTest, FailuresEndTheRunWithTheirChains) {
  struct Case {
    std::string name;
    std::function<void(DatSet&)> damage;
    std::string report;  // expected at the start of stderr's "Error: " report
  };
  // A missing or truncated Region, or a truncated terrain record, is fatal, unlike a missing
  // terrain record. The report gives the context first and its cause after "Caused by:".
  const std::vector<Case> kCases = {
      {"region missing", [](DatSet& s) { s.portal.erase(kRegion); },
       "Error: fetch Region 0x13000000 from portal.dat\n\nCaused by:\n    File ID 13000000 not found in provider\n"},
      {"region cut", [](DatSet& s) { s.portal[kRegion].resize(100); },
       "Error: parse Region 0x13000000\n\nCaused by:\n    failed to fill whole buffer\n"},
      {"terrain cut", [](DatSet& s) { s.cell[cell_id(0x0101)].resize(100); },
       "Error: parse CellLandblock 0x0101FFFF\n\nCaused by:\n    failed to fill whole buffer\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    World w;
    DatSet set = small_world({0x0100, 0x0101});
    c.damage(set);
    set.write(w.dats());
    const auto r = w.run("0x0100..0x0101");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, c.report.size()), c.report) << r.err;
    // A failed run writes no manifest and no done line.
    EXPECT_FALSE(std::filesystem::exists(w.out() / "bake-source.sha256"));
    EXPECT_EQ(r.err.find("strewmill done"), std::string::npos);
  }
  // The landblock baked before the corrupt terrain keeps its files.
  World w;
  DatSet set = small_world({0x0100, 0x0101});
  set.cell[cell_id(0x0101)].resize(100);
  set.write(w.dats());
  ASSERT_EQ(w.run("0x0100..0x0101").status, 1);
  EXPECT_EQ(lines(read_text(jsonl_path(w.out(), 0x0100))), 81u);
  EXPECT_TRUE(std::filesystem::exists(sidecar_path(w.out(), 0x0100)));
}

TEST(DriverTest, OutputDirectoryThatCannotBeCreated) {
  World w;
  small_world({0x0100}).write(w.dats());
  // A regular file standing where a parent directory should be makes creating --out fail with
  // ENOTDIR. That error, with its OS message, is the whole of standard error.
  e2e::write_text(w.dir / "file", "x");
  const auto r = run_strewmill({"--dat-dir", w.dats().string(), "--landblocks", "0x0100", "--out",
                                (w.dir / "file" / "out").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: create --out `" + (w.dir / "file" / "out").string() +
                       "`\n\nCaused by:\n    Not a directory (os error 20)\n");
}

}  // namespace
}  // namespace fennistock::tool
