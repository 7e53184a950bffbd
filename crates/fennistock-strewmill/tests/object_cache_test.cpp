#include "fennistock/strewmill/object_cache.h"

#include <thread>

#include <gtest/gtest.h>

#include "testing/archive_writer.h"
#include "testing/record_builders.h"
#include "testing/temp_file.h"

namespace fennistock::strewmill {
namespace {

class CachesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ArchiveWriter w({.block_size = 128, .max_entries_per_node = 4});
    testing::GfxObjBuilder eight(0x01000008);
    for (uint16_t k = 0; k < 8; ++k) eight.vertex(k, {static_cast<float>(k), 0, 0});
    testing::GfxObjBuilder twelve(0x0100000C);
    for (uint16_t k = 0; k < 12; ++k) twelve.vertex(k, {0, static_cast<float>(k) + 100, 0});
    w.add(0x01000008, eight.bytes());
    w.add(0x0100000C, twelve.bytes(), {.compress = true});
    w.add(0x01000000, testing::GfxObjBuilder(0x01000000).bytes());  // no vertices
    w.add(0x02000001, testing::SetupModelBuilder(0x02000001).parts({0x01000008, 0x0100000C}).bytes());
    w.add(0x02000002, testing::SetupModelBuilder(0x02000002).parts({0x01000BAD, 0x01000000}).bytes());
    w.add(0x02000003, testing::SetupModelBuilder(0x02000003).bytes());  // no parts
    w.add(0x03000001, eight.bytes());  // a GfxObj's bytes under another kind's id
    w.add(0x120000A0, testing::SceneBuilder(0x120000A0).object(testing::object_desc(0x01000008)).bytes());
    const std::vector<uint8_t> unreadable = {0x01, 0x02};
    w.add(0x120000A1, unreadable);
    w.add(0x01000BAF, unreadable);
    w.add(0x01000BAE, unreadable);
    w.add(0x02000004, testing::SetupModelBuilder(0x02000004).parts({0x01000BAF, 0x01000BAE}).bytes());
    file_ = std::make_unique<testing::TempFile>(w.build());
    auto db = dat::DatDatabase::open(file_->path());
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    portal_ = std::make_unique<dat::DatDatabase>(std::move(db).value());
  }

  std::unique_ptr<testing::TempFile> file_;
  std::unique_ptr<dat::DatDatabase> portal_;
};

TEST_F(CachesTest, SetupCombinesItsPartsUntransformed) {
  MeshCache meshes;
  const std::optional<LocalMesh>& mesh = meshes.lookup(*portal_, 0x02000001).mesh;
  ASSERT_TRUE(mesh.has_value());
  ASSERT_EQ(mesh->size(), 20u);
  // The first eight points come from the first part, in any order.
  std::vector<float> xs;
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ((*mesh)[k].y, 0.0f);
    xs.push_back((*mesh)[k].x);
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (size_t k = 8; k < 20; ++k) EXPECT_GE((*mesh)[k].y, 100.0f);
}

TEST_F(CachesTest, MissingMeshesAreCachedAndOtherKindsNeverFetched) {
  MeshCache meshes;
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(meshes.lookup(*portal_, 0x02000002).mesh);  // parts missing or empty
    EXPECT_FALSE(meshes.lookup(*portal_, 0x02000003).mesh);  // no parts
    EXPECT_FALSE(meshes.lookup(*portal_, 0x01000000).mesh);  // no vertices
    EXPECT_FALSE(meshes.lookup(*portal_, 0x01000BAD).mesh);  // absent
    EXPECT_FALSE(meshes.lookup(*portal_, 0x03000001).mesh);  // not a model kind
  }
  // 0x02000002: the setup and its two parts; 0x02000003: the setup. Its parts asked for on their
  // own are not read again.
  EXPECT_EQ(meshes.archive_reads(), 3u + 1u);
  // Absent records and empty meshes are not failures.
  for (const uint32_t id : {0x02000002u, 0x02000003u, 0x01000000u, 0x01000BADu, 0x03000001u}) {
    EXPECT_TRUE(meshes.lookup(*portal_, id).failures.empty()) << std::hex << id;
  }
  // gfx_local_mesh reads whatever kind the id has.
  EXPECT_EQ(gfx_local_mesh(*portal_, 0x03000001).mesh->size(), 8u);
}

