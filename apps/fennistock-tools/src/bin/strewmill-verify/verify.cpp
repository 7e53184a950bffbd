#include "verify.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "fennistock/common/fd.h"
#include "fennistock/common/io_error.h"
#include "fennistock/common/landblock_id.h"
#include "fennistock/strewmill/baker.h"
#include "fennistock/strewmill/jsonl.h"
#include "line_check.h"
#include "manifest_check.h"
#include "output.h"
#include "workers.h"

namespace fennistock::verify {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJsonlSuffix = ".scenery.jsonl";
constexpr std::string_view kSidecarSuffix = ".scenery.jsonl.sha256";
// Longer than any line the tool writes (about 560 bytes at most); longer lines are not kept whole.
constexpr size_t kMaxLineBytes = 4096;
// Far larger than any manifest (about 400 bytes).
constexpr size_t kMaxManifestBytes = 65536;
constexpr size_t kReadChunk = 65536;

// The landblock of "0xXXXX{suffix}" (four upper-case hex digits), or nothing for any other name.
std::optional<uint16_t> landblock_of(std::string_view name, std::string_view suffix) {
  if (name.size() != 6 + suffix.size() || !name.starts_with("0x") || !name.ends_with(suffix)) return std::nullopt;
  uint16_t id = 0;
  for (const char c : name.substr(2, 4)) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    id = static_cast<uint16_t>(id << 4 | digit);
  }
  return id;
}

std::string jsonl_name(uint16_t lb) { return fmt::format("0x{:04X}{}", lb, kJsonlSuffix); }
std::string sidecar_name(uint16_t lb) { return fmt::format("0x{:04X}{}", lb, kSidecarSuffix); }

// An incremental SHA-256.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ctx_.reset();
  }
  void update(std::string_view bytes) {
    if (ctx_) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
  }
  // 64 lower-case hex digits; empty when the digest could not be set up.
  std::string hex() {
    if (!ctx_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &len);
    std::string out;
    for (unsigned int i = 0; i < len; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.hex();
}

std::string os_error(int err) { return IoError::os(err).message(); }

// What is wrong with a file of the tree, as reported after its name.
struct Trouble {
  std::string what;
};

// Opens a file of the tree for reading: never through a symbolic link, never blocking on a FIFO,
// regular files only. Returns the descriptor or what is wrong with the file.
Result<UniqueFd, Trouble> open_tree_file(const fs::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) return Trouble{"is a symbolic link; strewmill writes regular files"};
    return Trouble{"cannot be read: " + os_error(errno)};
  }
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Trouble{"cannot be read: " + os_error(errno)};
  if (!S_ISREG(st.st_mode)) return Trouble{"is not a regular file"};
  return owned;
}

