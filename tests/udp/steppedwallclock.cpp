// steppedwallclock.cpp: clock_gettime, defined in the test program itself,
// so that every call in the program reaches it before the C library's.
#include "steppedwallclock.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<int64_t> gOffsetNs{0};
std::atomic<uint64_t> gReadings{0};

using ClockGetTime = int (*)(clockid_t, timespec*);

ClockGetTime SystemClockGetTime() {
  static const ClockGetTime real =
      reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

}  // namespace

namespace steppedclock {

void SetOffsetNs(int64_t ns) { gOffsetNs.store(ns); }
void StepNs(int64_t ns) { gOffsetNs.fetch_add(ns); }
uint64_t Readings() { return gReadings.load(); }

}  // namespace steppedclock

extern "C" int clock_gettime(clockid_t id, timespec* ts) {
  const int r = SystemClockGetTime()(id, ts);
  if (r != 0 || (id != CLOCK_REALTIME && id != CLOCK_REALTIME_COARSE)) return r;
  gReadings.fetch_add(1);
  constexpr int64_t kNs = 1000000000;
  int64_t ns = static_cast<int64_t>(ts->tv_sec) * kNs + ts->tv_nsec + gOffsetNs.load();
  ts->tv_sec = static_cast<time_t>(ns / kNs);
  ts->tv_nsec = static_cast<long>(ns % kNs);
  if (ts->tv_nsec < 0) {
    ts->tv_nsec += kNs;
    ts->tv_sec -= 1;
  }
  return 0;
}
