// strewmill-verify: check an output tree of strewmill; exit 0 when all is well, 1 when anything is
// wrong or cannot be read, 2 for a usage error.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "cli.h"
#include "fennistock/common/error.h"
#include "progress.h"
#include "verify.h"
#include "workers.h"

namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int run(int argc, char** argv) {
  using namespace fennistock;
  auto parsed = verify::parse_verify_cli(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (const auto* exit = std::get_if<companion::CliExit>(&parsed)) {
    write(stdout, exit->out);
    write(stderr, exit->err);
    return exit->code;
  }
  const verify::VerifyCli& cli = std::get<verify::VerifyCli>(parsed);
  companion::ProgressLine progress("strewmill-verify: checked");
  const verify::VerifyOptions options{.out = cli.out,
                                      .dat_dir = cli.dat_dir,
                                      .threads = companion::usable_cores(),
                                      .on_files_listed = [&](size_t n) { progress.set_total(n); },
                                      .on_file_done = [&] { progress.advance(); }};
  auto report = verify::verify_tree(options);
  progress.finish();
  if (!report.ok()) {
    write(stderr, format_error_report(report.error()));
    return 1;
  }
  for (const std::string& note : report->notes) write(stderr, "strewmill-verify: note: " + note + "\n");
  write(stdout, verify::format_report(*report));
  return report->problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe fails a write instead of killing the process
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Error: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
  } catch (...) {
    std::fputs("Error: unexpected failure\n", stderr);
  }
  return 1;
}
