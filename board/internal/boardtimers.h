// boardtimers.h: the table of timer handles and the register accesses of
// the timer, watchdog and IRIG-B calls. Every access goes through the bridge
// under handle 220 + timer handle: a plain access to the mapped block of a
// local board, a word transfer to module 4 of a remote device.
#ifndef ZAV_BOARDTIMERS_H
#define ZAV_BOARDTIMERS_H

#include <stddef.h>

#include "wintypes.h"
#include "zavzolt.h"

extern INSTANCE_ZAVZOLT zavZoltcard[ZAV_ZOLT_TIMER_HANDLES];

// True when `handle` lies in 0-15 and is in use.
bool TimerHandleInUse(int handle);

// The handle's register at byte `offset`; `label` reaches only the bridge log.
WORD TimerRead(int handle, size_t offset, const char* label);
void TimerWrite(int handle, size_t offset, WORD value, const char* label);

// TimerRead that also tells whether the read was answered: 0 or the data
// channel's error (a local read always succeeds).
int TimerReadChecked(int handle, size_t offset, const char* label, WORD* value);

// True when the handle's device is remote.
inline bool TimerIsRemote(int handle) { return zavZoltcard[handle].globreg == nullptr; }

#define ZOLT_TIMER_LABEL(reg) "zavZoltcard[handle].globreg->" #reg

#endif  // ZAV_BOARDTIMERS_H
