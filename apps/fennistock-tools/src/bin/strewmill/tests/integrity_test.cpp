// The output stays exact and checkable whatever happens around a run, through the real binary:
// a second run on the same --out, archives written or replaced while a run reads them, a manifest
// that cannot be written in full, odd files at output paths, empty "--opt=" values and hostile
// text echoed in errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "output.h"
#include "testing/record_builders.h"

namespace fennistock::tool {
namespace {

namespace fs = std::filesystem;
using e2e::BoundedRunResult;
using e2e::DatSet;
using e2e::read_text;
using e2e::RunLimits;
using e2e::TempDir;

constexpr uint32_t kRegion = 0x13000000;
constexpr uint32_t kScene = 0x120000A0;
constexpr uint32_t kBush = 0x01000001;  // a 1 x 1 GfxObj

uint32_t cell_id(uint16_t lb) { return uint32_t{lb} << 16 | 0xFFFF; }

// Landblocks 0x0100 to 0x0103 on rough ground, every vertex with a bush displaced into its cell,
// so that the two modes give different heights and the files of one mode differ from the
// other's. `displace` moves the bushes: worlds with different values give different files.
DatSet world(float displace = 9.0f) {
  DatSet set;
  set.portal[kRegion] = testing::RegionBuilder(kRegion)
                            .full_sections()
                            .linear_land_heights(0.5f)
                            .terrain_type("grass", {0})
                            .scene_type({kScene})
                            .bytes();
  dat::ObjectDesc bush = testing::object_desc(kBush);
  bush.displace_x = displace;
  bush.displace_y = displace;
  bush.max_slope = 100.0f;
  set.portal[kScene] = testing::SceneBuilder(kScene).object(bush).bytes();
  set.portal[kBush] = testing::GfxObjBuilder(kBush)
                          .vertex(0, {-0.5f, -0.5f, 0})
                          .vertex(1, {0.5f, -0.5f, 0})
                          .vertex(2, {0.5f, 0.5f, 1})
                          .vertex(3, {-0.5f, 0.5f, 1})
                          .bytes();
  for (uint16_t lb = 0x0100; lb <= 0x0103; ++lb) {
    testing::CellLandblockBuilder cell(cell_id(lb));
    for (int x = 0; x <= 8; ++x) {
      for (int y = 0; y <= 8; ++y) cell.height(x, y, static_cast<uint8_t>((x * 53 + y * 29 + lb) % 200));
    }
    set.cell[cell_id(lb)] = cell.bytes();
  }
  return set;
}

constexpr const char* kAllLandblocks = "0x0100..0x0103";

// Every file of a directory, by name.
using Tree = std::map<std::string, std::string>;
Tree read_tree(const fs::path& dir) {
  Tree tree;
  if (!fs::is_directory(dir)) return tree;
  for (const auto& e : fs::directory_iterator(dir)) tree[e.path().filename().string()] = read_text(e.path());
  return tree;
}

BoundedRunResult run(const fs::path& dats, const fs::path& out, std::vector<std::string> extra = {},
                     RunLimits limits = {}, const std::string& landblocks = kAllLandblocks) {
  std::vector<std::string> args = {"--dat-dir", dats.string(), "--landblocks", landblocks, "--out", out.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const BoundedRunResult r = e2e::run_strewmill_bounded(args, limits);
  EXPECT_FALSE(r.timed_out) << "killed after " << limits.timeout_seconds << " s";
  EXPECT_EQ(r.signal, 0) << r.err;
  return r;
}

// The tree a clean run writes.
Tree reference(const fs::path& dats, const fs::path& out, std::vector<std::string> extra = {}) {
  const BoundedRunResult r = run(dats, out, extra);
  EXPECT_EQ(r.status, 0) << r.err;
  return read_tree(out);
}

// A function for RunLimits::while_running that waits until the run has written the sidecar of
// landblock 0x0100 (so the pre-flight is over and the bake under way), then does `act` once.
std::function<bool(pid_t)> once_baking(const fs::path& out, std::function<void()> act) {
  return [out, act = std::move(act)](pid_t) {
    if (!fs::exists(out / "0x0100.scenery.jsonl.sha256")) return false;
    act();
    return true;
  };
}

TEST(IntegrityTest, ConcurrentRunsOnOneOutLeaveOneModesTree) {
  TempDir dir;
  world().write(dir / "dats");
  const std::map<std::string, Tree> refs = {
      {"ace-compat", reference(dir / "dats", dir / "ref-ace")},
      {"strict", reference(dir / "dats", dir / "ref-strict", {"--mode", "strict"})},
  };
  ASSERT_NE(refs.at("ace-compat").at("0x0100.scenery.jsonl"), refs.at("strict").at("0x0100.scenery.jsonl"));

  int refused = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const fs::path out = dir / ("out" + std::to_string(attempt));
    const std::string first = attempt % 2 == 0 ? "ace-compat" : "strict";
    const std::string second = attempt % 2 == 0 ? "strict" : "ace-compat";
    // The second run starts a little later each time, from at once to after the first is done.
    BoundedRunResult other;
    bool started = false;
    const auto start_other = [&](pid_t) {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
      other = run(dir / "dats", out, {"--mode", second});
      return true;
    };
    RunLimits limits;
    limits.while_running = start_other;
    const BoundedRunResult one = run(dir / "dats", out, {"--mode", first, "--throttle-ms", "3"}, limits);
    if (!started) start_other(0);  // the first run ended before it could be joined

    const Tree tree = read_tree(out);
    const std::string lock_error = "Error: --out `" + out.string() + "` is in use: another run is writing there\n";
    ASSERT_TRUE(one.status == 0 || other.status == 0) << one.err << other.err;
    if (one.status != 0 || other.status != 0) {
      ++refused;
      const bool first_won = one.status == 0;
      EXPECT_EQ((first_won ? other : one).status, 1);
      EXPECT_EQ((first_won ? other : one).err, lock_error);
      EXPECT_EQ(tree, refs.at(first_won ? first : second));
    } else {
      // One after the other: the later run rewrote every file.
      EXPECT_TRUE(tree == refs.at(first) || tree == refs.at(second));
    }
  }
  EXPECT_GT(refused, 0) << "the runs never overlapped";
}

TEST(IntegrityTest, ArchiveWrittenInPlaceMidRunFailsWithoutManifest) {
  struct Case {
    std::string name;
    std::string archive;
    std::function<void(const fs::path&)> change;
    std::string cause;
  };
  const std::vector<Case> kCases = {
      {"portal truncated", "client_portal.dat", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); },
       "bytes now"},
      {"portal overwritten in place", "client_portal.dat",
       [](const fs::path& p) {
         std::string bytes = read_text(p);
         std::fill(bytes.begin() + 0x200, bytes.end(), '\0');
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       },
       "modified since it was opened"},
      {"cell truncated", "client_cell_1.dat", [](const fs::path& p) { fs::resize_file(p, 0x400); }, "bytes now"},
  };
  for (const Case& c : kCases) {
    for (const bool earlier_manifest : {false, true}) {
      SCOPED_TRACE(c.name + (earlier_manifest ? ", with an earlier manifest" : ""));
      TempDir dir;
      world().write(dir / "dats");
      const fs::path out = dir / "out";
      std::string earlier;
      if (earlier_manifest) {
        earlier = reference(dir / "dats", out, {"--mode", "strict"}).at("bake-source.sha256");
        fs::remove(out / "0x0100.scenery.jsonl.sha256");  // once_baking waits for it
      }
      const fs::path archive = dir / "dats" / c.archive;
      RunLimits limits;
      limits.while_running = once_baking(out, [&] { c.change(archive); });
      const BoundedRunResult r = run(dir / "dats", out, {"--throttle-ms", "100"}, limits);
      EXPECT_EQ(r.status, 1) << r.err;
      const std::string head = "Error: " + c.archive + " at `" + archive.string() + "` changed during the run\n";
      EXPECT_EQ(r.err.find(head), r.err.rfind("Error: ")) << r.err;  // the last line block
      EXPECT_NE(r.err.find(head + "\nCaused by:\n    "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
      if (earlier_manifest) {
        EXPECT_EQ(read_text(out / "bake-source.sha256"), earlier);
      } else {
        EXPECT_FALSE(fs::exists(out / "bake-source.sha256"));
      }
    }
  }
}

TEST(IntegrityTest, ArchiveReplacedByRenameKeepsTheOpenedFile) {
  TempDir dir;
  world().write(dir / "old");
  world(3.0f).write(dir / "new");
  const Tree old_tree = reference(dir / "old", dir / "ref-old");
  const Tree new_tree = reference(dir / "new", dir / "ref-new");
  ASSERT_NE(old_tree.at("bake-source.sha256"), new_tree.at("bake-source.sha256"));
  ASSERT_NE(old_tree.at("0x0100.scenery.jsonl"), new_tree.at("0x0100.scenery.jsonl"));

  // Renamed over once the bake is under way: the run goes on with the file it opened.
  {
    world().write(dir / "dats");
    world(3.0f).write(dir / "next");
    RunLimits limits;
    limits.while_running = once_baking(dir / "out", [&] {
      fs::rename(dir / "next" / "client_portal.dat", dir / "dats" / "client_portal.dat");
    });
    const BoundedRunResult r = run(dir / "dats", dir / "out", {"--throttle-ms", "50"}, limits);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_tree(dir / "out"), old_tree);
    EXPECT_EQ(read_text(dir / "dats" / "client_portal.dat"), read_text(dir / "new" / "client_portal.dat"));
  }
}

// True when process `pid` has `path` open.
bool holds_open(pid_t pid, const fs::path& path) {
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(it->path(), link_ec) == path) return true;
  }
  return false;
}

