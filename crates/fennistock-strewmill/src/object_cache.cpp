#include "fennistock/strewmill/object_cache.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "fennistock/dat/file_type/gfx_obj.h"
#include "fennistock/dat/file_type/setup_model.h"

namespace fennistock::strewmill {
namespace internal {

// Slots are created under a lock and never move; each slot's value is computed exactly once by
// whichever thread reaches it first, the others waiting on its once_flag. Lookups of known ids
// take no lock: the slots are found through an open-addressing index of slot pointers, at most
// half full, that is only ever added to. A full index is replaced by one twice the size and kept
// until the table goes, so a reader still probing it stays safe; it may miss an id added since,
// and then looks again under the lock.
template <typename V>
class OnceTable {
 public:
  template <typename Compute>
  const V& get(uint32_t id, Compute&& compute) {
    Slot* slot = find(id);
    if (slot == nullptr) slot = add(id);
    if (!slot->ready.load(std::memory_order_acquire)) {
      std::call_once(slot->once, [&] {
        slot->value = compute();
        slot->ready.store(true, std::memory_order_release);
      });
    }
    return slot->value;
  }

  std::atomic<size_t> reads{0};

 private:
  struct Slot {
    explicit Slot(uint32_t key) : id(key) {}
    const uint32_t id;
    std::atomic<bool> ready{false};  // set once value is computed
    std::once_flag once;
    V value;
  };

  struct Index {
    explicit Index(unsigned bits_)
        : bits(bits_), cells(std::make_unique<std::atomic<Slot*>[]>(size_t{1} << bits_)) {}
    size_t size() const { return size_t{1} << bits; }
    const unsigned bits;
    const std::unique_ptr<std::atomic<Slot*>[]> cells;  // null where free
  };

  static size_t home(const Index& index, uint32_t id) {
    return static_cast<size_t>((uint64_t{id} * 0x9E3779B97F4A7C15ull) >> (64 - index.bits));
  }

  static Slot* probe(const Index& index, uint32_t id) {
    const size_t mask = index.size() - 1;
    for (size_t i = home(index, id);; i = (i + 1) & mask) {
      Slot* slot = index.cells[i].load(std::memory_order_acquire);
      if (slot == nullptr || slot->id == id) return slot;
    }
  }

