// steptiming.cpp: the clock, the running-time prefix and the timing log.
// One mutex serialises the process-wide timing state, so that a trace line
// takes its times and is written as one step: deltas and the order of lines
// in the log agree whatever thread writes them.
#include "steptiming.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <mutex>

#include "fmtcut.h"
#include "nofollow.h"

namespace {

// One tick is one nanosecond. NowTicks, QueryPerformanceFrequency and the prefix arithmetic all
// assume this unit.
constexpr int64_t kTicksPerSecond = 1000000000;
// The joined buffer holds 99 characters and a terminator. With a 55-character prefix, 44 remain
// for the caller's format and the newline.
constexpr size_t kMaxTraceFormat = 99;  // joined prefix, format and newline
const char kTimingLogName[] = "QorbTiming.log";

// Every field is read and written only under `mutex`. logFailed stops each later line from
// retrying a failed open until CloseTimeStampLog clears it.
struct TimingState {
  std::mutex mutex;
  FILE* log = nullptr;
  bool logFailed = false;
  bool clockStarted = false;
  int64_t startTick = 0;
  int64_t previousTick = 0;
  int64_t frequency = kTicksPerSecond;
};

// The static pointer is set up on first use, and that setup is thread-safe, so a trace line sent
// before main still finds a ready mutex.
TimingState& State() {
  // Never destroyed: trace lines may still come from static destructors.
  static TimingState* state = new TimingState;
  return *state;
}

// The monotonic clock does not jump when the wall clock is set. For example, 2 s and 500 ns give
// 2000000500 ticks.
int64_t NowTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec;
}

// Callers hold the state's mutex.
void RunningNDeltaLocked(TimingState& s, double* running, double* delta) {
  // The first call in the process starts the clock, so it reports 0 s and 0 ms.
  const int64_t now = NowTicks();
  if (!s.clockStarted) {
    s.clockStarted = true;
    s.frequency = kTicksPerSecond;
    s.startTick = now;
    s.previousTick = now;
  }
  // For example, with a start at 1000000000, a previous tick at 1200000000 and now at 1250000000,
  // delta = 1000 * 50000000 / 1e9 = 50 ms and running = 250000000 / 1e9 = 0.25 s.
  const double freq = static_cast<double>(s.frequency);
  *delta = 1000.0 * static_cast<double>(now - s.previousTick) / freq;
  *running = static_cast<double>(now - s.startTick) / freq;
  s.previousTick = now;
}

// Returns 0 when the log is already open. Mode "w" truncates, so each process, or each reopen
// after CloseTimeStampLog, starts an empty file.
int InitProfilerLocked(TimingState& s) {
  if (s.log != nullptr) return 0;
  if (s.logFailed) return -1;
  s.log = FOpenNoFollow(kTimingLogName, "w");
  if (s.log == nullptr) {
    s.logFailed = true;
    return -1;
  }
  return 0;
}

void FormatPrefix(char* out, size_t size, double running, double delta) {
  snprintf(out, size, "Runningtime (sec): %10.6f (delta (ms) = %8.3f): ", running, delta);
}

// The times are taken before the log is opened, so even a print that fails moves the previous tick
// forward, and the next delta counts from that print.
int VTimeStampFPrint(const char* format, va_list args) {
  if (format == nullptr) return -1;
  TimingState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  double running, delta;
  RunningNDeltaLocked(s, &running, &delta);
  if (InitProfilerLocked(s) != 0) return -1;
  // The prefix text holds no '%', so vfprintf copies it out literally, ahead of the caller's
  // conversions.
  char joined[kMaxTraceFormat + 1];
  FormatPrefix(joined, sizeof joined, running, delta);
  size_t used = strlen(joined);
  // The format may take only the room left after the prefix, for example 99 - 55 = 44 characters.
  const size_t keep = FormatCutLength(format, kMaxTraceFormat - used);
  memcpy(joined + used, format, keep);
  used += keep;
  // A newline is added only when the whole format fit and room is left. A format that was cut ends
  // without one.
  if (format[keep] == '\0' && used < kMaxTraceFormat) joined[used++] = '\n';
  joined[used] = '\0';
  // When the format was cut, arguments for the dropped conversions are not read.
  vfprintf(s.log, joined, args);
  fflush(s.log);
  return 0;
}

}  // namespace

// Counter differences divided by this value give seconds, because both use the tick unit of
// NowTicks.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (lpFrequency == nullptr) return FALSE;
  lpFrequency->QuadPart = kTicksPerSecond;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* ticks) {
  if (ticks == nullptr) return FALSE;
  ticks->QuadPart = NowTicks();
  return TRUE;
}

// This shares the previous tick with the trace lines, so calling it shortens the delta of the next
// TimeStampFPrint. Null outputs are allowed, and the clock still advances.
void GetRunningNDeltaTime(double* pRunningTimeSec, double* pDeltaTimeMillisec) {
  TimingState& s = State();
  double running, delta;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    RunningNDeltaLocked(s, &running, &delta);
  }
  if (pRunningTimeSec != nullptr) *pRunningTimeSec = running;
  if (pDeltaTimeMillisec != nullptr) *pDeltaTimeMillisec = delta;
}

// Only locals are formatted, so that happens outside the lock. A failure to open the log is
// ignored here.
void GenRunningNDeltaStringN(char* pString, size_t size) {
  TimingState& s = State();
  double running, delta;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    RunningNDeltaLocked(s, &running, &delta);
    InitProfilerLocked(s);
  }
  if (pString != nullptr && size > 0) FormatPrefix(pString, size, running, delta);
}

