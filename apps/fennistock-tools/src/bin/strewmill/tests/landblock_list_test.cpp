/*
 * Drives parse_hex_u32 and expand_landblocks through tables of inputs. Each case checks either the
 * values they yield or the chain of error messages they report, read outermost first through
 * outer_first. The parser cases pin how prefixes, a plus sign and Unicode white space are taken,
 * and which fault is named first. The expander cases cover single ids, X-by-Y rectangles, the
 * whole 16-bit space, and "@"-prefixed list files that TempDir writes into a fresh directory per
 * test. The list-file cases also pin line numbering, the escaping of control characters, the
 * cutting of huge lines and the read size limit.
 */
#include "landblock_list.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fennistock::tool {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Chain = std::vector<std::string>;

// These are the innermost causes that end the expected chains, and several tests compare them
// verbatim, so their wording is part of what is checked.
constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kBadDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kOutOfRange = "out of range integral type conversion attempted";

// The error's messages as the report prints them, outermost first.
Chain outer_first(const Error& e) { return Chain(e.chain().rbegin(), e.chain().rend()); }

// A fresh directory for a test's list files, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, so the string's own
    // storage is passed and path_ takes the name it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "lblist-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // remove_all deletes the directory together with every list file written into it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Writes `bytes` to `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = path_ / name;
    // A temporary stream in binary mode writes the bytes unchanged, "\r\n" included, and truncates
    // any earlier file of that name; it is flushed and closed at the end of the statement, before
    // the path reaches the code under test.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// As the cases show, every leading "0x" is dropped first and then every leading "0X", and one "+"
// may follow, so "0x0X1F" reduces to "1F" and "0x+1F" to "+1F". Leading zeros never count toward
// overflow, and Unicode White_Space, not only ASCII, is trimmed from both ends.
TEST(ParseHexU32Test, AcceptsPrefixesSignAndWhiteSpace) {
  struct Case { std::string text; uint32_t want; };
  const Case kCases[] = {
      {"a9b4", 0xA9B4}, {"0xa9b4", 0xA9B4}, {"0XA9B4", 0xA9B4}, {"  0xA9B4  ", 0xA9B4},
      {"+A9B4", 0xA9B4}, {"0x0x1F", 0x1F}, {"0x0X1F", 0x1F}, {"0x+1F", 0x1F},
      {"000000000000A9B4", 0xA9B4}, {"FFFFFFFF", 0xFFFFFFFF}, {"\t0xA9B4\r\n", 0xA9B4},
      {"\u3000\u00A0 0xA9B4\u2028\u0085", 0xA9B4},  // white space outside ASCII
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_hex_u32(c.text);
    // On failure the innermost cause is printed, which is the last entry of the outermost-first
    // chain.
    ASSERT_TRUE(r.ok()) << outer_first(r.error()).back();
    EXPECT_EQ(*r, c.want);
  }
}

// The echoed text is the input after trimming, and the cause is the first fault met while scanning
// digits left to right. "100000000G" overflows at its ninth hex digit, past 32 bits, before the G
// is reached, while "FFFFFFFFG" fits in eight digits and then fails on the G. A lone "+" is a bad
// digit, not empty.
TEST(ParseHexU32Test, FirstProblemFromTheLeftNamesTheCause) {
  struct Case { std::string text; std::string trimmed; const char* cause; };
  const Case kCases[] = {
      {"0X0x1F", "0X0x1F", kBadDigit},  // "0X" strips first, leaving "0x1F"
      {"0x", "0x", kEmpty},
      {" \t\u3000 ", "", kEmpty},
      {"+", "+", kBadDigit},
      {"-1", "-1", kBadDigit},
      {"1_0", "1_0", kBadDigit},
      {" 1 0 ", "1 0", kBadDigit},
      {"\u200B1", "\u200B1", kBadDigit},  // zero width space is not White_Space
      {"100000000", "100000000", kTooLarge},
      {"0x100000000", "0x100000000", kTooLarge},
      {"100000000G", "100000000G", kTooLarge},  // the ninth digit overflows before the G
      {"FFFFFFFFG", "FFFFFFFFG", kBadDigit},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_hex_u32(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(outer_first(r.error()), ElementsAre("parse hex u32 `" + c.trimmed + "`", c.cause));
  }
}

// Ids are 16 bits with X in the high byte and Y in the low byte, and lo..hi is the rectangle of X
// and Y between the two, listed X outer and Y inner. For "00FF..01FF", X runs 0x00..0x01 while Y
// stays 0xFF, which gives 0x00FF and 0x01FF rather than the 257 ids between them numerically.
TEST(ExpandLandblocksTest, SingleIdsAndRectangles) {
  struct Case { std::string spec; std::vector<uint16_t> want; };
  const Case kCases[] = {
      {"0xA9B4", {0xA9B4}},
      {" \t0xA9B4\n", {0xA9B4}},
      {"0xA3AE..0xA4AF", {0xA3AE, 0xA3AF, 0xA4AE, 0xA4AF}},  // X outer, Y inner
      {"0xA3AE..0xA3AE", {0xA3AE}},
      {"0xA3AE .. 0xA3B0", {0xA3AE, 0xA3AF, 0xA3B0}},
      {"00FF..01FF", {0x00FF, 0x01FF}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.spec);
    const auto r = expand_landblocks(c.spec);
    ASSERT_TRUE(r.ok()) << outer_first(r.error()).back();
    EXPECT_EQ(*r, c.want);
  }
}

// With Y spanning its full 0x00..0xFF, X-outer, Y-inner order is exactly ascending numeric order,
// so entry i must equal i.
TEST(ExpandLandblocksTest, WholeWorldIsEveryIdAscending) {
  const auto r = expand_landblocks("0x0000..0xFFFF");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 65536u);
  for (size_t i = 0; i < r->size(); ++i) {
    ASSERT_EQ((*r)[i], i);
  }
}

