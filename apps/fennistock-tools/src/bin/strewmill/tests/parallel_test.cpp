// The bake runs on every core the process may use; what it leaves behind and what it says must be
// exactly what a run on one core leaves and says.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "e2e_support.h"
#include "output.h"
#include "testing/record_builders.h"

namespace fennistock::tool {
namespace {

namespace fs = std::filesystem;
using e2e::DatSet;
using e2e::read_text;
using e2e::TempDir;

// These ids are shared by busy_world and the expected messages. kBrokenScene's record gets three
// bytes that do not parse as a Scene.
constexpr uint32_t kRegion = 0x13000000;
constexpr uint32_t kScene = 0x120000A0;
constexpr uint32_t kBrokenScene = 0x120000A1;
constexpr uint32_t kBush = 0x01000001;
constexpr uint32_t kTree = 0x01000002;

// Returns the serialized bytes of a square GfxObj with the given half size, built by the test
// record builders.
std::vector<uint8_t> square_gfx(uint32_t id, float half) { return testing::GfxObjBuilder::square(id, half).bytes(); }

// 160 landblocks 0x1000..0x109F with displaced objects (so every landblock differs), hilly terrain,
// every 7th landblock without terrain, every 11th with a LandblockInfo that does not parse, and one
// scene-type slot whose Scene cannot be read.
DatSet busy_world() {
  DatSet set;
  set.portal[kRegion] = testing::RegionBuilder(kRegion)
                            .full_sections()
                            .linear_land_heights(0.75f)
                            .terrain_type("grass", {0, 1})
                            .scene_type({kScene})
                            .scene_type({kBrokenScene})
                            .bytes();
  testing::SceneBuilder scene(kScene);
  for (int k = 0; k < 6; ++k) {
    dat::ObjectDesc d = testing::object_desc(k % 2 == 0 ? kBush : kTree);
    d.displace_x = 20.0f;
    d.displace_y = 20.0f;
    d.frequency = 0.6f;
    d.max_rotation = 360.0f;
    d.min_scale = 0.5f;
    d.max_scale = 2.0f;
    scene.object(d);
  }
  set.portal[kScene] = scene.bytes();
  set.portal[kBrokenScene] = {1, 2, 3};
  set.portal[kBush] = square_gfx(kBush, 0.5f);
  set.portal[kTree] = square_gfx(kTree, 2.0f);
  // 0x1000..0x109F is 4096..4255. The multiples of 7 in that span run from 0x1006 (4102) to 4249:
  // 22 landblocks that get no CellLandblock and are skipped. The 14 multiples of 11 get an
  // unparseable LandblockInfo yet still bake, so 138 landblocks produce files.
  for (uint16_t lb = 0x1000; lb < 0x10A0; ++lb) {
    const uint32_t base = uint32_t{lb} << 16;
    if (lb % 7 == 0) continue;
    testing::CellLandblockBuilder cell(base | 0xFFFF);
    for (int x = 0; x < 9; ++x) {
      // The heights vary per landblock and stay below 200, within uint8_t.
      for (int y = 0; y < 9; ++y) cell.height(x, y, static_cast<uint8_t>((x * 13 + y * 7 + lb) % 200));
    }
    cell.terrain(4, 4, 1 << 11);  // the broken scene's slot
    set.cell[base | 0xFFFF] = cell.bytes();
    // Record 0xFFFF of a landblock holds its CellLandblock and 0xFFFE its LandblockInfo. The two
    // multiples of 77 in range hit the continue above and get neither.
    if (lb % 11 == 0) set.cell[base | 0xFFFE] = {9};
  }
  return set;
}

// Standard error without the log records' time stamps ("[2026-12-12 13:23:37.966] ").
std::string without_times(const std::string& err) {
  std::string out;
  size_t start = 0;
  // Cuts the text into lines that keep their "\n", including a last line without one.
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string_view line(err.data() + start, end - start);
    // A stamp is a bracketed date, time and milliseconds, 25 characters with the closing bracket
    // at index 24. With the space after it, 26 bytes are dropped; any other line passes through
    // unchanged.
    if (line.starts_with("[20") && line.size() > 26 && line.substr(24, 2) == "] ") line.remove_prefix(26);
    out.append(line);
    start = end;
  }
  return out;
}

std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // A std::map keyed by file name makes two runs compare equal whatever order the directory
  // iteration yields.
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = read_text(e.path());
  return files;
}