TEST_F(CachesTest, ScenesAreReadOnceEvenWhenAbsent) {
  SceneCache scenes;
  for (int round = 0; round < 3; ++round) {
    const SceneCache::Entry& s = scenes.lookup(*portal_, 0x120000A0);
    ASSERT_TRUE(s.scene.has_value());
    EXPECT_EQ(s.scene->objects.size(), 1u);
    EXPECT_FALSE(scenes.lookup(*portal_, 0x120000A1).scene);
    EXPECT_FALSE(scenes.lookup(*portal_, 0x120000FF).scene);
  }
  EXPECT_EQ(scenes.archive_reads(), 3u);
  // A held but unreadable Scene is a failure with its cause; an absent one is silent.
  const auto& broken = scenes.lookup(*portal_, 0x120000A1).failure;
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->id, 0x120000A1u);
  EXPECT_EQ(broken->record, "Scene");
  EXPECT_NE(broken->cause.find("failed to fill whole buffer"), std::string::npos) << broken->cause;
  EXPECT_FALSE(scenes.lookup(*portal_, 0x120000FF).failure);
}

TEST_F(CachesTest, UnreadablePartsAreNotedOncePerBakeInTheOrderMet) {
  SceneCache scenes;
  MeshCache meshes;
  CachedLookups lookups(*portal_, scenes, meshes);
  EXPECT_FALSE(lookups.mesh(0x02000004));  // both parts unreadable
  EXPECT_FALSE(lookups.mesh(0x01000BAE));  // the second part again, on its own
  EXPECT_FALSE(lookups.scene(0x120000A1));
  EXPECT_FALSE(lookups.scene(0x120000A1));
  ASSERT_EQ(lookups.failures().size(), 3u);
  EXPECT_EQ(lookups.failures()[0].id, 0x01000BAFu);
  EXPECT_EQ(lookups.failures()[0].record, "GfxObj");
  EXPECT_EQ(lookups.failures()[1].id, 0x01000BAEu);
  EXPECT_EQ(lookups.failures()[2].id, 0x120000A1u);
}

// The bake's lookups offer, for the mesh they have just returned, its prepared form, built with
// the cached mesh; none for an id without a mesh or other than the last one asked for.
TEST_F(CachesTest, PreparedMeshesComeWithTheCachedMesh) {
  SceneCache scenes;
  MeshCache meshes;
  CachedLookups lookups(*portal_, scenes, meshes);
  EXPECT_EQ(lookups.prepared_mesh(0x02000001), nullptr);  // nothing asked for yet
  const auto mesh = lookups.mesh(0x02000001);
  ASSERT_TRUE(mesh.has_value());
  const PreparedMesh* prepared = lookups.prepared_mesh(0x02000001);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared, &*meshes.lookup(*portal_, 0x02000001).prepared);
  EXPECT_EQ(prepared->source_size(), mesh->size());
  EXPECT_TRUE(prepared->reduced());
  // x 0..7 at y 0, and x 0 at y 100..111: (0, 0), (7, 0) and (0, 111) decide every bound.
  EXPECT_EQ(prepared->candidates(), 3u);
  EXPECT_EQ(lookups.prepared_mesh(0x01000008), nullptr);  // not the last mesh asked for
  EXPECT_FALSE(lookups.mesh(0x02000002));
  EXPECT_EQ(lookups.prepared_mesh(0x02000002), nullptr);
  EXPECT_FALSE(meshes.lookup(*portal_, 0x02000002).prepared);
}

TEST_F(CachesTest, ConcurrentLookupsDecodeEachIdOnce) {
  SceneCache scenes;
  MeshCache meshes;
  std::vector<std::thread> threads;
  std::vector<const LocalMesh*> seen(8, nullptr);
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        seen[t] = &*meshes.lookup(*portal_, 0x02000001).mesh;
        (void)meshes.lookup(*portal_, 0x01000BAD);
        (void)scenes.lookup(*portal_, 0x120000A0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const LocalMesh* m : seen) EXPECT_EQ(m, seen[0]);  // one entry, never moved
  EXPECT_EQ(meshes.archive_reads(), 3u + 1u);
  EXPECT_EQ(scenes.archive_reads(), 1u);
}

// Thousands of ids asked for at once from several threads, in different orders, so that the
// table grows while others look up: each id is still read once, and every thread gets the same
// entry for it.
TEST_F(CachesTest, ConcurrentLookupsWhileTheTableGrows) {
  SceneCache scenes;
  constexpr uint32_t kIds = 5000;
  std::vector<std::thread> threads;
  std::vector<std::vector<const SceneCache::Entry*>> seen(6, std::vector<const SceneCache::Entry*>(kIds));
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t k = 0; k < kIds; ++k) {
        const uint32_t i = t % 2 == 0 ? k : kIds - 1 - k;
        seen[t][i] = &scenes.lookup(*portal_, 0x12100000 + i * 977);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(scenes.archive_reads(), kIds);
  EXPECT_EQ(&scenes.lookup(*portal_, 0x12100000), seen[0][0]);
  EXPECT_EQ(scenes.archive_reads(), kIds);
}

}  // namespace
}  // namespace fennistock::strewmill
