// strewmill-map: draw landblocks as a PNG; exit 0 when written, 1 on a failure, 2 for a usage
// error.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli.h"
#include "entry.h"
#include "fennistock/common/error.h"
#include "landblock_list.h"
#include "map.h"
#include "progress.h"
#include "workers.h"

namespace {

using fennistock::tool::write_stream;

// Turns the text options into MapOptions and draws. The region id is parsed as hex and the mode as
// a strewmill bake mode, and a failure of either is returned before any archive is opened. The
// progress line gets the landblock total and one step per landblock through the callbacks, which
// hold a reference to progress for the length of the call.
fennistock::ResultOr<fennistock::map::MapSummary> draw(const fennistock::map::MapCli& cli,
                                                        fennistock::companion::ProgressLine& progress) {
  using namespace fennistock;
  map::MapOptions options;
  options.dat_dir = cli.dat_dir;
  options.landblocks = cli.landblocks;
  options.png = cli.png;
  options.px = cli.px;
  FS_TRY(options.region_did, tool::parse_hex_u32(cli.region_did));
  auto mode = strewmill::parse_bake_mode(cli.mode);
  if (!mode.ok()) return Error(fmt::format("--mode parse error: {}", mode.error()));
  options.mode = *mode;
  options.threads = companion::usable_cores();
  options.on_total = [&](size_t n) { progress.set_total(n); };
  options.on_landblock_done = [&] { progress.advance(); };
  return map::draw_map(options);
}

// Returns the exit status: the CliExit code for help or usage errors, 1 when drawing fails and 0
// when the PNG is written.
int run(int argc, char** argv) {
  using namespace fennistock;
  // Skips argv[0] when there is one, so the parser sees only the options.
  auto parsed = map::parse_map_cli(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (const auto* exit = std::get_if<companion::CliExit>(&parsed)) {
    write_stream(stdout, exit->out);
    write_stream(stderr, exit->err);
    return exit->code;
  }
  const map::MapCli& cli = std::get<map::MapCli>(parsed);
  companion::ProgressLine progress("strewmill-map: landblocks");
  auto summary = draw(cli, progress);
  // Closes the progress line before any message, on success or failure alike, so the report starts
  // on its own line.
  progress.finish();
  if (!summary.ok()) {
    write_stream(stderr, format_error_report(summary.error()));
    return 1;
  }
  const map::Geometry& g = summary->geometry;
  write_stream(stderr, fmt::format("strewmill-map: wrote {} ({} x {} pixels, {} per landblock): {} landblocks drawn, {} "
                            "without terrain, {} placements\n",
                            cli.png.string(), g.width(), g.height(), g.px, summary->drawn,
                            summary->without_terrain, summary->placements));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return fennistock::tool::guarded_main(argc, argv, run); }
