/*
 * Tests DatDatabase by building archives with ArchiveWriter, writing them to temporary files and
 * opening them, so each case controls every byte the reader sees. The cases cover header parsing
 * and its truncation errors, reading block chains (across blocks, past the end, looping), the
 * directory walk over hand-made B-tree nodes, the Directory container's replace-by-id rule, and
 * descriptor ownership. Errors are checked through their text and, for binary read errors, through
 * their single frame naming the field being parsed and kModule. open_descriptors counts
 * /proc/self/fd before and after, so a leaked or doubly closed descriptor on any path shows up as
 * a changed count.
 */
#include "fennistock/dat/lib.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "testing/archive_writer.h"
#include "testing/record_writer.h"
#include "testing/temp_file.h"

namespace fennistock::dat {
namespace {

using Bytes = std::vector<uint8_t>;
using ::fennistock::testing::ArchiveOptions;
using ::fennistock::testing::ArchiveWriter;
using ::fennistock::testing::DirectoryNode;
using ::fennistock::testing::RecordOptions;
using ::fennistock::testing::TempFile;

// The module every parse-error frame reports; the header and directory-entry cases compare each
// frame's module against it.
constexpr std::string_view kModule = "crates/fennistock-dat/src/lib";

// Each call gets its own file, so tests never share state; after return the DatDatabase's
// descriptor is the only reference to the data.
DatResult<DatDatabase> open_bytes(const Bytes& bytes) {
  const TempFile file(bytes);  // removed on return; the open descriptor keeps the data
  return DatDatabase::open(file.path());
}

// Only id and version are set; bit_flags, offset, size and the rest keep their defaults, which is
// all the directory-walk tests need.
DatFileEntry entry(uint32_t id, uint32_t version = 0) {
  DatFileEntry e;
  e.id = id;
  e.version = version;
  return e;
}

// x is a linear congruential sequence started from seed, so the output depends only on (n, seed);
// tests rebuild the expected bytes by calling it again. Bytes come in 40-byte bands: band 0 (k
// 0..39) is noise, bands 1 and 2 (k 40..119) repeat "fennistock" starting at 'f' since 40 % 10 is
// 0, then noise again at k 120.
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t k = 0; k < n; ++k) {
    x = x * 1103515245u + 12345u;
    // Runs and repeats as well as noise, so the compressed form has back-references.
    b[k] = (k / 40) % 3 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("fennistock"[k % 10]);
  }
  return b;
}

// Linux-only. The count includes whatever descriptor the iteration itself uses, the same in every
// call, so only differences between two calls are meaningful.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every block begins with a 4-byte next-block word, so a block carries block_size - 4 data bytes;
// the sizes sit on and around one, two and three blocks' worth. For block_size 8, data_len is 4
// and the sizes begin 0, 1, 3, 4, 5, 8, 13.
TEST(DatDatabaseTest, RoundTripsRecordsThroughDeepDirectories) {
  for (const uint32_t block_size : {8u, 64u, 1024u}) {
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "block_size " << block_size << " compress " << compress);
      const size_t data_len = block_size - 4;
      const size_t sizes[] = {0, 1, data_len - 1, data_len, data_len + 1, 2 * data_len, 3 * data_len + 1,
                              1716, 5000, 70000};
      // Two entries a node: 20 records need a tree of three levels or more.
      ArchiveWriter w(ArchiveOptions{.block_size = block_size, .max_entries_per_node = 2});
      std::map<uint32_t, Bytes> records;
      for (uint32_t k = 0; k < 20; ++k) {
        // Consecutive ids differ by 0x10001, touching both halves of the id.
        const uint32_t id = 0x01000000u + k * 0x10001u;  // added out of id order below
        // Odd k flip bit 23, so the add order is not ascending: k 0, 1, 2 give 0x01000000,
        // 0x01810001, 0x01020002.
        const uint32_t shuffled = id ^ (k % 2 == 0 ? 0 : 0x00800000u);
        // 20 records over 10 sizes: each size is used twice, with different seeds.
        records[shuffled] = pattern(sizes[k % std::size(sizes)], k);
        w.add(shuffled, records[shuffled], RecordOptions{.compress = compress, .timestamp = k, .version = 7 * k});
      }
      const auto db = open_bytes(w.build());
      ASSERT_TRUE(db.ok()) << db.error().to_string();
      // Size and the per-id count together show the directory lists each added id exactly once.
      EXPECT_EQ(db->directory().size(), records.size());
      std::map<uint32_t, int> seen;
      for (const DatFileEntry& e : db->directory()) ++seen[e.id];
      EXPECT_EQ(seen.size(), records.size());
      for (const auto& [id, bytes] : records) {
        SCOPED_TRACE(::testing::Message() << std::hex << id);
        EXPECT_EQ(seen[id], 1);
        const DatFileEntry* e = db->directory().find(id);
        ASSERT_NE(e, nullptr);
        // extra_flags is left at 0, so bit_flags is exactly the compression bit.
        EXPECT_EQ(e->bit_flags, compress ? 1u : 0u);
        const auto got = db->get_file(id);
        ASSERT_TRUE(got.ok()) << got.error().to_string();
        EXPECT_EQ(*got, bytes);
      }
    }
  }
}

