// waithooks_testhooks.h: test-only control of HookedSleepMs and
// HookedTimeoutMs. Only test programs include this; nothing here is exported.
#ifndef ZAV_WAITHOOKS_TESTHOOKS_H
#define ZAV_WAITHOOKS_TESTHOOKS_H

#include <stdint.h>

// A hook maps the requested milliseconds to the ones used. nullptr restores
// the real value. Set hooks before the threads that use them start.
using WaitHook = uint32_t (*)(uint32_t requested_ms);
void SetSleepHook(WaitHook hook);
void SetTimeoutHook(WaitHook hook);

// Restores both hooks on scope exit.
struct ScopedWaitHooks {
  ScopedWaitHooks(WaitHook sleep_hook, WaitHook timeout_hook) {
    SetSleepHook(sleep_hook);
    SetTimeoutHook(timeout_hook);
  }
  ~ScopedWaitHooks() {
    SetSleepHook(nullptr);
    SetTimeoutHook(nullptr);
  }
  ScopedWaitHooks(const ScopedWaitHooks&) = delete;
  ScopedWaitHooks& operator=(const ScopedWaitHooks&) = delete;
};

#endif  // ZAV_WAITHOOKS_TESTHOOKS_H