void GenRunningNDeltaString(char* pString) {
  GenRunningNDeltaStringN(pString, RUNNING_N_DELTA_STRING_SIZE);
}

int InitProfiler(void) {
  TimingState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return InitProfilerLocked(s);
}

int TimeStampFPrint(LPCSTR lpszFormat, ...) {
  va_list args;
  va_start(args, lpszFormat);
  const int rc = VTimeStampFPrint(lpszFormat, args);
  va_end(args);
  return rc;
}

// The clock is not touched, so the next trace line's delta still counts from the last prefixed
// line.
int JustFPrint(LPCSTR lpszFormat, ...) {
  if (lpszFormat == nullptr) return -1;
  TimingState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (InitProfilerLocked(s) != 0) return -1;
  va_list args;
  va_start(args, lpszFormat);
  vfprintf(s.log, lpszFormat, args);
  va_end(args);
  fflush(s.log);
  return 0;
}

int TimeStampErrorFPrint(int errorNum, LPCSTR lpszFormat, ...) {
  (void)errorNum;
  return TimeStampFPrint(lpszFormat,
                         "TimeStampErrorFPrint needs to resolve CHost2Dpr::GetErrorString call!");
}

// The clock start is kept, so the running time continues across a reopen of the log.
int CloseTimeStampLog(void) {
  TimingState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.log != nullptr) fclose(s.log);
  s.log = nullptr;
  s.logFailed = false;
  return 0;
}

void GenDateTimeStringN(char* pString, size_t size) {
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (pString == nullptr || size == 0) return;
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    pString[0] = '\0';
    return;
  }
  // The month is clamped so an out-of-range tm_mon cannot index past the table.
  const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  char text[64];
  // The day is padded with a space to width 2. A four-digit year gives 16 characters.
  const int len =
      snprintf(text, sizeof text, "%04d%s%2d-%02d%02d%02d", local.tm_year + 1900, kMonths[month],
               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  // The copy is cut to size - 1 characters, so a short buffer still ends with a terminator.
  if (n > size - 1) n = size - 1;
  memcpy(pString, text, n);
  pString[n] = '\0';
}

void GenDateTimeString(char* pString) { GenDateTimeStringN(pString, DATE_TIME_STRING_SIZE); }

void StartWinTimer(LARGE_INTEGER* pWinTimer) {
  if (pWinTimer != nullptr) pWinTimer->QuadPart = NowTicks();
}

uint64_t GetElapsedWinTime_MicroSec(LARGE_INTEGER* pWinTimer) {
  if (pWinTimer == nullptr) return 0;
  // The nanosecond difference is truncated to microseconds, for example 1234567 ns gives 1234 µs.
  return static_cast<uint64_t>(NowTicks() - pWinTimer->QuadPart) / 1000;
}

void InitDebugTimer(t_DebugTiming* pDebugTimer) {
  if (pDebugTimer == nullptr) return;
  for (t_Steps& step : pDebugTimer->debugSteps) {
    step.stepDataValid = 0;
    step.step_Elapsed_MilliSec = 0;
    step.stepDescription[0] = '\0';
  }
  pDebugTimer->currentStep = 0;
  StartWinTimer(&pDebugTimer->stepTimer);
}

void SnapshotDebugTimer(t_DebugTiming* pDebugTimer, const char* pStepDescription) {
  if (pDebugTimer == nullptr) return;
  const int index = pDebugTimer->currentStep;
  if (index < 0 || index >= MAX_DEBUG_STEPS) return;
  t_Steps& step = pDebugTimer->debugSteps[index];
  // Each step stores the time since InitDebugTimer, not since the previous step, so the steps are
  // cumulative. Microseconds are truncated to whole milliseconds.
  step.step_Elapsed_MilliSec =
      static_cast<uint32_t>(GetElapsedWinTime_MicroSec(&pDebugTimer->stepTimer) / 1000);
  snprintf(step.stepDescription, sizeof step.stepDescription, "%s completed at %u",
           pStepDescription != nullptr ? pStepDescription : "", step.step_Elapsed_MilliSec);
  step.stepDataValid = 1;
  pDebugTimer->currentStep = index + 1;
}

uint32_t TotalMillisecDebugTimer(t_DebugTiming* pDebugTimer) {
  if (pDebugTimer == nullptr) return 0;
  const int count = pDebugTimer->currentStep;
  if (count <= 0) return 0;
  // The steps are cumulative, so the last recorded one is the total. The index is clamped in case
  // currentStep reaches MAX_DEBUG_STEPS.
  const int last = count < MAX_DEBUG_STEPS ? count - 1 : MAX_DEBUG_STEPS - 1;
  return pDebugTimer->debugSteps[last].step_Elapsed_MilliSec;
}

void PrintStepsDebugTimer(t_DebugTiming* pDebugTimer, char* pSummaryDescription) {
  if (pDebugTimer == nullptr) return;
  TimeStampFPrint("%s\n", pSummaryDescription != nullptr ? pSummaryDescription : "");
  // Steps are recorded in order after InitDebugTimer, so the valid ones are contiguous and the
  // loop stops at the first unrecorded one.
  for (int i = 0; i < MAX_DEBUG_STEPS && pDebugTimer->debugSteps[i].stepDataValid; ++i) {
    JustFPrint("%s\n", pDebugTimer->debugSteps[i].stepDescription);
  }
  // A blank line separates this summary from the next output in the log.
  JustFPrint("\n");
}