TEST(ParallelTest, EveryCoreGivesTheFilesAndLinesOfOneCore) {
  TempDir dir;
  busy_world().write(dir / "dats");
  const std::vector<std::string> args = {"--dat-dir", (dir / "dats").string(), "--landblocks", "0x1000..0x109F",
                                         "--out", (dir / "out").string(), "--verbose"};
  std::map<std::string, std::string> files[2];
  std::string err[2];
  // Run 0 is held to one CPU, while run 1 (cpus 0) may use every core. The output directory is
  // emptied before each run so that each run's files are its own, and debug logging puts
  // per-landblock lines into the compared stderr.
  for (int run = 0; run < 2; ++run) {
    fs::remove_all(dir / "out");
    const auto r = e2e::run_strewmill_bounded(args, {.timeout_seconds = 60, .cpus = run == 0 ? 1 : 0},
                                              {"STREWMILL_LOG=strewmill=debug"});
    ASSERT_EQ(r.status, 0) << r.err;
    files[run] = files_of(dir / "out");
    err[run] = without_times(r.err);
  }
  // The expected count is two files for each of the 138 landblocks with terrain, plus one file for
  // the whole run.
  EXPECT_EQ(files[0].size(), 2u * (160u - 22u) + 1u);
  EXPECT_TRUE(files[0] == files[1]);
  EXPECT_EQ(err[0], err[1]);
  // The run says everything once, in list order.
  EXPECT_NE(err[1].find("LB 0x1006: CellLandblock 0x1006FFFF not in cell.dat"), std::string::npos) << err[1];
  EXPECT_LT(err[1].find("LB 0x1006:"), err[1].find("LB 0x100B:"));
  const std::string scene_warning = "Scene 0x120000A1 is in portal.dat but cannot be read";
  // The first and last positions match, so the unreadable Scene is warned about once rather than
  // once per landblock.
  EXPECT_EQ(err[1].find(scene_warning), err[1].rfind(scene_warning));
  // After 150 landblocks, through 0x1095, 21 multiples of 7 (0x1006 to 0x1092) have been skipped.
  EXPECT_NE(err[1].find("progress: 150/160 LBs baked (21 skipped so far)"), std::string::npos);
}

TEST(ParallelTest, AFailingLandblockEndsTheRunWithNothingWrittenAfterIt) {
  TempDir dir;
  DatSet set = busy_world();
  constexpr uint16_t kBad = 0x1050;
  // 0x1050 is 4176, not a multiple of 7, so it would otherwise bake; its CellLandblock becomes
  // three bytes that fail to parse.
  set.cell[uint32_t{kBad} << 16 | 0xFFFF] = {1, 2, 3};
  set.write(dir / "dats");
  // A file of a later landblock from an earlier run stays as it was.
  fs::create_directories(dir / "out");
  e2e::write_text(jsonl_path(dir / "out", 0x1090), "earlier\n");
  const auto r = e2e::run_strewmill_bounded({"--dat-dir", (dir / "dats").string(), "--landblocks", "0x1000..0x109F",
                                             "--out", (dir / "out").string()},
                                            {.timeout_seconds = 60});
  // The run exits with status 1, and bake-source.sha256 is not written for a failed run.
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error: parse CellLandblock 0x1050FFFF"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "bake-source.sha256"));
  for (uint16_t lb = 0x1000; lb < 0x10A0; ++lb) {
    // Sidecars exist exactly for the landblocks before the failing one that had terrain. No later
    // landblock gains a JSON lines file, and 0x1090, which would bake, keeps the earlier run's
    // text.
    const bool baked_before = lb < kBad && lb % 7 != 0;
    EXPECT_EQ(fs::exists(sidecar_path(dir / "out", lb)), baked_before) << std::hex << lb;
    if (lb > kBad && lb != 0x1090) {
      EXPECT_FALSE(fs::exists(jsonl_path(dir / "out", lb))) << std::hex << lb;
    }
  }
  EXPECT_EQ(read_text(jsonl_path(dir / "out", 0x1090)), "earlier\n");
}

// The threads of process `pid` now (0 once it is gone).
size_t thread_count(pid_t pid) {
  std::error_code ec;
  size_t n = 0;
  // An error such as the process having exited ends the loop, so the count covers only the entries
  // read before it.
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "task", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// With the throttle on, or on one core, the run never starts a second thread.
TEST(ParallelTest, ThrottleOrOneCoreRunsOnOneThread) {
  TempDir dir;
  busy_world().write(dir / "dats");
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    int cpus;
  };
  const Case cases[] = {
      {"throttle on every core", {"--throttle-ms", "20"}, 0},
      {"one core", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    // 0x1000..0x1013 is 20 landblocks, enough work for threads to appear if the run started any.
    std::vector<std::string> args = {"--dat-dir", (dir / "dats").string(), "--landblocks",
                                     "0x1000..0x1013", "--out",
                                     (dir / "out").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    size_t most = 0;
    // while_running gets the child's pid while it runs, and most keeps the highest thread count
    // seen in /proc across those calls.
    const auto r = e2e::run_strewmill_bounded(args, {.timeout_seconds = 60,
                                                     .cpus = c.cpus,
                                                     .while_running = [&](pid_t pid) {
                                                       most = std::max(most, thread_count(pid));
                                                       return false;
                                                     }});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(most, 1u);
  }
}

}  // namespace
}  // namespace fennistock::tool
