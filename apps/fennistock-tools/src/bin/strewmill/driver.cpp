#include "driver.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "fennistock/common/io_error.h"
#include "fennistock/common/landblock_id.h"
#include "fennistock/common/text.h"
#include "fennistock/strewmill/baker.h"
#include "landblock_list.h"
#include "logging.h"
#include "ordered_bakes.h"
#include "output.h"
#include "preflight.h"
#include "summary.h"

namespace fennistock::tool {
namespace {

// The converted configuration a bake works from.
struct RunPlan {
  uint32_t region_did = 0;
  std::vector<uint16_t> landblocks;  // visiting order, duplicates kept
  strewmill::BakeMode mode = strewmill::BakeMode::kAceCompat;
};

bool is_existing_dir(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p: creates `path` and its missing parents (mode 0777 before the umask); an existing
// directory is fine. On failure returns the errno of the step that failed.
int create_dir_all(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> missing;  // deepest first
  std::filesystem::path cur = path;
  while (true) {
    if (::mkdir(cur.c_str(), 0777) == 0) break;
    const int err = errno;
    if (err == EEXIST && is_existing_dir(cur)) break;
    // Each step is a strictly shorter path, so the walk ends at the root or at "".
    const std::filesystem::path parent = cur.parent_path();
    if (err != ENOENT || parent.empty() || parent == cur) return err;
    missing.push_back(std::move(cur));
    cur = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0 && !(errno == EEXIST && is_existing_dir(*it))) return errno;
  }
  return 0;
}

// Converts the configuration in the order whose first failure is reported, logs the run
// banner and creates the output directory.
Result<RunPlan, Error> prepare_run(const Cli& cli) {
  RunPlan plan;
  FS_TRY(plan.region_did, parse_hex_u32(cli.region_did));
  FS_TRY(plan.landblocks, expand_landblocks(cli.landblocks));
  auto mode = strewmill::parse_bake_mode(cli.mode);
  if (!mode.ok()) return Error(fmt::format("--mode parse error: {}", mode.error()));
  plan.mode = *mode;

  spdlog::info("strewmill: --dat-dir={} --landblocks={} ({} LBs) --region-did=0x{:08X} --mode={} --out={}",
               safe_echo(cli.dat_dir.string()), safe_echo(cli.landblocks), plan.landblocks.size(), plan.region_did,
               strewmill::canonical_name(plan.mode), safe_echo(cli.out.string()));

  if (const int err = create_dir_all(cli.out); err != 0) {
    return Error::from_io(IoError::os(err)).context(fmt::format("create --out `{}`", safe_echo(cli.out.string())));
  }
  return plan;
}


// Sleeps `ms` milliseconds: whole seconds, then the remaining milliseconds.
void throttle(uint64_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Landblocks baked ahead of the writer at most: enough to keep the workers busy while the writer
// waits on the disk, few enough that memory does not grow with the list.
constexpr size_t kBakeWindow = 64;

// What the run accumulates landblock by landblock.
struct Tally {
  std::vector<uint64_t> placement_counts;  // one per baked landblock, in baking order
  uint64_t skipped = 0;
  uint64_t processed = 0;
  std::unordered_set<uint32_t> unreadable_records;  // warned about once per run
};

// Logs a landblock's warnings, writes its files and counts it; a skip is not an error.
Status finish_landblock(const Cli& cli, const BakedLandblock& baked, Tally& tally) {
  const strewmill::LandblockBake& bake = *baked.bake;
  for (const strewmill::BakeWarning& w : bake.warnings) {
    if (w.kind == strewmill::BakeWarning::Kind::kRecordUnreadable &&
        !tally.unreadable_records.insert(w.record_id).second) {
      continue;
    }
    spdlog::warn("{}", w.message);
  }
  if (bake.skipped) {
    ++tally.skipped;
    return {};
  }
  const uint16_t lb = bake.landblock.value();
  FS_TRY(const std::filesystem::path path, write_landblock_text(cli.out, lb, baked.jsonl));
  spdlog::debug("LB 0x{:04X}: {} placements ({} buildings collide-blocking) → {}", lb, bake.placements.size(),
                bake.buildings.size(), path.string());
  tally.placement_counts.push_back(bake.placements.size());
  return {};
}

// Bakes ahead on every core the process may use but one, this thread's, which writes and bakes
// in between; with the throttle on (its point is to go easy on a shared machine) or on one core,
// everything runs on this thread.
unsigned bake_workers(const Cli& cli) {
  const unsigned cores = usable_cores();
  return cli.throttle_ms != 0 || cores <= 1 ? 0 : cores - 1;
}

}  // namespace

Status run(const Cli& cli) {
  FS_TRY(const RunPlan plan, prepare_run(cli));
  FS_TRY(const UniqueFd out_lock, lock_output_dir(cli.out));  // held until the run ends
  FS_TRY(DatDirCheck dats, preflight(cli.dat_dir, bake_workers(cli) != 0));

  FS_TRY(const strewmill::Baker baker,
         strewmill::Baker::from_archives(std::move(dats.portal), std::move(dats.cell), plan.region_did));

  Tally tally;
  tally.placement_counts.reserve(plan.landblocks.size());
  const bool progress = cli.verbose && log_enabled(spdlog::level::info);
  // The results come back in list order, so the files, the log lines and the failure point are
  // those of a run that bakes one landblock after another.
  OrderedBakes bakes(baker, plan.landblocks, plan.mode, bake_workers(cli), kBakeWindow);
  for (size_t k = 0; k < plan.landblocks.size(); ++k) {
    BakedLandblock baked = bakes.next();
    if (!baked.bake.ok()) return std::move(baked.bake).error();
    FS_RETURN_IF_ERROR(finish_landblock(cli, baked, tally));
    if (cli.throttle_ms != 0) throttle(cli.throttle_ms);
    ++tally.processed;
    if (progress && tally.processed % 25 == 0) {
      spdlog::info("progress: {}/{} LBs baked ({} skipped so far)", tally.processed, plan.landblocks.size(),
                   tally.skipped);
    }
  }

  FS_RETURN_IF_ERROR(check_archives_unchanged(dats, baker.portal(), baker.cell()));
  FS_RETURN_IF_ERROR(write_manifest(
      cli.out, format_manifest(dats.portal_hash, dats.cell_hash, dats.local_hash, plan.region_did,
                               tally.placement_counts.size(), tally.skipped, plan.mode)));
  const std::string summary = format_summary_line(tally.placement_counts, tally.skipped);
  std::fwrite(summary.data(), 1, summary.size(), stderr);
  std::fflush(stderr);
  return {};
}

}  // namespace fennistock::tool
