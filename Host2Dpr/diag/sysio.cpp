// sysio.cpp: errno is turned into -errno here, and EINTR is retried here and
// nowhere else.
#include "sysio.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// For example, 5 s and 250000000 ns give 5250 ms.
uint64_t SysMonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A negative timeout is clamped to 0, so this never blocks indefinitely. After EINTR the wait
// resumes with only the time left before the deadline, so signals cannot stretch the total wait.
int SysPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  const uint64_t deadline = SysMonotonicMs() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    const int r = ::poll(fds, count, timeoutMs);
    if (r >= 0) return r;
    if (errno != EINTR) return -errno;
    const uint64_t now = SysMonotonicMs();
    timeoutMs = now >= deadline ? 0 : static_cast<int>(deadline - now);
  }
}

ssize_t SysSendTo(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                  socklen_t toLen) {
  for (;;) {
    const ssize_t n = ::sendto(fd, buf, len, flags, to, toLen);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

ssize_t SysRecvFrom(int fd, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromLen) {
  for (;;) {
    const ssize_t n = ::recvfrom(fd, buf, len, flags, from, fromLen);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// Returns the byte count, or -errno, or -EAGAIN once the deadline passes. The caller keeps
// *armedMs per socket, holding the SO_RCVTIMEO value last set on it.
ssize_t SysRecvMsgWithin(int fd, msghdr* msg, int flags, int timeoutMs, int* armedMs) {
  const uint64_t deadline = SysMonotonicMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
  const socklen_t nameLen = msg->msg_namelen;
  const size_t controlLen = msg->msg_controllen;
  int left = timeoutMs;
  for (;;) {
    // recvmsg overwrites these lengths with what it received, so they are reset to the caller's
    // buffer sizes before each try.
    msg->msg_namelen = nameLen;
    msg->msg_controllen = controlLen;
    // With no time left, only a non-blocking try is made.
    if (left <= 0) {
      const ssize_t n = ::recvmsg(fd, msg, flags | MSG_DONTWAIT);
      return n >= 0 ? n : -errno;
    }
    // setsockopt is called only when the remaining time differs from the timeout already set. For
    // example, left = 1500 sets 1 s and 500000 µs.
    if (*armedMs != left) {
      // A zero timeval would mean "wait for ever": left is at least 1 here.
      const timeval tv{static_cast<time_t>(left / 1000),
                       static_cast<suseconds_t>(left % 1000) * 1000};
      if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return -errno;
      *armedMs = left;
    }
    const ssize_t n = ::recvmsg(fd, msg, flags);
    if (n >= 0) return n;
    const int e = errno;
    // EAGAIN or EWOULDBLOCK here means SO_RCVTIMEO expired. The loop checks the deadline again and
    // sets a shorter timeout for the time left.
    if (e != EINTR && e != EAGAIN && e != EWOULDBLOCK) return -e;
    const uint64_t now = SysMonotonicMs();
    if (now >= deadline) return -EAGAIN;
    left = static_cast<int>(deadline - now);
  }
}

int SysOpen(const char* path, int flags, mode_t mode) {
  for (;;) {
    // O_CLOEXEC keeps the descriptor from passing to programs started with exec.
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

int SysIoctl(int fd, unsigned long request, void* arg) {
  for (;;) {
    const int r = ::ioctl(fd, request, arg);
    if (r >= 0) return r;
    if (errno != EINTR) return -errno;
  }
}

ssize_t SysRead(int fd, void* buf, size_t len) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, len);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

ssize_t SysWrite(int fd, const void* buf, size_t len) {
  for (;;) {
    const ssize_t n = ::write(fd, buf, len);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// Seeks to an absolute position and returns 0 on success, not the new offset.
int SysSeek(int fd, off64_t position) { return ::lseek64(fd, position, SEEK_SET) < 0 ? -errno : 0; }

int SysClose(int fd) { return ::close(fd) == 0 ? 0 : -errno; }
