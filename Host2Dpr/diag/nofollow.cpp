// nofollow.cpp: O_NOFOLLOW opens behind a stdio-like interface.
#include "nofollow.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "sysio.h"

// Returns a descriptor, or -1 with errno set. O_NOFOLLOW makes the open fail when the last path
// component is a symbolic link, and the mode 0644 matters only when the flags include O_CREAT.
int OpenNoFollow(const char* path, int flags) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int fd = SysOpen(path, flags | O_NOFOLLOW, 0644);
  if (fd >= 0) return fd;
  // SysOpen reports a failure as -errno, so negating it puts the code back into errno.
  errno = -fd;
  return -1;
}

FILE* FOpenNoFollow(const char* path, const char* mode) {
  if (mode == nullptr || mode[0] == '\0') {
    errno = EINVAL;
    return nullptr;
  }
  // Only the first character picks the access, and a '+' anywhere adds reading and writing, so
  // "r+", "rb+" and "w+b" are all accepted.
  const bool plus = strchr(mode, '+') != nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  const int fd = OpenNoFollow(path, flags);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  // When fdopen fails, the descriptor is closed so it does not leak, and errno is saved first
  // because close may overwrite it.
  if (f == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}
