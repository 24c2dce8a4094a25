// irigbcd.h: decoding of the four BCD IRIG time words (word 1 first) into a
// time tag, shared by the discrete and ARINC 429 libraries so that both read
// the same time from the same words.
#ifndef ZAV_DIAG_IRIGBCD_H
#define ZAV_DIAG_IRIGBCD_H

#include <time.h>

#include "irigmoduletime.h"
#include "wintypes.h"

namespace zaviri {

constexpr unsigned kLeapYearDays = 366;

// Whether the year of a time tag is a leap year: a day 366 says so whatever
// the clock says; otherwise the local year decides (divisible by 4).
inline bool LeapYear(unsigned dayOfYear) {
  if (dayOfYear == kLeapYearDays) return true;
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return false;
  return (local.tm_year + 1900) % 4 == 0;
}

// The words name the second that is running out; the time tag is the next
// one. The year's last day carries into day 1.
inline void DecodeIrigWords(const WORD w[4], t_IrigOnModuleTime* t) {
  auto digit = [](WORD v, int n) { return static_cast<unsigned>((v >> (4 * n)) & 0xF); };
  unsigned days = 100 * digit(w[0], 2) + 10 * digit(w[0], 1) + digit(w[0], 0);
  unsigned hours = 10 * digit(w[1], 3) + digit(w[1], 2);
  unsigned minutes = 10 * digit(w[1], 1) + digit(w[1], 0);
  unsigned seconds = 10 * digit(w[2], 3) + digit(w[2], 2);
  const DWORD micro = 100000 * digit(w[2], 1) + 10000 * digit(w[2], 0) + 1000 * digit(w[3], 3) +
                      100 * digit(w[3], 2) + 10 * digit(w[3], 1) + digit(w[3], 0);
  if (++seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      if (++hours == 24) {
        hours = 0;
        const unsigned lastDay = LeapYear(days) ? kLeapYearDays : kLeapYearDays - 1;
        if (++days > lastDay) days = 1;
      }
    }
  }
  t->days = static_cast<WORD>(days);
  t->hours = static_cast<WORD>(hours);
  t->minutes = static_cast<WORD>(minutes);
  t->seconds = static_cast<WORD>(seconds);
  t->microsecs = micro;
}

}  // namespace zaviri

#endif  // ZAV_DIAG_IRIGBCD_H