// The table pins the order of checks: split at the first "..", parse each side, compare the two
// numerically, check that each bound fits 16 bits, then require hi to dominate lo in both X and Y.
// So "0x20000..0x10000" reports the order fault although both bounds are too wide. Rectangle
// coordinates print without zero padding, as in (0x1,0x0), and control bytes echo as \xNN.
TEST(ExpandLandblocksTest, SingleAndRectangleErrors) {
  struct Case { std::string spec; Chain want; };
  const Case kCases[] = {
      {" 0x1A9B4\t", {"landblock id `0x1A9B4` is wider than 16 bits", kOutOfRange}},
      {"0x", {"parse hex u32 `0x`", kEmpty}},
      {"   ", {"parse hex u32 ``", kEmpty}},
      {"0xA3AE..0xA3AD", {"--landblocks range high `0xA3AD` is below low `0xA3AE`"}},
      // Numerically higher, but the row 0xA0 is below the row 0xAE.
      {"0xA3AE..0xA4A0", {"--landblocks rectangle: hi=(0xA4,0xA0) must dominate lo=(0xA3,0xAE)"}},
      {"0x00FF..0x0100", {"--landblocks rectangle: hi=(0x1,0x0) must dominate lo=(0x0,0xFF)"}},
      {"0xA3AE..0xA4AF..0xA5B0", {"parse hex u32 `0xA4AF..0xA5B0`", kBadDigit}},
      {"..0xA3AE", {"parse hex u32 ``", kEmpty}},
      {"0xZ..0xA3AD", {"parse hex u32 `0xZ`", kBadDigit}},
      {"0x10000..0x10001", {"range bound `0x10000` is wider than 16 bits", kOutOfRange}},
      {"0xA3AE..0x1A3AE", {"range bound `0x1A3AE` is wider than 16 bits", kOutOfRange}},
      // The order test comes before the width tests.
      {"0x20000..0x10000", {"--landblocks range high `0x10000` is below low `0x20000`"}},
      // Echoed text never carries control characters.
      {"0x\x1B[31mA9B4", {"parse hex u32 `0x\\x1B[31mA9B4`", kBadDigit}},
      {"0x1A9B4\x7F", {"parse hex u32 `0x1A9B4\\x7F`", kBadDigit}},
      {"0xA3AE..\x07", {"parse hex u32 `\\x07`", kBadDigit}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.spec);
    const auto r = expand_landblocks(c.spec);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(outer_first(r.error()), ElementsAreArray(c.want));
  }
}

// A list file is named by a leading "@". Lines split at "\n", are trimmed of Unicode white space
// (which also removes a stray "\r"), and are skipped when empty or starting with "#". The
// remaining lines are parsed in file order with duplicates kept, and a file with no ids yields an
// empty list, not an error.
TEST(ExpandLandblocksTest, ListFilesKeepOrderAndDuplicates) {
  const TempDir dir;
  struct Case { std::string contents; std::vector<uint16_t> want; };
  const Case kCases[] = {
      {"0xA9B4\r\n\r\n# comment\r\n0xA9B4", {0xA9B4, 0xA9B4}},
      {"# only\n\n   # comments\n", {}},
      {"", {}},
      {"0x0002\r\n0x0001\n\t0x0003 \r", {2, 1, 3}},  // a last line may lack "\n" and keep its "\r"
      {"\u3000 0x0004\u00A0\n#0x0005\n", {4}},
  };
  for (const Case& c : kCases) {
    // PrintToString shows the contents with their control bytes escaped, so the trace stays
    // readable.
    SCOPED_TRACE(testing::PrintToString(c.contents));
    const auto r = expand_landblocks("@" + dir.write("lbs.txt", c.contents));
    // front() is the outermost message, which names the file and the line.
    ASSERT_TRUE(r.ok()) << outer_first(r.error()).front();
    EXPECT_EQ(*r, c.want);
  }
}

