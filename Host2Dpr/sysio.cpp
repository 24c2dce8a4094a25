// sysio.cpp: errno is turned into -errno here, and EINTR is retried here and
// nowhere else.
#include "sysio.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

uint64_t SysMonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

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

int SysWaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  const int r = SysPoll(&p, 1, timeoutMs);
  if (r <= 0) return r;
  if (p.revents & POLLNVAL) return -EBADF;
  // POLLERR without POLLIN (an ICMP error queued on the socket) still lets
  // the receive report it.
  return 1;
}

ssize_t SysSendTo(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                  socklen_t toLen) {
  for (;;) {
    const ssize_t n = ::sendto(fd, buf, len, flags, to, toLen);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

ssize_t SysRecvFrom(int fd, void* buf, size_t len, int flags, sockaddr* from,
                    socklen_t* fromLen) {
  for (;;) {
    const ssize_t n = ::recvfrom(fd, buf, len, flags, from, fromLen);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

int SysClose(int fd) { return ::close(fd) == 0 ? 0 : -errno; }