// magic, file_size and the other fields hold values no real archive would have; open must accept
// them and report each as stored.
TEST(DatDatabaseTest, ReadsEveryHeaderFieldWithoutValidating) {
  ArchiveWriter w(ArchiveOptions{.block_size = 256});
  DatHeader& h = w.header();
  h.magic = 0xDEADBEEF;
  // finish() fills file_size only while it is 0, so this value survives into the file.
  h.file_size = 12;  // not the real size
  h.dataset = 3;
  h.subset = 4;
  h.free_head = 5;
  h.free_tail = 6;
  h.free_count = 7;
  h.new_lru = 8;
  h.old_lru = 9;
  h.use_lru = 0x01020304;
  h.master_map_id = 10;
  h.engine_version = 0xFFFFFFFF;
  h.game_version = 11;
  for (uint8_t k = 0; k < 16; ++k) h.version_string[k] = static_cast<uint8_t>(0xF0 + k);
  h.version_minor = 0x80000000;
  // Copied before build(), which writes the header with root_offset filled in.
  const DatHeader expected = h;
  w.add(0x0E000001, pattern(10, 1));
  const auto db = open_bytes(w.build());
  ASSERT_TRUE(db.ok()) << db.error().to_string();
  const DatHeader& got = db->header();
  EXPECT_EQ(got.magic, expected.magic);
  EXPECT_EQ(got.block_size, 256u);
  EXPECT_EQ(got.file_size, 12u);
  EXPECT_EQ(got.dataset, 3u);
  EXPECT_EQ(got.subset, 4u);
  EXPECT_EQ(got.free_head, 5u);
  EXPECT_EQ(got.free_tail, 6u);
  EXPECT_EQ(got.free_count, 7u);
  // root_offset comes from the directory finish() writes for the one added record, so only its
  // being set is checked.
  EXPECT_NE(got.root_offset, 0u);
  EXPECT_EQ(got.new_lru, 8u);
  EXPECT_EQ(got.old_lru, 9u);
  EXPECT_EQ(got.use_lru, 0x01020304u);
  EXPECT_EQ(got.master_map_id, 10u);
  EXPECT_EQ(got.engine_version, 0xFFFFFFFFu);
  EXPECT_EQ(got.game_version, 11u);
  EXPECT_EQ(got.version_string, expected.version_string);
  EXPECT_EQ(got.version_minor, 0x80000000u);
}

TEST(DatDatabaseTest, TruncatedHeaderNamesTheFirstFieldNotRead) {
  ArchiveWriter w;
  const Bytes full = w.build();
  struct Case {
    size_t length;
    std::string_view field;
  };
  // The lengths put the header at 0x140 and its end at 0x190: magic is 0x140..0x143, so lengths 0,
  // 0x140 and 0x143 all fail on magic while 0x144 reaches block_size. version_string spans
  // 0x17C..0x18B, so cutting at its first byte or leaving it one byte short both name it, and
  // 0x18F leaves version_minor one byte short.
  const Case kCases[] = {{0, "magic"},          {0x140, "magic"},           {0x143, "magic"},
                         {0x144, "block_size"}, {0x163, "root_offset"},     {0x17C, "version_string"},
                         {0x18B, "version_string"}, {0x18F, "version_minor"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    const auto db = open_bytes(Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(c.length)));
    ASSERT_FALSE(db.ok());
    const auto* e = db.error().get<DatError::BinRead>();
    ASSERT_NE(e, nullptr) << db.error().to_string();
    EXPECT_TRUE(e->error.is_unexpected_eof());
    // A single frame: the error is raised while parsing the named field, with no outer frames
    // added by open.
    ASSERT_EQ(e->error.frames().size(), 1u);
    EXPECT_EQ(e->error.frames()[0].message, fmt::format("While parsing field '{}' in DatHeader", c.field));
    EXPECT_EQ(e->error.frames()[0].module, kModule);
    EXPECT_TRUE(db.error().to_string().starts_with("Binary read error: failed to fill whole buffer"));
  }
  EXPECT_TRUE(open_bytes(Bytes(full.begin(), full.begin() + 0x190)).ok());  // header alone, empty directory
}

