// irigmoduletime.h: a decoded IRIG time tag of a module, as the discrete and
// the ARINC 429 libraries hand it to their callers. One record for both, so
// a program that uses both libraries holds one type. The guard is the name
// both libraries have always guarded the record with.
#ifndef ZAV_IRIG_ON_MODULE_TIME
#define ZAV_IRIG_ON_MODULE_TIME

#include <stddef.h>

#include "wintypes.h"

typedef struct {
  WORD days;  // day of the year, 1..366
  WORD hours;
  WORD minutes;
  WORD seconds;
  DWORD microsecs;
} t_IrigOnModuleTime;

static_assert(sizeof(t_IrigOnModuleTime) == 12, "t_IrigOnModuleTime size");
static_assert(offsetof(t_IrigOnModuleTime, days) == 0, "t_IrigOnModuleTime.days");
static_assert(offsetof(t_IrigOnModuleTime, hours) == 2, "t_IrigOnModuleTime.hours");
static_assert(offsetof(t_IrigOnModuleTime, minutes) == 4, "t_IrigOnModuleTime.minutes");
static_assert(offsetof(t_IrigOnModuleTime, seconds) == 6, "t_IrigOnModuleTime.seconds");
static_assert(offsetof(t_IrigOnModuleTime, microsecs) == 8, "t_IrigOnModuleTime.microsecs");

#endif  // ZAV_IRIG_ON_MODULE_TIME
