#include "fennistock/dat/file_type/gfx_obj.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>

#include "testing/record_builders.h"
#include "testing/records_expect.h"

namespace fennistock::dat {
namespace {

using testing::BspNodeBuilder;
using testing::GfxObjBuilder;
using testing::make_polygon;
using testing::RecordWriter;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(GfxObjTest, ReadsAMeshWithBothTrees) {
  const std::vector<uint8_t> bytes = GfxObjBuilder::mesh(0x01000ABC, 6).trailing_id(0x0A000001).bytes();
  ByteReader in(bytes);
  const auto obj = GfxObj::unpack(in);
  ASSERT_TRUE(obj.ok()) << obj.error().to_string();
  EXPECT_EQ(in.position(), bytes.size());
  EXPECT_EQ(obj->id, 0x01000ABCu);
  EXPECT_EQ(obj->flags, 0x0Bu);
  EXPECT_EQ(obj->surfaces, std::vector<uint32_t>{0x08000001});
  EXPECT_EQ(obj->vertex_array.vertex_type, 1u);
  ASSERT_EQ(obj->vertex_array.vertices.size(), 6u);
  EXPECT_EQ(bits(obj->vertex_array.vertices.at(5).origin.x), bits(5.0f));
  EXPECT_EQ(bits(obj->vertex_array.vertices.at(5).origin.y), bits(2.5f));
  EXPECT_EQ(obj->physics_polygons.size(), 4u);
  EXPECT_EQ(obj->polygons.size(), 4u);
  EXPECT_EQ(obj->polygons.at(3).vertex_ids, (std::vector<uint16_t>{0, 4, 5}));
  ASSERT_TRUE(obj->physics_bsp.has_value());
  EXPECT_EQ(std::get<InternalNode>(obj->physics_bsp->node).node_type, "BPIN");
  ASSERT_TRUE(obj->drawing_bsp.has_value());
  EXPECT_TRUE(std::holds_alternative<BspPortal>(std::get<InternalNode>(obj->drawing_bsp->node).neg_node->node));
  EXPECT_EQ(bits(obj->sort_center.x), bits(0.5f));
  EXPECT_EQ(obj->trailing_id, 0x0A000001u);
}

TEST(GfxObjTest, FlagsChooseTheSections) {
  // Head: id 4 | flags 4 | surfaces 1 | vertex array 8 + 28 | sort_center 12 = 57 bytes.
  // Each polygon section is a 1-byte count, a 12-byte polygon entry (u16 id + 10-byte head) and
  // a drawing leaf (8) or physics leaf (32); the trailing id is 4.
  struct Case {
    uint32_t flags;
    size_t size;
    bool physics;
    bool drawing;
    bool trailing;
  };
  const Case kCases[] = {
      {0x00, 57, false, false, false},          {0x04, 57, false, false, false},
      {0x01, 57 + 13 + 32, true, false, false}, {0x02, 57 + 13 + 8, false, true, false},
      {0x08, 61, false, false, true},           {0xFFFFFFFF, 57 + 13 + 32 + 13 + 8 + 4, true, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    std::vector<uint8_t> bytes = GfxObjBuilder()
                                     .flags(c.flags)
                                     .vertex(1, {1, 2, 3})
                                     .physics_polygon(1, make_polygon({}))
                                     .polygon(2, make_polygon({}))
                                     .trailing_id(77)
                                     .bytes();
    ASSERT_EQ(bytes.size(), c.size);
    bytes.insert(bytes.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    ByteReader in(bytes);
    const auto obj = GfxObj::unpack(in);
    ASSERT_TRUE(obj.ok()) << obj.error().to_string();
    EXPECT_EQ(in.position(), c.size);
    EXPECT_EQ(obj->physics_polygons.size(), c.physics ? 1u : 0u);
    EXPECT_EQ(obj->physics_bsp.has_value(), c.physics);
    EXPECT_EQ(obj->polygons.size(), c.drawing ? 1u : 0u);
    EXPECT_EQ(obj->drawing_bsp.has_value(), c.drawing);
    EXPECT_EQ(obj->trailing_id.has_value(), c.trailing);
    EXPECT_EQ(obj->vertex_array.vertices.size(), 1u);
  }
}

TEST(GfxObjTest, OtherVertexTypesReadNoVertices) {
  // vertex_type 2 with a count of 5: the sort_center follows the 8-byte head at once.
  const std::vector<uint8_t> bytes = RecordWriter().u32(1).u32(0).u8(0).u32(2).u32(5).f32(1).f32(2).f32(3).take();
  const auto obj = GfxObj::unpack(bytes);
  ASSERT_TRUE(obj.ok());
  EXPECT_TRUE(obj->vertex_array.vertices.empty());
  EXPECT_EQ(bits(obj->sort_center.z), bits(3.0f));
}

TEST(GfxObjTest, TwoBytePolygonCountAndRepeatedIds) {
  // Drawing section: count 80 05 (5 polygons), ids 1, 2, 1, 3, 1; the last polygon 1 wins.
  RecordWriter w;
  w.u32(1).u32(0x02).u8(0).u32(1).u32(0).zeros(12).u8(0x80).u8(0x05);
  for (const auto& [id, side_mode] : {std::pair<uint16_t, uint32_t>{1, 10}, {2, 20}, {1, 11}, {3, 30}, {1, 12}}) {
    testing::write_polygon(w.u16(id), make_polygon({0}, 0x04, side_mode));
  }
  BspNodeBuilder::leaf().write(w, TreeKind::kDrawing);
  const auto obj = GfxObj::unpack(w.view());
  ASSERT_TRUE(obj.ok()) << obj.error().to_string();
  ASSERT_EQ(obj->polygons.size(), 3u);
  EXPECT_EQ(obj->polygons.at(1).side_mode, 12u);
  EXPECT_EQ(obj->polygons.at(3).side_mode, 30u);
}

TEST(GfxObjTest, EveryShorterPrefixFails) {
  // Covers a record cut inside the drawing tree after all vertices were read.
  const std::vector<uint8_t> bytes = GfxObjBuilder::mesh(0x01000001, 5).trailing_id(9).bytes();
  testing::expect_prefixes_fail(bytes, [](auto b) { return GfxObj::unpack(b); }, bytes.size());
}

TEST(GfxObjTest, HugeCountsFailAtTheEndOfTheBytes) {
  const std::vector<uint8_t> kCases[] = {
      RecordWriter().u32(1).u32(0).u8(0xFF).u8(0xFF).u16(0xFFFF).u32(0).take(),               // surfaces
      RecordWriter().u32(1).u32(0).u8(0).u32(1).u32(0xFFFFFFFF).u16(0).zeros(26).take(),      // vertices
      RecordWriter().u32(1).u32(1).u8(0).u32(1).u32(0).u8(0xFF).u8(0xFF).u16(0xFFFF).take(),  // polygons
      RecordWriter().u32(1).u32(0).u8(0).u32(1).u32(1).u16(0).u16(0xFFFF).zeros(24).u32(0).take(),  // uvs
  };
  for (const auto& bytes : kCases) {
    const auto r = GfxObj::unpack(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_unexpected_eof());
  }
}

// vertex_origins must fail exactly where unpack fails and otherwise give unpack's vertex origins,
// bit for bit, in the order unpack's table iterates.
void expect_origins_agree(std::span<const uint8_t> bytes) {
  const auto full = GfxObj::unpack(bytes);
  const auto origins = GfxObj::vertex_origins(bytes);
  ASSERT_EQ(full.ok(), origins.has_value()) << (full.ok() ? "unpack reads it" : full.error().to_string());
  if (!full.ok()) return;
  std::vector<uint32_t> want;
  for (const auto& [id, vertex] : full->vertex_array.vertices) {
    want.insert(want.end(), {bits(vertex.origin.x), bits(vertex.origin.y), bits(vertex.origin.z)});
  }
  std::vector<uint32_t> got;
  for (const Vector3& v : *origins) got.insert(got.end(), {bits(v.x), bits(v.y), bits(v.z)});
  ASSERT_EQ(got, want);
}

// Every section in its variants: repeated vertex ids, odd floats, every polygon layout, every tree
// node shape (tags whose children disagree with what is written included) in both trees.
std::vector<uint8_t> rich_record(std::mt19937& rng, uint16_t vertices) {
  GfxObjBuilder b(0x01000777);
  b.surfaces({0x08000001, 0x08000002}).trailing_id(0x0A000001).sort_center({1, 2, 3});
  const float odd[] = {-0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::denorm_min(), -3.4e38f};
  for (uint16_t k = 0; k < vertices; ++k) {
    const auto id = static_cast<uint16_t>(rng() % (vertices / 2 + 1) * 7);  // many ids repeat
    const float x = k % 17 == 0 ? odd[k / 17 % 5] : static_cast<float>(rng() % 2000) * 0.25f - 250;
    std::vector<dat::Vec2Duv> uvs(rng() % 3, dat::Vec2Duv{0.5f, 0.25f});
    b.vertex(id, {x, static_cast<float>(k), -static_cast<float>(rng() % 100)}, uvs);
  }
  uint16_t poly = 0;
  for (const uint8_t uv_flags : {0x00, 0x04, 0x08, 0x0C}) {
    for (const uint32_t side_mode : {0u, 1u, 2u}) {
      for (const std::vector<uint16_t>& ids : {std::vector<uint16_t>{}, {1}, {0, 1, 2}}) {
        b.physics_polygon(poly, make_polygon(ids, uv_flags, side_mode));
        b.polygon(poly++, make_polygon(ids, uv_flags, side_mode));
      }
    }
  }
  const auto leaf = [](uint32_t index) { return BspNodeBuilder::leaf(index).polys({1, 2, 3}).solid(1); };
  const auto tree = [&] {
    return BspNodeBuilder::internal("BPIN")
        .pos(BspNodeBuilder::internal("BPIn").pos(leaf(0)).polys({4, 5}))
        .neg(BspNodeBuilder::internal("BpnN")
                 .neg(BspNodeBuilder::portal(leaf(1), BspNodeBuilder::internal("XXXX").polys({9}))
                          .polys({1})
                          .portal_polys({{0, 1}, {2, 3}})));
  };
  b.physics_bsp(tree()).drawing_bsp(tree());
  return b.bytes();
}

TEST(GfxObjTest, VertexOriginsReadExactlyAsUnpack) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> records = {
      GfxObjBuilder::mesh(0x01000001, 5).trailing_id(9).bytes(),
      GfxObjBuilder(0x01000002).flags(0xF4).vertex(3, {1, 2, 3}).bytes(),  // unknown flag bits only
      RecordWriter().u32(1).u32(0).u8(0).u32(2).u32(5).f32(1).f32(2).f32(3).take(),  // other vertex type
      rich_record(rng, 40),
      rich_record(rng, 3000),  // the table grows through several sizes
  };
  // A physics tree as deep as allowed, and one level deeper.
  for (const uint32_t depth : {BspNode::kMaxDepth, BspNode::kMaxDepth + 1}) {
    records.push_back(RecordWriter()
                          .u32(1).u32(1).u8(0).u32(1).u32(0).u8(0)
                          .bytes(testing::nested_bsp_bytes(TreeKind::kPhysics, depth))
                          .zeros(12)
                          .take());
  }
  for (const auto& record : records) {
    SCOPED_TRACE(record.size());
    expect_origins_agree(record);
    // Every shorter prefix; of a large record, a sample of them.
    const size_t step = record.size() > 4096 ? record.size() / 500 : 1;
    for (size_t n = 0; n < record.size(); n += step) {
      expect_origins_agree(std::span(record).first(n));
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Damaged copies: a byte, or a whole count-sized word, set to a random or an extreme value.
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> damaged = record;
      const size_t at = rng() % damaged.size();
      const size_t width = round % 2 == 0 ? 1 : std::min<size_t>(4, damaged.size() - at);
      const uint8_t value = round % 3 == 0 ? 0xFF : round % 3 == 1 ? 0x00 : static_cast<uint8_t>(rng());
      for (size_t k = 0; k < width; ++k) damaged[at + k] = value;
      SCOPED_TRACE(at);
      expect_origins_agree(damaged);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace fennistock::dat