// Every failing open below must release its descriptor; the count is compared once all cases have
// run.
TEST(DatDatabaseTest, OpenFailures) {
  const size_t fds_before = open_descriptors();
  {
    const auto db = DatDatabase::open("/nonexistent-dir/client_portal.dat");
    ASSERT_FALSE(db.ok());
    ASSERT_TRUE(db.error().is<DatError::PathError>());
    EXPECT_EQ(db.error().to_string(),
              "Failed to open file at /nonexistent-dir/client_portal.dat: No such file or directory (os error 2)");
    EXPECT_EQ(db.error().cause(), "No such file or directory (os error 2)");
  }
  {
    // Opening a directory succeeds; reading its header is the operating system's error.
    const auto db = DatDatabase::open(std::filesystem::temp_directory_path());
    ASSERT_FALSE(db.ok());
    const auto* e = db.error().get<DatError::BinRead>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error.underlying_message(), "Is a directory (os error 21)");
    EXPECT_EQ(e->error.frames().at(0).message, "While parsing field 'magic' in DatHeader");
  }
  // With the 4-byte next-block word, block sizes 0, 1 and 4 leave no data byte; EmptyDirectory
  // shows 5 is the smallest accepted.
  for (const uint32_t block_size : {0u, 1u, 4u}) {
    SCOPED_TRACE(block_size);
    ArchiveWriter w(ArchiveOptions{.block_size = 8});
    w.header().block_size = block_size;
    const auto db = open_bytes(w.build());
    ASSERT_FALSE(db.ok());
    ASSERT_TRUE(db.error().is<DatError::Corruption>());
    EXPECT_EQ(db.error().to_string(), fmt::format("Corruption detected: block size {} leaves no room for data "
                                                  "after the next-block word", block_size));
  }
  {
    ArchiveWriter w(ArchiveOptions{.block_size = 8});
    // set_root keeps finish() from writing a directory, so the only node offset is this one, far
    // past the end of the file.
    w.header().root_offset = 0x7FFFFFF0;  // the root node's chain is past the end of the file
    w.set_root(0x7FFFFFF0);
    const auto db = open_bytes(w.build());
    ASSERT_FALSE(db.ok());
    // Reading the root's chain fails as a plain IO error, not as a framed parse error or as
    // corruption.
    EXPECT_EQ(db.error().to_string(), "IO error: failed to fill whole buffer");
  }
  EXPECT_EQ(open_descriptors(), fds_before);
}

// The writer lays its blocks out for size 8; only the stored header says 5, and with no entries
// open never reads a block.
TEST(DatDatabaseTest, EmptyDirectory) {
  ArchiveWriter w(ArchiveOptions{.block_size = 8});
  w.header().block_size = 5;  // one data byte a block is little but valid
  const auto db = open_bytes(w.build());
  ASSERT_TRUE(db.ok()) << db.error().to_string();
  EXPECT_EQ(db->directory().size(), 0u);
  EXPECT_EQ(db->directory().begin(), db->directory().end());
  const auto r = db->get_file(0x0001FFFF);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().is<DatError::NotFound>());
  // The id is printed as eight uppercase hex digits.
  EXPECT_EQ(r.error().to_string(), "File ID 0001FFFF not found in provider");
  // No underlying OS or parse error exists for a missing id, so there is no cause.
  EXPECT_EQ(r.error().cause(), std::nullopt);
}

TEST(DatDatabaseTest, GetFileMatchesTheWholeId) {
  ArchiveWriter w;
  w.add(0x0001FFFF, Bytes{1, 2, 3});
  const auto db = open_bytes(w.build());
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(*db->get_file(0x0001FFFF), (Bytes{1, 2, 3}));
  // Each id differs from the stored one in different bits (top nibble, lowest bit, bit 16); none
  // may match, and the error carries the id asked for.
  for (const uint32_t other : {0x1001FFFFu, 0x0001FFFEu, 0x0000FFFFu, 0xFFFFu}) {
    const auto r = db->get_file(other);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().get<DatError::NotFound>()->id, other);
  }
}

