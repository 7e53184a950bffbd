#include "fennistock/strewmill/building_footprints.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "adversarial.h"

namespace fennistock::strewmill {
namespace {

TEST(BuildingFootprintTest, YawZeroShiftsTheMeshExtents) {
  Frame frame;
  frame.origin = {100.0f, 50.0f, 7.0f};
  frame.orientation = {1.0f, 0.3f, -0.2f, 0.0f};  // x and y parts are ignored
  const std::vector<Vector3> mesh = {{-2.0f, 1.0f, 9.0f}, {3.0f, -4.0f, -9.0f}, {0.5f, 0.5f, 0.0f}};
  const auto box = building_footprint(frame, mesh);
  // -2 + 100 = 98 and 3 + 100 = 103. In y, -4 + 50 = 46 and 1 + 50 = 51; the z values play no
  // part.
  EXPECT_EQ(box.min_x, 98.0f);
  EXPECT_EQ(box.max_x, 103.0f);
  EXPECT_EQ(box.min_y, 46.0f);
  EXPECT_EQ(box.max_y, 51.0f);
}

TEST(BuildingFootprintTest, QuarterTurnAboutTheVerticalAxis) {
  Frame frame;
  // The point (1, 0) turns to (about 0, 1).
  frame.orientation = {0.70710677f, 0.0f, 0.0f, 0.70710677f};  // (w, z) = (cos 45°, sin 45°)
  const std::vector<Vector3> mesh = {{1.0f, 0.0f, 0.0f}};
  const auto box = building_footprint(frame, mesh);
  EXPECT_EQ(box.min_y, 1.0f);
  EXPECT_EQ(box.max_y, 1.0f);
  EXPECT_LT(std::fabs(box.min_x), 1e-7f);  // cos(pi/2) rounded in single precision
  EXPECT_EQ(box.min_x, box.max_x);
}

TEST(BuildingFootprintTest, NanVerticesNeverReplaceABoundAndEmptyMeshesStayInverted) {
  Frame frame;
  frame.orientation = {1.0f, 0.0f, 0.0f, 0.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN in either coordinate makes both rotated coordinates NaN (NaN times sin 0 is NaN).
  const std::vector<Vector3> mesh = {{nan, 2.0f, 0.0f}, {3.0f, 4.0f, 0.0f}, {1.0f, nan, 0.0f}};
  const auto box = building_footprint(frame, mesh);
  // Only (3, 4) is free of NaN, so it alone sets all four bounds.
  EXPECT_EQ(box.min_x, 3.0f);
  EXPECT_EQ(box.max_x, 3.0f);
  EXPECT_EQ(box.min_y, 4.0f);
  EXPECT_EQ(box.max_y, 4.0f);
  const auto empty = building_footprint(frame, {});
  // With no points, the starting bounds of +inf for min and -inf for max are returned as they are.
  EXPECT_EQ(empty.min_x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(empty.max_y, -std::numeric_limits<float>::infinity());
}

// Meshes with their prepared forms, as the bake's cached lookups give them.
class PreparedMeshes final : public MeshLookup {
 public:
  // Every mesh is prepared once, up front, and kept beside its source mesh.
  explicit PreparedMeshes(std::map<uint32_t, std::vector<Vector3>> meshes) : meshes_(std::move(meshes)) {
    for (const auto& [id, mesh] : meshes_) prepared_.emplace(id, PreparedMesh(mesh));
  }
  // last_ is set even for an id with no mesh, so prepared_mesh matches only the most recent
  // request.
  std::optional<std::span<const Vector3>> mesh(uint32_t id) override {
    last_ = id;
    const auto it = meshes_.find(id);
    if (it == meshes_.end()) return std::nullopt;
    return std::span<const Vector3>(it->second);
  }
  // Like the bake's cached lookups, a prepared form is offered only for the id just passed to
  // mesh().
  const PreparedMesh* prepared_mesh(uint32_t id) override { return id == last_ ? &prepared_.at(id) : nullptr; }

 private:
  std::map<uint32_t, std::vector<Vector3>> meshes_;
  std::map<uint32_t, PreparedMesh> prepared_;
  uint32_t last_ = 0;
};

// With prepared meshes the boxes are building_footprint's, bit for bit, whatever the numbers.
TEST(BuildingFootprintTest, PreparedMeshesGiveTheSameBoxes) {
  std::mt19937 rng(11);
  std::map<uint32_t, std::vector<Vector3>> meshes;
  // There are 256 adversarial meshes, and every model_id drawn below falls within them.
  for (uint32_t id = 0x01000001; id <= 0x01000100; ++id) meshes[id] = testing_support::adversarial_mesh(rng);
  PreparedMeshes lookup(meshes);
  dat::LandblockInfo info;
  for (int k = 0; k < 4000; ++k) {
    dat::BuildInfo building;
    building.model_id = 0x01000001 + rng() % 0x100;
    // About one building in four gets special floats for its origin and yaw, so NaN, infinities
    // and signed zeros reach both paths.
    const bool odd = rng() % 4 == 0;
    building.frame.origin = {odd ? testing_support::special_float(rng) : std::uniform_real_distribution<float>(0, 192)(rng),
                             odd ? testing_support::special_float(rng) : std::uniform_real_distribution<float>(0, 192)(rng),
                             0};
    building.frame.orientation = {odd ? testing_support::special_float(rng) : std::uniform_real_distribution<float>(-1, 1)(rng),
                                  0, 0,
                                  odd ? testing_support::special_float(rng) : std::uniform_real_distribution<float>(-1, 1)(rng)};
    info.buildings.push_back(building);
  }
  const std::vector<BuildingFootprint> boxes = building_footprints(info, lookup);
  ASSERT_EQ(boxes.size(), info.buildings.size());
  // Bounds are compared as bit patterns, so NaN payloads and the sign of zero must match too.
  const auto bits = [](const BuildingFootprint& b) {
    return std::array<uint32_t, 4>{std::bit_cast<uint32_t>(b.min_x), std::bit_cast<uint32_t>(b.min_y),
                                   std::bit_cast<uint32_t>(b.max_x), std::bit_cast<uint32_t>(b.max_y)};
  };
  for (size_t k = 0; k < boxes.size(); ++k) {
    const dat::BuildInfo& b = info.buildings[k];
    // The reference box uses the raw mesh, with no prepared form.
    ASSERT_EQ(bits(boxes[k]), bits(building_footprint(b.frame, meshes.at(b.model_id)))) << k;
  }
}

}  // namespace
}  // namespace fennistock::strewmill
