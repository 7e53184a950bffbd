// The strewmill tool: parse the command line, set up logging, run, report.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli.h"
#include "driver.h"
#include "entry.h"
#include "fennistock/common/error.h"
#include "logging.h"

namespace {

using fennistock::tool::write_stream;

int run_tool(int argc, char** argv) {
  using namespace fennistock::tool;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::variant<Cli, CliExit> parsed = parse_cli(std::move(args));
  if (const CliExit* exit = std::get_if<CliExit>(&parsed)) {
    write_stream(stdout, exit->out);
    write_stream(stderr, exit->err);
    return exit->code;
  }
  const Cli& cli = std::get<Cli>(parsed);
  setup_logging(cli.verbose);
  const fennistock::Status status = run(cli);
  if (!status.ok()) {
    write_stream(stderr, fennistock::format_error_report(status.error()));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return fennistock::tool::guarded_main(argc, argv, run_tool); }