// Reads up to `limit` bytes (and one more, to tell a longer file). Fails with the system message.
Result<std::string, Trouble> read_capped(int fd, size_t limit) {
  std::string bytes;
  char buf[4096];
  while (bytes.size() <= limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Trouble{"cannot be read: " + os_error(errno)};
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

// One pass over a landblock file's bytes: splits the lines, compares them with the bake when one
// is given, and checks the format of every line that is not the bake's own.
class LineStream {
 public:
  explicit LineStream(const std::string* expected) : expected_(expected) {}

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const size_t lf = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, lf);
      if (pending_.size() + piece.size() <= kMaxLineBytes) {
        pending_.append(piece);
      } else {
        overlong_ = true;
      }
      if (lf == std::string_view::npos) break;
      on_line(/*terminated=*/true);
      chunk.remove_prefix(lf + 1);
    }
  }

  void finish() {
    if (!pending_.empty() || overlong_) on_line(/*terminated=*/false);
  }

  size_t lines() const { return line_no_; }
  // "line N: ..." for the first line that breaks the format, and how many more do.
  std::optional<std::string> format_problem() const {
    if (!first_format_problem_) return std::nullopt;
    if (format_problem_lines_ == 1) return first_format_problem_;
    return fmt::format("{} (and {} more lines that break the line format)", *first_format_problem_,
                       format_problem_lines_ - 1);
  }
  // The first line that differs from the bake; past the end of the shorter one when one is a
  // prefix of the other.
  std::optional<size_t> first_difference() const {
    if (first_difference_) return first_difference_;
    if (expected_ != nullptr && expected_pos_ < expected_->size()) return line_no_ + 1;
    return std::nullopt;
  }

 private:
  void on_line(bool terminated) {
    ++line_no_;
    bool same = false;
    if (expected_ != nullptr) {
      if (expected_pos_ < expected_->size()) {
        const size_t end = expected_->find('\n', expected_pos_);
        const std::string_view want(expected_->data() + expected_pos_, end - expected_pos_);
        expected_pos_ = end + 1;
        same = terminated && !overlong_ && pending_ == want;
      }
      if (!same && !first_difference_) first_difference_ = line_no_;
    }
    if (!same) check_format(terminated);
    pending_.clear();
    overlong_ = false;
  }

  void check_format(bool terminated) {
    std::optional<std::string> problem;
    if (overlong_) {
      problem = fmt::format("longer than {} bytes, far more than any line of the format", kMaxLineBytes);
    } else if (auto p = check_line(pending_)) {
      problem = std::move(p);
    } else if (!terminated) {
      problem = "the last line has no line feed";
    }
    if (!problem) return;
    if (!first_format_problem_) first_format_problem_ = fmt::format("line {}: {}", line_no_, *problem);
    ++format_problem_lines_;
  }

  const std::string* expected_;
  size_t expected_pos_ = 0;
  std::string pending_;
  bool overlong_ = false;
  size_t line_no_ = 0;
  std::optional<size_t> first_difference_;
  std::optional<std::string> first_format_problem_;
  size_t format_problem_lines_ = 0;
};

size_t count_lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

strewmill::BakeMode other_mode(strewmill::BakeMode mode) {
  return mode == strewmill::BakeMode::kAceCompat ? strewmill::BakeMode::kStrict : strewmill::BakeMode::kAceCompat;
}

// The error chain on one line, outermost first; the lines of a multi-line message run on,
// separated by single spaces.
std::string one_line(const Error& error) {
  std::string text;
  for (auto it = error.chain().rbegin(); it != error.chain().rend(); ++it) {
    if (!text.empty()) text += ": ";
    for (const char c : *it) {
      const bool space = c == '\n' || c == ' ';
      if (space && (text.empty() || text.back() == ' ')) continue;
      text.push_back(space ? ' ' : c);
    }
  }
  return printable(text, 300);
}

// What a re-bake compares against.
struct Rebake {
  const strewmill::Baker& baker;
  strewmill::BakeMode mode;
};

// The bake's bytes of landblock `lb`, or the problem that stands in for them.
Result<std::string, Trouble> bake_bytes(const strewmill::Baker& baker, uint16_t lb, strewmill::BakeMode mode) {
  auto bake = baker.bake(LandblockId(lb), mode);
  if (!bake.ok()) return Trouble{"the bake fails: " + one_line(bake.error())};
  if (bake->skipped) {
    return Trouble{fmt::format(
        "landblock 0x{:04X} has no terrain record (0x{:08X}) in client_cell_1.dat: the bake skips it and writes no "
        "file",
        lb, LandblockId(lb).cell_id())};
  }
  std::string bytes;
  strewmill::append_jsonl(bytes, bake->placements);
  return bytes;
}

