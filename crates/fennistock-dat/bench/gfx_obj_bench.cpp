// A heavy GfxObj (a fan of triangles with both trees) read whole, against the read that keeps only
// the vertex origins, as the footprint meshes are taken.
#include <benchmark/benchmark.h>

#include "fennistock/dat/file_type/gfx_obj.h"
#include "testing/record_builders.h"

namespace fennistock::dat {
namespace {

void BM_GfxObj(benchmark::State& state) {
  const auto vertices = static_cast<uint16_t>(state.range(1));
  const std::vector<uint8_t> bytes = ::fennistock::testing::GfxObjBuilder::mesh(0x01000001, vertices).bytes();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      auto obj = GfxObj::unpack(bytes);
      benchmark::DoNotOptimize(obj);
    } else {
      auto origins = GfxObj::vertex_origins(bytes);
      benchmark::DoNotOptimize(origins);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_GfxObj)->ArgNames({"origins_only", "vertices"})->ArgsProduct({{0, 1}, {300, 4000}});

}  // namespace
}  // namespace fennistock::dat
