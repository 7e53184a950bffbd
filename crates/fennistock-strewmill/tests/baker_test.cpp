// The Baker over small DAT directories written by the test archive writer.
#include "fennistock/strewmill/baker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <thread>

#include "testing/archive_writer.h"
#include "testing/record_builders.h"

namespace fennistock::strewmill {
namespace {

using ::testing::HasSubstr;
using Kind = BakeWarning::Kind;

// Record ids for the portal archive. The scene lists kBush and kRock, and the region's one scene
// type points at kScene, so every vertex asks for both objects.
constexpr uint32_t kRegion = 0x13000000;
constexpr uint32_t kScene = 0x120000A0;
constexpr uint32_t kBush = 0x01000001;
constexpr uint32_t kRock = 0x01000002;  // held but unreadable
constexpr uint32_t kHall = 0x01000010;

// Landblocks used by the tests. SetUp writes no record for kAbsent in either archive, so its
// terrain is simply not found.
constexpr LandblockId kPlain(0x0100);
constexpr LandblockId kWithHall(0x0101);
constexpr LandblockId kAbsent(0x0102);
constexpr LandblockId kChainPastEnd(0x0103);  // terrain and info chains run past the end of the file
constexpr LandblockId kBadInfo(0x0104);       // info does not parse
constexpr LandblockId kBadTerrain(0x0105);    // terrain does not parse

// Builds a GfxObj whose mesh is a square of the given half size. With kHall at half 30 placed at
// (96, 96), the box runs from 66 to 126 on both axes.
std::vector<uint8_t> square_gfx(uint32_t id, float half) { return testing::GfxObjBuilder::square(id, half).bytes(); }

class TempDir {
 public:
  // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory. The destructor
  // removes that directory and everything in it.
  TempDir() {
    char tmpl[] = "/tmp/strewmill-baker-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes one archive at path. Each id in past_end gets only a directory entry whose offset lies
// far beyond the file, so the id is found but its bytes cannot be read. A failed ASSERT here
// returns from this helper, not from the test.
void write_archive(const std::filesystem::path& path, const std::map<uint32_t, std::vector<uint8_t>>& records,
                   const std::vector<uint32_t>& past_end = {}) {
  auto w = testing::ArchiveWriter::create(path, {.block_size = 256, .max_entries_per_node = 61});
  ASSERT_TRUE(w.ok());
  for (const auto& [id, bytes] : records) w->add(id, bytes);
  for (const uint32_t id : past_end) w->add_entry({.bit_flags = 0, .id = id, .offset = 0x7FFFFF00, .size = 100});
  ASSERT_TRUE(w->finish().ok());
}

// Every vertex carries a scene of a bush and a rock that cannot be read: the bush is placed at all
// 81 vertices, the rock never.
class BakerTest : public ::testing::Test {
 protected:
  // The cell archive gets full terrain for kPlain, kWithHall and kBadInfo. kWithHall also gets an
  // info with one hall, and kBadInfo gets a one-byte info. kBadTerrain has three bytes of terrain,
  // and kChainPastEnd has both chains running past the end.
  void SetUp() override {
    std::map<uint32_t, std::vector<uint8_t>> portal, cell;
    portal[kRegion] = testing::RegionBuilder(kRegion)
                          .full_sections()
                          .linear_land_heights(0.5f)
                          .terrain_type("grass", {0})
                          .scene_type({kScene})
                          .bytes();
    portal[kScene] = testing::SceneBuilder(kScene)
                         .object(testing::object_desc(kBush))
                         .object(testing::object_desc(kRock))
                         .bytes();
    portal[kBush] = square_gfx(kBush, 0.5f);
    // Three bytes are too few to parse as a GfxObj, so the rock is held but unreadable.
    portal[kRock] = {3, 4, 5};
    portal[kHall] = square_gfx(kHall, 30.0f);
    for (const LandblockId lb : {kPlain, kWithHall, kBadInfo}) {
      cell[lb.cell_id()] = testing::CellLandblockBuilder(lb.cell_id()).all_heights(10).bytes();
    }
    cell[kWithHall.info_id()] = testing::LandblockInfoBuilder(kWithHall.info_id())
                                    .building(kHall, testing::frame_at(96, 96, 0))
                                    .bytes();
    // A single byte is too short for a LandblockInfo, which gives the "failed to fill whole
    // buffer" parse failure checked below.
    cell[kBadInfo.info_id()] = {7};
    cell[kBadTerrain.cell_id()] = {1, 2, 3};
    std::filesystem::create_directories(dir_.path());
    write_archive(dir_.path() / "client_portal.dat", portal);
    write_archive(dir_.path() / "client_cell_1.dat", cell, {kChainPastEnd.cell_id(), kChainPastEnd.info_id()});
  }

  // Opens a Baker over the temp directory. On failure it prints the whole formatted error report
  // so the cause chain shows in the test log.
  Baker open() {
    auto baker = Baker::open(dir_.path());
    EXPECT_TRUE(baker.ok()) << (baker.ok() ? "" : format_error_report(baker.error()));
    return std::move(baker).value();
  }

  TempDir dir_;
};

TEST_F(BakerTest, BakesPlacementsWithWarningsAsData) {
  const Baker baker = open();
  const auto plain = baker.bake(kPlain, BakeMode::kAceCompat);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->skipped);
  // One placement per vertex of the 9 x 9 grid, each of them the bush.
  EXPECT_EQ(plain->placements.size(), 81u);
  EXPECT_TRUE(plain->buildings.empty());
  EXPECT_EQ(plain->terrain.id, kPlain.cell_id());
  ASSERT_EQ(plain->warnings.size(), 1u);  // the rock, named once though every vertex asks for it
  EXPECT_EQ(plain->warnings[0].kind, Kind::kRecordUnreadable);
  EXPECT_EQ(plain->warnings[0].record_id, kRock);
  EXPECT_THAT(plain->warnings[0].message,
              HasSubstr("LB 0x0100: GfxObj 0x01000002 is in portal.dat but cannot be read, treated as missing: "));

  // The hall's 60 x 60 box keeps the bushes of the 3 x 3 vertices under it away.
  const auto hall = baker.bake(kWithHall, BakeMode::kStrict);
  ASSERT_TRUE(hall.ok());
  ASSERT_EQ(hall->buildings.size(), 1u);
  // 96 - 30 = 66 and 96 + 30 = 126: the square's half size, shifted by the frame origin.
  EXPECT_EQ(hall->buildings[0].min_x, 66.0f);
  EXPECT_EQ(hall->buildings[0].max_y, 126.0f);
  // 81 - 9 = 72 bushes remain after the nine vertices under the box are dropped.
  EXPECT_EQ(hall->placements.size(), 81u - 9u);

  std::string text;
  append_jsonl(text, plain->placements);
  // append_jsonl ends every placement with a newline, so the newline count equals the placement
  // count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 81);
  EXPECT_THAT(text, ::testing::StartsWith("{\"obj_id\":\"0x01000001\",\"x\":0.000000,\"y\":0.000000,"));
}

TEST_F(BakerTest, SkipsAndWarnsForEveryKindOfUnusableLandblockRecord) {
  const Baker baker = open();
  struct Case {
    LandblockId lb;
    bool skipped;
    std::vector<Kind> kinds;
    std::string first_message;
  };
  // Warning kinds are expected in the order they are raised. kBadInfo is still baked; its second
  // warning is the rock met while placing objects.
  const Case cases[] = {
      {kAbsent, true, {Kind::kTerrainMissing}, "LB 0x0102: CellLandblock 0x0102FFFF not in cell.dat — skipping"},
      {kChainPastEnd, true, {Kind::kTerrainMissing, Kind::kTerrainUnreadable},
       "LB 0x0103: CellLandblock 0x0103FFFF not in cell.dat — skipping"},
      {kBadInfo, false, {Kind::kInfoParseFailed, Kind::kRecordUnreadable},
       "LB 0x0104: LandblockInfo 0x0104FFFE parse failed: failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_message);
    const auto bake = baker.bake(c.lb, BakeMode::kAceCompat);
    ASSERT_TRUE(bake.ok());
    EXPECT_EQ(bake->skipped, c.skipped);
    std::vector<Kind> kinds;
    for (const BakeWarning& w : bake->warnings) kinds.push_back(w.kind);
    EXPECT_EQ(kinds, c.kinds);
    // Every case lists at least one kind, so front() always has an element here.
    EXPECT_THAT(bake->warnings.front().message, HasSubstr(c.first_message));
  }
  const auto past_end = baker.bake(kChainPastEnd, BakeMode::kAceCompat);
  // The second warning of the chain-past-end landblock carries the IO cause text.
  EXPECT_EQ(past_end->warnings[1].message,
            "LB 0x0103: CellLandblock 0x0103FFFF is in cell.dat but cannot be read: IO error: failed to fill whole "
            "buffer");

  // An info chain past the end is named, and the landblock is baked without footprints.
  auto dir = dir_.path();
  // The cell archive is replaced. The terrain now parses, and only the info entry points past the
  // end of the file.
  std::filesystem::remove(dir / "client_cell_1.dat");
  write_archive(dir / "client_cell_1.dat",
                {{kChainPastEnd.cell_id(), testing::CellLandblockBuilder(kChainPastEnd.cell_id()).bytes()}},
                {kChainPastEnd.info_id()});
  // A new Baker is opened over the rewritten archive.
  const Baker reopened = open();
  const auto info = reopened.bake(kChainPastEnd, BakeMode::kAceCompat);
  ASSERT_TRUE(info.ok());
  // Readable terrain with an unreadable info is not skipped; it is baked and a warning is raised.
  EXPECT_FALSE(info->skipped);
  EXPECT_EQ(info->warnings.front().kind, Kind::kInfoUnreadable);
  EXPECT_THAT(info->warnings.front().message, HasSubstr("LB 0x0103: LandblockInfo 0x0103FFFE is in cell.dat but "
                                                        "cannot be read, baking without building footprints: IO error"));
}

TEST_F(BakerTest, ErrorsCarryTheToolsMessageChains) {
  const Baker baker = open();
  // Unparsable terrain is returned as an error, not as a warning. message() is the outermost
  // context.
  const auto bad = baker.bake(kBadTerrain, BakeMode::kAceCompat);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "parse CellLandblock 0x0105FFFF");

  const auto missing = Baker::open(dir_.path() / "nowhere");
  ASSERT_FALSE(missing.ok());
  // Opening checks the portal archive first, so a missing directory names client_portal.dat.
  EXPECT_EQ(missing.error().message(), "open " + (dir_.path() / "nowhere" / "client_portal.dat").string());
  EXPECT_THAT(format_error_report(missing.error()), HasSubstr("No such file or directory (os error 2)"));

  // The second argument chooses the region id. This one is absent from the portal archive, and
  // chain().front() holds the provider's own message.
  const auto no_region = Baker::open(dir_.path(), 0x13000001);
  ASSERT_FALSE(no_region.ok());
  EXPECT_EQ(no_region.error().message(), "fetch Region 0x13000001 from portal.dat");
  EXPECT_EQ(no_region.error().chain().front(), "File ID 13000001 not found in provider");
}

TEST_F(BakerTest, ConcurrentBakesAgreeWithOneThreadAndReadEachRecordOnce) {
  const LandblockId order[] = {kPlain, kWithHall, kAbsent, kBadInfo, kChainPastEnd};
  std::vector<std::string> expected;
  {
    // The reference output comes from a separate Baker, baked on one thread in this scope.
    const Baker baker = open();
    for (const LandblockId lb : order) {
      std::string text;
      append_jsonl(text, baker.bake(lb, BakeMode::kStrict)->placements);
      expected.push_back(text);
    }
  }
  // Four threads share this one Baker through const bake calls, twenty rounds each. Only round 0
  // is recorded; later rounds exercise the caches.
  const Baker shared = open();
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> got(4);
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (const LandblockId lb : order) {
          std::string text;
          append_jsonl(text, shared.bake(lb, BakeMode::kStrict)->placements);
          if (round == 0) got[t].push_back(text);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
  // The scene, the bush, the rock and the hall: one read each.
  EXPECT_EQ(shared.cache_archive_reads(), 4u);
}

}  // namespace
}  // namespace fennistock::strewmill