// Every check of one landblock file and its sidecar, in the order reported.
std::vector<std::string> check_landblock_file(const fs::path& out, uint16_t lb, bool has_sidecar,
                                              const std::optional<Rebake>& rebake) {
  std::vector<std::string> problems;
  std::optional<std::string> expected;
  if (rebake) {
    auto bytes = bake_bytes(rebake->baker, lb, rebake->mode);
    if (bytes.ok()) {
      expected = std::move(bytes).value();
    } else {
      problems.push_back(std::move(bytes).error().what);
    }
  }

  // The file: hashed, split into lines, compared and checked in one pass.
  std::optional<std::string> file_sha;
  LineStream lines(expected ? &*expected : nullptr);
  if (auto fd = open_tree_file(out / jsonl_name(lb)); !fd.ok()) {
    problems.insert(problems.begin(), std::move(fd).error().what);
  } else {
    Sha256 sha;
    std::string buf(kReadChunk, '\0');
    bool read_ok = true;
    while (true) {
      const ssize_t n = ::read(fd->get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problems.insert(problems.begin(), "cannot be read: " + os_error(errno));
        read_ok = false;
        break;
      }
      if (n == 0) break;
      const std::string_view chunk(buf.data(), static_cast<size_t>(n));
      sha.update(chunk);
      lines.feed(chunk);
    }
    if (read_ok) {
      lines.finish();
      file_sha = sha.hex();
    }
  }

  // The sidecar: 64 lower-case hex digits and a line feed, equal to the file's digest.
  const std::string sidecar = sidecar_name(lb);
  if (!has_sidecar) {
    problems.push_back(fmt::format("sidecar {} is missing", sidecar));
  } else if (auto fd = open_tree_file(out / sidecar); !fd.ok()) {
    problems.push_back(fmt::format("sidecar {} {}", sidecar, fd.error().what));
  } else if (auto text = read_capped(fd->get(), 65); !text.ok()) {
    problems.push_back(fmt::format("sidecar {} {}", sidecar, text.error().what));
  } else {
    const std::string_view digest = std::string_view(*text).substr(0, 64);
    if (text->size() != 65 || (*text)[64] != '\n' ||
        digest.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
      problems.push_back(fmt::format("sidecar {} is `{}`, not 64 lower-case hex digits and a line feed", sidecar,
                                     printable(*text, 70)));
    } else if (file_sha && digest != *file_sha) {
      problems.push_back(fmt::format("sidecar {} holds {}, but the file's SHA-256 is {}", sidecar, digest, *file_sha));
    }
  }

  if (!file_sha) return problems;
  if (auto format = lines.format_problem()) problems.push_back(std::move(*format));
  if (!expected) return problems;
  const std::optional<size_t> diff = lines.first_difference();
  if (!diff) return problems;
  // A file that is exactly the other mode's bake is named as such.
  auto other = bake_bytes(rebake->baker, lb, other_mode(rebake->mode));
  if (other.ok() && sha256_hex(*other) == *file_sha) {
    problems.push_back(fmt::format("baked in mode {}, but the manifest says {}",
                                   strewmill::canonical_name(other_mode(rebake->mode)),
                                   strewmill::canonical_name(rebake->mode)));
    return problems;
  }
  const size_t file_lines = lines.lines();
  const size_t bake_lines = count_lines(*expected);
  if (*diff <= std::min(file_lines, bake_lines)) {
    problems.push_back(fmt::format("line {} differs from the {} bake", *diff, strewmill::canonical_name(rebake->mode)));
  } else {
    problems.push_back(fmt::format("has {} lines, the {} bake has {}", file_lines,
                                   strewmill::canonical_name(rebake->mode), bake_lines));
  }
  return problems;
}

// What the directory holds, by kind.
struct Listing {
  bool manifest = false;
  std::map<uint16_t, std::string> jsonl;    // landblock -> name
  std::map<uint16_t, std::string> sidecars;  // landblock -> name
  std::vector<std::string> others;
};

ResultOr<Listing> list_tree(const fs::path& out) {
  const auto context = [&] { return fmt::format("list --out `{}`", out.string()); };
  DIR* dir = ::opendir(out.c_str());
  if (dir == nullptr) return Error::from_io(IoError::os(errno)).context(context());
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, CloseDir> closer(dir);
  Listing listing;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return Error::from_io(IoError::os(errno)).context(context());
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name == tool::kManifestName) {
      listing.manifest = true;
    } else if (const auto lb = landblock_of(name, kJsonlSuffix)) {
      listing.jsonl.emplace(*lb, name);
    } else if (const auto side = landblock_of(name, kSidecarSuffix)) {
      listing.sidecars.emplace(*side, name);
    } else {
      listing.others.push_back(name);
    }
  }
  return listing;
}

