// boardirig.h: decoding the carrier's IRIG-B time words.
#ifndef ZAV_BOARDIRIG_H
#define ZAV_BOARDIRIG_H

#include "wintypes.h"
#include "zoltregs.h"

// Seconds of the day from IRcommand (bit 0 is bit 16 of the count) and
// IRsecondsOfDay, plus the one second the decoder lags; always 0 to 86399.
unsigned long IrigSecondsOfDay(WORD command, WORD secondsOfDay);

// Day of the year, hours, minutes and seconds from the BCD words IRdaysHours
// and IRminsSecs, plus the one second the decoder lags, with its carries.
// Every field stays in range: seconds and minutes 0-59, hours 0-23, days
// 0-365 (a day that would pass 365 becomes 0).
t_IrigTime IrigTimeOfYear(WORD daysHours, WORD minsSecs);

#endif  // ZAV_BOARDIRIG_H
