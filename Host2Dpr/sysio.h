// sysio.h: EINTR-safe wrappers of the system calls the transports wait and
// move bytes with, and the monotonic clock. Internal; never exported.
#ifndef ZAV_SYSIO_H
#define ZAV_SYSIO_H

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

// Milliseconds of the monotonic clock.
uint64_t SysMonotonicMs();

// poll() that resumes after a signal with the time that is left. Returns the
// number of ready descriptors (0 on time-out) or -errno. timeoutMs 0 only
// polls; a negative time-out is taken as 0, so no wait here is unlimited.
int SysPoll(pollfd* fds, nfds_t count, int timeoutMs);

// Waits until `fd` is readable. 1: readable, 0: time-out, -errno: failure.
int SysWaitReadable(int fd, int timeoutMs);

// sendto() and recvfrom() retried after a signal. Return the byte count
// (for recvfrom with MSG_TRUNC, the datagram's whole length) or -errno.
ssize_t SysSendTo(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                  socklen_t toLen);
ssize_t SysRecvFrom(int fd, void* buf, size_t len, int flags, sockaddr* from,
                    socklen_t* fromLen);

// Receives one datagram within `timeoutMs`, in one system call where it can:
// the socket's receive time-out (SO_RCVTIMEO) bounds a blocking recvfrom(),
// so a reply costs no separate readiness wait. `*armedMs` remembers the
// time-out last set on `fd` (-1: none), so the usual call sets nothing. A
// signal resumes the wait with the time that is left, never a fresh one;
// timeoutMs 0 only looks. The socket must be in blocking mode. Returns the
// byte count (with MSG_TRUNC, the datagram's whole length), -EAGAIN when the
// time ran out, or -errno.
ssize_t SysRecvFromWithin(int fd, void* buf, size_t len, int flags, sockaddr* from,
                          socklen_t* fromLen, int timeoutMs, int* armedMs);

// close() once: EINTR is not retried, since the descriptor is gone either
// way on Linux. Returns 0 or -errno.
int SysClose(int fd);

#endif  // ZAV_SYSIO_H