ManifestCheck read_manifest(const fs::path& out, const Listing& listing) {
  ManifestCheck check;
  if (!listing.manifest) {
    check.problems.push_back("is missing; every completed run writes it");
    return check;
  }
  auto fd = open_tree_file(out / tool::kManifestName);
  if (!fd.ok()) {
    check.problems.push_back(std::move(fd).error().what);
    return check;
  }
  auto text = read_capped(fd->get(), kMaxManifestBytes);
  if (!text.ok()) {
    check.problems.push_back(std::move(text).error().what);
    return check;
  }
  if (text->size() > kMaxManifestBytes) {
    check.problems.push_back(fmt::format("is larger than {} bytes; a manifest has seven short lines", kMaxManifestBytes));
    return check;
  }
  return check_manifest(*text);
}

}  // namespace

ResultOr<VerifyReport> verify_tree(const VerifyOptions& options) {
  FS_TRY(const Listing listing, list_tree(options.out));
  VerifyReport report;
  ManifestCheck manifest = read_manifest(options.out, listing);
  for (std::string& what : manifest.problems) report.problems.push_back({std::string(tool::kManifestName), what});

  // With the archives and a manifest: hash the archives alongside the files, bake every file again.
  std::optional<strewmill::Baker> baker;
  std::optional<Rebake> rebake;
  std::vector<fs::path> archives;
  if (options.dat_dir && manifest.manifest) {
    FS_TRY(strewmill::Baker opened, strewmill::Baker::open(*options.dat_dir, manifest.manifest->region_did));
    baker.emplace(std::move(opened));
    rebake.emplace(Rebake{*baker, manifest.manifest->mode});
    for (const std::string_view name : kArchiveNames) archives.push_back(*options.dat_dir / name);
  } else if (options.dat_dir) {
    report.notes.push_back("the archives were not hashed and no file was baked again: there is no valid manifest "
                           "to give the region and the mode");
  }

  std::vector<uint16_t> files;
  for (const auto& [lb, name] : listing.jsonl) files.push_back(lb);
  if (options.on_files_listed) options.on_files_listed(files.size());
  std::vector<std::vector<std::string>> file_problems(files.size());
  std::vector<ResultOr<std::string>> archive_sha(archives.size(), Error("not hashed"));
  // The archives first: each is the longest single task.
  companion::parallel_for(archives.size() + files.size(), options.threads, [&](size_t i) {
    if (i < archives.size()) {
      archive_sha[i] = tool::sha256_file(archives[i]);
      return;
    }
    const size_t k = i - archives.size();
    file_problems[k] = check_landblock_file(options.out, files[k], listing.sidecars.contains(files[k]), rebake);
    if (options.on_file_done) options.on_file_done();
  });
  for (size_t i = 0; i < archives.size(); ++i) {
    if (!archive_sha[i].ok()) return std::move(archive_sha[i]).error();
    if (*archive_sha[i] != manifest.manifest->archive_sha256[i]) {
      report.problems.push_back({std::string(tool::kManifestName),
                                 fmt::format("{} is {}, but {} has SHA-256 {}", kArchiveNames[i],
                                             manifest.manifest->archive_sha256[i], archives[i].string(),
                                             *archive_sha[i])});
    }
  }

  // Every other entry, in name order.
  std::map<std::string, std::vector<std::string>> by_name;
  for (size_t k = 0; k < files.size(); ++k) {
    report.landblock_files += 1;
    if (!file_problems[k].empty()) report.files_with_problems += 1;
    by_name.emplace(listing.jsonl.at(files[k]), std::move(file_problems[k]));
  }
  for (const auto& [lb, name] : listing.sidecars) {
    if (!listing.jsonl.contains(lb)) by_name[name].push_back(fmt::format("sidecar without its file {}", jsonl_name(lb)));
  }
  for (const std::string& name : listing.others) by_name[name].push_back("not a file strewmill writes");
  for (auto& [name, whats] : by_name) {
    for (std::string& what : whats) report.problems.push_back({printable(name, 200), std::move(what)});
  }
  return report;
}

std::string format_report(const VerifyReport& report) {
  std::string text;
  for (const Problem& p : report.problems) text += fmt::format("{}: {}\n", p.file, p.what);
  text += fmt::format("verified {} landblock files: {} ok, {} with problems\n", report.landblock_files,
                      report.landblock_files - report.files_with_problems, report.files_with_problems);
  return text;
}

}  // namespace fennistock::verify
