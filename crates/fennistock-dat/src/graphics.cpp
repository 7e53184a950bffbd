/*
 * Reads the geometry pieces shared by object records: frames, texture coordinates, vertices,
 * vertex arrays and polygons, each taking its bytes from a ByteReader in field order.
 * CVertexArray::read builds a map of vertices keyed by u16 id. Polygon::read reads vertex ids and
 * optional per-side texture index bytes. Polygon::skip walks the same bytes and builds nothing.
 */
#include "fennistock/dat/graphics.h"

#include <algorithm>

namespace fennistock::dat {
namespace {
constexpr std::string_view kModule = "crates/fennistock-dat/src/graphics";
}  // namespace

ReadResult<Frame> read_graphics_frame(ByteReader& in) {
  Frame frame;
  FS_TRY_CTX(frame.origin, read_vector3(in), FS_FIELD("origin", "Frame"));
  FS_TRY_CTX(frame.orientation, read_quaternion(in), FS_FIELD("orientation", "Frame"));
  return frame;
}

ReadResult<Vec2Duv> Vec2Duv::read(ByteReader& in) {
  Vec2Duv uv;
  FS_TRY_CTX(uv.u, in.f32(), FS_FIELD("u", "Vec2Duv"));
  FS_TRY_CTX(uv.v, in.f32(), FS_FIELD("v", "Vec2Duv"));
  return uv;
}

ReadResult<SWVertex> SWVertex::read(ByteReader& in) {
  SWVertex vertex;
  FS_TRY_CTX(vertex.num_uvs, in.u16(), FS_FIELD("num_uvs", "SWVertex"));
  FS_TRY_CTX(vertex.origin, read_vector3(in), FS_FIELD("origin", "SWVertex"));
  FS_TRY_CTX(vertex.normal, read_vector3(in), FS_FIELD("normal", "SWVertex"));
  // Each uv is two f32 values (8 bytes), so the reservation never exceeds what the remaining bytes
  // could hold.
  vertex.uvs.reserve(std::min<size_t>(vertex.num_uvs, in.remaining() / 8));
  for (uint16_t i = 0; i < vertex.num_uvs; ++i) {
    FS_TRY_CTX(const Vec2Duv uv, Vec2Duv::read(in), FS_FIELD("uvs", "SWVertex"));
    vertex.uvs.push_back(uv);
  }
  return vertex;
}

ReadResult<CVertexArray> CVertexArray::read(ByteReader& in) {
  CVertexArray array;
  FS_TRY(array.vertex_type, in.u32());
  FS_TRY(const uint32_t count, in.u32());
  // For any other vertex type, only the type and count are taken, and the array holds no vertices.
  if (array.vertex_type != kSwVertexType) return array;
  // Room for no more vertices than the bytes could hold (26 bytes at least, with their ids).
  array.vertices.reserve(std::min<size_t>(count, in.remaining() / 28));
  for (uint32_t i = 0; i < count; ++i) {
    FS_TRY(const uint16_t id, in.u16());
    FS_TRY(SWVertex vertex, SWVertex::read(in));
    // A repeated id replaces the earlier vertex.
    array.vertices.insert_or_assign(id, std::move(vertex));
  }
  return array;
}

ReadResult<Polygon> Polygon::read(ByteReader& in) {
  Polygon poly;
  FS_TRY(poly.num_vertices, in.u8());
  FS_TRY(poly.uv_flags, in.u8());
  FS_TRY(poly.side_mode, in.u32());
  FS_TRY(poly.pos_surface, in.u16());
  FS_TRY(poly.neg_surface, in.u16());
  poly.vertex_ids.reserve(poly.num_vertices);  // at most 255
  for (uint8_t i = 0; i < poly.num_vertices; ++i) {
    FS_TRY(const uint16_t id, in.u16());
    poly.vertex_ids.push_back(id);
  }
  // A polygon with no vertices carries no uv index bytes for either side.
  if (poly.num_vertices == 0) return poly;
  if ((poly.uv_flags & kNoPosUvs) == 0) {
    FS_TRY(const auto bytes, in.take(poly.num_vertices));
    poly.pos_uv_indices.assign(bytes.begin(), bytes.end());
  }
  // Negative-side indices are present only for polygons drawn on both sides whose flags do not
  // exclude them.
  if (poly.side_mode == kBothSides && (poly.uv_flags & kNoNegUvs) == 0) {
    FS_TRY(const auto bytes, in.take(poly.num_vertices));
    poly.neg_uv_indices.assign(bytes.begin(), bytes.end());
  }
  return poly;
}

bool Polygon::skip(ByteReader& in) {
  const auto num_vertices = in.u8();
  if (!num_vertices.ok()) return false;
  const auto uv_flags = in.u8();
  if (!uv_flags.ok()) return false;
  const auto side_mode = in.u32();
  if (!side_mode.ok()) return false;
  const size_t n = *num_vertices;
  // skip must advance exactly as read does, because GfxObj::vertex_origins walks polygon tables
  // with it. Example: 3 vertices, no uv flags, one side gives 6 bytes before this line, then 4 + 6
  // here, then 3 index bytes, 19 in all.
  if (!in.take(4 + 2 * n).ok()) return false;  // the two surfaces, the vertex ids
  if (n == 0) return true;
  if ((*uv_flags & kNoPosUvs) == 0 && !in.take(n).ok()) return false;
  return *side_mode != kBothSides || (*uv_flags & kNoNegUvs) != 0 || in.take(n).ok();
}

}  // namespace fennistock::dat
