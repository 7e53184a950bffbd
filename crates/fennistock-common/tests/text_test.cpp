#include "fennistock/common/text.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fennistock {
namespace {

TEST(Utf8Test, ValidatesAndReplacesIllFormedParts) {
  struct Case {
    std::string text;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const Case kCases[] = {
      {"", true, ""},
      {"0xA9B4", true, "0xA9B4"},
      {"\xC3\xA9", true, "\xC3\xA9"},
      {"\xE2\x80\x94", true, "\xE2\x80\x94"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"\xC3", false, r},                        // cut short
      {"a\xE2\x80", false, "a" + r},             // a cut three-byte start is one replacement
      {"\xE2\x80z", false, r + "z"},
      {"\xC0\xAF", false, r + r},                // overlong "/": C0 never starts a character
      {"\xE0\x80\x80", false, r + r + r},        // overlong three-byte form
      {"\xED\xA0\x80", false, r + r + r},        // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\x80", false, r},
      {"a\xFF", false, "a" + r},
      {"iter-\xFF" "3", false, "iter-" + r + "3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    EXPECT_EQ(utf8_lossy(c.text), c.lossy);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.text)));
  }
}

TEST(SafeEchoTest, EscapesControlCharactersAndKeepsPrintableText) {
  struct Case {
    std::string text;
    std::string echo;
  };
  const Case kCases[] = {
      {"", ""},
      {"0xA9B4", "0xA9B4"},
      {"/tmp/out dir/é\xE2\x80\x94", "/tmp/out dir/é\xE2\x80\x94"},  // printable text unchanged
      {"a\\x1B", "a\\x1B"},                                           // a backslash is printable
      {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\r\n\x7F\x1F ~", "\\x09\\x0D\\x0A\\x7F\\x1F ~"},
      {"\xFF\x80", "\xFF\x80"},  // not control characters; shown as they are
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(safe_echo(c.text), c.echo);
  }
}

TEST(SafeEchoTest, CutsLongTextAtACharacterOrEscapeBoundary) {
  // Exactly the limit: unchanged.
  EXPECT_EQ(safe_echo(std::string(kMaxEchoBytes, 'a')), std::string(kMaxEchoBytes, 'a'));

  const std::string huge(20 << 20, '0');
  EXPECT_EQ(safe_echo(huge), std::string(kMaxEchoBytes, '0') + "...[cut, 20971520 bytes in all]");

  // A two-byte character straddling the limit is left out whole.
  const std::string straddle = std::string(kMaxEchoBytes - 1, 'a') + "\xC3\xA9";
  EXPECT_EQ(safe_echo(straddle), std::string(kMaxEchoBytes - 1, 'a') + "...[cut, 1025 bytes in all]");

  // So is an escape: 1022 bytes and a control character would need 1026.
  const std::string escape = std::string(kMaxEchoBytes - 2, 'a') + "\x1B";
  EXPECT_EQ(safe_echo(escape), std::string(kMaxEchoBytes - 2, 'a') + "...[cut, 1023 bytes in all]");

  // Escapes count as the four bytes they take.
  const std::string controls(300, '\x07');
  std::string want;
  for (int k = 0; k < 256; ++k) want += "\\x07";
  EXPECT_EQ(safe_echo(controls), want + "...[cut, 300 bytes in all]");
}

}  // namespace
}  // namespace fennistock
