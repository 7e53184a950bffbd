// The bake of a crowded landblock with heavy models: every vertex draws a scene of up to 40
// objects whose meshes hold 200 to 4,000 points (many of them several parts put together, all
// scattered through discs as real models are). This is where the footprint step dominates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bench_lookups.h"
#include "fennistock/strewmill/lib.h"

namespace fennistock::strewmill {
namespace {

constexpr uint32_t kModels = 96;

// Scenes of 1 to 40 objects; a model is one to five discs of points around its origin, up to
// 4,000 points in all.
struct HeavyWorld : bench::World {
  HeavyWorld() : HeavyWorld(std::mt19937(29)) {}

 private:
  explicit HeavyWorld(std::mt19937&& rng) : HeavyWorld(rng) {}
  explicit HeavyWorld(std::mt19937& rng)
      : bench::World(
            rng,
            [&](std::vector<dat::ObjectDesc>& objects) {
              const uint32_t count = 1 + rng() % 40;
              for (uint32_t n = 0; n < count; ++n) {
                dat::ObjectDesc d;
                d.obj_id = 0x01000000 + rng() % kModels;
                d.base_frame.origin = {uniform(rng, 0, 24), uniform(rng, 0, 24), 0};
                d.frequency = log_uniform(rng, 0.01f, 0.45f);
                d.displace_x = uniform(rng, 0, 12);
                d.displace_y = uniform(rng, 0, 12);
                d.min_scale = uniform(rng, 0.6f, 1.2f);
                d.max_scale = d.min_scale + uniform(rng, 0, 0.6f);
                d.max_rotation = 360;
                d.max_slope = 1.5f;
                objects.push_back(d);
              }
            },
            [&](std::map<uint32_t, std::vector<Vector3>>& meshes) {
              for (uint32_t m = 0; m < kModels; ++m) {
                std::vector<Vector3>& points = meshes[0x01000000 + m];
                const uint32_t total = static_cast<uint32_t>(log_uniform(rng, 200, 4000));
                const uint32_t parts = 1 + rng() % 5;
                for (uint32_t p = 0; p < parts; ++p) {
                  const float radius = log_uniform(rng, 0.3f, 3.0f);
                  for (uint32_t i = 0; i < total / parts; ++i) {
                    const float a = uniform(rng, 0, 6.2831853f);
                    const float r = radius * std::sqrt(uniform(rng, 0, 1));
                    points.push_back({r * std::cos(a), r * std::sin(a), uniform(rng, 0, 8)});
                  }
                }
              }
            }) {}

  static float uniform(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
  }
  static float log_uniform(std::mt19937& rng, float lo, float hi) {
    return lo * std::exp(std::log(hi / lo) * uniform(rng, 0, 1));
  }
};

void BM_BakeHeavyMeshes(benchmark::State& state) {
  HeavyWorld w;
  w.meshes.prepare = state.range(0) != 0;
  size_t placed = 0;
  for (auto _ : state) {
    const std::vector<Placement> out =
        bake_landblock_impl(w.region, w.cell, 0xA9B40000, w.scenes, w.meshes, w.buildings, BakeMode::kAceCompat);
    placed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(w.meshes.prepare ? "prepared meshes" : "plain meshes");
  state.counters["placed"] = static_cast<double>(placed);
  state.counters["mesh_points"] = static_cast<double>(w.meshes.points) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BakeHeavyMeshes)->ArgName("prepared")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Preparing a mesh, once per model: points scattered through a disc.
void BM_PrepareMesh(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<Vector3> mesh(static_cast<size_t>(state.range(0)));
  for (Vector3& v : mesh) {
    const float a = 6.2831853f * unit(rng);
    const float r = 2.0f * std::sqrt(unit(rng));
    v = {r * std::cos(a), r * std::sin(a), unit(rng)};
  }
  size_t candidates = 0;
  for (auto _ : state) {
    const PreparedMesh p(mesh);
    candidates = p.candidates();
    benchmark::DoNotOptimize(p.xs().data());
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_PrepareMesh)->Arg(200)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fennistock::strewmill
