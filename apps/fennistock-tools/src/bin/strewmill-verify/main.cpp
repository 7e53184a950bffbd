// strewmill-verify: check an output tree of strewmill; exit 0 when all is well, 1 when anything is
// wrong or cannot be read, 2 for a usage error.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli.h"
#include "entry.h"
#include "fennistock/common/error.h"
#include "progress.h"
#include "verify.h"
#include "workers.h"

namespace {

using fennistock::tool::write_stream;

// Parses the arguments, runs verify_tree with a progress line and prints the report. The return
// value is the exit status.
int run(int argc, char** argv) {
  using namespace fennistock;
  // argv[0], the program name, is left out; an argc of 0 gives an empty list.
  auto parsed = verify::parse_verify_cli(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (const auto* exit = std::get_if<companion::CliExit>(&parsed)) {
    write_stream(stdout, exit->out);
    write_stream(stderr, exit->err);
    return exit->code;
  }
  const verify::VerifyCli& cli = std::get<verify::VerifyCli>(parsed);
  companion::ProgressLine progress("strewmill-verify: checked");
  // The callbacks tie the progress line to the check: its total is set once the files are listed,
  // and each finished file advances it.
  const verify::VerifyOptions options{.out = cli.out,
                                      .dat_dir = cli.dat_dir,
                                      .threads = companion::usable_cores(),
                                      .on_files_listed = [&](size_t n) { progress.set_total(n); },
                                      .on_file_done = [&] { progress.advance(); }};
  auto report = verify::verify_tree(options);
  // The progress line is finished before anything else is written.
  progress.finish();
  // An error that stops the whole check, such as an --out that cannot be listed, goes to stderr
  // with status 1 and no report.
  if (!report.ok()) {
    write_stream(stderr, format_error_report(report.error()));
    return 1;
  }
  for (const std::string& note : report->notes) write_stream(stderr, "strewmill-verify: note: " + note + "\n");
  write_stream(stdout, verify::format_report(*report));
  // Status 1 when the report lists any problem, 0 otherwise.
  return report->problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return fennistock::tool::guarded_main(argc, argv, run); }
