// sysio.h: EINTR-safe wrappers of the system calls the transports and the
// kernel driver interface wait, open, control and move bytes with, and the
// monotonic clock. Each retries after a signal and returns -errno on
// failure, so no caller reads errno. Internal; never exported. Thread-safe.
#ifndef ZAV_SYSIO_H
#define ZAV_SYSIO_H

#include <fcntl.h>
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

// sendto() and recvfrom() retried after a signal. Return the byte count
// (for recvfrom with MSG_TRUNC, the datagram's whole length) or -errno.
ssize_t SysSendTo(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                  socklen_t toLen);
ssize_t SysRecvFrom(int fd, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromLen);

// Receives one datagram into `msg` within `timeoutMs`, in one system call
// where it can: the socket's receive time-out (SO_RCVTIMEO) bounds a
// blocking recvmsg(), so a reply costs no separate readiness wait.
// `*armedMs` remembers the time-out last set on `fd` (-1: none), so the
// usual call sets nothing. A signal resumes the wait with the time that is
// left, never a fresh one; timeoutMs 0 only looks. The socket must be in
// blocking mode. Every attempt starts from the msg_namelen and
// msg_controllen given; on return they hold what recvmsg() left. Returns the
// byte count
// (with MSG_TRUNC, the datagram's whole length), -EAGAIN when the time ran
// out, or -errno.
ssize_t SysRecvMsgWithin(int fd, msghdr* msg, int flags, int timeoutMs, int* armedMs);

// open() retried after a signal; O_CLOEXEC is always added. Returns the
// descriptor or -errno.
int SysOpen(const char* path, int flags, mode_t mode = 0);

// ioctl() retried after a signal. Returns the request's result (0 or more)
// or -errno.
int SysIoctl(int fd, unsigned long request, void* arg);

// read() and write() retried after a signal that came before any byte
// moved. Return the byte count or -errno.
ssize_t SysRead(int fd, void* buf, size_t len);
ssize_t SysWrite(int fd, const void* buf, size_t len);

// lseek64(fd, position, SEEK_SET). Returns 0 or -errno.
int SysSeek(int fd, off64_t position);

// close() once: EINTR is not retried, since the descriptor is gone either
// way on Linux. Returns 0 or -errno.
int SysClose(int fd);

#endif  // ZAV_SYSIO_H
