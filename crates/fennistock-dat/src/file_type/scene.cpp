/*
 * Decodes a scene record: its id, a u32 object count, then that many ObjectDesc entries through
 * read_counted, which is given ObjectDesc::kSize as each entry's byte size.
 */
#include "fennistock/dat/file_type/scene.h"

#include <algorithm>

namespace fennistock::dat {

ReadResult<Scene> Scene::unpack(ByteReader& in) {
  Scene scene;
  FS_TRY(scene.id, in.u32());
  FS_TRY(const uint32_t count, in.u32());
  FS_TRY(scene.objects, read_counted<ObjectDesc>(in, count, ObjectDesc::kSize,
                                                 [](ByteReader& r) { return ObjectDesc::unpack(r); }));
  return scene;
}

ReadResult<Scene> Scene::unpack(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  return unpack(in);
}

}  // namespace fennistock::dat
