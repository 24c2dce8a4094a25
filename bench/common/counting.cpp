// counting.cpp: the wrappers. Each one counts, then calls the C library's
// function found behind it; malloc and its kin call the C library's
// allocator directly, since looking it up could itself allocate.
// The wrappers are defined here under the C library's own names, which its
// fortified inline versions would clash with.
#undef _FORTIFY_SOURCE
#include "counting.h"

#include <dlfcn.h>
#include <poll.h>
#include <stddef.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

// Plain thread-local words: safe to touch from inside malloc.
__thread bool tCounting;
__thread uint64_t tSyscalls;
__thread uint64_t tAllocations;

void CountSyscall() {
  if (tCounting) ++tSyscalls;
}

void CountAllocation() {
  if (tCounting) ++tAllocations;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace zavbench {

void StartCounting() {
  tSyscalls = 0;
  tAllocations = 0;
  tCounting = true;
}

Counts StopCounting() {
  tCounting = false;
  Counts c;
  c.syscalls = tSyscalls;
  c.allocations = tAllocations;
  return c;
}

}  // namespace zavbench

// Each wrapper has the C library's signature; the function behind it is
// looked up once.
#define ZAV_BENCH_WRAP(ret, name, params, args)          \
  extern "C" ret name params {                           \
    CountSyscall();                                      \
    static const auto next = Next<ret(*) params>(#name); \
    return next args;                                    \
  }

ZAV_BENCH_WRAP(ssize_t, sendto,
               (int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                socklen_t tolen),
               (fd, buf, len, flags, to, tolen))
ZAV_BENCH_WRAP(ssize_t, send, (int fd, const void* buf, size_t len, int flags),
               (fd, buf, len, flags))
ZAV_BENCH_WRAP(ssize_t, sendmsg, (int fd, const msghdr* msg, int flags), (fd, msg, flags))
ZAV_BENCH_WRAP(ssize_t, recvfrom,
               (int fd, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen),
               (fd, buf, len, flags, from, fromlen))
ZAV_BENCH_WRAP(ssize_t, recv, (int fd, void* buf, size_t len, int flags), (fd, buf, len, flags))
ZAV_BENCH_WRAP(ssize_t, recvmsg, (int fd, msghdr* msg, int flags), (fd, msg, flags))
ZAV_BENCH_WRAP(int, poll, (pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
ZAV_BENCH_WRAP(int, ppoll,
               (pollfd * fds, nfds_t count, const timespec* timeout, const sigset_t* mask),
               (fds, count, timeout, mask))
ZAV_BENCH_WRAP(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* timeout),
               (n, r, w, e, timeout))
ZAV_BENCH_WRAP(int, setsockopt, (int fd, int level, int name, const void* value, socklen_t len),
               (fd, level, name, value, len))
ZAV_BENCH_WRAP(int, getsockopt, (int fd, int level, int name, void* value, socklen_t* len),
               (fd, level, name, value, len))
ZAV_BENCH_WRAP(ssize_t, read, (int fd, void* buf, size_t len), (fd, buf, len))
// The checked forms a fortified caller reaches instead.
ZAV_BENCH_WRAP(ssize_t, __recv_chk, (int fd, void* buf, size_t len, size_t size, int flags),
               (fd, buf, len, size, flags))
ZAV_BENCH_WRAP(ssize_t, __recvfrom_chk,
               (int fd, void* buf, size_t len, size_t size, int flags, sockaddr* from,
                socklen_t* fromlen),
               (fd, buf, len, size, flags, from, fromlen))
ZAV_BENCH_WRAP(int, __poll_chk, (pollfd * fds, nfds_t count, int timeout, size_t size),
               (fds, count, timeout, size))
ZAV_BENCH_WRAP(ssize_t, __read_chk, (int fd, void* buf, size_t len, size_t size),
               (fd, buf, len, size))
ZAV_BENCH_WRAP(ssize_t, write, (int fd, const void* buf, size_t len), (fd, buf, len))

extern "C" void* malloc(size_t size) {
  CountAllocation();
  return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  CountAllocation();
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size) {
  CountAllocation();
  return __libc_realloc(p, size);
}
