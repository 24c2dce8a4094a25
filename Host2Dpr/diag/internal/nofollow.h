// nofollow.h: opening the files that the SDK creates or truncates in the
// current directory (options file, logs, dumps) without following a symbolic
// link at the last path component, so a planted link cannot redirect a write.
#ifndef ZAV_NOFOLLOW_H
#define ZAV_NOFOLLOW_H

#include <stdio.h>

// Opens `path` like fopen() with `mode` ("w", "a", "r", "w+", "a+", "r+"),
// adding O_NOFOLLOW. Returns nullptr with errno set (ELOOP for a link).
// Thread-safe.
FILE* FOpenNoFollow(const char* path, const char* mode);

// The same as a descriptor: open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0644).
// Returns -1 with errno set. Thread-safe.
int OpenNoFollow(const char* path, int flags);

#endif  // ZAV_NOFOLLOW_H
