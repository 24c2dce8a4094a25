// boardirig.cpp: the carrier's IRIG-B decoder: command, time available,
// seconds of the day, time of the year and control bits.
#include "boardirig.h"

#include "boardlocal.h"
#include "boardnames.h"
#include "boardtimers.h"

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

// Two registers read in order, with their bridge-log labels.
struct IrigPair {
  size_t offset[2];
  const char* label[2];
};
constexpr IrigPair kSecondsRegs = {{ZOLT_REG(IRcommand), ZOLT_REG(IRsecondsOfDay)},
                                   {ZOLT_TIMER_LABEL(IRcommand), ZOLT_TIMER_LABEL(IRsecondsOfDay)}};
constexpr IrigPair kTimeRegs = {{ZOLT_REG(IRdaysHours), ZOLT_REG(IRminsSecs)},
                                {ZOLT_TIMER_LABEL(IRdaysHours), ZOLT_TIMER_LABEL(IRminsSecs)}};
constexpr IrigPair kControlRegs = {{ZOLT_REG(IRcontrol1), ZOLT_REG(IRcontrol2)},
                                   {ZOLT_TIMER_LABEL(IRcontrol1), ZOLT_TIMER_LABEL(IRcontrol2)}};

// 0 with both words, or the error of the first read the device did not
// answer (the second is then not tried).
int ReadIrigWords(int handle, const IrigPair& regs, WORD words[2]) {
  for (int i = 0; i < 2; ++i) {
    const int rc = TimerReadChecked(handle, regs.offset[i], regs.label[i], &words[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

unsigned long IrigSecondsOfDay(WORD command, WORD secondsOfDay) {
  const unsigned long seconds = (command & 1UL) * 65536UL + secondsOfDay + 1;
  return seconds % kSecondsPerDay;
}

t_IrigTime IrigTimeOfYear(WORD daysHours, WORD minsSecs) {
  unsigned days =
      Digit(daysHours, 14, 0x3) * 100 + Digit(daysHours, 10, 0xF) * 10 + Digit(daysHours, 6, 0xF);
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
  WORD command = 0;
  const int read =
      TimerReadChecked(handle, ZOLT_REG(IRcommand), ZOLT_TIMER_LABEL(IRcommand), &command);
  if (read != 0) return read;
  *availFlag = (command & kTimeAvailableBit) ? 1 : 0;
  return 0;
}

int GetIrigSeconds_Zolt(int handle, unsigned long* seconds) {
  if (seconds == nullptr) return ekernelbadparam;
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  WORD words[2] = {};
  const int read = ReadIrigWords(handle, kSecondsRegs, words);
  if (read != 0) return read;
  *seconds = IrigSecondsOfDay(words[0], words[1]);
  return 0;
}

int GetIrigTime_Zolt(int handle, t_IrigTime* IrigTime) {
  if (IrigTime == nullptr) return ekernelbadparam;
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  WORD words[2] = {};
  const int read = ReadIrigWords(handle, kTimeRegs, words);
  if (read != 0) return read;
  *IrigTime = IrigTimeOfYear(words[0], words[1]);
  return 0;
}

int GetIrigControl_Zolt(int handle, unsigned long* control) {
  if (control == nullptr) return ekernelbadparam;
  const int rc = IrigHandleCheck(handle);
  if (rc != 0) return rc;
  WORD words[2] = {};
  const int read = ReadIrigWords(handle, kControlRegs, words);
  if (read != 0) return read;
  *control = (words[0] & 0x7FFUL) << 16 | words[1];
  return 0;
}

}  // extern "C"
