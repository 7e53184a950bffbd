// A PNG file written row by row from the top, so an image of any size needs memory for only the
// rows in hand: 8-bit RGB, text chunks before the pixels. libpng does the encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fennistock/common/error.h"

namespace fennistock::map {

// One text chunk: a keyword (1 to 79 printable Latin-1 characters) and its text (tEXt when the
// text is ASCII, iTXt in UTF-8 otherwise).
struct PngText {
  std::string key;
  std::string text;
};

class PngWriter {
 public:
  // Creates or truncates `path` and writes the header and the text chunks. Fails with
  // "create {path}" and the system error, or "write {path}" and the cause.
  static ResultOr<PngWriter> create(const std::filesystem::path& path, uint32_t width, uint32_t height,
                                    std::span<const PngText> text);

  PngWriter(PngWriter&&) noexcept;
  PngWriter& operator=(PngWriter&&) noexcept;
  ~PngWriter();

  // Appends rows, top first: `pixels` holds whole rows of width * 3 bytes (R, G, B).
  Status write_rows(std::span<const uint8_t> pixels);
  // Writes `text` after the pixels (for what is known only once they are drawn), ends the image
  // and closes the file. REQUIRES: every row written.
  Status finish(std::span<const PngText> text = {});

  // The writer's state; public only so that libpng's callbacks can reach it.
  struct State;

 private:
  explicit PngWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace fennistock::map
