// The pieces the companion tools share: the worker pool, the terminal-only progress line and the
// option conventions.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_support.h"
#include "progress.h"
#include "workers.h"

namespace fennistock::companion {
namespace {

using ::testing::HasSubstr;

// Each of 1000 counters must be hit exactly once with one, two and seven threads.
TEST(WorkersTest, EveryIndexRunsOnceWhateverTheThreadCount) {
  for (const unsigned threads : {1u, 2u, 7u}) {
    std::vector<std::atomic<int>> seen(1000);
    parallel_for(seen.size(), threads, [&](size_t i) { seen[i].fetch_add(1); });
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i << " with " << threads;
  }
  // With n of zero, fn must never be called.
  parallel_for(0, 4, [](size_t) { FAIL() << "no index to run"; });
  EXPECT_GE(usable_cores(), 1u);
}

// The exception thrown at index 17 must come out of parallel_for unchanged in type.
TEST(WorkersTest, AnExceptionReachesTheCaller) {
  EXPECT_THROW(parallel_for(100, 3,
                            [](size_t i) {
                              if (i == 17) throw std::runtime_error("seventeen");
                            }),
               std::runtime_error);
}

// Reads until read returns 0 or fails. The descriptors are non-blocking, so an empty pipe or pty
// ends the loop with EAGAIN instead of hanging.
std::string drain(int fd) {
  std::string text;
  char buf[256];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

TEST(ProgressLineTest, DrawnOnATerminalOnly) {
  int pipe_fds[2];
  // O_NONBLOCK lets drain stop when no more data is waiting.
  ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
  {
    // A pipe is not a terminal, so the line is disabled and both advances write nothing.
    ProgressLine line("checked", 2, pipe_fds[1]);
    EXPECT_FALSE(line.enabled());
    line.advance();
    line.advance();
  }
  ::close(pipe_fds[1]);
  EXPECT_EQ(drain(pipe_fds[0]), "");
  ::close(pipe_fds[0]);

  int master = -1;
  int slave = -1;
  // On a pseudo-terminal, isatty is true for the slave side, so this line is enabled.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  {
    ProgressLine line("checked", 2, slave);
    EXPECT_TRUE(line.enabled());
    line.advance();
    line.advance();  // the last one is always drawn
  }
  const std::string shown = drain(master);
  // The first advance draws because nothing has been drawn before.
  EXPECT_THAT(shown, HasSubstr("\rchecked 1/2\x1b[K"));
  EXPECT_THAT(shown, HasSubstr("\rchecked 2/2\x1b[K"));
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;  // erased at the end
  ::close(slave);
  ::close(master);
}

// A value option never takes a following argument as its value, and what is echoed is made safe.
TEST(ParseArgsTest, EmptyOrOptionLikeValuesAreUsageErrors) {
  // Each case must end as a usage error with status 2 and its message in standard error.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The last case checks that a control byte in the rejected value is echoed in escaped form.
  const Case cases[] = {
      {{"--out=", "--dat-dir", "d"}, "error: --out: a value is required, found nothing after `=` (use --out=VALUE)"},
      {{"--dat-dir=", "--out", "o"}, "error: --dat-dir: a value is required, found nothing after `=`"},
      {{"--out", "--dat-dir"}, "error: --out: a value is required, found the option-like `--dat-dir`"},
      {{"--out", "-\x1b[2J"}, "found the option-like `-\\x1B[2J`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CLI::App app;
    std::string out, dat_dir;
    configure_app(app, "usage: t --out DIR", "t 0.1.0");
    app.add_option("--out", out);
    app.add_option("--dat-dir", dat_dir);
    // The same option names are listed as value options, so the placement check applies to both.
    const auto exit = parse_args(app, c.args, "usage: t --out DIR", {"--out", "--dat-dir"});
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 2);
    EXPECT_THAT(exit->err, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace fennistock::companion
