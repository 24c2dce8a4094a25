// steppedwallclock.h: a wall clock of the test program's own. Every reading
// of CLOCK_REALTIME in this program (the libraries under test included) is
// the system's reading plus an offset the test sets and steps; the other
// clocks pass through unchanged. The kernel goes on stamping by the
// system's clock, so a step here is what a process sees when the machine's
// clock steps while datagrams are on their way.
#ifndef ZAV_TESTS_UDP_STEPPEDWALLCLOCK_H
#define ZAV_TESTS_UDP_STEPPEDWALLCLOCK_H

#include <stdint.h>

namespace steppedclock {

constexpr int64_t kMs = 1000000;  // nanoseconds
constexpr int64_t kSecond = 1000 * kMs;

// Sets the offset of the program's wall clock from the system's, in ns.
void SetOffsetNs(int64_t ns);
// Moves the program's wall clock by `ns` (negative: back).
void StepNs(int64_t ns);
// Readings of CLOCK_REALTIME taken in this program so far.
uint64_t Readings();

// Restores the system's clock on scope exit.
struct ScopedOffset {
  explicit ScopedOffset(int64_t ns) { SetOffsetNs(ns); }
  ~ScopedOffset() { SetOffsetNs(0); }
  ScopedOffset(const ScopedOffset&) = delete;
  ScopedOffset& operator=(const ScopedOffset&) = delete;
};

}  // namespace steppedclock

#endif  // ZAV_TESTS_UDP_STEPPEDWALLCLOCK_H
