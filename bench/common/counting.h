// counting.h: counts, on the calling thread only, the system calls the
// transports wait, send and receive with (through wrappers of their C
// library functions, which this program puts in front of the C library's)
// and the heap allocations (malloc, calloc, realloc, and so operator new).
// Another thread, such as the simulated device's, is never counted.
#ifndef ZAV_BENCH_COUNTING_H
#define ZAV_BENCH_COUNTING_H

#include <stdint.h>

namespace zavbench {

struct Counts {
  uint64_t syscalls = 0;
  uint64_t allocations = 0;
  uint64_t exchanges = 0;  // filled in by the caller that knows them
};

// Starts counting on this thread from zero.
void StartCounting();
// Stops counting on this thread and returns what was counted.
Counts StopCounting();

}  // namespace zavbench

#endif  // ZAV_BENCH_COUNTING_H