// Compressed entries whose stored bytes are not a usable stream decode as far as they go.
TEST(DatDatabaseTest, CompressedEntryQuirks) {
  ArchiveWriter w;
  // write_chain writes the bytes as stored, with no compression and no directory entry; the
  // entries below point at these chains directly.
  const uint32_t short_chain = w.write_chain(Bytes{0xAA, 0xBB, 0xCC}).front();
  const uint32_t zero_length = w.write_chain(Bytes{0, 0, 0, 0, 0x00, 'a'}).front();
  const uint32_t early_end = w.write_chain(Bytes{9, 0, 0, 0, 0x40, 'a', 0x00, 0x00}).front();
  w.add_entry({.bit_flags = 1, .id = 1, .offset = short_chain, .size = 3});
  w.add_entry({.bit_flags = 1, .id = 2, .offset = zero_length, .size = 6});
  w.add_entry({.bit_flags = 1, .id = 3, .offset = early_end, .size = 8});
  // Shares chain 3's bytes, but only bit 0 selects decompression, so the stored 8 bytes come back
  // unchanged whatever the other bits hold.
  w.add_entry({.bit_flags = 0xFFFFFFFE, .id = 4, .offset = early_end, .size = 8});  // bit 0 clear
  const auto db = open_bytes(w.build());
  ASSERT_TRUE(db.ok());
  // A compressed entry whose stored bytes are too short comes back as stored.
  EXPECT_EQ(*db->get_file(1), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(*db->get_file(2), Bytes{});
  EXPECT_EQ(*db->get_file(3), Bytes{'a'});
  EXPECT_EQ(*db->get_file(4), (Bytes{9, 0, 0, 0, 0x40, 'a', 0x00, 0x00}));
}

// One record of five full blocks, with data bytes 1..60 in order, so any wrongly taken byte shows
// in the comparison; tests patch next-block words before calling open().
class ChainTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlock = 16;  // 12 data bytes a block
  static constexpr uint32_t kDataLen = kBlock - 4;

  ChainTest() : writer_(ArchiveOptions{.block_size = kBlock}) {
    for (size_t k = 0; k < 5 * kDataLen; ++k) data_.push_back(static_cast<uint8_t>(k + 1));
    blocks_ = writer_.write_chain(data_);  // five contiguous blocks
  }
  // The archive as written so far, and opened.
  void open() {
    bytes_ = writer_.build();
    auto db = open_bytes(bytes_);
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    db_.emplace(std::move(db).value());
  }
  Bytes file_bytes(uint64_t from, size_t n) const {
    return Bytes(bytes_.begin() + static_cast<ptrdiff_t>(from), bytes_.begin() + static_cast<ptrdiff_t>(from + n));
  }
  // For reads that must fail: checks only the full error text.
  void expect_error(uint32_t offset, uint32_t size, const std::string& text) {
    const auto r = db_->read_file_data(offset, size);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), text);
  }

  ArchiveWriter writer_;
  Bytes data_;
  std::vector<uint32_t> blocks_;
  Bytes bytes_;
  std::optional<DatDatabase> db_;
};

TEST_F(ChainTest, ReadsAcrossBlocksAndStopsWhenComplete) {
  // Sizes up to 2 * kDataLen (24) are served by blocks 0 and 1, so the bad word is never followed;
  // 25 bytes need a third block and fail.
  writer_.patch_u32(blocks_[1], 0x7FFFFF00);  // past the end: read only if the chain goes on
  open();
  for (const uint32_t size : {1u, kDataLen - 1, kDataLen, kDataLen + 1, 2 * kDataLen}) {
    SCOPED_TRACE(size);
    const auto r = db_->read_file_data(blocks_[0], size);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(*r, Bytes(data_.begin(), data_.begin() + size));
  }
  expect_error(blocks_[0], 2 * kDataLen + 1, "IO error: failed to fill whole buffer");
  // Size 0 never touches the file, wherever it points.
  for (const uint32_t offset : {0u, blocks_[0], 0xFFFFFFF0u}) EXPECT_EQ(*db_->read_file_data(offset, 0), Bytes{});
}

