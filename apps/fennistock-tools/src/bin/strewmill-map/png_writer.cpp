/*
 * Encodes an 8-bit RGB PNG into a file through libpng, one row at a time. The heap-held State is
 * shared with libpng's callbacks: on_write sends the encoder's bytes to State's descriptor, and
 * on_error saves the error text before jumping back to the setjmp of whichever function is
 * running, which turns it into an Error through failure(). create opens the file and writes the
 * header and the leading text chunks. write_rows then appends whole rows from the top, and finish
 * writes any trailing text chunks, ends the image, frees libpng and closes the file, in that
 * order.
 */
#include "png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include <fmt/format.h>

#include "fennistock/common/io_error.h"

namespace fennistock::map {

// libpng reports failures by longjmp to the setjmp of the call in progress. Every function below
// that calls into libpng sets that point first and keeps no object with a destructor alive across
// the libpng calls, so the jump skips nothing that needed running.
struct PngWriter::State {
  std::filesystem::path path;
  int fd = -1;
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rows_written = 0;
  int write_errno = 0;   // the system error of a failed write, 0 for a libpng error
  char message[256] = {};  // libpng's error text

  // Cleans up whatever finish did not reach. finish nulls the libpng pointers and sets fd to -1,
  // so nothing is freed or closed twice.
  ~State() {
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    if (fd >= 0) ::close(fd);
  }

  Error failure() const {
    // A write_errno set by on_write is reported as the system error; otherwise libpng's saved text
    // is the cause.
    Error cause = write_errno != 0 ? Error::from_io(IoError::os(write_errno)) : Error(std::string(message));
    return std::move(cause).context(fmt::format("write {}", path.string()));
  }
};

namespace {

void on_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngWriter::State*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  // png_longjmp does not return. Control resumes at the setjmp of create, write_rows or finish,
  // which returns failure().
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngWriter::State*>(png_get_io_ptr(png));
  while (length > 0) {
    const ssize_t n = ::write(state->fd, data, length);
    // A write interrupted by a signal is retried. A short write moves on through the loop until
    // every byte is out.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 bytes counts as EIO, so write_errno is nonzero and failure()
      // reports a system error rather than libpng's "write failed".
      state->write_errno = n < 0 ? errno : EIO;
      png_error(png, "write failed");
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void on_flush(png_structp) {}

bool is_ascii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The text chunks as libpng takes them, pointing into `text`.
std::vector<png_text> text_chunks(std::span<const PngText> text) {
  std::vector<png_text> chunks(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain tEXt when every byte is below 0x80, uncompressed iTXt otherwise. key and text point
    // into the caller's strings, which must outlive the png_set_text call.
    chunks[i].compression = is_ascii(text[i].text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
    chunks[i].key = const_cast<char*>(text[i].key.c_str());
    chunks[i].text = const_cast<char*>(text[i].text.c_str());
    chunks[i].text_length = text[i].text.size();
    chunks[i].lang = nullptr;
    chunks[i].lang_key = nullptr;
  }
  return chunks;
}

}  // namespace

PngWriter::PngWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngWriter::PngWriter(PngWriter&&) noexcept = default;
PngWriter& PngWriter::operator=(PngWriter&&) noexcept = default;
PngWriter::~PngWriter() = default;

ResultOr<PngWriter> PngWriter::create(const std::filesystem::path& path, uint32_t width, uint32_t height,
                                      std::span<const PngText> text) {
  auto state = std::make_unique<State>();
  state->path = path;
  state->width = width;
  state->height = height;
  do {
    // Retries open while it is interrupted by a signal.
    state->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (state->fd < 0 && errno == EINTR);
  if (state->fd < 0) return Error::from_io(IoError::os(errno)).context(fmt::format("create {}", path.string()));

  const std::vector<png_text> chunks = text_chunks(text);
  // The raw pointer is passed to libpng as both the error and the I/O pointer. The State stays at
  // the same heap address after being moved into the PngWriter, so the callbacks keep reaching it.
  State* s = state.get();
  s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, on_error, on_warning);
  // On these early returns the State's destructor closes the descriptor, leaving the created or
  // truncated file in place.
  if (s->png == nullptr) return Error("libpng could not be set up").context(fmt::format("write {}", path.string()));
  s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) return Error("libpng could not be set up").context(fmt::format("write {}", path.string()));
  // Set after png exists, because png_jmpbuf needs it. Any error raised by the calls below returns
  // here.
  if (setjmp(png_jmpbuf(s->png))) return s->failure();
  png_set_write_fn(s->png, s, on_write, on_flush);
  png_set_IHDR(s->png, s->info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!chunks.empty()) png_set_text(s->png, s->info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(s->png, s->info);
  return PngWriter(std::move(state));
}

Status PngWriter::write_rows(std::span<const uint8_t> pixels) {
  State* s = state_.get();
  // A stride of width * 3 bytes: a width of 384 gives 1152. Integer division drops a partial
  // trailing row, and the loop stops at height, so extra rows are ignored.
  const size_t stride = size_t{s->width} * 3;
  const size_t rows = pixels.size() / stride;
  const uint8_t* data = pixels.data();
  if (setjmp(png_jmpbuf(s->png))) return s->failure();
  for (size_t r = 0; r < rows && s->rows_written < s->height; ++r) {
    png_write_row(s->png, data + r * stride);
    ++s->rows_written;
  }
  return {};
}

Status PngWriter::finish(std::span<const PngText> text) {
  State* s = state_.get();
  const std::vector<png_text> chunks = text_chunks(text);
  if (setjmp(png_jmpbuf(s->png))) return s->failure();
  if (!chunks.empty()) png_set_text(s->png, s->info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_end(s->png, s->info);
  png_destroy_write_struct(&s->png, &s->info);
  const int fd = s->fd;
  // fd is cleared before close, so the destructor does not close it again even when close fails.
  s->fd = -1;
  if (::close(fd) != 0) return Error::from_io(IoError::os(errno)).context(fmt::format("write {}", s->path.string()));
  return {};
}

}  // namespace fennistock::map
