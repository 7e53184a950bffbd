// strewmill-map: the image size rule, and the real binary's pictures of a small world read back
// with libpng at known pixels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fennistock/strewmill/baker.h"
#include "map.h"
#include "test_world.h"

namespace fennistock::map {
namespace {

namespace fs = std::filesystem;
namespace testworld = companion::testworld;
using ::testing::HasSubstr;
using tool::e2e::TempDir;
using tool::e2e::write_text;

// The legend, as the help text and the README give it.
constexpr Rgb kEmpty{0x1C, 0x1C, 0x1C};
constexpr Rgb kGfxObj{0xFF, 0xE1, 0x4D};
constexpr Rgb kSetup{0x26, 0xC6, 0xDA};
constexpr Rgb kBuilding{0xFF, 0x30, 0x30};

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
  std::map<std::string, std::string> text;

  Rgb at(uint32_t c, uint32_t r) const {
    const size_t i = (size_t{r} * width + c) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Reads an 8-bit RGB PNG whole, text chunks before and after the pixels included.
bool read_picture(const fs::path& path, Picture& out) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  const bool rgb8 = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  png_bytepp rows = png_get_rows(png, info);
  out.rgb.clear();
  for (uint32_t r = 0; rgb8 && r < out.height; ++r) out.rgb.insert(out.rgb.end(), rows[r], rows[r] + out.width * 3);
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; ++i) out.text[text[i].key] = std::string(text[i].text, text[i].text_length);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(fp);
  return rgb8;
}

TEST(MapGeometryTest, DefaultPixelsKeepTheLongerSideWithin4096) {
  struct Case {
    uint32_t columns, rows, px;
  };
  const Case kCases[] = {{1, 1, 192}, {2, 2, 192}, {21, 1, 192}, {22, 1, 186}, {1, 30, 136},
                         {256, 256, 16}, {256, 1, 16}, {100, 3, 40}};
  for (const Case& c : kCases) EXPECT_EQ(default_px(c.columns, c.rows), c.px) << c.columns << " x " << c.rows;
}

TEST(MapGeometryTest, TheRectangleHoldsEveryListedLandblock) {
  const std::vector<uint16_t> list = {0x0305, 0x0100, 0x0207, 0x0100};
  const Geometry g = geometry_of(list, 4);
  EXPECT_EQ(std::vector<uint32_t>({g.lo_x, g.lo_y, g.hi_x, g.hi_y}), std::vector<uint32_t>({1, 0, 3, 7}));
  EXPECT_EQ(g.width(), 12u);
  EXPECT_EQ(g.height(), 32u);
}

struct World {
  TempDir dir;
  fs::path dats() const { return dir / "dats"; }
  fs::path png() const { return dir / "map.png"; }
  World() { testworld::world().write(dats()); }

