#include "output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "summary.h"

namespace fennistock::tool {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/strewmill-output-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(OutputFilesTest, FileNames) {
  EXPECT_EQ(jsonl_path("out", 0x00FF), std::filesystem::path("out/0x00FF.scenery.jsonl"));
  EXPECT_EQ(sidecar_path("out", 0xA9B4), std::filesystem::path("out/0xA9B4.scenery.jsonl.sha256"));
}

TEST(OutputFilesTest, SidecarHoldsTheDigestOfTheFileOnDisk) {
  TempDir dir;
  std::vector<strewmill::Placement> placements(300);  // more than one 8192-byte buffer
  for (size_t k = 0; k < placements.size(); ++k) {
    placements[k].obj_id = 0x01000000u + static_cast<uint32_t>(k);
    placements[k].x = static_cast<float>(k) * 0.5f;
    placements[k].source_obj_idx = static_cast<uint32_t>(k);
  }
  auto path = write_landblock_files(dir.path(), 0x00FF, placements);
  ASSERT_TRUE(path.ok()) << path.error().message();
  const std::string body = read_file(*path);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 300);
  const std::string sidecar = read_file(sidecar_path(dir.path(), 0x00FF));
  ASSERT_EQ(sidecar.size(), 65u);
  EXPECT_EQ(sidecar.back(), '\n');
  EXPECT_EQ(sidecar.substr(0, 64), *sha256_file(*path));

  // No placements: an empty file and the digest of empty input.
  ASSERT_TRUE(write_landblock_files(dir.path(), 0x0001, {}).ok());
  EXPECT_EQ(read_file(jsonl_path(dir.path(), 0x0001)), "");
  EXPECT_EQ(read_file(sidecar_path(dir.path(), 0x0001)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");
}

TEST(OutputFilesTest, Sha256OfKnownInput) {
  TempDir dir;
  std::ofstream(dir.path() / "abc") << "abc";
  EXPECT_EQ(*sha256_file(dir.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto missing = sha256_file(dir.path() / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open for hash " + (dir.path() / "nope").string());
  EXPECT_EQ(missing.error().chain().front(), "No such file or directory (os error 2)");
}

TEST(OutputFilesTest, ManifestText) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  EXPECT_EQ(format_manifest(a, b, c, 0x13000000, 12, 3, strewmill::BakeMode::kStrict),
            "client_portal.dat\t" + a + "\nclient_cell_1.dat\t" + b + "\nclient_local_English.dat\t" + c +
                "\nbake-tool-version\tfennistock-strewmill/0.1.0 + strewmill-cli/0.1.0\n"
                "region-did\t0x13000000\nbake-mode\tstrict\nlandblocks\t12 baked, 3 skipped\n");
  EXPECT_NE(format_manifest(a, b, c, 0x00000AB0, 0, 0, strewmill::BakeMode::kAceCompat)
                .find("region-did\t0x00000AB0\nbake-mode\tace-compat\nlandblocks\t0 baked, 0 skipped\n"),
            std::string::npos);
}

TEST(OutputFilesTest, UnwritableDirectoryAndLinkedFilesFailAtCreate) {
  if (::geteuid() == 0) {
    // root ignores permission bits; the symlink refusal below still applies
  } else {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0555);
    const auto r = write_jsonl(dir.path(), 0x1234, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "create " + jsonl_path(dir.path(), 0x1234).string());
  }
  TempDir dir, elsewhere;
  const std::filesystem::path victim = elsewhere.path() / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, jsonl_path(dir.path(), 0x1234));
  const auto r = write_jsonl(dir.path(), 0x1234, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "create " + jsonl_path(dir.path(), 0x1234).string());
  EXPECT_EQ(read_file(victim), "keep");
}

TEST(DistributionSummaryTest, Statistics) {
  EXPECT_FALSE(distribution_summary({}).has_value());
  const std::vector<uint64_t> counts = {9, 0, 5, 3};
  const auto s = distribution_summary(counts);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->min, 0u);
  EXPECT_EQ(s->p50, 5u);
  EXPECT_EQ(s->max, 9u);
  EXPECT_EQ(s->total, 17u);
  EXPECT_EQ(s->nonzero, 3u);
  const std::vector<uint64_t> one = {7};
  EXPECT_EQ(format_summary_line(one, 2),
            "strewmill done: 1 LBs baked, 2 skipped, placements min/p50/max=7/7/7 total=7 nonzero_lbs=1\n");
  EXPECT_EQ(format_summary_line({}, 4), "strewmill done: 0 LBs baked, 4 skipped\n");
}

}  // namespace
}  // namespace fennistock::tool
