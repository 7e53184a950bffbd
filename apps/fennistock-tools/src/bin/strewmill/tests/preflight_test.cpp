// The DAT directory checks, run through the real binary so that each ends as a user sees it.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "e2e_support.h"
#include "output.h"
#include "preflight.h"

namespace fennistock::tool {
namespace {

using e2e::DatSet;
using e2e::TempDir;

// Runs strewmill on `dats` for landblock 0x0000 and returns its standard error. At status 1 the
// text comes back alone, so a case can compare it whole. Any other status is prefixed, as in "exit
// 0: ", so a mismatch shows the status too. A status of -1 is flagged as a kill by a signal.
std::string run_error(const std::filesystem::path& dats, const std::filesystem::path& out) {
  const auto r = e2e::run_strewmill({"--dat-dir", dats.string(), "--landblocks", "0x0000", "--out", out.string()});
  EXPECT_NE(r.status, -1) << "killed by a signal";
  return r.status == 1 ? r.err : "exit " + std::to_string(r.status) + ": " + r.err;
}

// These cases pin both edges of the range. Top bytes 0x01 and 0x78 are inside it and 0x00 and 0x79
// are outside. The second byte must be 0xFF, so 0x06FE0003 falls outside.
TEST(ModderIdTest, Range) {
  EXPECT_TRUE(is_modder_allocated(0x06FF0003));
  EXPECT_TRUE(is_modder_allocated(0x01FF0000));
  EXPECT_TRUE(is_modder_allocated(0x78FFFFFF));
  EXPECT_FALSE(is_modder_allocated(0x00FF0000));
  EXPECT_FALSE(is_modder_allocated(0x79FF0000));
  EXPECT_FALSE(is_modder_allocated(0x06FE0003));
}

// Each case builds a DAT directory, runs the real binary and compares its entire standard error
// with the expected report, so wording, paths and line breaks are all part of the check.
TEST(PreflightTest, RefusedDirectories) {
  const std::string refuse = " — bake refuses to run against custom DATs\n";
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path& dats, DatSet& set)> before;  // may edit the set
    std::function<void(const std::filesystem::path& dats)> after;                 // edits the written dir
    std::function<std::string(const std::filesystem::path& dats)> report;        // "" = passes the pre-flight
  };
  const auto mkdir = [](const std::filesystem::path& p) { std::filesystem::create_directories(p); };
  // touch writes an empty file; the presence of the name is what the pre-flight reacts to.
  const auto touch = [](const std::filesystem::path& p) { e2e::write_text(p, ""); };
  // The order of the cases does not matter: each one gets a fresh TempDir and DatSet in the loop
  // below.
  const std::vector<Case> kCases = {
      {"missing cell archive", {}, [](auto& d) { std::filesystem::remove(d / "client_cell_1.dat"); },
       [](auto& d) {
         // The missing archive is named with its full path, and the operating system's error
         // follows under "Caused by:" on an indented line.
         return "Error: stat client_cell_1.dat at `" + (d / "client_cell_1.dat").string() +
                "`\n\nCaused by:\n    No such file or directory (os error 2)\n";
       }},
      {"portal is a directory", {},
       [&](auto& d) {
         // The file is removed first because create_directories throws when the path already
         // exists as a regular file.
         std::filesystem::remove(d / "client_portal.dat");
         mkdir(d / "client_portal.dat");
         std::filesystem::remove(d / "client_cell_1.dat");  // portal is examined first
       },
       [](auto& d) {
         // The report names the file type it found instead of the expected regular file.
         return "Error: --dat-dir: `" + (d / "client_portal.dat").string() +
                "` is not a regular file (got file_type=directory)\n";
       }},
      {"iter marker", {}, [&](auto& d) { mkdir(d / "iter-3"); },
       [&](auto&) { return "Error: --dat-dir contains modder-iteration marker `iter-3`" + refuse; }},
      {"iter marker with terminal escapes", {}, [&](auto& d) { mkdir(d / "iter-\x1B]0;owned\x07\x1B[2J"); },
       [&](auto&) {
         // The control bytes in the directory name come back in escaped \x1B form, so the exact
         // comparison also proves that the raw bytes never reach standard error.
         return "Error: --dat-dir contains modder-iteration marker `iter-\\x1B]0;owned\\x07\\x1B[2J`" + refuse;
       }},
      {"project file", {}, [&](auto& d) { touch(d / "map.wbproj"); },
       [&](auto&) { return "Error: --dat-dir contains WorldBuilder project file `map.wbproj`" + refuse; }},
      {"bare project suffix", {}, [&](auto& d) { touch(d / ".wbproj"); },
       [&](auto&) { return "Error: --dat-dir contains WorldBuilder project file `.wbproj`" + refuse; }},
      {"non-empty custom textures", {}, [&](auto& d) { mkdir(d / "custom_textures"); touch(d / "custom_textures" / ".x"); },
       [&](auto&) { return "Error: --dat-dir contains non-empty `custom_textures/`" + refuse; }},
      {"custom textures file", {}, [&](auto& d) { touch(d / "custom_textures"); },
       [&](auto&) { return std::string("Error: Not a directory (os error 20)\n"); }},
      {"modder id in portal",
       [](auto&, DatSet& s) {
         // Three modder records are present, yet the report names only 0x06FF0001. That is the
         // lower portal id, although 0x06FF0003 was set first, and the cell record is not
         // mentioned at all, so only one finding is shown.
         s.portal[0x06FF0003] = {1};
         s.portal[0x06FF0001] = {1};
         s.cell[0x01FFFFFF] = {1};
       },
       {},
       [&](auto&) {
         return "Error: --dat-dir contains modder-allocated record 0x06FF0001 in portal.dat" + refuse;
       }},
      {"modder landblock in cell", [](auto&, DatSet& s) { s.cell[0x78FFFFFE] = {1}; }, {},
       [&](auto&) { return "Error: --dat-dir contains modder-allocated record 0x78FFFFFE in cell.dat" + refuse; }},
      {"passing neighbours",
       [](auto&, DatSet& s) {
         // Ids just outside the modder range on each side pass, including one in the local
         // archive.
         s.portal[0x00FF0000] = {1};
         s.portal[0x79FF0000] = {1};
         s.local[0x06FE0003] = {1};
       },
       [&](auto& d) {
         // An empty custom_textures directory passes. So do names that differ from a marker only
         // in case, by a leading character or by a trailing suffix.
         mkdir(d / "custom_textures");
         mkdir(d / "Iter-3");
         touch(d / "xiter-3");
         touch(d / "map.WBPROJ");
         touch(d / "map.wbproj.bak");
       },
       [](auto&) { return std::string(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path dats = dir / "dats";
    DatSet set;
    // before may add records before the set is written; after then edits the files that were
    // written.
    if (c.before) c.before(dats, set);
    set.write(dats);
    if (c.after) c.after(dats);
    // The report is built after the edits and from the real `dats` path, because several expected
    // texts embed that path.
    const std::string expected = c.report(dats);
    // The output directory does not exist yet; the check at the end of the loop expects the run to
    // create it.
    const std::string got = run_error(dats, dir / "out");
    if (expected.empty()) {
      // Passed the pre-flight: the run then fails on the missing Region.
      EXPECT_EQ(got.rfind("Error: fetch Region 0x13000000 from portal.dat", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out"));  // created before the pre-flight
  }
}

TEST(PreflightTest, NotADirectoryAndSymlinkedArchives) {
  TempDir dir;
  // A path that does not exist at all is reported as not a directory, before any archive is looked
  // at.
  EXPECT_EQ(run_error(dir / "nope", dir / "out"), "Error: --dat-dir `" + (dir / "nope").string() + "` is not a directory\n");

  // Archives reached through symbolic links pass, and so does a linked directory.
  DatSet().write(dir / "real");
  // Each archive in `linked` is a symbolic link to its counterpart in `real`, and `alias` then
  // links to the whole directory, so both kinds of link are crossed at once.
  std::filesystem::create_directories(dir / "linked");
  for (const char* name : {"client_portal.dat", "client_cell_1.dat", "client_local_English.dat"}) {
    std::filesystem::create_symlink(dir / "real" / name, dir / "linked" / name);
  }
  std::filesystem::create_directory_symlink(dir / "linked", dir / "alias");
  // Reaching the Region fetch means the pre-flight accepted the linked archives and the linked
  // directory.
  EXPECT_EQ(run_error(dir / "alias", dir / "out").rfind("Error: fetch Region", 0), 0u);
}

TEST(PreflightTest, UnreadableArchiveNamesItsPath) {
  TempDir dir;
  DatSet().write(dir / "dats");
  // Truncating the cell archive leaves its header too short to read, so opening it fails inside
  // the binary reader and not in the pre-flight.
  std::filesystem::resize_file(dir / "dats" / "client_cell_1.dat", 0x150);
  // The expected error must carry the archive's full path, followed by the reader's own cause.
  const std::string got = run_error(dir / "dats", dir / "out");
  EXPECT_EQ(got.rfind("Error: open " + (dir / "dats" / "client_cell_1.dat").string() +
                          "\n\nCaused by:\n    0: Binary read error: failed to fill whole buffer",
                      0),
            0u)
      << got;
  // The reader's context frames stay on lines of their own.
  EXPECT_NE(got.find("\n        0: While parsing field 'subset' in DatHeader\n"), std::string::npos) << got;
}

// An archive's state at open against what the run finds before its manifest: only a write in
// place is a change; a rename over the path or new permissions leave the opened file's bytes.
TEST(ArchiveRecheckTest, OnlyWritesInPlaceAreChanges) {
  using std::filesystem::path;
  // The 20 ms pause lets a later change carry a modification time different from the one recorded
  // at open.
  const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  const auto append = [](const path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
  };
  // The stream opened for in and out does not truncate, so this replaces exactly one byte at
  // offset 0x200 and leaves the size as it was.
  const auto overwrite = [](const path& p, char byte) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0x200);
    f.put(byte);
  };
  // This puts back the access and modification times from an earlier stat, so a write leaves no
  // trace in the timestamps.
  const auto set_mtime = [](const path& p, const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  struct Case {
    std::string name;
    std::function<void(const path& archive)> change;
    std::string cause;  // "" when the archive counts as unchanged
  };
  const std::vector<Case> kCases = {
      {"untouched", [](const path&) {}, ""},
      {"replaced by a rename",
       [&](const path& p) {
         later();
         DatSet other;
         other.portal[0x01000001] = {9, 9, 9};
         other.write(p.parent_path() / "new");
         // The rename puts a different file at the path while db keeps the old one open. The case
         // expects that to count as unchanged.
         std::filesystem::rename(p.parent_path() / "new" / "client_portal.dat", p);
       },
       ""},
      {"permissions changed", [&](const path& p) { later(); std::filesystem::permissions(p, std::filesystem::perms::owner_read); }, ""},
      {"same bytes written back, time set back",
       [&](const path& p) {
         // The times are taken before the write so that set_mtime can restore them afterwards.
         struct stat st {};
         ::stat(p.c_str(), &st);
         later();
         const std::string bytes = e2e::read_text(p);
         // The byte written is the one already there, so the content is identical even though a
         // write happened.
         overwrite(p, bytes[0x200]);
         set_mtime(p, st);
       },
       ""},
      {"appended to", [&](const path& p) { later(); append(p, "tail"); }, "+4"},
      {"truncated", [&](const path& p) { later(); std::filesystem::resize_file(p, 0x400); }, "=1024"},
      {"overwritten in place", [&](const path& p) { later(); overwrite(p, '\x5A'); }, "modified since it was opened"},
      {"overwritten in place, time set back",
       [&](const path& p) {
         struct stat st {};
         ::stat(p.c_str(), &st);
         later();
         overwrite(p, '\x5A');
         set_mtime(p, st);
       },
       "its bytes differ from those hashed when it was opened"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DatSet set;
    set.portal[0x01000001] = std::vector<uint8_t>(2000, 7);
    set.write(dir / "dats");
    const path archive = dir / "dats" / "client_portal.dat";
    auto db = dat::DatDatabase::open(archive);
    ASSERT_TRUE(db.ok());
    // The hash is read from the open descriptor and the size from the state recorded at open, both
    // before any change is made.
    const std::string hash = *sha256_fd(db->fd());
    const int64_t size = db->opened_state().size;
    c.change(archive);
    // check_unchanged compares the archive against the state and hash taken at open.
    const Status checked = check_unchanged(*db, archive, hash);
    if (c.cause.empty()) {
      // For an unexpected failure, the first cause in the chain is printed to explain it.
      EXPECT_TRUE(checked.ok()) << checked.error().chain().front();
      continue;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message(), "client_portal.dat at `" + archive.string() + "` changed during the run");
    std::string cause = c.cause;
    // The placeholder is replaced by the sizes found. For example, a size of 4096 at open expects
    // "4096 bytes when it was opened, 4100 bytes now" after the four appended bytes.
    if (cause == "+4") cause = fmt::format("{} bytes when it was opened, {} bytes now", size, size + 4);
    // Truncation to 0x400 gives the 1024 bytes reported as the size now.
    if (cause == "=1024") cause = fmt::format("{} bytes when it was opened, 1024 bytes now", size);
    EXPECT_EQ(checked.error().chain().front(), cause);
  }
}

}  // namespace
}  // namespace fennistock::tool
