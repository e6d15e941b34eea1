#include "core/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

namespace qelo {
namespace {

std::atomic<int> g_signals{0};
void count_signal(int) { ++g_signals; }

// A small pipe fills at once, so the writer blocks (interrupted by
// signals, which this handler does not restart) and gets short writes.
TEST(WriteAll, WritesEverythingThroughSignalsAndShortWrites) {
  struct sigaction action {
  }, old{};
  action.sa_handler = count_signal;  // no SA_RESTART: blocked writes see EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);

  std::string text(1 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  const pthread_t writer = ::pthread_self();
  std::string got;
  std::thread reader([&] {
    char buf[1000];
    for (int n = 0;; ++n) {
      if (n % 16 == 0) ::pthread_kill(writer, SIGUSR1);
      ssize_t r = ::read(fds[0], buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
  });
  EXPECT_TRUE(write_all(fds[1], text));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GT(g_signals.load(), 0);
  EXPECT_TRUE(got == text) << got.size() << " of " << text.size() << " bytes arrived";
}

TEST(WriteAll, ReportsARefusingDescriptorWithItsErrno) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  errno = 0;
  EXPECT_FALSE(write_all(fds[1], "lost"));
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(write_all(fds[1], ""));  // nothing to write: no call at all
}

}  // namespace
}  // namespace qelo
