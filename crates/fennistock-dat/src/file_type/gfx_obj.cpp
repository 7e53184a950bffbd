#include "fennistock/dat/file_type/gfx_obj.h"

#include <algorithm>
#include <memory_resource>
#include <unordered_map>

#include "fennistock/dat/utils.h"

namespace fennistock::dat {
namespace {

// compressed count, count x (u16 id, Polygon); the table grows as entries are read.
Result<void, ReadError> read_polygon_table(ByteReader& in, std::unordered_map<uint16_t, Polygon>& table) {
  FS_TRY(const uint32_t count, read_compressed_u32(in));
  // Room for no more polygons than the bytes could hold (12 bytes at least, with their ids).
  table.reserve(std::min<size_t>(count, in.remaining() / 12));
  for (uint32_t i = 0; i < count; ++i) {
    FS_TRY(const uint16_t id, in.u16());
    FS_TRY(Polygon poly, Polygon::read(in));
    table.insert_or_assign(id, std::move(poly));
  }
  return {};
}

// The skipping twin of read_polygon_table.
bool skip_polygon_table(ByteReader& in) {
  const auto count = read_compressed_u32(in);
  if (!count.ok()) return false;
  for (uint32_t i = 0; i < *count; ++i) {
    if (!in.take(2).ok() || !Polygon::skip(in)) return false;  // id, polygon
  }
  return true;
}

using OriginTable = std::pmr::unordered_map<uint16_t, Vector3>;

// The vertex table as CVertexArray::read builds it, but holding only the origins: the same
// reservation and the same inserts give the same iteration order (which the allocator does not
// touch).
bool read_vertex_origins(ByteReader& in, OriginTable& origins) {
  const auto vertex_type = in.u32();
  if (!vertex_type.ok()) return false;
  const auto count = in.u32();
  if (!count.ok()) return false;
  if (*vertex_type != CVertexArray::kSwVertexType) return true;
  origins.reserve(std::min<size_t>(*count, in.remaining() / 28));
  for (uint32_t i = 0; i < *count; ++i) {
    const auto id = in.u16();
    if (!id.ok()) return false;
    const auto num_uvs = in.u16();
    if (!num_uvs.ok()) return false;
    const auto x = in.f32();
    if (!x.ok()) return false;
    const auto y = in.f32();
    if (!y.ok()) return false;
    const auto z = in.f32();
    if (!z.ok()) return false;
    if (!in.take(12 + size_t{8} * *num_uvs).ok()) return false;  // normal, uvs
    origins.insert_or_assign(*id, Vector3{*x, *y, *z});
  }
  return true;
}

}  // namespace

std::optional<std::vector<Vector3>> GfxObj::vertex_origins(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  // The table's nodes come from one arena and go with it at once. It starts with room for a
  // vertex in every 28 bytes of the record, up to a few thousand, and grows as needed.
  std::pmr::monotonic_buffer_resource arena(std::clamp<size_t>(bytes.size() / 28 * 48, 1024, 256 * 1024));
  OriginTable origins(&arena);
  if (!in.take(8).ok()) return std::nullopt;  // id, flags
  const uint32_t flags = ByteReader::load_u32(bytes.data() + 4);
  const auto surfaces = read_compressed_u32(in);
  if (!surfaces.ok() || !in.take(size_t{*surfaces} * 4).ok()) return std::nullopt;
  if (!read_vertex_origins(in, origins)) return std::nullopt;
  if ((flags & kPhysicsBit) != 0) {
    if (!skip_polygon_table(in) || !BspNode::skip(in, TreeKind::kPhysics)) return std::nullopt;
  }
  if (!in.take(12).ok()) return std::nullopt;  // sort_center
  if ((flags & kDrawingBit) != 0) {
    if (!skip_polygon_table(in) || !BspNode::skip(in, TreeKind::kDrawing)) return std::nullopt;
  }
  if ((flags & kTrailingIdBit) != 0 && !in.take(4).ok()) return std::nullopt;
  std::vector<Vector3> out;
  out.reserve(origins.size());
  for (const auto& [id, origin] : origins) out.push_back(origin);
  return out;
}

ReadResult<GfxObj> GfxObj::unpack(ByteReader& in) {
  GfxObj obj;
  FS_TRY(obj.id, in.u32());
  FS_TRY(obj.flags, in.u32());
  FS_TRY(obj.surfaces, read_smart_vec(in));
  FS_TRY(obj.vertex_array, CVertexArray::read(in));
  if ((obj.flags & kPhysicsBit) != 0) {
    FS_RETURN_IF_ERROR(read_polygon_table(in, obj.physics_polygons));
    FS_TRY(obj.physics_bsp, BspNode::read(in, TreeKind::kPhysics));
  }
  FS_TRY(obj.sort_center, read_vector3(in));
  if ((obj.flags & kDrawingBit) != 0) {
    FS_RETURN_IF_ERROR(read_polygon_table(in, obj.polygons));
    FS_TRY(obj.drawing_bsp, BspNode::read(in, TreeKind::kDrawing));
  }
  if ((obj.flags & kTrailingIdBit) != 0) {
    FS_TRY(obj.trailing_id, in.u32());
  }
  return obj;
}

ReadResult<GfxObj> GfxObj::unpack(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  return unpack(in);
}

}  // namespace fennistock::dat
