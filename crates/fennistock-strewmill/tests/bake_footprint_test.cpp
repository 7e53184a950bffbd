// Whole landblocks baked with the fast footprint step (prepared meshes, or the plain vectorised
// loop, and indexed overlap tests) against the reference step (each point turned one at a time,
// each box compared with every other), on adversarial scenes, meshes and buildings: the same
// placements and the same accepted boxes, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adversarial.h"
#include "bake_trace.h"
#include "fennistock/strewmill/lib.h"
#include "fennistock/strewmill/prepared_mesh.h"

namespace fennistock::strewmill {
namespace {

using internal::FootprintRule;
using testing_support::adversarial_mesh;
using testing_support::kInf;
using testing_support::kNaN;
using testing_support::special_float;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

constexpr uint32_t kModels = 40;  // ids 0x01000000 + k; the last few have no mesh

class Scenes : public SceneLookup {
 public:
  std::map<uint32_t, std::vector<dat::ObjectDesc>> scenes;
  std::optional<std::span<const dat::ObjectDesc>> scene(uint32_t id) override {
    const auto it = scenes.find(id);
    if (it == scenes.end()) return std::nullopt;
    return std::span<const dat::ObjectDesc>(it->second);
  }
};

// Offers prepared meshes when `prepare` is set; counts the times the bake asks for one, and
// fails the test when it asks for an id whose mesh it was not just given.
class Meshes : public MeshLookup {
 public:
  std::map<uint32_t, std::vector<Vector3>> meshes;
  std::map<uint32_t, PreparedMesh> prepared;
  bool prepare = false;
  size_t prepared_asked = 0;
  std::optional<std::span<const Vector3>> mesh(uint32_t id) override {
    last_ = id;
    const auto it = meshes.find(id);
    if (it == meshes.end()) return std::nullopt;
    given_ = true;
    return std::span<const Vector3>(it->second);
  }
  const PreparedMesh* prepared_mesh(uint32_t id) override {
    EXPECT_TRUE(given_ && id == last_) << std::hex << id;
    given_ = false;
    ++prepared_asked;
    if (!prepare) return nullptr;
    auto it = prepared.find(id);
    if (it == prepared.end()) it = prepared.emplace(id, PreparedMesh(meshes.at(id))).first;
    return &it->second;
  }

