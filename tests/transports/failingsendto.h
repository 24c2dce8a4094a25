// failingsendto.h: sends on one UDP socket that fail in the system call, as
// they fail when the host's interface queue is full, so that a test can keep
// a message from going out while the socket stays as it was.
#ifndef ZAV_TESTS_TRANSPORTS_FAILINGSENDTO_H
#define ZAV_TESTS_TRANSPORTS_FAILINGSENDTO_H

namespace failingsendto {

// The next `times` sendto() calls on `fd` fail with ENOBUFS, sending
// nothing; every other call, on any descriptor, goes to the system.
// Replaces what an earlier call set. Thread-safe.
void FailNext(int fd, int times);

}  // namespace failingsendto

#endif  // ZAV_TESTS_TRANSPORTS_FAILINGSENDTO_H
