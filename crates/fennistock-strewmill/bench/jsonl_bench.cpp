// The JSON-lines text of a landblock's placements: typical positions, turns and scales.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "fennistock/strewmill/jsonl.h"

namespace fennistock::strewmill {
namespace {

// Times append_jsonl on one fixed set of 64 placements. The seeded generator makes every run
// format the same values.
void BM_JsonLines(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(0, 192), height(0, 400), unit(-1, 1), scale(0.5f, 2);
  std::vector<Placement> placements(64);
  for (Placement& p : placements) {
    // rng() % 4000 gives 0 to 3999, so the ids run from 0x02000000 to 0x02000F9F.
    p.obj_id = 0x02000000 + rng() % 4000;
    p.x = pos(rng);
    p.y = pos(rng);
    p.z = height(rng);
    p.qw = unit(rng);
    p.qz = unit(rng);
    p.scale = scale(rng);
    p.source_cell_x = rng() % 9;
    p.source_cell_y = rng() % 9;
    p.source_obj_idx = rng() % 40;
  }
  std::string text;
  for (auto _ : state) {
    // Each iteration starts from an empty string, so after the loop text holds exactly one
    // landblock's output.
    text.clear();
    append_jsonl(text, placements);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * placements.size()));
  // text.size() is one iteration's output, so the byte count is the iterations times one file's
  // size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonLines);

}  // namespace
}  // namespace fennistock::strewmill