// Each archive renamed over the moment the run has it open, before the pre-flight hashed it: the
// manifest still carries the hash of the file that was opened and read.
TEST(IntegrityTest, ArchiveReplacedRightAfterItsOpenIsHashedAsOpened) {
  // Padding makes hashing the archives take long enough for the rename to come first.
  const auto padded = [](DatSet set) {
    set.portal[0x0A000001] = std::vector<uint8_t>(4 << 20, 1);
    set.cell[0x00000001] = std::vector<uint8_t>(4 << 20, 2);
    return set;
  };
  DatSet next = padded(world(3.0f));
  next.cell[cell_id(0x0200)] = testing::CellLandblockBuilder(cell_id(0x0200)).bytes();
  next.local[0x21000002] = {5, 6, 7, 8};
  TempDir dir;
  padded(world()).write(dir / "old");
  const Tree old_tree = reference(dir / "old", dir / "ref-old");
  for (const std::string name : {"client_portal.dat", "client_cell_1.dat", "client_local_English.dat"}) {
    SCOPED_TRACE(name);
    // The local archive is open for the pre-flight only; a busy machine may let that pass
    // unseen, and then the run is tried again.
    bool renamed = false;
    for (int attempt = 0; attempt < 5 && !renamed; ++attempt) {
      const std::string tag = name + "-" + std::to_string(attempt);
      const fs::path dats = dir / ("dats-" + tag), staged = dir / ("next-" + tag), out = dir / ("out-" + tag);
      padded(world()).write(dats);
      next.write(staged);
      ASSERT_NE(read_text(dats / name), read_text(staged / name));
      RunLimits limits;
      limits.while_running = [&](pid_t child) {
        if (!holds_open(child, dats / name)) return false;
        fs::rename(staged / name, dats / name);
        renamed = true;
        return true;
      };
      const BoundedRunResult r = run(dats, out, {}, limits);
      ASSERT_EQ(r.status, 0) << r.err;
      if (renamed) {
        EXPECT_EQ(read_tree(out), old_tree);
      }
    }
    EXPECT_TRUE(renamed) << "the run never held the archive open long enough to be seen";
  }
}

