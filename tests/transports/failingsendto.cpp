// failingsendto.cpp: sendto, defined in the test program itself, so that
// every call in the program reaches it before the C library's.
#include "failingsendto.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

#include <mutex>

namespace {

std::mutex gMutex;
int gFd = -1;
int gTimes = 0;

using SendTo = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);

SendTo SystemSendTo() {
  static const SendTo real = reinterpret_cast<SendTo>(dlsym(RTLD_NEXT, "sendto"));
  return real;
}

bool TakeFailure(int fd) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (fd != gFd || gTimes <= 0) return false;
  --gTimes;
  return true;
}

}  // namespace

namespace failingsendto {

void FailNext(int fd, int times) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFd = fd;
  gTimes = times;
}

}  // namespace failingsendto

extern "C" ssize_t sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
                          socklen_t toLen) {
  if (TakeFailure(fd)) {
    errno = ENOBUFS;
    return -1;
  }
  return SystemSendTo()(fd, buf, len, flags, to, toLen);
}
