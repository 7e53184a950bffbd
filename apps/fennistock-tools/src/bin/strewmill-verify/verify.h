// strewmill-verify: proves an output tree of strewmill as a whole.
//
// Always: the manifest is well formed; every 0xXXXX.scenery.jsonl has its sidecar holding the
// file's SHA-256; every line has the tool's exact line format; a sidecar without its file and any
// file the tool does not write are reported. With the DAT directory as well: the archives' SHA-256
// equal the manifest's, and every file is baked again in memory with the manifest's region and
// mode and compared byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fennistock/common/error.h"

namespace fennistock::verify {

struct VerifyOptions {
  std::filesystem::path out;                     // the tree to verify
  std::optional<std::filesystem::path> dat_dir;  // re-bake against these archives when given
  unsigned threads = 1;                          // worker threads, the calling one included
  // Called with the number of landblock files once they are listed, then once per file checked
  // (from any worker thread).
  std::function<void(size_t)> on_files_listed;
  std::function<void()> on_file_done;
};

// One thing wrong, about one file of the tree (its name inside it).
struct Problem {
  std::string file;  // e.g. "0xA9B4.scenery.jsonl", "bake-source.sha256"
  std::string what;  // e.g. "line 3 differs from the ace-compat bake"
};

struct VerifyReport {
  // The manifest's problems first, then the files in name order, each file's in the order checked.
  std::vector<Problem> problems;
  size_t landblock_files = 0;        // the 0xXXXX.scenery.jsonl entries found
  size_t files_with_problems = 0;    // of those, the ones with at least one problem
  // Things not checked and why (no manifest to re-bake with, say), for standard error.
  std::vector<std::string> notes;
};

// Checks the tree. Fails only when the check itself cannot run: --out cannot be listed, or the
// archives of --dat-dir cannot be opened, hashed or give no Region; unreadable files of the tree
// are problems, not failures.
[[nodiscard]] ResultOr<VerifyReport> verify_tree(const VerifyOptions& options);

// "0xXXXX.scenery.jsonl: <what>" lines, then "verified N landblock files: K ok, M with problems".
[[nodiscard]] std::string format_report(const VerifyReport& report);

}  // namespace fennistock::verify
