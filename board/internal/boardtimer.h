// boardtimer.h: the arithmetic of the carrier timer's settings.
#ifndef ZAV_BOARDTIMER_H
#define ZAV_BOARDTIMER_H

#include "wintypes.h"

// The longest count whose prescale fits the 16-bit register: 65535 ticks
// of 65535 µs.
constexpr unsigned long kMaxTimerMicrosecs = 65535UL * 65535UL;

// Prescale (µs per tick) and preload (ticks) for `microsecs`, and the
// microseconds the timer leaves uncounted. False, with nothing written, for
// 0 and for counts above kMaxTimerMicrosecs.
bool TimerSetting(unsigned long microsecs, WORD* prescale, WORD* preload, int* leftover);

#endif  // ZAV_BOARDTIMER_H