TEST_F(ChainTest, LastBlockTakesTheRestInOnePiece) {
  // With a next-block word of 0 the first block is also the last, and the reader takes all
  // remaining bytes from there as one contiguous run. The next blocks' next-block words therefore
  // appear in the data.
  writer_.patch_u32(blocks_[0], 0);  // a chain of one block, followed in the file by the others
  open();
  const auto r = db_->read_file_data(blocks_[0], 3 * kDataLen);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(*r, file_bytes(blocks_[0] + 4, 3 * kDataLen));
  // From the last block of the chain on: the rest of the file, up to its last byte, and no more.
  const size_t to_end = bytes_.size() - (blocks_[0] + 4);
  EXPECT_EQ(*db_->read_file_data(blocks_[0], static_cast<uint32_t>(to_end)), file_bytes(blocks_[0] + 4, to_end));
  // One byte more than the file holds after blocks_[0] + 4 fails.
  expect_error(blocks_[0], static_cast<uint32_t>(to_end + 1), "IO error: failed to fill whole buffer");
}

TEST_F(ChainTest, RunsPastTheEndOfTheFile) {
  // Block 2 holds 12 bytes; a 13th forces a jump to this offset.
  writer_.patch_u32(blocks_[2], 0x00100000);  // beyond the file
  writer_.append_raw(Bytes{0xAA, 0xBB});  // a last "block" whose next-block word is cut short
  open();
  const uint32_t eof = static_cast<uint32_t>(bytes_.size());
  expect_error(blocks_[2], kDataLen + 1, "IO error: failed to fill whole buffer");
  // At eof the next-block word cannot be read at all; at eof - 2 only the two appended bytes are
  // left.
  expect_error(eof, 1, "IO error: failed to fill whole buffer");
  expect_error(eof - 2, 1, "IO error: failed to fill whole buffer");
  expect_error(0x7FFFFFFF, 5, "IO error: failed to fill whole buffer");
  // A size beyond the file's length fails as the read would, without allocating it.
  expect_error(blocks_[0], 0xFFFFFFFF, "IO error: failed to fill whole buffer");
}

TEST_F(ChainTest, LoopingChainIsCorruption) {
  // 30 blocks after the five-block chain.
  const std::vector<uint32_t> long_chain = writer_.write_chain(Bytes(30 * kDataLen, 0x5A));
  // Block 1 leads back to block 0: a loop of two blocks.
  writer_.patch_u32(blocks_[1], blocks_[0]);
  // Block 4 points to itself.
  writer_.patch_u32(blocks_[4], blocks_[4]);
  writer_.patch_u32(long_chain.back(), long_chain[5]);  // a loop met only after many blocks
  open();
  struct Case {
    uint32_t start, returns_to;
  };
  for (const Case c : {Case{blocks_[0], blocks_[0]}, Case{blocks_[4], blocks_[4]},
                       Case{long_chain[0], long_chain[5]}}) {
    SCOPED_TRACE(c.start);
    // 600 bytes fit in the file, so the read reaches the loop check instead of failing on length.
    // The long chain needs 31 blocks (31 * 12 > 360), so its loop is found only after 30 blocks.
    expect_error(c.start, 50 * kDataLen,  // within the file's length
                 fmt::format("Corruption detected: block chain starting at offset 0x{:08X} returns to block 0x{:08X}",
                             c.start, c.returns_to));
  }
  // Complete before the loop closes: the chain is fine.
  EXPECT_TRUE(db_->read_file_data(blocks_[0], 2 * kDataLen).ok());
}

// ---- Directory walk over hand-made nodes

class DirectoryWalkTest : public ::testing::Test {
 protected:
  // A 1716-byte node takes four 512-byte blocks (508 data bytes each).
  DirectoryWalkTest() : writer_(ArchiveOptions{.block_size = 512}) {}

  // entry_count matches the entries and every branch word is 0, which makes a leaf.
  uint32_t leaf(std::vector<DatFileEntry> entries) {
    DirectoryNode node;
    node.entry_count = static_cast<uint32_t>(entries.size());
    node.entries = std::move(entries);
    return writer_.write_node(node);
  }
  // A node that fails the open if it is ever read.
  uint32_t poison() {
    // A node holds only 61 entry slots, so reading 62 runs off its bytes (see
    // EntryCountAboveSixtyOneFails).
    DirectoryNode node;
    node.entry_count = 62;
    return writer_.write_node(node);
  }
  DatResult<DatDatabase> open_with_root(uint32_t root) {
    writer_.set_root(root);
    return open_bytes(writer_.build());
  }
  // A repeated id in the listing fails the expectation, naming the id.
  static std::map<uint32_t, uint32_t> versions(const DatDatabase& db) {
    std::map<uint32_t, uint32_t> out;
    for (const DatFileEntry& e : db.directory()) EXPECT_TRUE(out.emplace(e.id, e.version).second) << e.id;
    return out;
  }

