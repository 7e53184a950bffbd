// Baker: the scenery bake of whole landblocks from a DAT directory, as a library.
//
//   auto baker = fennistock::strewmill::Baker::open("/path/to/dats");  // portal, cell, Region
//   if (!baker.ok()) { /* baker.error(): the message chain */ }
//   auto lb = baker->bake(fennistock::LandblockId(0xA9B4), BakeMode::kAceCompat);
//   if (lb.ok() && !lb->skipped) {
//     std::string bytes;
//     append_jsonl(bytes, lb->placements);   // exactly the tool's 0xA9B4.scenery.jsonl
//   }
//
// A Baker gives, for every landblock and mode, the same placements that the `strewmill` tool
// writes, together with the warnings the tool logs for that landblock. It reads the archives only.
//
// The library does not refuse modded data: checking a DAT directory for modding traces and
// fingerprinting its archives is the tool's policy (its pre-flight), not the bake's.
//
// Thread safety: every const member function may be called from several threads at once on one
// Baker; the caches behind it decode each Scene record and mesh at most once, whichever thread
// asks first. A Baker is movable, not copyable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fennistock/common/error.h"
#include "fennistock/common/landblock_id.h"
#include "fennistock/dat/file_type/region.h"
#include "fennistock/dat/landblock.h"
#include "fennistock/dat/lib.h"
#include "fennistock/strewmill/jsonl.h"
#include "fennistock/strewmill/lib.h"

namespace fennistock::strewmill {

// The Region record id the tool reads unless told otherwise.
inline constexpr uint32_t kDefaultRegionDid = 0x13000000;

// One warning the tool logs (at WARN) for a landblock, as data.
struct BakeWarning {
  enum class Kind {
    kTerrainMissing,     // the terrain record is absent: the landblock is skipped
    kTerrainUnreadable,  // the archive holds the terrain record but cannot deliver it (after the skip line)
    kInfoUnreadable,     // the archive holds the LandblockInfo but cannot deliver it: no footprints
    kInfoParseFailed,    // the LandblockInfo does not parse: no footprints
    kRecordUnreadable,   // a Scene, setup or GfxObj record is held but cannot be fetched or parsed
  };
  Kind kind;
  uint32_t record_id = 0;  // the record the warning is about
  std::string message;     // the tool's log text, e.g. "LB 0xA9B4: CellLandblock 0xA9B4FFFF not in cell.dat — skipping"
};

// The outcome of baking one landblock.
struct LandblockBake {
  LandblockId landblock;
  // True when the terrain record could not be fetched: no placements, and the tool writes no
  // files for it.
  bool skipped = false;
  std::vector<Placement> placements;  // ordered by vertex index, then object index
  // The terrain record the placements stand on (terrain words and height indices); empty for a
  // skip.
  dat::CellLandblock terrain;
  // The ground boxes of the landblock's buildings that have a mesh, in the LandblockInfo's order:
  // the placements keep off them.
  std::vector<BuildingFootprint> buildings;
  // In the order the tool logs them. A record that cannot be read is reported by every bake that
  // needs it (kRecordUnreadable); the tool logs each record id once per run.
  std::vector<BakeWarning> warnings;
};

class Baker {
 public:
  // Opens `dat_dir`/client_portal.dat and client_cell_1.dat (loading their directories) and reads
  // the Region record `region_did` from the portal archive. Errors carry the tool's chains:
  // "open {path}", "fetch Region 0x13000000 from portal.dat", "parse Region 0x13000000".
  static ResultOr<Baker> open(const std::filesystem::path& dat_dir, uint32_t region_did = kDefaultRegionDid);
  // The same over archives already opened (the tool opens them in its pre-flight).
  static ResultOr<Baker> from_archives(dat::DatDatabase portal, dat::DatDatabase cell,
                                       uint32_t region_did = kDefaultRegionDid);

  Baker(Baker&&) noexcept;
  Baker& operator=(Baker&&) noexcept;
  ~Baker();

  // Bakes one landblock. A missing terrain record is a skip, not an error. Fails only when the
  // terrain record exists but does not parse ("parse CellLandblock 0xXXYYFFFF" and the reader's
  // error), which ends a tool run.
  [[nodiscard]] ResultOr<LandblockBake> bake(LandblockId landblock, BakeMode mode) const;

  [[nodiscard]] uint32_t region_did() const;
  [[nodiscard]] const dat::Region& region() const;
  [[nodiscard]] const dat::DatDatabase& portal() const;
  [[nodiscard]] const dat::DatDatabase& cell() const;

  // Archive reads made by the caches so far (a Scene or GfxObj costs one, a setup one plus one
  // per part); each distinct id is read at most once per Baker.
  [[nodiscard]] size_t cache_archive_reads() const;

 private:
  struct State;
  explicit Baker(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace fennistock::strewmill
