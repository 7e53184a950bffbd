/*
 * Tests append_json_float, which writes a float like "%.6f" on its double value: it rounds ties to
 * even, keeps the minus sign of a nonzero negative that rounds to zero, drops it for negative
 * zero, and writes "null" for infinities and NaN. append_placement_line writes one placement as a
 * single JSON object in a fixed field order, ending with a newline. append_jsonl concatenates
 * those lines.
 */
#include "fennistock/strewmill/jsonl.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

namespace fennistock::strewmill {
namespace {

std::string json_float(float v) {
  std::string s;
  append_json_float(s, v);
  return s;
}

TEST(JsonFloatTest, FixedSixDecimals) {
  struct Case {
    uint32_t bits;
    const char* text;
  };
  // Cases are given as bit patterns so that signed zeros, infinities and NaN payloads are exact.
  const Case kCases[] = {
      {std::bit_cast<uint32_t>(0.1f), "0.100000"},
      {std::bit_cast<uint32_t>(123456.7890625f), "123456.789062"},  // exact tie rounds to even
      {std::bit_cast<uint32_t>(1.0f), "1.000000"},
      {0x80000000u, "0.000000"},                                    // negative zero
      {0x00000000u, "0.000000"},
      {std::bit_cast<uint32_t>(-0.0000004f), "-0.000000"},
      {std::bit_cast<uint32_t>(-0.000000001f), "-0.000000"},
      {std::bit_cast<uint32_t>(0.0078125f), "0.007812"},             // 1/128: a tie, to even
      {std::bit_cast<uint32_t>(0.0234375f), "0.023438"},             // 3/128: a tie, to even (up)
      {std::bit_cast<uint32_t>(-192.0f), "-192.000000"},
      {0x00000001u, "0.000000"},                                    // smallest subnormal
      {0x7F7FFFFFu, "340282346638528859811704183484516925440.000000"},
      {0x7F800000u, "null"},
      {0xFF800000u, "null"},
      {0x7FC00000u, "null"},
      {0xFFC00001u, "null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The case text in the trace shows which case failed.
    EXPECT_EQ(json_float(std::bit_cast<float>(c.bits)), c.text);
  }
}

TEST(JsonFloatTest, AgreesWithTheCLibraryOnRandomFiniteValues) {
  std::mt19937 rng(12345);
  char buf[80];
  // Seed 12345 makes the 300000 draws repeatable.
  for (int k = 0; k < 300000; ++k) {
    uint32_t bits = rng();
    // Most values of interest are small: bias half of the draws to magnitudes below 2^12.
    if (k % 2 == 0) bits = (bits & 0x80FFFFFFu) | ((0x60u + rng() % 0x2C) << 23);
    const float v = std::bit_cast<float>(bits);
    // Non-finite values and zeros follow their own rules, tested above. snprintf would print
    // negative zero as "-0.000000", where the JSON gives "0.000000".
    if (!std::isfinite(v) || v == 0.0f) continue;
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    // The bit pattern is printed in hex so a failing value can be rebuilt.
    ASSERT_EQ(json_float(v), buf) << std::hex << bits;
  }
}

// The id is written as quoted hex with eight uppercase digits. Negative zero in qx prints without
// a sign, and cell and index fields are plain unsigned integers.
TEST(JsonLinesTest, LineFormat) {
  Placement p;
  p.obj_id = 0x020019F2;
  p.x = 12.345678f;
  p.y = 100.0f;
  p.z = 45.5f;
  p.qw = 0.70710677f;
  p.qx = -0.0f;
  p.qy = 0.0f;
  p.qz = 0.70710677f;
  p.scale = 1.0f;
  p.source_cell_x = 3;
  p.source_cell_y = 7;
  p.source_obj_idx = 0;
  std::string line;
  append_placement_line(line, p);
  EXPECT_EQ(line,
            "{\"obj_id\":\"0x020019F2\",\"x\":12.345678,\"y\":100.000000,\"z\":45.500000,\"qw\":0.707107,"
            "\"qx\":0.000000,\"qy\":0.000000,\"qz\":0.707107,\"scale\":1.000000,\"source_cell_x\":3,"
            "\"source_cell_y\":7,\"source_obj_idx\":0}\n");
  std::string file;
  const Placement two[] = {p, p};
  // Two placements give the same line twice, in order.
  append_jsonl(file, two);
  EXPECT_EQ(file, line + line);
}

// Every field at its longest text: the line is built whole, nothing cut.
TEST(JsonLinesTest, LongestLine) {
  // The lowest finite float has the longest text: a minus sign, 39 integer digits and six
  // decimals.
  const float lowest = std::bit_cast<float>(0xFF7FFFFFu);
  const std::string f = "-340282346638528859811704183484516925440.000000";
  // The fields are initialised in line order: obj_id, x, y, z, qw, qx, qy, qz, scale, then
  // source_cell_x, source_cell_y and source_obj_idx.
  Placement p{0xFFFFFFFFu, lowest, lowest, lowest, lowest, lowest, lowest, lowest, lowest,
              0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::string line;
  append_placement_line(line, p);
  EXPECT_EQ(line, "{\"obj_id\":\"0xFFFFFFFF\",\"x\":" + f + ",\"y\":" + f + ",\"z\":" + f + ",\"qw\":" + f +
                      ",\"qx\":" + f + ",\"qy\":" + f + ",\"qz\":" + f + ",\"scale\":" + f +
                      ",\"source_cell_x\":4294967295,\"source_cell_y\":4294967295,\"source_obj_idx\":4294967295}\n");
}

}  // namespace
}  // namespace fennistock::strewmill
