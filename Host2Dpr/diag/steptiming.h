// steptiming.h: the nanosecond monotonic clock, the running-time prefix of
// trace lines, the timing log "QorbTiming.log" and its print functions, two
// stopwatches and a date-time text.
#ifndef ZAV_STEPTIMING_H
#define ZAV_STEPTIMING_H

#include <stddef.h>
#include <stdint.h>

#include "wintypes.h"
#include "zavexport.h"

// Buffer sizes that callers of GenRunningNDeltaString and GenDateTimeString
// must provide. The prefix is 55 characters while the running time is below
// 1000 s and the delta below 10 000 ms, and longer after that.
#define RUNNING_N_DELTA_STRING_SIZE 128
#define DATE_TIME_STRING_SIZE 17

#define MAX_DEBUG_STEPS 100
#define STEP_DESCRIPTION_SIZE 260

// One step of a step stopwatch.
typedef struct t_Steps {
  int stepDataValid;               // 1 once the step was recorded
  uint32_t step_Elapsed_MilliSec;  // from the stopwatch's start to the step
  char stepDescription[STEP_DESCRIPTION_SIZE];
} t_Steps;

// A step stopwatch; the caller owns it and uses it from one thread at a time.
typedef struct t_DebugTiming {
  LARGE_INTEGER stepTimer;  // start tick
  int currentStep;          // number of steps recorded
  t_Steps debugSteps[MAX_DEBUG_STEPS];
} t_DebugTiming;

#ifdef __cplusplus
extern "C" {
#endif

// Every function below may be called from any thread at once. The timing
// state (clock start, previous prefix tick, timing log) is process-wide and
// serialised: each trace line takes its times and is written under one lock,
// so lines never mix and their order in the log is the order of their times.

// Stores 1 000 000 000 (ticks per second). Returns 1 (success).
ZAV_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
// Stores the monotonic clock in nanoseconds. Returns 1 (success).
ZAV_API BOOL QueryPerformanceCounter(LARGE_INTEGER* ticks);

// Seconds since the first call in the process (the first call gives 0 s and
// 0 ms) and milliseconds since the previous call on any thread.
ZAV_API void GetRunningNDeltaTime(double* pRunningTimeSec, double* pDeltaTimeMillisec);

// Writes "Runningtime (sec): %10.6f (delta (ms) = %8.3f): " into pString,
// which holds RUNNING_N_DELTA_STRING_SIZE bytes, and opens the timing log if
// it is not open yet.
ZAV_API void GenRunningNDeltaString(char* pString);

// Opens (creating or truncating) "QorbTiming.log" in the current directory
// unless it is open, never through a symbolic link. Returns 0, or -1 when
// it cannot be created; after a failure every call returns -1 without a new
// attempt until CloseTimeStampLog.
ZAV_API int InitProfiler(void);

// One line in the timing log: the running-time prefix, the caller's format
// and a newline, joined into one format of at most 99 characters (cut before
// a conversion that would not fit whole), printed and flushed. Returns 0, or
// -1 when the log cannot be created or lpszFormat is null.
ZAV_API int TimeStampFPrint(LPCSTR lpszFormat, ...) __attribute__((format(printf, 1, 2)));

// Prints lpszFormat with its arguments to the timing log as it stands (no
// prefix, no newline) and flushes. Returns 0 or -1 as TimeStampFPrint.
ZAV_API int JustFPrint(LPCSTR lpszFormat, ...) __attribute__((format(printf, 1, 2)));

// TimeStampFPrint(lpszFormat, <fixed text>): lpszFormat takes exactly one
// text conversion; errorNum and the further arguments are not used.
ZAV_API int TimeStampErrorFPrint(int errorNum, LPCSTR lpszFormat, ...);

// Closes the timing log if it is open and forgets an open failure; the next
// print creates the file again, empty. Returns 0.
ZAV_API int CloseTimeStampLog(void);

// Writes the local date and time as 16 characters, e.g. "2026Dec 7-041503",
// into pString, which holds DATE_TIME_STRING_SIZE bytes.
ZAV_API void GenDateTimeString(char* pString);

// Stopwatches. The caller owns the records; each record is used by one
// thread at a time.
ZAV_API void StartWinTimer(LARGE_INTEGER* pWinTimer);
// Microseconds since the tick in pWinTimer, truncated.
ZAV_API uint64_t GetElapsedWinTime_MicroSec(LARGE_INTEGER* pWinTimer);
// Clears all steps and starts the stopwatch.
ZAV_API void InitDebugTimer(t_DebugTiming* pDebugTimer);
// Records the next step as "<description> completed at <ms>"; does nothing
// once MAX_DEBUG_STEPS steps are recorded.
ZAV_API void SnapshotDebugTimer(t_DebugTiming* pDebugTimer, const char* pStepDescription);
// Milliseconds of the last recorded step, 0 when none is recorded.
ZAV_API uint32_t TotalMillisecDebugTimer(t_DebugTiming* pDebugTimer);
// Writes the summary as a trace line and the recorded steps after it to the
// timing log.
ZAV_API void PrintStepsDebugTimer(t_DebugTiming* pDebugTimer, char* pSummaryDescription);

#ifdef __cplusplus
}  // extern "C"

// Bounded forms of the two text functions, for callers that hold a buffer of
// another size: they write at most size - 1 characters and a terminator.
// Not exported. Thread-safe.
void GenRunningNDeltaStringN(char* pString, size_t size);
void GenDateTimeStringN(char* pString, size_t size);
#endif

#endif  // ZAV_STEPTIMING_H
