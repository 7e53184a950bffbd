/*
 * Tests the strewmill output layer: the names of each landblock's JSON lines file and its SHA-256
 * sidecar, the sidecar's content, the manifest's text and its replace-by-rename write, the output
 * directory lock, and the placement count summary. Several tests plant symbolic links, FIFOs,
 * sockets or directories at output paths. They check that the write fails with a "create" or
 * "write" message naming that path, and that a link's target keeps its bytes. Each test works in
 * its own TempDir under /tmp, and error checks read message() for the outer context and
 * chain().front() for the innermost cause.
 */
#include "output.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <random>
#include <sstream>

#include "summary.h"

namespace fennistock::tool {
namespace {

// Reads the whole file as bytes, so trailing newlines survive for exact comparison.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the XXXXXX of this local buffer, and path_ copies the result.
    char tmpl[] = "/tmp/strewmill-output-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  // Permissions go back to 0755 first, because a test may leave the directory at 0555, and
  // remove_all must still be able to delete what is inside.
  ~TempDir() {
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(OutputFilesTest, FileNames) {
  // The id prints as 0x and four uppercase, zero-padded hex digits, and the sidecar name is the
  // JSON lines name plus ".sha256".
  EXPECT_EQ(jsonl_path("out", 0x00FF), std::filesystem::path("out/0x00FF.scenery.jsonl"));
  EXPECT_EQ(sidecar_path("out", 0xA9B4), std::filesystem::path("out/0xA9B4.scenery.jsonl.sha256"));
}

TEST(OutputFilesTest, SidecarHoldsTheDigestOfTheFileOnDisk) {
  TempDir dir;
  // Each placement becomes one line, so the file must hold exactly 300 newlines.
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
  // The sidecar is 64 hex digits and a newline, 65 bytes in all, and must equal the digest of the
  // bytes actually on disk.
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
  // The expected value is the standard SHA-256 test vector for "abc".
  EXPECT_EQ(*sha256_file(dir.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto missing = sha256_file(dir.path() / "nope");
  ASSERT_FALSE(missing.ok());
  // A missing file puts its path in the outer message, with the OS cause innermost.
  EXPECT_EQ(missing.error().message(), "open for hash " + (dir.path() / "nope").string());
  EXPECT_EQ(missing.error().chain().front(), "No such file or directory (os error 2)");
}

TEST(OutputFilesTest, ManifestText) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  // The arguments are the three dat digests, the region DID, the baked and skipped counts, and the
  // mode. Each output line is a tab-separated key and value ending in "\n", with the DID printed
  // as eight zero-padded hex digits.
  EXPECT_EQ(format_manifest(a, b, c, 0x13000000, 12, 3, strewmill::BakeMode::kStrict),
            "client_portal.dat\t" + a + "\nclient_cell_1.dat\t" + b + "\nclient_local_English.dat\t" + c +
                "\nbake-tool-version\tfennistock-strewmill/0.1.0 + strewmill-cli/0.1.0\n"
                "region-did\t0x13000000\nbake-mode\tstrict\nlandblocks\t12 baked, 3 skipped\n");
  // Only the tail is compared here, showing that kAceCompat prints as ace-compat and that zero
  // counts still print.
  EXPECT_NE(format_manifest(a, b, c, 0x00000AB0, 0, 0, strewmill::BakeMode::kAceCompat)
                .find("region-did\t0x00000AB0\nbake-mode\tace-compat\nlandblocks\t0 baked, 0 skipped\n"),
            std::string::npos);
}

TEST(OutputFilesTest, UnwritableDirectoryAndLinkedFilesFailAtCreate) {
  // Permission bits do not stop root, so the read-only directory case runs only for other users.
  if (::geteuid() == 0) {
    // root ignores permission bits; the symlink refusal below still applies
  } else {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0555);
    // With the directory at 0555 the file cannot be created, and the failure is reported as the
    // create step for that path.
    const auto r = write_jsonl(dir.path(), 0x1234, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "create " + jsonl_path(dir.path(), 0x1234).string());
  }
  TempDir dir, elsewhere;
  const std::filesystem::path victim = elsewhere.path() / "victim";
  std::ofstream(victim) << "keep";
  // The link sits where the JSON lines file goes. The write must fail rather than follow it, and
  // the file it points to keeps "keep".
  std::filesystem::create_symlink(victim, jsonl_path(dir.path(), 0x1234));
  const auto r = write_jsonl(dir.path(), 0x1234, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "create " + jsonl_path(dir.path(), 0x1234).string());
  EXPECT_EQ(read_file(victim), "keep");
}

// Makes a node of `kind` ("directory", "fifo" or "socket") at `path`.
void make_node(const std::filesystem::path& path, const std::string& kind) {
  if (kind == "directory") {
    std::filesystem::create_directory(path);
  } else if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  } else {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed-size array that must hold the path and its terminating NUL, so a long
    // temporary path cannot be bound.
    ASSERT_LT(path.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    // bind creates the socket file at the path, and the file remains after close, which is all the
    // caller needs. An ASSERT here ends only this helper, not the calling test.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the socket file stays
  }
}

// An output path held by something that is not a regular file is refused before anything could
// block on it (the run through the binary checks FIFOs under a time bound as well).
TEST(OutputFilesTest, OddFilesAtOutputPathsAreRefused) {
  // There are nine combinations, each in a fresh directory, and the node is made before any write,
  // so the writer always finds it already in place.
  for (const std::string kind : {"directory", "fifo", "socket"}) {
    for (const std::string file : {"jsonl", "sidecar", "manifest"}) {
      SCOPED_TRACE(kind + " at the " + file);
      TempDir dir;
      const std::filesystem::path path = file == "jsonl"      ? jsonl_path(dir.path(), 0x0100)
                                         : file == "sidecar" ? sidecar_path(dir.path(), 0x0100)
                                                             : dir.path() / kManifestName;
      make_node(path, kind);
      // Both writers are folded into one Status: write_landblock_files returns a path on success,
      // so on failure its error is moved out.
      const Status written = [&]() -> Status {
        if (file == "manifest") return write_manifest(dir.path(), "text\n");
        auto r = write_landblock_files(dir.path(), 0x0100, {});
        if (r.ok()) return {};
        return std::move(r).error();
      }();
      ASSERT_FALSE(written.ok());
      // The JSON lines file and the sidecar fail at the create step, the manifest at its write
      // step. The cause names the node's type, and no manifest temporary file is left behind in
      // any case.
      EXPECT_EQ(written.error().message(), (file == "manifest" ? "write " : "create ") + path.string());
      EXPECT_EQ(written.error().chain().front(), "not a regular file (got file_type=" + kind + ")");
      EXPECT_FALSE(std::filesystem::exists(dir.path() / kManifestTempName));
    }
  }
  // The read-back for a sidecar never blocks either.
  TempDir dir;
  make_node(dir.path() / "fifo", "fifo");
  // Opening a FIFO for reading blocks until a writer appears, so the hash must refuse by file type
  // instead of opening and waiting.
  const auto digest = sha256_file(dir.path() / "fifo");
  ASSERT_FALSE(digest.ok());
  EXPECT_EQ(digest.error().message(), "open for hash " + (dir.path() / "fifo").string());
  EXPECT_EQ(digest.error().chain().front(), "not a regular file (got file_type=fifo)");
}

TEST(OutputFilesTest, ManifestReplacesTheOldOneWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(write_manifest(dir.path(), "first\n").ok());
  EXPECT_EQ(read_file(dir.path() / kManifestName), "first\n");
  // A temporary file left by a killed run is replaced, then gone with the rename.
  std::ofstream(dir.path() / kManifestTempName) << "stale from a killed run, longer than the text";
  // The stale temporary file is longer than the new text, so a manifest of exactly "second\n"
  // shows the temporary file was rewritten from empty, not overwritten in place.
  ASSERT_TRUE(write_manifest(dir.path(), "second\n").ok());
  EXPECT_EQ(read_file(dir.path() / kManifestName), "second\n");
  // One entry remains, the manifest, because the temporary name was consumed by the rename.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A symbolic link at the manifest's path stays refused, and its target untouched.
  TempDir linked, elsewhere;
  const std::filesystem::path victim = elsewhere.path() / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, linked.path() / kManifestName);
  const Status refused = write_manifest(linked.path(), "text\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "write " + (linked.path() / kManifestName).string());
  // The OS refuses the link with ELOOP, number 40 on Linux. The link itself stays in place, not
  // replaced by the rename.
  EXPECT_EQ(refused.error().chain().front(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(linked.path() / kManifestName));
}

TEST(OutputFilesTest, OutputDirectoryLockIsExclusiveAndTouchesNothing) {
  TempDir dir;
  // The returned object holds the lock until its close() is called.
  auto first = lock_output_dir(dir.path());
  ASSERT_TRUE(first.ok()) << first.error().message();
  // flock locks belong to the open file description: a second open conflicts even in one process.
  const auto second = lock_output_dir(dir.path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().chain(), std::vector<std::string>{"--out `" + dir.path().string() +
                                                            "` is in use: another run is writing there"});
  // Taking the lock creates no file in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
  ASSERT_TRUE(first->close().ok());
  // Once the first lock is closed, a new one succeeds.
  EXPECT_TRUE(lock_output_dir(dir.path()).ok());  // released with the descriptor

  const auto missing = lock_output_dir(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "lock --out `" + (dir.path() / "missing").string() + "`");
}

// For {9, 0, 5, 3}, sorted as 0, 3, 5, 9, p50 is the upper middle value 5, not 3 and not the mean
// 4. The total is 17, and nonzero counts the three entries above zero. With no counts there is no
// summary, and the summary line drops its placements part.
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
