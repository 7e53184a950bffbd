// What the main of every tool of the project does around its run.
#pragma once

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace fennistock::tool {

// Writes `text` to `stream` and flushes it.
inline void write_stream(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Runs `run` and returns its exit status. A write past the file-size limit, or to a closed pipe,
// fails as an error the run reports (EFBIG, EPIPE) instead of killing the process before it can
// say what went wrong; an exception a library still throws (an allocation, a logging sink) ends
// the run with an error report and status 1, not the process.
inline int guarded_main(int argc, char** argv, int (*run)(int, char**)) {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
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

}  // namespace fennistock::tool