  tool::e2e::BoundedRunResult draw(const std::string& landblocks, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--dat-dir", dats().string(), "--landblocks", landblocks, "--png", png().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return testworld::run(STREWMILL_MAP_BINARY, args);
  }
  uint64_t placements(std::initializer_list<uint16_t> landblocks, strewmill::BakeMode mode) const {
    auto baker = strewmill::Baker::open(dats());
    uint64_t n = 0;
    for (const uint16_t lb : landblocks) n += baker->bake(LandblockId(lb), mode)->placements.size();
    return n;
  }
};

// The rectangle 0x0100..0x0201 at 192 px: 0x0101 (with the hall) top left, 0x0201 (no terrain)
// top right, 0x0100 (rising from column 5) bottom left, 0x0200 bottom right. A local point (x, y)
// of column X, row Y lies at image (192 (X - 1) + x, 192 (1 - Y) + 192 - y).
TEST(MapToolTest, DotsOutlinesAndEmptyLandblocksAtKnownPixels) {
  const World w;
  const auto r = w.draw("0x0100..0x0201", {"--px", "192"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("strewmill-map: wrote " + w.png().string() +
                               " (384 x 384 pixels, 192 per landblock): 3 landblocks drawn, 1 without terrain, "));
  EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress line off a terminal
  Picture pic;
  ASSERT_TRUE(read_picture(w.png(), pic));
  ASSERT_EQ(pic.width, 384u);
  ASSERT_EQ(pic.height, 384u);

  // Bushes (GfxObj) stand on the vertices: 0x0100's vertex (2, 2) at local (48, 48), and (6, 2) at
  // (144, 48) on the slope; 0x0200's vertex (1, 7) at (24, 168).
  EXPECT_EQ(pic.at(48, 336), kGfxObj);
  EXPECT_EQ(pic.at(144, 336), kGfxObj);
  EXPECT_EQ(pic.at(192 + 24, 192 + 24), kGfxObj);
  // A tree (setup) of 0x0200, wherever the bake put it.
  auto baker = strewmill::Baker::open(w.dats());
  ASSERT_TRUE(baker.ok());
  const auto flat = baker->bake(LandblockId(testworld::kFlat), strewmill::BakeMode::kAceCompat);
  ASSERT_TRUE(flat.ok());
  int trees = 0;
  for (const strewmill::Placement& p : flat->placements) {
    if (p.obj_id != testworld::kTree) continue;
    ++trees;
    EXPECT_EQ(pic.at(192 + static_cast<uint32_t>(p.x), 192 + static_cast<uint32_t>(192 - p.y)), kSetup) << p.x << ", " << p.y;
  }
  EXPECT_GT(trees, 0);

  // The hall of 0x0101: its box (76, 76)-(116, 116) outlined, its inside bare terrain.
  for (const auto& [c, row] : std::vector<std::pair<uint32_t, uint32_t>>{{76, 96}, {116, 96}, {96, 76}, {96, 116}, {76, 76}}) {
    EXPECT_EQ(pic.at(c, row), kBuilding) << c << ", " << row;
  }
  for (const Rgb inside : {pic.at(96, 96), pic.at(80, 110)}) {
    EXPECT_NE(inside, kBuilding);
    EXPECT_NE(inside, kGfxObj);
    EXPECT_NE(inside, kSetup);
    EXPECT_NE(inside, kEmpty);
  }

  // 0x0201 has no terrain: empty, apart from dots of its neighbours reaching over the shared edges.
  for (uint32_t row = 0; row < 186; ++row) {
    for (uint32_t c = 198; c < 384; ++c) ASSERT_EQ(pic.at(c, row), kEmpty) << c << ", " << row;
  }

  EXPECT_EQ(pic.text["landblocks"], "0x0100..0x0201");
  EXPECT_EQ(pic.text["extent"], "0x0100..0x0201");
  EXPECT_EQ(pic.text["px"], "192");
  EXPECT_EQ(pic.text["bake-mode"], "ace-compat");
  EXPECT_EQ(pic.text["region-did"], "0x13000000");
  EXPECT_EQ(pic.text["without-terrain"], "1");
  const uint64_t placements =
      w.placements({testworld::kSloped, testworld::kWithHall, testworld::kFlat}, strewmill::BakeMode::kAceCompat);
  EXPECT_EQ(pic.text["placements"], std::to_string(placements));
  EXPECT_THAT(r.err, HasSubstr(std::to_string(placements) + " placements\n"));
}

TEST(MapToolTest, StrictModeDrawsTheStrictPlacements) {
  const World w;
  const auto r = w.draw("0x0100", {"--mode", "strict"});
  ASSERT_EQ(r.status, 0) << r.err;
  Picture pic;
  ASSERT_TRUE(read_picture(w.png(), pic));
  ASSERT_EQ(pic.width, 192u);  // one landblock: 192 px by default
  EXPECT_EQ(pic.at(48, 144), kGfxObj);   // vertex (2, 2), on flat ground
  EXPECT_NE(pic.at(144, 144), kGfxObj);  // vertex (6, 2), on the slope: dropped by the slope test
  EXPECT_EQ(pic.text["bake-mode"], "strict");
  EXPECT_EQ(pic.text["placements"],
            std::to_string(w.placements({testworld::kSloped}, strewmill::BakeMode::kStrict)));
}

TEST(MapToolTest, SizeFollowsPxAndTheListsRectangle) {
  const World w;
  struct Case {
    std::string landblocks;
    std::vector<std::string> extra;
    uint32_t width, height;
    std::string extent;
  };
  write_text(w.dir / "list.txt", "# two corners\n0x0305\n\n0x0100\n");
  const Case kCases[] = {
      {"0x0100..0x0201", {"--px", "3"}, 6, 6, "0x0100..0x0201"},
      {"0x0100..0x0201", {}, 384, 384, "0x0100..0x0201"},
      {"@" + (w.dir / "list.txt").string(), {"--px", "2"}, 6, 12, "0x0100..0x0305"},
      {"0x0000..0x1F00", {}, 4096, 128, "0x0000..0x1F00"},  // 32 x 1 landblocks: 128 px each
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.landblocks);
    const auto r = w.draw(c.landblocks, c.extra);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture pic;
    ASSERT_TRUE(read_picture(w.png(), pic));
    EXPECT_EQ(pic.width, c.width);
    EXPECT_EQ(pic.height, c.height);
    EXPECT_EQ(pic.text["extent"], c.extent);
    EXPECT_EQ(pic.text["landblocks"], c.landblocks);
  }
  // In the list's rectangle, 0x0101 has terrain but is not listed: drawn empty. Rows run from
  // Y = 5 at the top, 2 px each: 0x0101 covers image rows 8 and 9, columns 0 and 1.
  ASSERT_EQ(w.draw("@" + (w.dir / "list.txt").string(), {"--px", "2"}).status, 0);
  Picture pic;
  ASSERT_TRUE(read_picture(w.png(), pic));
  EXPECT_EQ(pic.at(0, 8), kEmpty);
  EXPECT_EQ(pic.at(1, 9), kEmpty);
  EXPECT_NE(pic.at(1, 11), kEmpty);  // 0x0100, listed
}

TEST(MapToolTest, FailuresAndUsageErrors) {
  const World w;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string dats = w.dats().string();
  const std::string png = w.png().string();
  const Case kCases[] = {
      {{"--dat-dir", dats, "--landblocks", "0x0100", "--png", png, "--mode", "fast"}, 1,
       "Error: --mode parse error: unknown BakeMode `fast`"},
      {{"--dat-dir", dats, "--landblocks", "0x1A9B4", "--png", png}, 1, "Error: landblock id `0x1A9B4` is wider"},
      {{"--dat-dir", dats, "--landblocks", "0x0100", "--png", png, "--region-did", "0x13000001"}, 1,
       "Error: fetch Region 0x13000001 from portal.dat"},
      {{"--dat-dir", (w.dir / "none").string(), "--landblocks", "0x0100", "--png", png}, 1,
       "Error: open " + (w.dir / "none" / "client_portal.dat").string()},
      {{"--dat-dir", dats, "--landblocks", "0x0100", "--png", (w.dir / "no" / "map.png").string()}, 1,
       "Error: create " + (w.dir / "no" / "map.png").string() + "\n\nCaused by:\n    No such file or directory (os error 2)"},
      {{"--dat-dir", dats, "--landblocks", "0x0100", "--png", png, "--px", "0"}, 2, "--px: `0` is not a whole number from 1 to 192"},
      {{"--dat-dir", dats, "--landblocks", "0x0100", "--png", png, "--px", "193"}, 2, "is not a whole number from 1 to 192"},
      {{"--dat-dir", dats, "--landblocks", "0x0100", "--png", png, "--px", "+4"}, 2, "is not a whole number"},
      {{"--dat-dir", dats, "--landblocks", "0x0100"}, 2, "--png is required"},
      {{"--dat-dir", dats, "--landblocks", "0x0100", "--png", "--px"}, 2, "a value is required"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = testworld::run(STREWMILL_MAP_BINARY, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    if (c.status == 2) {
      EXPECT_THAT(r.err, HasSubstr("Usage: strewmill-map --dat-dir <PATH>"));
    }
  }
}

TEST(MapToolTest, ATerrainRecordThatDoesNotParseEndsTheRun) {
  World w;
  tool::e2e::DatSet set = testworld::world();
  set.cell[testworld::cell_id(testworld::kFlat)].resize(100);
  set.write(w.dats());
  const auto r = w.draw("0x0100..0x0200");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: parse CellLandblock 0x0200FFFF"));
}

}  // namespace
}  // namespace fennistock::map
