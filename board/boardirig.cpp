// boardirig.cpp: the carrier's IRIG-B decoder: command, time available,
// seconds of the day, time of the year and control bits.
#include "boardirig.h"

#include "boardtimers.h"
#include "boardlocal.h"
#include "boardnames.h"

namespace {

constexpr WORD kIrigCommandMask = 0x300;
constexpr WORD kTimeAvailableBit = 0x400;
constexpr unsigned long kSecondsPerDay = 86400;

WORD Digit(WORD word, int shift, WORD mask) { return (word >> shift) & mask; }

// The handle test and the refusal of the express-card boards, which have no
// decoder. A failed board-type query is returned as it is.
int IrigHandleCheck(int handle) {
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  WORD type = 0;
  const int rc = Get_ZoltBoard_Type(static_cast<WORD>(zavZoltcard[handle].device_num), &type);
  if (rc < 0) return rc;
  return IsZavardBoard(type) ? enotforzavard : 0;
}

}  // namespace

unsigned long IrigSecondsOfDay(WORD command, WORD secondsOfDay) {
  const unsigned long seconds = (command & 1UL) * 65536UL + secondsOfDay + 1;
  return seconds % kSecondsPerDay;
}

t_IrigTime IrigTimeOfYear(WORD daysHours, WORD minsSecs) {
  unsigned days = Digit(daysHours, 14, 0x3) * 100 + Digit(daysHours, 10, 0xF) * 10 +
                  Digit(daysHours, 6, 0xF);
  unsigned hours = Digit(daysHours, 4, 0x3) * 10 + Digit(daysHours, 0, 0xF);
  unsigned minutes = Digit(minsSecs, 12, 0x7) * 10 + Digit(minsSecs, 8, 0xF);
  unsigned seconds = Digit(minsSecs, 4, 0x7) * 10 + Digit(minsSecs, 0, 0xF) + 1;
  // Digits beyond BCD can read past a field's range; each carry therefore
  // takes a whole unit off, so that every field ends inside its range.
  if (seconds >= 60) {
    seconds -= 60;
    ++minutes;
  }
  if (minutes >= 60) {
    minutes -= 60;
    ++hours;
  }
  if (hours >= 24) {
    hours -= 24;
    ++days;
  }
  if (days > 365) days = 0;
  return t_IrigTime{static_cast<WORD>(days), static_cast<WORD>(hours), static_cast<WORD>(minutes),
                    static_cast<WORD>(seconds)};
}

extern "C" {

int SetIrig_Zolt(int handle, WORD flag) {
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  TimerWrite(handle, ZOLT_REG(IRcommand), flag & kIrigCommandMask, ZOLT_TIMER_LABEL(IRcommand));
  return 0;
}

int IsIrigTimeavail_Zolt(int handle, int* availFlag) {
  if (availFlag == nullptr) return ekernelbadparam;
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  const WORD command = TimerRead(handle, ZOLT_REG(IRcommand), ZOLT_TIMER_LABEL(IRcommand));
  *availFlag = (command & kTimeAvailableBit) ? 1 : 0;
  return 0;
}

int GetIrigSeconds_Zolt(int handle, unsigned long* seconds) {
  if (seconds == nullptr) return ekernelbadparam;
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  const WORD command = TimerRead(handle, ZOLT_REG(IRcommand), ZOLT_TIMER_LABEL(IRcommand));
  const WORD sod = TimerRead(handle, ZOLT_REG(IRsecondsOfDay), ZOLT_TIMER_LABEL(IRsecondsOfDay));
  *seconds = IrigSecondsOfDay(command, sod);
  return 0;
}

int GetIrigTime_Zolt(int handle, t_IrigTime* IrigTime) {
  if (IrigTime == nullptr) return ekernelbadparam;
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  const WORD daysHours = TimerRead(handle, ZOLT_REG(IRdaysHours), ZOLT_TIMER_LABEL(IRdaysHours));
  const WORD minsSecs = TimerRead(handle, ZOLT_REG(IRminsSecs), ZOLT_TIMER_LABEL(IRminsSecs));
  *IrigTime = IrigTimeOfYear(daysHours, minsSecs);
  return 0;
}

int GetIrigControl_Zolt(int handle, unsigned long* control) {
  if (control == nullptr) return ekernelbadparam;
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  const WORD high = TimerRead(handle, ZOLT_REG(IRcontrol1), ZOLT_TIMER_LABEL(IRcontrol1));
  const WORD low = TimerRead(handle, ZOLT_REG(IRcontrol2), ZOLT_TIMER_LABEL(IRcontrol2));
  *control = (high & 0x7FFUL) << 16 | low;
  return 0;
}

}  // extern "C"