  static void place(Index& index, Slot* slot) {
    const size_t mask = index.size() - 1;
    size_t i = home(index, slot->id);
    while (index.cells[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & mask;
    index.cells[i].store(slot, std::memory_order_release);
  }

  Slot* find(uint32_t id) const {
    const Index* index = current_.load(std::memory_order_acquire);
    return index == nullptr ? nullptr : probe(*index, id);
  }

  Slot* add(uint32_t id) {
    std::lock_guard lock(mutex_);
    if (Slot* known = find(id)) return known;
    const Index* index = current_.load(std::memory_order_relaxed);
    if (index == nullptr || 2 * (slots_.size() + 1) > index->size()) {
      const unsigned bits = indexes_.empty() ? 6 : indexes_.back()->bits + 1;
      auto grown = std::make_unique<Index>(bits);
      for (const auto& slot : slots_) place(*grown, slot.get());
      indexes_.push_back(std::move(grown));
      current_.store(indexes_.back().get(), std::memory_order_release);
    }
    slots_.push_back(std::make_unique<Slot>(id));
    place(*indexes_.back(), slots_.back().get());
    return slots_.back().get();
  }

  std::mutex mutex_;  // held to add a slot or grow the index
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<Index>> indexes_;  // every index made, the current one last
  std::atomic<const Index*> current_{nullptr};
};

}  // namespace internal

namespace {

// A failed fetch: nothing for an absent record, a failure for one the archive cannot deliver.
std::optional<RecordFailure> fetch_failure(const dat::DatError& error, uint32_t id, std::string_view record) {
  if (error.is<dat::DatError::NotFound>()) return std::nullopt;
  return RecordFailure{id, record, error.to_string()};
}

}  // namespace

GfxMeshResult gfx_local_mesh(const dat::DatDatabase& portal, uint32_t id) {
  constexpr std::string_view kRecord = "GfxObj";
  auto bytes = portal.get_file(id);
  if (!bytes.ok()) return {std::nullopt, fetch_failure(bytes.error(), id, kRecord)};
  const std::span<const uint8_t> record(*bytes);
  if (auto origins = dat::GfxObj::vertex_origins(record)) {
    if (origins->empty()) return {};
    return {std::move(*origins), std::nullopt};
  }
  // The full read says why the record does not read.
  auto gfx = dat::GfxObj::unpack(record);
  if (!gfx.ok()) return {std::nullopt, RecordFailure{id, kRecord, gfx.error().to_string()}};
  if (gfx->vertex_array.vertices.empty()) return {};
  LocalMesh mesh;
  mesh.reserve(gfx->vertex_array.vertices.size());
  for (const auto& [vertex_id, vertex] : gfx->vertex_array.vertices) mesh.push_back(vertex.origin);
  return {std::move(mesh), std::nullopt};
}

SceneCache::SceneCache() : table_(std::make_unique<internal::OnceTable<Entry>>()) {}
SceneCache::~SceneCache() = default;
SceneCache::SceneCache(SceneCache&&) noexcept = default;
SceneCache& SceneCache::operator=(SceneCache&&) noexcept = default;

const SceneCache::Entry& SceneCache::lookup(const dat::DatDatabase& portal, uint32_t id) {
  return table_->get(id, [&] {
    constexpr std::string_view kRecord = "Scene";
    table_->reads.fetch_add(1, std::memory_order_relaxed);
    Entry entry;
    auto bytes = portal.get_file(id);
    if (!bytes.ok()) {
      entry.failure = fetch_failure(bytes.error(), id, kRecord);
      return entry;
    }
    auto parsed = dat::Scene::unpack(std::span<const uint8_t>(*bytes));
    if (!parsed.ok()) {
      entry.failure = RecordFailure{id, kRecord, parsed.error().to_string()};
      return entry;
    }
    entry.scene = std::move(parsed).value();
    return entry;
  });
}

size_t SceneCache::archive_reads() const { return table_->reads.load(std::memory_order_relaxed); }

MeshCache::MeshCache()
    : table_(std::make_unique<internal::OnceTable<Entry>>()),
      gfx_(std::make_unique<internal::OnceTable<GfxMeshResult>>()) {}
MeshCache::~MeshCache() = default;
MeshCache::MeshCache(MeshCache&&) noexcept = default;
MeshCache& MeshCache::operator=(MeshCache&&) noexcept = default;

const MeshCache::Entry& MeshCache::lookup(const dat::DatDatabase& portal, uint32_t id) {
  return table_->get(id, [&] {
    Entry entry = mesh_entry(portal, id);
    if (entry.mesh) entry.prepared.emplace(*entry.mesh);
    return entry;
  });
}

const GfxMeshResult& MeshCache::gfx(const dat::DatDatabase& portal, uint32_t id) {
  return gfx_->get(id, [&] {
    table_->reads.fetch_add(1, std::memory_order_relaxed);
    return gfx_local_mesh(portal, id);
  });
}

MeshCache::Entry MeshCache::mesh_entry(const dat::DatDatabase& portal, uint32_t id) {
  Entry entry;
  const ModelKind kind = model_kind(id);
  if (kind == ModelKind::kOther) return entry;
  if (kind == ModelKind::kGfxObj) {
    const GfxMeshResult& gfx_mesh = gfx(portal, id);
    entry.mesh = gfx_mesh.mesh;
    if (gfx_mesh.failure) entry.failures.push_back(*gfx_mesh.failure);
    return entry;
  }
  table_->reads.fetch_add(1, std::memory_order_relaxed);
  constexpr std::string_view kRecord = "SetupModel";
  auto bytes = portal.get_file(id);
  if (!bytes.ok()) {
    if (auto failure = fetch_failure(bytes.error(), id, kRecord)) entry.failures.push_back(std::move(*failure));
    return entry;
  }
  auto setup = dat::SetupModel::unpack(std::span<const uint8_t>(*bytes));
  if (!setup.ok()) {
    entry.failures.push_back(RecordFailure{id, kRecord, setup.error().to_string()});
    return entry;
  }
  // The parts' frames, scales and parents are not applied: every part contributes its vertices
  // as if it sat at the setup's origin, which is what other consumers of the footprints expect.
  // Setups share parts, so each part's mesh is read once for them all.
  LocalMesh combined;
  for (const uint32_t part : setup->parts) {
    const GfxMeshResult& gfx_mesh = gfx(portal, part);
    if (gfx_mesh.mesh) combined.insert(combined.end(), gfx_mesh.mesh->begin(), gfx_mesh.mesh->end());
    if (gfx_mesh.failure) entry.failures.push_back(*gfx_mesh.failure);
  }
  if (!combined.empty()) entry.mesh = std::move(combined);
  return entry;
}

size_t MeshCache::archive_reads() const { return table_->reads.load(std::memory_order_relaxed); }

CachedLookups::CachedLookups(const dat::DatDatabase& portal, SceneCache& scenes, MeshCache& meshes)
    : portal_(portal), scenes_(scenes), meshes_(meshes) {}

CachedLookups::~CachedLookups() = default;

void CachedLookups::note(const RecordFailure& failure) {
  if (std::find(noted_.begin(), noted_.end(), failure.id) != noted_.end()) return;
  noted_.push_back(failure.id);
  failures_.push_back(failure);
}

namespace {
size_t recent_home(uint32_t id, size_t cells) {
  return static_cast<size_t>((uint64_t{id} * 0x9E3779B97F4A7C15ull) >> 32) & (cells - 1);
}
}  // namespace

template <typename Entry>
const Entry* CachedLookups::Recent<Entry>::find(uint32_t id) const {
  if (cells.empty()) return nullptr;
  for (size_t i = recent_home(id, cells.size());; i = (i + 1) & (cells.size() - 1)) {
    const auto& [key, entry] = cells[i];
    if (entry == nullptr || key == id) return entry;
  }
}

template <typename Entry>
void CachedLookups::Recent<Entry>::add(uint32_t id, const Entry* entry) {
  if (2 * (used + 1) > cells.size()) {
    std::vector<std::pair<uint32_t, const Entry*>> old = std::move(cells);
    cells.assign(std::max<size_t>(64, 2 * old.size()), {0, nullptr});
    used = 0;
    for (const auto& [key, value] : old) {
      if (value != nullptr) add(key, value);
    }
  }
  size_t i = recent_home(id, cells.size());
  while (cells[i].second != nullptr) i = (i + 1) & (cells.size() - 1);
  cells[i] = {id, entry};
  ++used;
}

std::optional<std::span<const dat::ObjectDesc>> CachedLookups::scene(uint32_t scene_id) {
  const SceneCache::Entry* recent = recent_scenes_.find(scene_id);
  if (recent == nullptr) {
    recent = &scenes_.lookup(portal_, scene_id);
    recent_scenes_.add(scene_id, recent);
    if (recent->failure) note(*recent->failure);
  }
  const SceneCache::Entry& entry = *recent;
  if (!entry.scene) return std::nullopt;
  return std::span<const dat::ObjectDesc>(entry.scene->objects);
}

std::optional<std::span<const Vector3>> CachedLookups::mesh(uint32_t obj_id) {
  const MeshCache::Entry* recent = recent_meshes_.find(obj_id);
  if (recent == nullptr) {
    recent = &meshes_.lookup(portal_, obj_id);
    recent_meshes_.add(obj_id, recent);
    for (const RecordFailure& failure : recent->failures) note(failure);
  }
  last_mesh_id_ = obj_id;
  last_mesh_ = recent;
  const MeshCache::Entry& entry = *recent;
  if (!entry.mesh) return std::nullopt;
  return std::span<const Vector3>(*entry.mesh);
}

const PreparedMesh* CachedLookups::prepared_mesh(uint32_t obj_id) {
  if (last_mesh_ == nullptr || obj_id != last_mesh_id_ || !last_mesh_->prepared) return nullptr;
  return &*last_mesh_->prepared;
}

}  // namespace fennistock::strewmill
