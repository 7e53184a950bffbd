// The memoising caches of decoded Scene records and footprint meshes, read from the portal
// archive. Each distinct id is fetched and decoded at most once for the life of a cache, failures
// included, whichever thread asks first; lookups may run on several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fennistock/common/math.h"
#include "fennistock/dat/file_type/scene.h"
#include "fennistock/dat/lib.h"
#include "fennistock/strewmill/lib.h"

namespace fennistock::strewmill {

// A model's vertex positions in its own coordinates; never empty in a cache. Only the minima and
// maxima of the rotated points are used, so the order carries no meaning.
using LocalMesh = std::vector<Vector3>;

// The kinds of portal record a model id may name, by the id's highest byte.
enum class ModelKind { kGfxObj, kSetup, kOther };
[[nodiscard]] constexpr ModelKind model_kind(uint32_t id) {
  switch (id >> 24) {
    case 0x01: return ModelKind::kGfxObj;
    case 0x02: return ModelKind::kSetup;
    default: return ModelKind::kOther;
  }
}

// A record the archive holds but cannot deliver (a chain, decompression or I/O error) or that
// does not parse. An absent record is not a failure: it is simply missing.
struct RecordFailure {
  uint32_t id = 0;
  std::string_view record;  // "Scene", "SetupModel" or "GfxObj"
  std::string cause;        // the archive's or the reader's error text
};

// What a GfxObj gives as a footprint mesh: its vertex origins in the vertex table's order, or
// nothing when the record is missing, unreadable or has no vertices (the id's kind is not
// checked). `failure` is set when the record is held but unreadable.
struct GfxMeshResult {
  std::optional<LocalMesh> mesh;
  std::optional<RecordFailure> failure;
};
[[nodiscard]] GfxMeshResult gfx_local_mesh(const dat::DatDatabase& portal, uint32_t id);

namespace internal {
// A map from 32-bit ids to values computed once each, safe for concurrent lookups.
template <typename V>
class OnceTable;
}  // namespace internal

// Scene record id -> the Scene, or nothing when fetching or reading it failed.
class SceneCache {
 public:
  struct Entry {
    std::optional<dat::Scene> scene;
    std::optional<RecordFailure> failure;  // set when the record is held but unreadable
  };

  SceneCache();
  ~SceneCache();
  SceneCache(SceneCache&&) noexcept;
  SceneCache& operator=(SceneCache&&) noexcept;

  // The entry for `id`, computed on the first lookup. Entries never move or change once added.
  const Entry& lookup(const dat::DatDatabase& portal, uint32_t id);
  // Archive reads made so far (one per distinct id).
  [[nodiscard]] size_t archive_reads() const;

 private:
  std::unique_ptr<internal::OnceTable<Entry>> table_;
};

// Model id (setup 0x02xxxxxx or GfxObj 0x01xxxxxx) -> its footprint mesh, or nothing.
//   GfxObj: gfx_local_mesh. Setup: the meshes of its parts in order, concatenated untransformed
//   (the parts' frames, scales and parents are not applied); nothing when the setup is unreadable,
//   has no parts, or none of its parts has a mesh. Any other kind: nothing, never fetched.
class MeshCache {
 public:
  struct Entry {
    std::optional<LocalMesh> mesh;
    std::optional<PreparedMesh> prepared;  // the mesh prepared for the bake, with the mesh
    std::vector<RecordFailure> failures;   // the setup's or its parts' unreadable records
  };

  MeshCache();
  ~MeshCache();
  MeshCache(MeshCache&&) noexcept;
  MeshCache& operator=(MeshCache&&) noexcept;

  const Entry& lookup(const dat::DatDatabase& portal, uint32_t id);
  // Archive reads made so far: one per setup and one per distinct GfxObj, whether asked for
  // directly or as a part of setups.
  [[nodiscard]] size_t archive_reads() const;

 private:
  // The entry for `id` as read from the archive, without its prepared mesh.
  Entry mesh_entry(const dat::DatDatabase& portal, uint32_t id);
  // gfx_local_mesh of `id`, computed once for the setups and the direct lookups that name it.
  const GfxMeshResult& gfx(const dat::DatDatabase& portal, uint32_t id);

  std::unique_ptr<internal::OnceTable<Entry>> table_;
  std::unique_ptr<internal::OnceTable<GfxMeshResult>> gfx_;
};

// The bake's two lookups for one landblock over the shared caches and the portal archive. It
// collects the record failures met, each record once, in the order met. One object per bake call:
// it is not itself shared between threads (the caches are).
class CachedLookups final : public SceneLookup, public MeshLookup {
 public:
  CachedLookups(const dat::DatDatabase& portal, SceneCache& scenes, MeshCache& meshes);
  ~CachedLookups() override;

  std::optional<std::span<const dat::ObjectDesc>> scene(uint32_t scene_id) override;
  std::optional<std::span<const Vector3>> mesh(uint32_t obj_id) override;
  // The prepared form of the mesh the last mesh() call returned, for that id.
  const PreparedMesh* prepared_mesh(uint32_t obj_id) override;

  // The failures met so far, first-met first, each record id once.
  [[nodiscard]] const std::vector<RecordFailure>& failures() const { return failures_; }

 private:
  void note(const RecordFailure& failure);

  // The entries this bake has already looked up, every one of them: a landblock asks for a few
  // dozen to a few hundred distinct ids many times, and this small open-addressing table (at
  // most half full) spares the shared caches' memory traffic.
  template <typename Entry>
  struct Recent {
    std::vector<std::pair<uint32_t, const Entry*>> cells;  // entry null where free
    size_t used = 0;
    const Entry* find(uint32_t id) const;
    void add(uint32_t id, const Entry* entry);
  };

  const dat::DatDatabase& portal_;
  SceneCache& scenes_;
  MeshCache& meshes_;
  std::vector<RecordFailure> failures_;
  std::vector<uint32_t> noted_;  // ids in failures_, for the once-only rule
  Recent<SceneCache::Entry> recent_scenes_;
  Recent<MeshCache::Entry> recent_meshes_;
  uint32_t last_mesh_id_ = 0;
  const MeshCache::Entry* last_mesh_ = nullptr;  // the entry of the last mesh() call
};

}  // namespace fennistock::strewmill