// Line numbers count from 1 and include blank and comment lines. A "#" after an id is not a
// comment, so the whole rest of that line is echoed. Invalid UTF-8 anywhere fails the read of the
// whole file before any line is parsed.
TEST(ExpandLandblocksTest, ListFileErrorsNameTheFileAndLine) {
  const TempDir dir;
  struct Case { std::string contents; std::vector<std::string> want; };  // "P" stands for the path
  // The OSC case splits its literal after \x07 because a hex escape would otherwise swallow the
  // A9B4 that follows. In the last case 20 << 20 is 20971520 zeros, plus the G makes 20971521
  // bytes; since leading zeros never overflow, the G is the fault, and the echo keeps 1024 bytes
  // and states the full length.
  const Case kCases[] = {
      {"0xA9B4\n\n0xA9G4\n", {"landblock list `P` line 3", "parse hex u32 `0xA9G4`", kBadDigit}},
      {"\r\n# c\r\n 0xA9B4 # note\r\n", {"landblock list `P` line 3", "parse hex u32 `0xA9B4 # note`", kBadDigit}},
      {"0x100000000\n", {"landblock list `P` line 1", "parse hex u32 `0x100000000`", kTooLarge}},
      {"# c\n 0x1A9B4 \n", {"landblock id `0x1A9B4` is wider than 16 bits — expected packed key", kOutOfRange}},
      {"0xA9B4\n\xFF\n", {"read landblock list `P`", "stream did not contain valid UTF-8"}},
      {"0x\x1B]0;title\x07" "A9B4\r\n", {"landblock list `P` line 1", "parse hex u32 `0x\\x1B]0;title\\x07A9B4`", kBadDigit}},
      {"\x1B[2J0x1A9B4\n", {"landblock list `P` line 1", "parse hex u32 `\\x1B[2J0x1A9B4`", kBadDigit}},
      // A huge bad line is shown cut: its first 1024 bytes and a marker.
      {std::string(20 << 20, '0') + "G\n",
       {"landblock list `P` line 1", "parse hex u32 `" + std::string(1024, '0') + "...[cut, 20971521 bytes in all]`",
        kBadDigit}},
  };
  for (const Case& c : kCases) {
    // Only the first 64 bytes go into the trace, so the 20 MiB case does not flood the output.
    SCOPED_TRACE(testing::PrintToString(c.contents.substr(0, 64)));
    const std::string path = dir.write("lbs.txt", c.contents);
    const auto r = expand_landblocks("@" + path);
    ASSERT_FALSE(r.ok());
    std::vector<std::string> want = c.want;
    // Only the outermost message names the file. The P between backticks is swapped for the real
    // path, and a chain without it is left as it is.
    if (const size_t at = want[0].find("`P`"); at != std::string::npos) want[0].replace(at + 1, 1, path);
    EXPECT_THAT(outer_first(r.error()), ElementsAreArray(want));
  }
}

TEST(ExpandLandblocksTest, ListFilePathIsTakenAsWritten) {
  const TempDir dir;
  const std::string file = dir.write("lbs.txt", "0x0102\n");
  // "@" wins over "..", and the path after "@" is not trimmed again.
  const auto dotted = expand_landblocks("@" + dir.path() + "/../" +
                                        std::filesystem::path(dir.path()).filename().string() + "/lbs.txt");
  ASSERT_TRUE(dotted.ok()) << outer_first(dotted.error()).back();
  EXPECT_THAT(*dotted, ElementsAre(0x0102));

  // Nothing after "@" is trimmed, so a leading space names a different, missing file. The causes
  // are OS error texts carrying Linux errno numbers.
  struct Case { std::string path; std::string cause; };
  const Case kCases[] = {
      {" " + file, "No such file or directory (os error 2)"},
      {dir.path() + "/missing.txt", "No such file or directory (os error 2)"},
      {dir.path(), "Is a directory (os error 21)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const auto r = expand_landblocks("@" + c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(outer_first(r.error()), ElementsAre("read landblock list `" + c.path + "`", c.cause));
  }
}

// /dev/zero never ends, so the reader must stop once 67108864 bytes (64 MiB) have been taken
// rather than at end of file.
TEST(ExpandLandblocksTest, EndlessListFileStopsAtTheSizeLimit) {
  const auto r = expand_landblocks("@/dev/zero");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(outer_first(r.error()),
              ElementsAre("read landblock list `/dev/zero`", "file is larger than the limit of 67108864 bytes"));
}

}  // namespace
}  // namespace fennistock::tool
