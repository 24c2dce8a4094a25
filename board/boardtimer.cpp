// boardtimer.cpp: the carrier's general-purpose timer and its use as a
// watchdog. The timer counts ticks of `TMprescale` microseconds from
// `TMpreload`; TMcontrol bit 0 runs it, bit 1 reloads it at the end, bit 2
// interrupts at the end, bit 3 resets the board at the end.
#include "boardtimer.h"

#include "boardlocal.h"
#include "boardtimers.h"

WORD g_preloadval;

namespace {

constexpr WORD kRunBit = 0x1;
constexpr WORD kReloadBit = 0x2;
constexpr WORD kInterruptBit = 0x4;
constexpr WORD kGlobalResetBit = 0x8;

bool IsFlag(int f) { return f == 0 || f == 1; }

}  // namespace

bool TimerSetting(unsigned long microsecs, WORD* prescale, WORD* preload, int* leftover) {
  if (microsecs == 0 || microsecs > kMaxTimerMicrosecs) return false;
  const unsigned long scale = (microsecs - 1) / 0xFFFF + 1;  // 1..65535 here
  const unsigned long ticks = microsecs / scale;             // at most 65535
  *prescale = static_cast<WORD>(scale);
  *preload = static_cast<WORD>(ticks);
  *leftover = static_cast<int>(microsecs - ticks * scale);
  return true;
}

extern "C" {

int StartTimer_Zolt(int handle, unsigned long microsecsToCount, int reload_flag, int interrupt_flag,
                    int globreset_flag, int* timeoffset) {
  if (timeoffset == nullptr) return ekernelbadparam;
  *timeoffset = 0;
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  if (!IsFlag(reload_flag)) return eparmreload;
  if (!IsFlag(interrupt_flag)) return eparminterrupt;
  if (!IsFlag(globreset_flag)) return eparmglobalreset;
  // A prescale wider than 16 bits would be cut, to 0 at worst: refused
  // before anything is divided or written.
  if (microsecsToCount > kMaxTimerMicrosecs) return ekernelbadparam;
  if (interrupt_flag == 1 && TimerIsRemote(handle)) return enotforqorb;
  WORD running = 0;
  const int rc =
      TimerReadChecked(handle, ZOLT_REG(TMcontrol), ZOLT_TIMER_LABEL(TMcontrol), &running);
  if (rc != 0) return rc;
  if (running & kRunBit) return etimerrunning;
  WORD prescale = 0;
  WORD preload = 0;
  if (!TimerSetting(microsecsToCount, &prescale, &preload, timeoffset)) return 0;
  TimerWrite(handle, ZOLT_REG(TMprescale), prescale, ZOLT_TIMER_LABEL(TMprescale));
  TimerWrite(handle, ZOLT_REG(TMpreload), preload, ZOLT_TIMER_LABEL(TMpreload));
  const WORD control = static_cast<WORD>(kRunBit | (reload_flag ? kReloadBit : 0) |
                                         (interrupt_flag ? kInterruptBit : 0) |
                                         (globreset_flag ? kGlobalResetBit : 0));
  TimerWrite(handle, ZOLT_REG(TMcontrol), control, ZOLT_TIMER_LABEL(TMcontrol));
  return 0;
}

int StopTimer_Zolt(int handle, unsigned long* timervalue) {
  if (timervalue == nullptr) return ekernelbadparam;
  *timervalue = 0;
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  // A control word that was not read is not written back as 0, which would
  // drop the timer's mode bits.
  WORD control = 0;
  const int rc =
      TimerReadChecked(handle, ZOLT_REG(TMcontrol), ZOLT_TIMER_LABEL(TMcontrol), &control);
  if (rc != 0) return rc;
  TimerWrite(handle, ZOLT_REG(TMcontrol), control & ~kRunBit, ZOLT_TIMER_LABEL(TMcontrol));
  return ReadTimerValue_Zolt(handle, timervalue);
}

int ReadTimerValue_Zolt(int handle, unsigned long* timervalue) {
  if (timervalue == nullptr) return ekernelbadparam;
  *timervalue = 0;
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  WORD counter = 0;
  WORD prescale = 0;
  int rc = TimerReadChecked(handle, ZOLT_REG(TMcounter), ZOLT_TIMER_LABEL(TMcounter), &counter);
  if (rc == 0)
    rc = TimerReadChecked(handle, ZOLT_REG(TMprescale), ZOLT_TIMER_LABEL(TMprescale), &prescale);
  if (rc != 0) return rc;
  *timervalue = static_cast<unsigned long>(counter) * prescale;
  return 0;
}

BOOL IsTimerRunning_Zolt(int handle, int* errorcondition) {
  if (errorcondition != nullptr) *errorcondition = 0;
  if (!TimerHandleInUse(handle)) {
    if (errorcondition != nullptr) *errorcondition = ebaddevhandle;
    return FALSE;
  }
  // The answer is a BOOL: a control word that was not read says FALSE, and
  // *errorcondition tells why.
  WORD control = 0;
  const int rc =
      TimerReadChecked(handle, ZOLT_REG(TMcontrol), ZOLT_TIMER_LABEL(TMcontrol), &control);
  if (rc != 0) {
    if (errorcondition != nullptr) *errorcondition = rc;
    return FALSE;
  }
  return (control & kRunBit) ? TRUE : FALSE;
}

int ResetWatchdogTimer_Zolt(int handle) {
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  WORD control = 0;
  int rc = TimerReadChecked(handle, ZOLT_REG(TMcontrol), ZOLT_TIMER_LABEL(TMcontrol), &control);
  if (rc != 0) return rc;
  if (!(control & kRunBit)) return etimernotrunning;
  // Stop, rewrite the preload, run again. A read that is not answered would
  // hand back 0: written back, that would leave the watchdog without its
  // preload or its mode, so the kick restores the control word it read
  // first and reports the failure instead.
  TimerWrite(handle, ZOLT_REG(TMcontrol), control & ~kRunBit, ZOLT_TIMER_LABEL(TMcontrol));
  WORD preload = 0;
  rc = TimerReadChecked(handle, ZOLT_REG(TMpreload), ZOLT_TIMER_LABEL(TMpreload), &preload);
  if (rc != 0) {
    TimerWrite(handle, ZOLT_REG(TMcontrol), control, ZOLT_TIMER_LABEL(TMcontrol));
    return rc;
  }
  g_preloadval = preload;
  TimerWrite(handle, ZOLT_REG(TMpreload), preload, ZOLT_TIMER_LABEL(TMpreload));
  WORD again = 0;
  rc = TimerReadChecked(handle, ZOLT_REG(TMcontrol), ZOLT_TIMER_LABEL(TMcontrol), &again);
  TimerWrite(handle, ZOLT_REG(TMcontrol), (rc == 0 ? again : control) | kRunBit,
             ZOLT_TIMER_LABEL(TMcontrol));
  return rc;
}

}  // extern "C"
