/*
 * Tests the descriptor helpers in a fresh directory that each test makes under /tmp and removes
 * afterwards. It checks O_CLOEXEC, positional reads, error text, closing after moves, FileState
 * changes and EINTR retries. The last test installs a SIGALRM handler without SA_RESTART and fires
 * a 10 ms interval timer while a read or write blocks on a pipe. A helper thread with SIGALRM
 * blocked unblocks that call later, so the signals land in the main thread's call.
 */
#include "fennistock/common/fd.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fennistock {
namespace {

namespace fs = std::filesystem;

class FdTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory. A failed ASSERT in
  // SetUp stops the test before it runs.
  void SetUp() override {
    char tmpl[] = "/tmp/fennistock-fd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FdTest, WritesReadsAndReadsAtOffsetsWithoutMovingThePosition) {
  auto w = open_fd(dir_ / "f", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_TRUE(w.ok());
  EXPECT_TRUE(::fcntl(w->get(), F_GETFD) & FD_CLOEXEC);
  const std::string text = "0123456789";
  ASSERT_TRUE(write_all(w->get(), text).ok());
  ASSERT_TRUE(w->close().ok());
  EXPECT_FALSE(w->valid());

  auto r = open_fd(dir_ / "f", O_RDONLY);
  ASSERT_TRUE(r.ok());
  std::vector<uint8_t> buf(4);
  // The file holds "0123456789", so 4 bytes at offset 6 are "6789".
  ASSERT_EQ(*pread_some(r->get(), buf, 6), 4u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "6789");
  EXPECT_EQ(*pread_some(r->get(), buf, 10), 0u);  // at the end
  EXPECT_EQ(*pread_some(r->get(), buf, 1000), 0u);
  // UINT64_MAX is above off_t's maximum, so pread_some fails without calling pread.
  EXPECT_FALSE(pread_some(r->get(), buf, UINT64_MAX).ok());
  ASSERT_EQ(*read_some(r->get(), buf), 4u);  // the position was not moved by pread
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "0123");

  const auto missing = open_fd(dir_ / "nope", O_RDONLY);
  ASSERT_FALSE(missing.ok());
  // Errno 2 is ENOENT, shown in IoError::os's message form.
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  EXPECT_FALSE(write_all(r->get(), "x").ok());  // opened read-only
}

TEST_F(FdTest, MovedDescriptorIsClosedOnce) {
  auto a = open_fd(dir_, O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(a.ok());
  const int raw = a->get();
  UniqueFd b = std::move(*a);
  EXPECT_FALSE(a->valid());
  EXPECT_EQ(b.get(), raw);
  UniqueFd c;
  c = std::move(b);
  EXPECT_EQ(c.get(), raw);
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  { UniqueFd gone = std::move(c); }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);  // closed with the last owner
}

TEST_F(FdTest, FileStateSeesWritesInPlaceButNotReads) {
  { std::FILE* f = std::fopen((dir_ / "f").c_str(), "w"); std::fputs("abc", f); std::fclose(f); }
  auto fd = open_fd(dir_ / "f", O_RDONLY);
  ASSERT_TRUE(fd.ok());
  const FileState before = *file_state(fd->get());
  EXPECT_EQ(before.size, 3);
  std::vector<uint8_t> buf(3);
  ASSERT_EQ(*read_some(fd->get(), buf), 3u);
  // A read changes no field of FileState, since FileState holds no access time.
  EXPECT_EQ(*file_state(fd->get()), before);

  // Rewritten in place with the same size, some time later: the times move.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  { std::FILE* f = std::fopen((dir_ / "f").c_str(), "r+"); std::fputs("xyz", f); std::fclose(f); }
  const FileState after = *file_state(fd->get());
  EXPECT_EQ(after.device, before.device);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.size, 3);
  EXPECT_NE(after.mtime_ns, before.mtime_ns);
  EXPECT_NE(after.ctime_ns, before.ctime_ns);

  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(file_type_name(st.st_mode), "directory");
  ASSERT_EQ(::mkfifo((dir_ / "p").c_str(), 0600), 0);
  // lstat describes the fifo itself; its S_IFIFO type maps to "fifo".
  ASSERT_EQ(::lstat((dir_ / "p").c_str(), &st), 0);
  EXPECT_EQ(file_type_name(st.st_mode), "fifo");
}

// The counter is atomic because the signal handler increments it while the test thread reads it.
std::atomic<int> g_alarms{0};
void on_alarm(int) { ++g_alarms; }

// Reads and writes that a signal interrupts (no SA_RESTART) go on instead of failing with EINTR.
TEST_F(FdTest, InterruptedReadsAndWritesContinue) {
  // sa_flags stays 0, which leaves out SA_RESTART. A blocked read or write that a signal
  // interrupts therefore fails with EINTR rather than being restarted.
  struct sigaction sa {};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd rd(fds[0]), wr(fds[1]);

  // The helper thread never takes the signal, so it lands in the blocked call of this thread.
  sigset_t alarm_only, previous;
  // SIGALRM is blocked before each helper thread starts, because a new thread inherits its
  // creator's mask. The old mask is then restored, so only this thread takes the signal.
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm_only, &previous);
  std::thread peer;
  const auto start_alarms = [] {
    // The first expiry and the interval are both 10 ms, so several alarms fire during the helper's
    // 100 ms wait.
    const itimerval every_10ms{{0, 10000}, {0, 10000}};
    ::setitimer(ITIMER_REAL, &every_10ms, nullptr);
  };
  const auto stop_alarms = [] {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
  };

  // A read that blocks until the peer writes, 100 ms later.
  peer = std::thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)::write(wr.get(), "late", 4);
  });
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The count is reset so that the check after the call shows the timer fired while the call was
  // blocked.
  g_alarms = 0;
  start_alarms();
  std::vector<uint8_t> buf(16);
  const auto got = read_some(rd.get(), buf);
  stop_alarms();
  peer.join();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, 4u);
  EXPECT_GT(g_alarms.load(), 0);

  // A write larger than the pipe holds, which blocks until the peer drains it.
  const std::string big(1 << 20, 'z');
  ::pthread_sigmask(SIG_BLOCK, &alarm_only, &previous);
  // The helper writes drained; join() finishes that thread before the main thread reads the value.
  size_t drained = 0;
  peer = std::thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char chunk[65536];
    while (drained < big.size()) {
      const ssize_t n = ::read(rd.get(), chunk, sizeof chunk);
      // A read error or end of data stops the drain early, and the equality check below then
      // fails.
      if (n <= 0) break;
      drained += static_cast<size_t>(n);
    }
  });
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  g_alarms = 0;
  start_alarms();
  const auto wrote = write_all(wr.get(), big);
  stop_alarms();
  peer.join();
  ASSERT_TRUE(wrote.ok()) << wrote.error().message();
  // Every byte of the 1 MiB reached the reader, so write_all went on after short writes and
  // interruptions.
  EXPECT_EQ(drained, big.size());
  EXPECT_GT(g_alarms.load(), 0);
  ::sigaction(SIGALRM, &old, nullptr);
}

}  // namespace
}  // namespace fennistock