 private:
  uint32_t last_ = 0;
  bool given_ = false;
};

struct World {
  dat::Region region;
  Scenes scenes;
  Meshes meshes;
};

// A square of half-width h around the origin: boxes of such meshes nest and touch.
std::vector<Vector3> square(float h) { return {{-h, -h, 0}, {h, h, 0}, {h, -h, 0}, {-h, h, 0}}; }

World make_world(std::mt19937& rng) {
  World w;
  std::uniform_real_distribution<float> unit(0, 1);
  for (int i = 0; i < 256; ++i) w.region.land_heights[i] = static_cast<float>(i);
  w.region.terrain_desc.terrain_types.resize(2);
  w.region.terrain_desc.terrain_types[0].scene_types = {0, 1, 2};
  w.region.terrain_desc.terrain_types[1].scene_types = {3};
  w.region.scene_desc.emplace();
  w.region.scene_desc->scene_types.resize(4);
  for (uint32_t k = 0; k + 3 < kModels; ++k) {
    std::vector<Vector3>& mesh = w.meshes.meshes[0x01000000 + k];
    mesh = k < 6 ? square(static_cast<float>(k % 3) + 0.5f) : adversarial_mesh(rng);
  }
  uint32_t scene_id = 0x12000000;
  for (uint32_t t = 0; t < 4; ++t) {
    for (uint32_t s = 0; s < 3; ++s, ++scene_id) {
      w.region.scene_desc->scene_types[t].scenes.push_back(scene_id);
      std::vector<dat::ObjectDesc>& objects = w.scenes.scenes[scene_id];
      for (uint32_t n = 1 + rng() % 30; n > 0; --n) {
        dat::ObjectDesc d;
        d.obj_id = 0x01000000 + rng() % kModels;
        const bool odd = rng() % 8 == 0;  // a description full of awkward numbers
        d.base_frame.origin = {odd ? special_float(rng) : 24 * unit(rng), odd ? special_float(rng) : 24 * unit(rng), 0};
        d.frequency = rng() % 20 == 0 ? kNaN : unit(rng);
        // Without displacement objects pile up on their vertex: nested and touching boxes.
        d.displace_x = rng() % 3 == 0 ? 0.0f : odd ? special_float(rng) : 12 * unit(rng);
        d.displace_y = rng() % 3 == 0 ? 0.0f : odd ? special_float(rng) : 12 * unit(rng);
        d.min_scale = odd ? special_float(rng) : 0.5f + unit(rng);
        d.max_scale = rng() % 4 == 0 ? d.min_scale : odd ? special_float(rng) : 0.5f + 2 * unit(rng);
        // NaN or infinite rotations give NaN sines and cosines.
        d.max_rotation = rng() % 5 == 0 ? 0.0f : odd ? special_float(rng) : 360.0f;
        d.min_slope = 0;
        d.max_slope = rng() % 2 ? 10.0f : 0.3f;
        objects.push_back(d);
      }
    }
  }
  return w;
}

dat::CellLandblock make_cell(std::mt19937& rng) {
  dat::CellLandblock cell;
  for (size_t i = 0; i < cell.terrain.size(); ++i) {
    const uint32_t type = rng() % 2;
    const uint32_t slot = type == 0 ? rng() % 3 : 0;
    const uint32_t road = rng() % 12 == 0 ? 1 : 0;
    cell.terrain[i] = static_cast<uint16_t>(road | type << 2 | slot << 11);
    cell.height[i] = static_cast<uint8_t>(rng() % 60);
  }
  return cell;
}

std::vector<BuildingFootprint> make_buildings(std::mt19937& rng) {
  std::vector<BuildingFootprint> out;
  std::uniform_real_distribution<float> at(0, 192);
  for (uint32_t k = rng() % 6; k > 0; --k) {
    switch (rng() % 4) {
      case 0: {  // an ordinary house
        const float x = at(rng), y = at(rng);
        out.push_back({x, y, x + 12, y + 9});
        break;
      }
      case 1:  // on the grid of vertices, where undisplaced objects land: touching boxes
        out.push_back({24.0f * static_cast<float>(rng() % 9) + 0.5f, 24.0f * static_cast<float>(rng() % 9) - 0.5f,
                       24.0f * static_cast<float>(rng() % 9) + 1, 24.0f * static_cast<float>(rng() % 9)});
        break;
      case 2:
        out.push_back({kInf, kInf, -kInf, -kInf});
        break;
      default:
        out.push_back({special_float(rng), special_float(rng), special_float(rng), special_float(rng)});
        break;
    }
  }
  return out;
}

void expect_same(const internal::TracedBake& got, const internal::TracedBake& want, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.placements.size(), want.placements.size());
  for (size_t k = 0; k < want.placements.size(); ++k) {
    const Placement& a = got.placements[k];
    const Placement& b = want.placements[k];
    SCOPED_TRACE(testing::Message() << "placement " << k);
    EXPECT_EQ(a.obj_id, b.obj_id);
    EXPECT_EQ(a.source_cell_x, b.source_cell_x);
    EXPECT_EQ(a.source_cell_y, b.source_cell_y);
    EXPECT_EQ(a.source_obj_idx, b.source_obj_idx);
    for (const auto& [x, y] : {std::pair{a.x, b.x}, {a.y, b.y}, {a.z, b.z}, {a.qw, b.qw}, {a.qz, b.qz}, {a.scale, b.scale}}) {
      EXPECT_EQ(bits(x), bits(y));
    }
  }
  ASSERT_EQ(got.accepted.size(), want.accepted.size());
  for (size_t k = 0; k < want.accepted.size(); ++k) {
    const BuildingFootprint& a = got.accepted[k];
    const BuildingFootprint& b = want.accepted[k];
    ASSERT_TRUE(bits(a.min_x) == bits(b.min_x) && bits(a.min_y) == bits(b.min_y) && bits(a.max_x) == bits(b.max_x) &&
                bits(a.max_y) == bits(b.max_y))
        << "box " << k;
  }
}

TEST(BakeFootprintTest, FastStepsMatchTheReferenceOnAdversarialLandblocks) {
  std::mt19937 rng(977);
  size_t placed = 0;
  size_t asked = 0;
  for (int world = 0; world < 40; ++world) {
    World w = make_world(rng);
    for (int lb = 0; lb < 10; ++lb) {
      const dat::CellLandblock cell = make_cell(rng);
      const std::vector<BuildingFootprint> buildings = make_buildings(rng);
      const uint32_t id = (rng() & 0xFFFFu) << 16;
      for (const BakeMode mode : {BakeMode::kAceCompat, BakeMode::kStrict}) {
        SCOPED_TRACE(testing::Message() << "world " << world << " landblock " << lb << " "
                                        << canonical_name(mode));
        const auto bake = [&](FootprintRule rule, bool prepare) {
          w.meshes.prepare = prepare;
          return internal::bake_landblock_traced(w.region, cell, id, w.scenes, w.meshes, buildings, mode, rule);
        };
        const size_t asked_before = w.meshes.prepared_asked;
        const internal::TracedBake reference = bake(FootprintRule::kReference, false);
        EXPECT_EQ(w.meshes.prepared_asked, asked_before) << "the reference never asks for prepared meshes";
        expect_same(bake(FootprintRule::kFast, true), reference, "prepared meshes");
        expect_same(bake(FootprintRule::kFast, false), reference, "plain meshes");
        EXPECT_EQ(bake_landblock_impl(w.region, cell, id, w.scenes, w.meshes, buildings, mode).size(),
                  reference.placements.size());
        placed += reference.placements.size();
      }
    }
    asked += w.meshes.prepared_asked;
  }
  // Enough objects reached the footprint step, and enough were placed, to mean something.
  EXPECT_GT(placed, 10000u);
  EXPECT_GT(asked, 3 * placed);
}

}  // namespace
}  // namespace fennistock::strewmill