  ArchiveWriter writer_;
};

TEST_F(DirectoryWalkTest, LeafIgnoresStrayBranchWords) {
  DirectoryNode root;
  // branches[0] is 0, so the root is a leaf and the two poison branches are never read.
  root.branches = {0, poison(), poison()};
  root.entry_count = 2;
  root.entries = {entry(1), entry(2)};
  const auto db = open_with_root(writer_.write_node(root));
  ASSERT_TRUE(db.ok()) << db.error().to_string();
  EXPECT_EQ(versions(*db), (std::map<uint32_t, uint32_t>{{1, 0}, {2, 0}}));
}

TEST_F(DirectoryWalkTest, InnerNodeVisitsEntryCountPlusOneChildren) {
  {
    // Only entry_count + 1 children are read, so branches[1], the poison node, is never visited.
    DirectoryNode root;  // entry_count 0: only branches[0]
    root.branches = {leaf({entry(5)}), poison()};
    const auto db = open_with_root(writer_.write_node(root));
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    EXPECT_EQ(versions(*db), (std::map<uint32_t, uint32_t>{{5, 0}}));
  }
  {
    // Starts a fresh archive so nothing from the first case stays reachable.
    writer_ = ArchiveWriter(ArchiveOptions{.block_size = 512});
    DirectoryNode root;  // entry_count 61: all 62 children, zero words skipped
    root.entry_count = 61;
    std::map<uint32_t, uint32_t> expected;
    for (uint32_t k = 0; k < 61; ++k) {
      root.entries.push_back(entry(1000 + k));
      expected[1000 + k] = 0;
    }
    for (uint32_t j = 0; j < 62; ++j) {
      // Every fifth word from index 3 stays 0; an inner node skips zero branch words instead of
      // reading offset 0.
      if (j % 5 == 3) continue;
      root.branches[j] = leaf({entry(j)});
      expected[j] = 0;
    }
    const auto db = open_with_root(writer_.write_node(root));
    ASSERT_TRUE(db.ok()) << db.error().to_string();
    EXPECT_EQ(versions(*db), expected);
  }
}

