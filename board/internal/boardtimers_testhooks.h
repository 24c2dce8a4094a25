// boardtimers_testhooks.h: lets tests start from a free handle table. Not
// exported.
#ifndef ZAV_BOARDTIMERS_TESTHOOKS_H
#define ZAV_BOARDTIMERS_TESTHOOKS_H

// Frees every handle without closing anything, as at the first
// Init_Timers_Zolt.
void ResetTimerHandlesForTest();

#endif  // ZAV_BOARDTIMERS_TESTHOOKS_H