TEST(IntegrityTest, ManifestOverTheFileSizeLimitLeavesTheEarlierOne) {
  // A landblock without placements: its file is empty and its sidecar 65 bytes, so only the
  // manifest (about 400 bytes) meets a limit of 300 bytes. The error report fits below it.
  for (const bool earlier_manifest : {false, true}) {
    SCOPED_TRACE(earlier_manifest ? "with an earlier manifest" : "without one");
    TempDir dir;
    DatSet set = world();
    set.portal[kScene] = testing::SceneBuilder(kScene).bytes();
    set.write(dir / "dats");
    const fs::path out = dir / "out";
    std::string earlier;
    if (earlier_manifest) {
      earlier = reference(dir / "dats", out, {"--mode", "strict"}).at("bake-source.sha256");
    }
    const BoundedRunResult r = run(dir / "dats", out, {}, {.file_size_limit = 300}, "0x0100");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "Error: write " + (out / "bake-source.sha256").string() +
                         "\n\nCaused by:\n    File too large (os error 27)\n");
    EXPECT_EQ(read_text(out / "0x0100.scenery.jsonl"), "");
    EXPECT_EQ(read_text(out / "0x0100.scenery.jsonl.sha256").size(), 65u);
    EXPECT_FALSE(fs::exists(out / kManifestTempName));
    if (earlier_manifest) {
      EXPECT_EQ(read_text(out / "bake-source.sha256"), earlier);
    } else {
      EXPECT_FALSE(fs::exists(out / "bake-source.sha256"));
    }
  }
}

