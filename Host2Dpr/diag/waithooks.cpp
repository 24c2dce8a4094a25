// waithooks.cpp: the sleeps and time-outs that tests may shorten.
#include "waithooks.h"

#include <time.h>
#include <atomic>

#include "waithooks_testhooks.h"

namespace {
std::atomic<WaitHook> g_sleep_hook{nullptr};
std::atomic<WaitHook> g_timeout_hook{nullptr};
}  // namespace

void SetSleepHook(WaitHook hook) { g_sleep_hook.store(hook); }
void SetTimeoutHook(WaitHook hook) { g_timeout_hook.store(hook); }

void HookedSleepMs(uint32_t ms) {
  if (WaitHook hook = g_sleep_hook.load()) ms = hook(ms);
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
    // EINTR: sleep on for what is left.
  }
}

uint32_t HookedTimeoutMs(uint32_t ms) {
  if (WaitHook hook = g_timeout_hook.load()) return hook(ms);
  return ms;
}
