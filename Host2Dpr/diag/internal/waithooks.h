// waithooks.h: every sleep and time-out of the access layer that is long by
// nature (polls of hundreds of milliseconds, retry budgets of seconds) goes
// through these, so that tests can shorten them. Internal; never exported.
#ifndef ZAV_WAITHOOKS_H
#define ZAV_WAITHOOKS_H

#include <stdint.h>

// Sleeps `ms` milliseconds, or what the test hook makes of it. Thread-safe.
void HookedSleepMs(uint32_t ms);

// Returns the time-out to use in place of `ms`: `ms` itself unless a test
// has set a time-out hook. Thread-safe.
uint32_t HookedTimeoutMs(uint32_t ms);

#endif  // ZAV_WAITHOOKS_H