TEST(IntegrityTest, FifoAtAnOutputPathIsRefusedWithoutBlocking) {
  for (const std::string file : {"0x0100.scenery.jsonl", "0x0100.scenery.jsonl.sha256", "bake-source.sha256"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    world().write(dir / "dats");
    // A name with a control character shows the path as echoed text.
    const fs::path out = dir / "out\x1B[2J";
    fs::create_directory(out);
    ASSERT_EQ(::mkfifo((out / file).c_str(), 0644), 0);
    const BoundedRunResult r = run(dir / "dats", out, {}, {.timeout_seconds = 5}, "0x0100");
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string shown = (dir / "out\\x1B[2J" / file).string();
    EXPECT_EQ(r.err, std::string("Error: ") + (file == "bake-source.sha256" ? "write " : "create ") + shown +
                         "\n\nCaused by:\n    not a regular file (got file_type=fifo)\n");
  }
}

TEST(IntegrityTest, EmptyEqualsValueNeverTakesTheNextArgument) {
  TempDir dir;
  world().write(dir / "dats");
  const std::string dats = (dir / "dats").string(), out = (dir / "out").string();
  const std::vector<std::vector<std::string>> kCases = {
      {"--dat-dir", dats, "--landblocks", "0x0100", "--out=", "--verbose"},
      {"--dat-dir", dats, "--landblocks", "0x0100", "--out=", out},
      {"--dat-dir=", dats, "--landblocks", "0x0100", "--out", out},
      {"--dat-dir", dats, "--landblocks=", "0x0100", "--out", out},
      {"--dat-dir", dats, "--landblocks", "0x0100", "--out", out, "--region-did=", "0x13000000"},
      {"--dat-dir", dats, "--landblocks", "0x0100", "--out", out, "--throttle-ms=", "0"},
      {"--dat-dir", dats, "--landblocks", "0x0100", "--out", out, "--mode=", "strict"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const bool stray_before = fs::exists("--verbose");  // the run's working directory is ours
    const BoundedRunResult r = e2e::run_strewmill_bounded(args, {});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("a value is required, found nothing after `=`"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
    if (!stray_before && fs::exists("--verbose")) {
      ADD_FAILURE() << "wrote into a directory named --verbose";
      fs::remove_all("--verbose");
    }
  }
}

TEST(IntegrityTest, EchoedInputIsSafeAndBounded) {
  TempDir dir;
  world().write(dir / "dats");
  e2e::write_text(dir / "escapes.txt", "0x0100\n0x\x1B]0;owned\x07\x1B[2J\n");
  e2e::write_text(dir / "huge.txt", "0x0100\n" + std::string(20 << 20, '0') + "G\n");
  struct Case {
    std::string landblocks;
    std::string report;  // "P" stands for the list file's path
  };
  const std::vector<Case> kCases = {
      {"@" + (dir / "escapes.txt").string(),
       "Error: landblock list `P` line 2\n\nCaused by:\n    0: parse hex u32 `0x\\x1B]0;owned\\x07\\x1B[2J`\n"
       "    1: invalid digit found in string\n"},
      {"@" + (dir / "huge.txt").string(),
       "Error: landblock list `P` line 2\n\nCaused by:\n    0: parse hex u32 `" + std::string(1024, '0') +
           "...[cut, 20971521 bytes in all]`\n    1: invalid digit found in string\n"},
      {"0x01\r\n00\x1B[31m",
       "Error: parse hex u32 `0x01\\x0D\\x0A00\\x1B[31m`\n\nCaused by:\n    invalid digit found in string\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.report.substr(0, 60));
    const BoundedRunResult r = run(dir / "dats", dir / "out", {}, {}, c.landblocks);
    EXPECT_EQ(r.status, 1);
    std::string report = c.report;
    if (const size_t at = report.find("`P`"); at != std::string::npos) report.replace(at + 1, 1, c.landblocks.substr(1));
    EXPECT_EQ(r.err, report);
  }
}

}  // namespace
}  // namespace fennistock::tool