TEST_F(DirectoryWalkTest, EntryCountAboveSixtyOneFails) {
  // Each count, up to 0xFFFFFFFF, gives the same error: parsing stops at the first entry beyond
  // the node's 61 slots.
  for (const uint32_t count : {62u, 100u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    writer_ = ArchiveWriter(ArchiveOptions{.block_size = 512});
    DirectoryNode root;
    root.entry_count = count;
    for (uint32_t k = 0; k < 61; ++k) root.entries.push_back(entry(k));
    const auto db = open_with_root(writer_.write_node(root));
    ASSERT_FALSE(db.ok());
    const auto* e = db.error().get<DatError::BinRead>();
    ASSERT_NE(e, nullptr) << db.error().to_string();
    EXPECT_TRUE(e->error.is_unexpected_eof());
    ASSERT_EQ(e->error.frames().size(), 1u);
    EXPECT_EQ(e->error.frames()[0].message, "While parsing field 'bit_flags' in DatFileEntry");
    EXPECT_EQ(e->error.frames()[0].module, kModule);
  }
}

// Expected result {10: 2, 20: 3}: within a node the later slot wins (20 at version 2 over 1), a
// later sibling wins over an earlier one (3 over 2), and a child's entry replaces its parent's (10
// at 2 over 1).
TEST_F(DirectoryWalkTest, LaterEntryInTheWalkWins) {
  DirectoryNode child0;
  child0.entry_count = 3;
  child0.entries = {entry(10, 2), entry(20, 1), entry(20, 2)};  // within a node: the later slot
  DirectoryNode child1;
  child1.entry_count = 1;
  child1.entries = {entry(20, 3)};  // a later sibling over an earlier one
  DirectoryNode root;
  root.branches = {writer_.write_node(child0), writer_.write_node(child1)};
  root.entry_count = 1;
  root.entries = {entry(10, 1)};  // a child over its parent
  const auto db = open_with_root(writer_.write_node(root));
  ASSERT_TRUE(db.ok()) << db.error().to_string();
  EXPECT_EQ(versions(*db), (std::map<uint32_t, uint32_t>{{10, 2}, {20, 3}}));
}

TEST_F(DirectoryWalkTest, NodeReachedTwiceIsCorruption) {
  struct Case {
    const char* name;
    int shape;
  };
  for (const Case c : {Case{"self loop", 0}, Case{"child back to root", 1}, Case{"shared subtree", 2}}) {
    SCOPED_TRACE(c.name);
    writer_ = ArchiveWriter(ArchiveOptions{.block_size = 512});
    // The root's offset is known before it is written, so the self-loop branch can point at it.
    const uint32_t root_at = writer_.next_block_offset();
    uint32_t repeated = root_at;
    DirectoryNode root;
    root.entry_count = 1;
    root.entries = {entry(1)};
    if (c.shape == 0) {
      root.branches = {root_at};
    } else if (c.shape == 1) {
      // The child must point at the root, and the root at the child, so one offset has to be
      // patched after both are written.
      root.branches = {1};  // patched below, once the child's offset is known
      ASSERT_EQ(writer_.write_node(root), root_at);
      DirectoryNode child;
      child.branches = {root_at};
      // The first block of a chain begins with the 4-byte next-block word, so the node's
      // branches[0] sits at root_at + 4.
      writer_.patch_u32(root_at + 4, writer_.write_node(child));  // branches[0], just after the next-block word
    } else {
      repeated = leaf({entry(2)});
      root.branches = {repeated, repeated};
    }
    // Shape 1 wrote its root above; the other shapes write it now.
    const uint32_t written = c.shape == 1 ? root_at : writer_.write_node(root);
    const auto db = open_with_root(written);
    ASSERT_FALSE(db.ok());
    // The error names the node met twice: the root in shapes 0 and 1, the shared leaf in shape 2.
    EXPECT_EQ(db.error().to_string(),
              fmt::format("Corruption detected: directory node at offset 0x{:08X} is reached more than once", repeated));
  }
}

TEST_F(DirectoryWalkTest, FailingChildStopsTheOpen) {
  DirectoryNode root;
  // The first child and the root's entry are sound; the second child alone makes the whole open
  // fail, and the descriptor must still be released.
  root.branches = {leaf({entry(1)}), 0x00FFFFF0};  // the second child is past the end
  root.entry_count = 1;
  root.entries = {entry(2)};
  const size_t fds_before = open_descriptors();
  const auto db = open_with_root(writer_.write_node(root));
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().to_string(), "IO error: failed to fill whole buffer");
  EXPECT_EQ(open_descriptors(), fds_before);
}

// Nodes of a sound archive hold distinct bytes; overlapping ones could otherwise multiply the
// walk far beyond the file. Here 12-byte slots [0, offset of the next slot, 0] make every slot a
// node (next-block word 0, branches[0] the next slot, entry_count 0) reading on into the next.
TEST_F(DirectoryWalkTest, NodesBeyondWhatTheFileHoldsAreCorruption) {
  writer_ = ArchiveWriter(ArchiveOptions{.block_size = 4096});
  // The header area ends at 0x190 and the first block starts on the next block boundary.
  const uint32_t first = writer_.next_block_offset();
  ASSERT_EQ(first, 4096u);
  ::fennistock::testing::RecordWriter slots;
  // 2000 slots of 12 bytes make 24000 bytes, so the file is 4096 + 24000 = 28096 bytes. Slot 16
  // lies at 4096 + 16 * 12 = 4288, which is 0x10C0 in the expected error.
  for (uint32_t k = 0; k < 2000; ++k) slots.u32(0).u32(first + 12 * (k + 1)).u32(0);
  writer_.append_raw(slots.view());
  // 28096 bytes hold at most 16 nodes of 1716 bytes; the 17th is slot 16.
  const auto db = open_with_root(first);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().to_string(),
            "Corruption detected: directory node at offset 0x000010C0 is one more than a file of 28096 bytes can hold");
}

