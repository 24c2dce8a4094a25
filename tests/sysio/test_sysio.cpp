// test_sysio.cpp: the wrappers of open, ioctl, read, write and seek return
// -errno on failure and never give up on a signal that came before any byte
// moved.
#include "sysio.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "waituntil.h"

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

TEST(SysIo, FailuresComeBackAsMinusErrno) {
  Pipe p;
  char byte = 0;
  int count = 0;
  EXPECT_EQ(SysOpen("no-such-file", O_RDONLY), -ENOENT);
  EXPECT_EQ(SysIoctl(-1, FIONREAD, &count), -EBADF);
  EXPECT_EQ(SysRead(-1, &byte, 1), -EBADF);
  EXPECT_EQ(SysWrite(-1, &byte, 1), -EBADF);
  EXPECT_EQ(SysSeek(p.fd[0], 0), -ESPIPE);
  EXPECT_EQ(SysClose(-1), -EBADF);
}

TEST(SysIo, CallsThatSucceedPassTheirResultOn) {
  const int fd = SysOpen("data", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // added for every open
  EXPECT_EQ(SysWrite(fd, "abcdef", 6), 6);
  EXPECT_EQ(SysSeek(fd, 2), 0);
  char text[8] = {};
  EXPECT_EQ(SysRead(fd, text, sizeof text), 4);
  EXPECT_STREQ(text, "cdef");
  EXPECT_EQ(SysClose(fd), 0);

  Pipe p;
  ASSERT_EQ(SysWrite(p.fd[1], "xyz", 3), 3);
  int pending = 0;
  EXPECT_EQ(SysIoctl(p.fd[0], FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 3);
}

void CountSignal(int) {}

// A reader blocked on an empty pipe is pestered with signals that do not
// restart system calls; it still returns the byte that comes at last.
TEST(SysIo, SignalsDuringABlockingReadAreRetried) {
  struct sigaction action {};
  action.sa_handler = CountSignal;  // no SA_RESTART: read() sees EINTR
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  Pipe p;
  std::atomic<bool> reading{false};
  char got = 0;
  ssize_t n = 0;
  std::thread reader([&] {
    reading = true;
    n = SysRead(p.fd[0], &got, 1);
  });
  ASSERT_TRUE(WaitUntil([&] { return reading.load(); }));
  for (int i = 0; i < 20; ++i) {
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(write(p.fd[1], "k", 1), 1);
  reader.join();
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(got, 'k');
}

}  // namespace
