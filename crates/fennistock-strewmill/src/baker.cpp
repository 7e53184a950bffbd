/*
 * Implements Baker by keeping both archives, the parsed Region and the two memoising caches in one
 * heap-held State, so a move only moves a pointer. open builds the two archive paths and hands off
 * to from_archives, which fetches and parses the Region. bake fetches and parses the terrain,
 * boxes the buildings from the LandblockInfo, runs bake_landblock_impl through a per-call
 * CachedLookups over the shared caches, and then turns the record failures it met into warnings.
 * Everything that belongs to one bake lives in locals, so only the caches are shared between
 * calls.
 */
#include "fennistock/strewmill/baker.h"

#include <fmt/format.h>

#include <utility>

#include "fennistock/common/byte_reader.h"
#include "fennistock/common/text.h"
#include "fennistock/dat/landblock.h"
#include "fennistock/strewmill/building_footprints.h"
#include "fennistock/strewmill/object_cache.h"

namespace fennistock::strewmill {

struct Baker::State {
  dat::DatDatabase portal;
  dat::DatDatabase cell;
  uint32_t region_did;
  dat::Region region;
  // Shared by every bake; they grow for the life of the Baker and are never emptied.
  SceneCache scenes;
  MeshCache meshes;
};

Baker::Baker(std::unique_ptr<State> state) : state_(std::move(state)) {}
Baker::Baker(Baker&&) noexcept = default;
Baker& Baker::operator=(Baker&&) noexcept = default;
Baker::~Baker() = default;

ResultOr<Baker> Baker::open(const std::filesystem::path& dat_dir, uint32_t region_did) {
  const std::filesystem::path portal_path = dat_dir / "client_portal.dat";
  const std::filesystem::path cell_path = dat_dir / "client_cell_1.dat";
  auto portal = dat::DatDatabase::open(portal_path);
  // Each open failure wraps the archive's error in "open {path}", with the path passed through
  // safe_echo first.
  if (!portal.ok()) return portal.error().to_error().context(fmt::format("open {}", safe_echo(portal_path.string())));
  auto cell = dat::DatDatabase::open(cell_path);
  if (!cell.ok()) return cell.error().to_error().context(fmt::format("open {}", safe_echo(cell_path.string())));
  // The portal archive is opened first, so a directory missing both archives reports only the
  // portal.
  return from_archives(std::move(portal).value(), std::move(cell).value(), region_did);
}

ResultOr<Baker> Baker::from_archives(dat::DatDatabase portal, dat::DatDatabase cell, uint32_t region_did) {
  auto bytes = portal.get_file(region_did);
  if (!bytes.ok()) {
    // Ids are formatted as eight uppercase hex digits, so the default id reads "0x13000000".
    return bytes.error().to_error().context(fmt::format("fetch Region 0x{:08X} from portal.dat", region_did));
  }
  ByteReader reader(*bytes);
  auto region = dat::Region::unpack(reader);
  if (!region.ok()) return region.error().to_error().context(fmt::format("parse Region 0x{:08X}", region_did));
  // The two trailing braces build empty scene and mesh caches.
  return Baker(std::make_unique<State>(
      State{std::move(portal), std::move(cell), region_did, std::move(region).value(), {}, {}}));
}

ResultOr<LandblockBake> Baker::bake(LandblockId landblock, BakeMode mode) const {
  const uint16_t lb = landblock.value();
  const uint32_t cell_id = landblock.cell_id();
  const uint32_t info_id = landblock.info_id();
  LandblockBake result;
  result.landblock = landblock;
  // Warnings are appended in call order, so the list follows the order of the steps below.
  const auto warn = [&](BakeWarning::Kind kind, uint32_t id, std::string message) {
    result.warnings.push_back(BakeWarning{kind, id, std::move(message)});
  };

  // Any failure to fetch the terrain skips the landblock; one the archive holds but cannot
  // deliver is named too, so a damaged archive is not mistaken for a sparse one.
  auto cell_bytes = state_->cell.get_file(cell_id);
  if (!cell_bytes.ok()) {
    result.skipped = true;
    warn(BakeWarning::Kind::kTerrainMissing, cell_id,
         fmt::format("LB 0x{:04X}: CellLandblock 0x{:08X} not in cell.dat — skipping", lb, cell_id));
    // NotFound gives only the skip line. Any other fetch error adds a second warning after it,
    // naming the archive's error.
    if (!cell_bytes.error().is<dat::DatError::NotFound>()) {
      warn(BakeWarning::Kind::kTerrainUnreadable, cell_id,
           fmt::format("LB 0x{:04X}: CellLandblock 0x{:08X} is in cell.dat but cannot be read: {}", lb, cell_id,
                       cell_bytes.error().to_string()));
    }
    return result;
  }
  auto cell = dat::CellLandblock::unpack(std::span<const uint8_t>(*cell_bytes));
  // A terrain record that is present but does not parse is the only error bake returns.
  if (!cell.ok()) return cell.error().to_error().context(fmt::format("parse CellLandblock 0x{:08X}", cell_id));

  // One lookup object serves both the building boxes and the bake, so failures from either are
  // gathered together, each record once.
  CachedLookups lookups(state_->portal, state_->scenes, state_->meshes);
  std::vector<BuildingFootprint> buildings;
  // A LandblockInfo that is NotFound is silent: buildings stays empty and no warning is added.
  if (auto info_bytes = state_->cell.get_file(info_id); info_bytes.ok()) {
    auto info = dat::LandblockInfo::unpack(std::span<const uint8_t>(*info_bytes));
    if (info.ok()) {
      buildings = building_footprints(*info, lookups);
    } else {
      warn(BakeWarning::Kind::kInfoParseFailed, info_id,
           fmt::format("LB 0x{:04X}: LandblockInfo 0x{:08X} parse failed: {}", lb, info_id, info.error().to_string()));
    }
  } else if (!info_bytes.error().is<dat::DatError::NotFound>()) {
    // Without its buildings, scenery could be placed inside them: say so.
    warn(BakeWarning::Kind::kInfoUnreadable, info_id,
         fmt::format("LB 0x{:04X}: LandblockInfo 0x{:08X} is in cell.dat but cannot be read, baking without "
                     "building footprints: {}",
                     lb, info_id, info_bytes.error().to_string()));
  }

  // lookups is passed twice, as the SceneLookup and the MeshLookup, and buildings is read here as
  // a span.
  result.placements = bake_landblock_impl(state_->region, *cell, landblock.record_base(), lookups, lookups,
                                          buildings, mode);
  // buildings and cell are moved only after bake_landblock_impl has finished reading them.
  result.buildings = std::move(buildings);
  result.terrain = std::move(cell).value();
  // Record warnings always come last, after any LandblockInfo warning.
  for (const RecordFailure& failure : lookups.failures()) {
    warn(BakeWarning::Kind::kRecordUnreadable, failure.id,
         fmt::format("LB 0x{:04X}: {} 0x{:08X} is in portal.dat but cannot be read, treated as missing: {}", lb,
                     failure.record, failure.id, failure.cause));
  }
  return result;
}

uint32_t Baker::region_did() const { return state_->region_did; }
const dat::Region& Baker::region() const { return state_->region; }
const dat::DatDatabase& Baker::portal() const { return state_->portal; }
const dat::DatDatabase& Baker::cell() const { return state_->cell; }

size_t Baker::cache_archive_reads() const {
  // The sum of both caches' reads; it never falls, because the caches are never emptied.
  return state_->scenes.archive_reads() + state_->meshes.archive_reads();
}

}  // namespace fennistock::strewmill