TEST(DirectoryTest, LaterEntryReplacesEarlierOneAndEachIdIsListedOnce) {
  // Edge ids, including 0 and all-ones, next to 256 * 40 = 10240 cell-like ids: 10244 in all.
  std::vector<uint32_t> ids = {0, 0xFFFFFFFF, 1, 0x80000000};
  for (uint32_t x = 0; x < 256; ++x) {
    for (uint32_t y = 0; y < 40; ++y) ids.push_back(x << 24 | y << 16 | 0xFFFF);  // cell-like ids
  }
  // Every id at version 1; every third again at 2, then every ninth at 3.
  std::vector<DatFileEntry> walk;
  for (const uint32_t id : ids) walk.push_back(entry(id, 1));
  // The walk has 10244 + 3415 + 1139 = 14798 entries, but only 10244 distinct ids.
  for (size_t k = 0; k < ids.size(); k += 3) walk.push_back(entry(ids[k], 2));
  for (size_t k = 0; k < ids.size(); k += 9) walk.push_back(entry(ids[k], 3));
  // Filling the directory entry by entry and in bulk must give the same result.
  for (const bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "assign" : "insert");
    DatDatabase::Directory dir;
    EXPECT_EQ(dir.find(0), nullptr);
    if (bulk) {
      dir.assign(walk);
    } else {
      for (const DatFileEntry& e : walk) dir.insert(e);
    }
    EXPECT_EQ(dir.size(), ids.size());
    std::map<uint32_t, uint32_t> seen;
    for (const DatFileEntry& e : dir) EXPECT_TRUE(seen.emplace(e.id, e.version).second);
    ASSERT_EQ(seen.size(), ids.size());
    for (size_t k = 0; k < ids.size(); ++k) {
      const DatFileEntry* e = dir.find(ids[k]);
      ASSERT_NE(e, nullptr) << ids[k];
      EXPECT_EQ(e->id, ids[k]);
      EXPECT_EQ(e->version, k % 9 == 0 ? 3u : k % 3 == 0 ? 2u : 1u);
    }
    // 0xFF28FFFF has y = 0x28 = 40, one past the largest y added; 0x0000FFFE differs from an added
    // id only in the lowest bit.
    for (const uint32_t absent : {2u, 0x0000FFFEu, 0xFF28FFFFu, 0xFFFFFFFEu}) EXPECT_EQ(dir.find(absent), nullptr);
    if (bulk) {
      // Bulk assign keeps one entry per distinct id: at most 10244 * 48 = 491712 bytes, although
      // the walk holds 14798 entries.
      EXPECT_LE(dir.allocated_bytes(), ids.size() * 48);
    }
  }
}

TEST(DatDatabaseTest, MovedFromAndDestroyedCloseTheFileOnce) {
  ArchiveWriter w;
  w.add(7, Bytes{1});
  const Bytes bytes = w.build();
  const TempFile file(bytes);
  const size_t fds_before = open_descriptors();
  {
    auto a = DatDatabase::open(file.path());
    ASSERT_TRUE(a.ok());
    // An open database holds exactly one descriptor.
    EXPECT_EQ(open_descriptors(), fds_before + 1);
    DatDatabase b = std::move(a).value();
    auto c = DatDatabase::open(file.path());
    ASSERT_TRUE(c.ok());
    // After this assignment only c's descriptor remains open, now owned by b; a and c, having been
    // moved from, must close nothing when they are destroyed.
    b = std::move(*c);  // closes b's own file
    EXPECT_EQ(open_descriptors(), fds_before + 1);
    EXPECT_EQ(*b.get_file(7), Bytes{1});
  }
  // Back to the baseline: every descriptor was closed, none twice.
  EXPECT_EQ(open_descriptors(), fds_before);
}

// The descriptor and the state at open are those of the file at the path when it was opened,
// whatever happens to the path afterwards; reading records changes neither.
TEST(DatDatabaseTest, DescriptorAndStateAreThoseOfTheOpenedFile) {
  ArchiveWriter w;
  w.add(7, pattern(3000, 7));
  const Bytes bytes = w.build();
  const TempFile file(bytes);
  // Taken before the open, to compare device and inode with what the database recorded for the
  // file it opened.
  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  auto db = DatDatabase::open(file.path());
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db->opened_state().device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(db->opened_state().inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(db->opened_state().size, static_cast<int64_t>(bytes.size()));

  // With the path gone, the data stays reachable through the open descriptor.
  std::filesystem::remove(file.path());
  EXPECT_EQ(*db->get_file(7), pattern(3000, 7));
  Bytes head(DatHeader::kSize);
  // Reads the header straight from the descriptor, bypassing the database, and compares it with
  // the bytes that were written.
  ASSERT_EQ(*pread_some(db->fd(), head, DatHeader::kOffset), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin() + DatHeader::kOffset));
  // Reading the record changed neither the file's size nor its modification time.
  const FileState now = *file_state(db->fd());
  EXPECT_EQ(now.size, db->opened_state().size);
  EXPECT_EQ(now.mtime_ns, db->opened_state().mtime_ns);
}

}  // namespace
}  // namespace fennistock::dat
