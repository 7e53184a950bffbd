// The bake on a dense landblock: every vertex draws a scene of 20 objects with meshes of a few
// hundred points. Reports the time per landblock and per mesh point transformed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bench_lookups.h"
#include "fennistock/strewmill/lib.h"
#include "footprint.h"

namespace fennistock::strewmill {
namespace {

// Each generated scene holds exactly this many objects.
constexpr uint32_t kObjectsPerScene = 20;
// Model ids run from 0x01000000 upward, one per mesh.
constexpr uint32_t kModels = 64;

// A fresh distribution is built on every call, drawing from the caller's generator.
float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// Scenes of 20 objects; meshes of 200 to 400 points in a square.
struct DenseWorld : bench::World {
  // Seed 7 fixes the world, so every run bakes the same landblock.
  DenseWorld() : DenseWorld(std::mt19937(7)) {}

 private:
  explicit DenseWorld(std::mt19937&& rng) : DenseWorld(rng) {}
  // Both lambdas capture rng by reference and are run inside the World constructor, while the
  // generator passed in still exists.
  explicit DenseWorld(std::mt19937& rng)
      : bench::World(
            rng,
            [&](std::vector<dat::ObjectDesc>& objects) {
              for (uint32_t n = 0; n < kObjectsPerScene; ++n) {
                dat::ObjectDesc d;
                // rng() % kModels gives 0 to 63, always one of the mesh ids filled below.
                d.obj_id = 0x01000000 + rng() % kModels;
                d.base_frame.origin = {uniform(rng, -4, 4), uniform(rng, -4, 4), 0};
                d.frequency = uniform(rng, 0.01f, 0.3f);
                d.displace_x = uniform(rng, 0, 12);
                d.displace_y = uniform(rng, 0, 12);
                d.min_scale = uniform(rng, 0.6f, 1.0f);
                // max_scale lies between min_scale and min_scale + 0.8.
                d.max_scale = d.min_scale + uniform(rng, 0, 0.8f);
                d.max_rotation = 360;
                d.max_slope = 1.5f;
                objects.push_back(d);
              }
            },
            [&](std::map<uint32_t, std::vector<Vector3>>& meshes) {
              for (uint32_t m = 0; m < kModels; ++m) {
                std::vector<Vector3>& points = meshes[0x01000000 + m];
                // Between 200 and 399 points per model.
                const size_t count = 200 + rng() % 200;
                const float radius = uniform(rng, 0.3f, 2.0f);
                for (size_t i = 0; i < count; ++i) {
                  // Points fill a square of half-side radius, with heights from 0 to 6.
                  points.push_back({uniform(rng, -radius, radius), uniform(rng, -radius, radius), uniform(rng, 0, 6)});
                }
              }
            }) {}
};

void BM_BakeDenseLandblock(benchmark::State& state) {
  DenseWorld w;
  // Argument 0 runs kAceCompat and any other value runs kStrict.
  const BakeMode mode = state.range(0) == 0 ? BakeMode::kAceCompat : BakeMode::kStrict;
  size_t placed = 0;
  for (auto _ : state) {
    const std::vector<Placement> out =
        bake_landblock_impl(w.region, w.cell, 0xA9B40000, w.scenes, w.meshes, w.buildings, mode);
    // Only the last iteration's count is kept for the counter.
    placed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::string(canonical_name(mode)));
  state.counters["placed"] = static_cast<double>(placed);
  // meshes.points grows on each lookup over all iterations, so dividing gives the points handed
  // out per bake.
  state.counters["points"] = static_cast<double>(w.meshes.points) / static_cast<double>(state.iterations());
  // Seconds per point transformed, shown with its SI prefix (n = nanoseconds).
  state.counters["time_per_point"] = benchmark::Counter(
      static_cast<double>(w.meshes.points), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Runs once per mode, reported in microseconds.
BENCHMARK(BM_BakeDenseLandblock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

template <bool kVectorised>
void BM_Footprint(benchmark::State& state) {
  // The fixed seed gives both template variants the same mesh.
  std::mt19937 rng(11);
  std::vector<Vector3> mesh(static_cast<size_t>(state.range(0)));
  // Only x varies, over [-2, 2]; y and z are constant.
  for (Vector3& v : mesh) v = {std::uniform_real_distribution<float>(-2, 2)(rng), 0.5f, 1};
  for (auto _ : state) {
    // Both branches get identical arguments, so only the implementation differs.
    const BuildingFootprint f = kVectorised ? internal::footprint(mesh, 50, 60, 1.1f, 0.6f, 0.8f)
                                            : internal::footprint_scalar(mesh, 50, 60, 1.1f, 0.6f, 0.8f);
    benchmark::DoNotOptimize(f);
  }
  // The total point count over all iterations, taken as a rate and inverted, gives seconds per
  // point.
  state.counters["time_per_point"] =
      benchmark::Counter(static_cast<double>(state.iterations() * mesh.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Footprint<true>)->Arg(300)->Arg(4000);
BENCHMARK(BM_Footprint<false>)->Arg(300)->Arg(4000);

// The footprint of a prepared mesh of N points scattered through a disc (as models are), turned
// by a new heading each time, with the candidate loop in each instruction set this machine has.
void BM_PreparedFootprint(benchmark::State& state) {
  const auto isa = static_cast<internal::Isa>(state.range(1));
  // A set the CPU lacks is reported as skipped rather than run.
  if (!internal::isa_supported(isa)) {
    state.SkipWithError("instruction set not supported here");
    return;
  }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<Vector3> mesh(static_cast<size_t>(state.range(0)));
  for (Vector3& v : mesh) {
    const float a = 6.2831853f * unit(rng);
    // Taking the square root of a uniform value spreads points evenly over a disc of radius 2; z
    // lies in [0, 1).
    const float r = 2.0f * std::sqrt(unit(rng));
    v = {r * std::cos(a), r * std::sin(a), unit(rng)};
  }
  // Preparation happens once, before the timed loop, so its cost is not measured here.
  const PreparedMesh prepared(mesh);
  float heading = 0;
  for (auto _ : state) {
    // The heading moves 0.1 radian each iteration and is passed as its sine and cosine.
    heading += 0.1f;
    const BuildingFootprint f =
        internal::footprint(isa, prepared, mesh, 50, 60, 1.1f, std::sin(heading), std::cos(heading));
    benchmark::DoNotOptimize(f);
  }
  state.SetLabel(isa == internal::Isa::kAvx2 ? "avx2" : isa == internal::Isa::kSse2 ? "sse2" : "scalar");
  state.counters["candidates"] = static_cast<double>(prepared.candidates());
  state.counters["time_per_mesh_point"] =
      benchmark::Counter(static_cast<double>(state.iterations() * mesh.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Two sizes times three instruction sets give six runs.
BENCHMARK(BM_PreparedFootprint)->ArgNames({"points", "isa"})->ArgsProduct({{300, 4000}, {0, 1, 2}});

}  // namespace
}  // namespace fennistock::strewmill

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
