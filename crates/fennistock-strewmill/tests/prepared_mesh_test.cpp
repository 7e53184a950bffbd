#include "fennistock/strewmill/prepared_mesh.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "adversarial.h"
#include "footprint.h"

namespace fennistock::strewmill {
namespace {

using internal::Isa;
using testing_support::adversarial_mesh;
using testing_support::kInf;
using testing_support::kNaN;
using testing_support::special_float;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

std::set<std::pair<uint32_t, uint32_t>> candidate_bits(const PreparedMesh& p) {
  std::set<std::pair<uint32_t, uint32_t>> out;
  for (size_t i = 0; i < p.candidates(); ++i) out.emplace(bits(p.xs()[i]), bits(p.ys()[i]));
  return out;
}

std::vector<Isa> supported_isas() {
  std::vector<Isa> out;
  for (const Isa isa : {Isa::kScalar, Isa::kSse2, Isa::kAvx2}) {
    if (internal::isa_supported(isa)) out.push_back(isa);
  }
  return out;
}

TEST(PreparedMeshTest, CandidatesAreThePointsOnTheFourStaircases) {
  const float z = -0.0f;
  struct Case {
    const char* name;
    std::vector<Vector3> mesh;
    bool reduced;
    std::vector<std::pair<float, float>> candidates;
  };
  const Case kCases[] = {
      {"empty", {}, true, {}},
      {"only NaN points", {{kNaN, 1, 0}, {1, kNaN, 0}}, true, {}},
      // Each corner beats every other point towards its own quadrant.
      {"3 x 3 grid",
       {{-1, -1, 0}, {-1, 0, 0}, {-1, 1, 0}, {0, -1, 0}, {0, 0, 0}, {0, 1, 0}, {1, -1, 0}, {1, 0, 0}, {1, 1, 0}},
       true,
       {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
      // (0.9, 0.9) lies inside the convex hull but no point beats it towards +x and +y;
      // (0.5, 0.5) is beaten by it in that quadrant and by a corner of the hull in every other.
      {"staircase, not hull",
       {{2, 0, 0}, {0, 2, 0}, {0.9f, 0.9f, 0}, {0.5f, 0.5f, 0}, {-1, -1, 0}},
       true,
       {{2, 0}, {0, 2}, {0.9f, 0.9f}, {-1, -1}}},
      {"exact duplicates once", {{1, 1, 5}, {1, 1, 6}, {-1, -1, 0}}, true, {{1, 1}, {-1, -1}}},
      // +0 and -0 are equal values, so neither beats the other; both are kept.
      {"zeros of both signs", {{0, 1, 0}, {z, 1, 0}}, true, {{0, 1}, {z, 1}}},
      {"NaN points dropped", {{kNaN, 9, 0}, {9, kNaN, 0}, {2, 2, 0}}, true, {{2, 2}}},
      {"an infinite coordinate", {{kInf, 0, 0}, {1, 1, 0}}, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PreparedMesh p(c.mesh);
    EXPECT_EQ(p.source_size(), c.mesh.size());
    EXPECT_EQ(p.reduced(), c.reduced);
    std::set<std::pair<uint32_t, uint32_t>> want;
    for (const auto& [x, y] : c.candidates) want.emplace(bits(x), bits(y));
    EXPECT_EQ(candidate_bits(p), want);
    EXPECT_EQ(p.candidates(), want.size());
    EXPECT_EQ(p.xs().size() % PreparedMesh::kPadding, 0u);
    EXPECT_EQ(p.ys().size(), p.xs().size());
    EXPECT_GE(p.xs().size(), p.candidates());
  }
}

TEST(PreparedMeshTest, ADiscOfPointsKeepsAFewCandidates) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<Vector3> mesh(4000);
  for (Vector3& v : mesh) {
    const float a = 6.2831853f * unit(rng);
    const float r = 3.0f * std::sqrt(unit(rng));
    v = {r * std::cos(a), r * std::sin(a), unit(rng)};
  }
  const PreparedMesh p(mesh);
  EXPECT_TRUE(p.reduced());
  EXPECT_GT(p.candidates(), 20u);
  EXPECT_LT(p.candidates(), 300u);
  float max_abs = 0;
  for (const Vector3& v : mesh) max_abs = std::max({max_abs, std::fabs(v.x), std::fabs(v.y)});
  EXPECT_EQ(p.max_abs(), max_abs);
}

TEST(PreparedMeshTest, CandidatesDecideOnlyWhenNothingCanOverflow) {
  const std::vector<Vector3> mesh = {{-2, 1, 0}, {1e20f, 3, 0}};
  const PreparedMesh p(mesh);
  ASSERT_TRUE(p.reduced());
  EXPECT_EQ(p.max_abs(), 1e20f);
  struct Case {
    float x, y, scale, sn, cs;
    bool decide;
  };
  const Case kCases[] = {
      {50, 60, 1, 0.6f, 0.8f, true},
      {50, 60, 1e30f, 0.6f, 0.8f, false},  // 1e50 overflows
      {50, 60, 1e-20f, 1e9f, 1, true},
      // The turn would shrink it again, but 1e20 * 3e38 overflows on the way.
      {50, 60, 3e38f, 1e-30f, 0, false},
      {kNaN, 60, 1, 0, 1, false},
      {50, kInf, 1, 0, 1, false},           {50, 60, kNaN, 0, 1, false},
      {50, 60, 0, kInf, 1, false},          {50, 60, 1, kNaN, kNaN, false},
      {3e38f, 60, 1, 0, 1, false},          {50, 60, -1, -0.0f, -1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.scale << " " << c.sn << " " << c.cs);
    EXPECT_EQ(internal::candidates_decide(p, c.x, c.y, c.scale, c.sn, c.cs), c.decide);
  }
  const std::vector<Vector3> infinite = {{kInf, 0, 0}};
  EXPECT_FALSE(internal::candidates_decide(PreparedMesh(infinite), 50, 60, 1, 0, 1));
}

// At (-0, -0), unturned: (-0, 0) lands on x = -0 and comes first, so the box's min_x is -0 though
// the point is no candidate ((+0, 1) and (+0, -1) beat it in every quadrant, and land on +0).
TEST(PreparedMeshTest, AZeroBoundTakesItsSignFromTheMeshsFirstPoint) {
  const float z = -0.0f;
  const std::vector<Vector3> mesh = {{z, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  const PreparedMesh p(mesh);
  ASSERT_EQ(p.candidates(), 2u);
  for (const Isa isa : supported_isas()) {
    const BuildingFootprint f = internal::footprint(isa, p, mesh, z, z, 1, 0, 1);
    EXPECT_EQ(bits(f.min_x), bits(z));
    EXPECT_EQ(bits(f.max_x), bits(z));
    EXPECT_EQ(f.min_y, -1.0f);
    EXPECT_EQ(f.max_y, 1.0f);
  }
}

// The footprint over a prepared mesh against the one-point-at-a-time rule, bit for bit, in every
// instruction set this machine has: meshes full of NaN, infinities, signed zeros, denormals,
// huge values, ties and duplicates; positions, scales and turns likewise, NaN and infinite sines
// and cosines included.
TEST(PreparedMeshTest, FootprintMatchesTheScalarRuleBitForBit) {
  std::mt19937 rng(20240612);
  const std::vector<Isa> isas = supported_isas();
  size_t decided_by_few = 0;
  size_t zero_bounds = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::vector<Vector3> mesh = adversarial_mesh(rng);
    const PreparedMesh prepared(mesh);
    for (int t = 0; t < 12; ++t) {
      float x = 0, y = 0, scale = 1, sn = 0, cs = 1;
      switch (rng() % 4) {
        case 0:  // an ordinary object
          x = std::uniform_real_distribution<float>(0, 192)(rng);
          y = std::uniform_real_distribution<float>(0, 192)(rng);
          scale = std::uniform_real_distribution<float>(0.5f, 2)(rng);
          ::sincosf(std::uniform_real_distribution<float>(-7, 7)(rng), &sn, &cs);
          break;
        case 1:  // on a signed zero, unturned or turned by a quarter
          x = rng() % 2 ? -0.0f : 0.0f;
          y = rng() % 2 ? -0.0f : 0.0f;
          sn = rng() % 2 ? 0.0f : (rng() % 2 ? 1.0f : -1.0f);
          cs = sn == 0 ? (rng() % 2 ? 1.0f : -1.0f) : (rng() % 2 ? 0.0f : -0.0f);
          break;
        default:  // anything
          x = special_float(rng);
          y = special_float(rng);
          scale = special_float(rng);
          sn = special_float(rng);
          cs = special_float(rng);
          break;
      }
      const BuildingFootprint want = internal::footprint_scalar(mesh, x, y, scale, sn, cs);
      for (const Isa isa : isas) {
        const BuildingFootprint got = internal::footprint(isa, prepared, mesh, x, y, scale, sn, cs);
        ASSERT_EQ(bits(got.min_x), bits(want.min_x)) << "round " << round << " transform " << t;
        ASSERT_EQ(bits(got.min_y), bits(want.min_y)) << "round " << round << " transform " << t;
        ASSERT_EQ(bits(got.max_x), bits(want.max_x)) << "round " << round << " transform " << t;
        ASSERT_EQ(bits(got.max_y), bits(want.max_y)) << "round " << round << " transform " << t;
      }
      if (internal::candidates_decide(prepared, x, y, scale, sn, cs) && prepared.candidates() * 2 < mesh.size()) {
        ++decided_by_few;
      }
      zero_bounds += want.min_x == 0 || want.min_y == 0 || want.max_x == 0 || want.max_y == 0;
    }
  }
  // The shortcut and the zero rule were both exercised, often.
  EXPECT_GT(decided_by_few, 4000u);
  EXPECT_GT(zero_bounds, 1000u);
}

}  // namespace
}  // namespace fennistock::strewmill
