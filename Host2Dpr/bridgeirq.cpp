// bridgeirq.cpp: interrupts of remote modules (wait, stop, count) and the
// multiple-interrupt wait over remote connections and local modules, with
// one notification thread per remote handle and one thread for the local
// modules.
#include "bridgeirq.h"

#include <errno.h>
#include <stdint.h>
#include <time.h>

#include "bridgeinternal.h"
#include "bridgeio.h"
#include "bridgelog.h"
#include "bridgetable.h"
#include "errcodes.h"
#include "errtexts.h"
#include "kerneldev.h"
#include "kernelirq.h"
#include "steptiming.h"
#include "zolterrcodes.h"

namespace {

// Each wait on the interrupt channel lasts at most this long; b2drmWaitForModuleInterrupt repeats
// it until its own timeout has passed.
constexpr unsigned int kIntSliceMs = 50;         // one wait on the interrupt channel
constexpr DWORD kNotifyWaitMs = 100;             // one wait of a notification thread
constexpr DWORD kLocalWaitMs = 100;              // one kernel wait of the local thread
constexpr unsigned int kErrorBackoffMs = 100;    // after a failed wait
constexpr int kMaxLocalPositions = 257;
constexpr int kMaxRemotePositions = 288;
constexpr int kBitFieldPositions = 64;
constexpr int kNoModuleEntryType = kBridgeNoModuleType;
constexpr int kErrTextSize = 256;
constexpr int kArinc708Type = ZAVZOLT_MODTYPE_708;

// Pairs a module type with its interrupt offsets; BridgeInterruptOffsets searches the table below
// linearly.
struct TypeOffsets {
  int moduleType;
  BridgeIntOffsets offsets;
};

const TypeOffsets kTypeOffsets[] = {
    {4, {0xFF86, 0xFF88}},   // ARINC 429
    {5, {0x7012, 0x7013}},   // MIL-STD-1553
    {6, {0x7012, 0x7013}},   // MIL-STD-1760 serial
    {7, {0x7012, 0x7013}},   // ARINC 708
    {8, {0x00A8, 0x00A4}},   // ARINC 825 CAN
    {9, {0xFFB0, 0xFFB2}},   // H009
    {13, {0x7012, 0x7013}},  // discrete
    {18, {0x7012, 0x7013}},  // serial-plus
    {23, {0x0060, 0x0064}},  // ARINC 717
};

// Fills a caller buffer of kErrTextSize bytes with the text of an error code, for the log lines.
void ErrorText(int error, char* text) { Get_Error_String_QORB(error, kErrTextSize, text); }

// The state one multiple wait shares with its threads. `signalled` and
// `fired` change only under `mu`; the caller waits for `signalled`.
struct MultiWait {
  // Guards `signalled` and `fired`, and pairs with `cv` in the caller's timed wait.
  pthread_mutex_t mu;
  pthread_cond_t cv;
  bool signalled = false;
  uint64_t fired = 0;
  int numints = 0;
  const int* handles = nullptr;
  // Positions of the caller's array that each local pair stands for.
  uint64_t pairPositions[ZAV_MAX_DEV_MOD_PAIRS] = {};
};

// A handle may stand at several positions of the caller's array, and each of them gets its bit.
// Positions 64 and above never get one: for handles {3, 7, 3}, handle 3 gives 0b101.
uint64_t PositionsOfHandle(const MultiWait& w, int handle) {
  uint64_t mask = 0;
  for (int i = 0; i < w.numints && i < kBitFieldPositions; ++i)
    if (w.handles[i] == handle) mask |= uint64_t{1} << i;
  return mask;
}

// Records what fired and wakes the caller. Returns pthread_cond_signal's result.
int Signal(MultiWait& w, uint64_t positions) {
  // The flag is set under the mutex, so the caller cannot test it between the change and the
  // signal and miss the wake-up.
  pthread_mutex_lock(&w.mu);
  // ORed rather than assigned, so that when several threads fire before the caller wakes, all of
  // their positions are kept.
  w.fired |= positions;
  w.signalled = true;
  const int rc = pthread_cond_signal(&w.cv);
  pthread_mutex_unlock(&w.mu);
  return rc;
}

// Sleeps up to `ms` in short steps, returning early once `flag` is cleared.
void BackOff(const std::atomic<BOOL>& flag, unsigned int ms) {
  constexpr unsigned int kStepMs = 10;
  // Waking every 10 ms lets a cleared flag end the back-off quickly, so a join does not wait out
  // the full 100 ms.
  for (unsigned int slept = 0; slept < ms && flag; slept += kStepMs) {
    const timespec step = {0, kStepMs * 1000000L};
    nanosleep(&step, nullptr);
  }
}

timespec MonotonicDeadline(DWORD timeoutMs) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The deadline is summed in nanoseconds and split again. For example, 5 s plus 900,000,000 ns
  // plus 250 ms gives 6 s and 150,000,000 ns. It must use CLOCK_MONOTONIC because the condition
  // variable is given that clock at init.
  const int64_t ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec + int64_t{timeoutMs} * 1000000;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

// Types missing from kTypeOffsets get {0, 0}, which b2drmStopInterruptWait reads as "no
// interrupt".
BridgeIntOffsets BridgeInterruptOffsets(int moduleType) {
  for (const TypeOffsets& t : kTypeOffsets)
    if (t.moduleType == moduleType) return t.offsets;
  return {0, 0};
}

extern "C" ZAV_API void Get_ElapsedTimeMilliSecs_WinApi(LARGE_INTEGER earlierTicks,
                                                        double* pElapsedMilliSeconds) {
  // The counter frequency is queried once, on the first call, and kept in a function-local static.
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  if (pElapsedMilliSeconds == nullptr) return;
  *pElapsedMilliSeconds = -999;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const int64_t delta = now.QuadPart - earlierTicks.QuadPart;
  if (delta >= 0 && frequency > 0)
    *pElapsedMilliSeconds = static_cast<double>(delta) / static_cast<double>(frequency) * 1000.0;
}

extern "C" ZAV_API int b2drmWaitForModuleInterrupt(int remoteModuleHandle,
                                                   DWORD timeOutInMilliSeconds) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  t_RemoteDeviceInfo& e = remoteDevices[h];
  CHost2Dpr* const channel = e.pHostToDeviceInterrupt;
  int result = eBadHandle;
  if (channel != nullptr) {
    const unsigned int request = BridgeInterruptOffsets(e.moduleType).request;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    // The wait runs in slices of kIntSliceMs. A timeout of 120 gives about three slices (elapsed
    // near 50, 100 and 150), and then ekerneltimeout is returned. A timeout of 0 still runs one
    // slice.
    for (;;) {
      channel->Wait_For_Module_Interrupt(e.currentModuleNum, request, kIntSliceMs, &result);
      // A non-negative result means the interrupt came; it is reduced to 0 after any data byte is
      // kept.
      if (result >= 0) {
        // Only the USB 3 transport hands over the interrupt's data byte.
        if (e.moduleType == kArinc708Type && e.isUsb3xxConnection) e.lastInterruptDataByte = result;
        result = 0;
        break;
      }
      // Any error other than a slice timeout ends the wait at once.
      if (result != ekerneltimeout) break;
      double elapsed = 0;
      Get_ElapsedTimeMilliSecs_WinApi(start, &elapsed);
      // A negative elapsed value (-999) never ends the loop, so the wait goes on until an
      // interrupt or another error.
      if (elapsed >= 0 && static_cast<uint64_t>(elapsed) >= timeOutInMilliSeconds) break;
    }
  }
  if (QorbLog_AlwaysOn_FileIsOpen) {
    if (result != 0) {
      char text[kErrTextSize];
      ErrorText(result, text);
      b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                    "b2drm: b2drmWaitForModuleInterrupt error: errorNum=%d %s", result, text);
    } else {
      b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                    "b2drm: b2drmWaitForModuleInterrupt success: Interrupt received!");
    }
  }
  return result;
}

extern "C" ZAV_API int b2drmStopInterruptWait(int remoteModuleHandle) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  t_RemoteDeviceInfo& e = remoteDevices[h];
  const unsigned int request = BridgeInterruptOffsets(e.moduleType).request;
  // Types without an interrupt have no request offset; byte 0 at offset 0
  // would be module memory, not a request.
  if (e.pHostToDeviceInterrupt != nullptr && request != 0)
    e.pHostToDeviceInterrupt->WriteByteToDpr(e.currentModuleNum, request, 0, false);
  // This returns 0 even when there is no interrupt channel or no request offset, and nothing is
  // written.
  return 0;
}

extern "C" ZAV_API int b2drmGetModuleInterruptCount(int remoteModuleHandle,
                                                    DWORD* pInterruptCount) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  t_RemoteDeviceInfo& e = remoteDevices[h];
  // The checks run in this order: no module (-33), no channel, null output pointer. So a null
  // pointer on an entry without a module still gives -33.
  if (e.moduleType == kNoModuleEntryType) return -33;
  CHost2Dpr* const channel = e.pHostToDeviceRawMemory;
  if (channel == nullptr) return eBadHandle;
  if (pInterruptCount == nullptr) return ekappluey;
  // The bridge lock is taken before the status lock and outlives it, in line with the rule that
  // the status lock is never held across a call that takes a bridge lock.
  BridgeLock lock(exclusiveIntCount);
  int result;
  {
    ChannelStatusLock status(channel);
    channel->Get_Module_Interrupt_Count(e.currentModuleNum,
                                        BridgeInterruptOffsets(e.moduleType).counter,
                                        pInterruptCount);
    // The error is read under the same status lock as the count, so another thread's call on the
    // shared channel cannot overwrite it in between.
    result = channel->GetLastError();
  }
  if (QorbLog_AlwaysOn_FileIsOpen) {
    if (result != 0) {
      char text[kErrTextSize];
      ErrorText(result, text);
      b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                    "b2drm: b2drmGetModuleInterruptCount error: errorNum=%d %s", result, text);
    } else {
      b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                    "b2drm: b2drmGetModuleInterruptCount success: %u Interrupts received!",
                    static_cast<unsigned>(*pInterruptCount));
    }
  }
  return result;
}

extern "C" ZAV_API void* InterruptNotificationThread(void* params) {
  // p.hEvent carries a MultiWait when the thread is started by the multiple wait. Otherwise only
  // p.cv is signalled.
  t_InterruptThreadParams& p = *static_cast<t_InterruptThreadParams*>(params);
  const int h = p.handle;
  const bool known = IsBridgeTableHandle(h);
  // The table flag is read on every call, so a change to debugOn takes effect while the thread
  // runs.
  auto debugOn = [&] { return known && remoteDevices[h].debugOn; };
  p.running = 1;
  // Clearing p.subscribe from outside is the only way the thread ends without an interrupt.
  while (p.subscribe) {
    const int result = b2drmWaitForModuleInterrupt(h, kNotifyWaitMs);
    if (result == 0) {
      MultiWait* const wait = static_cast<MultiWait*>(p.hEvent);
      const int rc = wait != nullptr ? Signal(*wait, PositionsOfHandle(*wait, h))
                                     : pthread_cond_signal(p.cv);
      if (debugOn()) {
        if (rc != 0)
          b2drmLog_Line(kBridgeLogIfOpen, false,
                        "b2drm: InterruptNotificationThread Error: The call to pthread_cond_signal "
                        "failed with error %d",
                        rc);
        else
          b2drmLog_Line(kBridgeLogIfOpen, false,
                        "b2drm: InterruptNotificationThread Error: The call to pthread_cond_signal "
                        "for cv %p Succeeded!",
                        static_cast<void*>(p.cv));
      }
      // After one signal the thread leaves its loop and does not wait for a second interrupt.
      break;  // the wait is over for this handle once it has signalled
    }
    if (result == ekerneltimeout) continue;
    if (debugOn())
      b2drmLog_Line(kBridgeLogIfOpen, false,
                    "b2drm: InterruptNotificationThread Error: The call to "
                    "b2drmWaitForModuleInterrupt returned error %d",
                    result);
    // After a failed wait, the thread pauses before trying again instead of spinning on the error.
    BackOff(p.subscribe, kErrorBackoffMs);
  }
  if (debugOn())
    b2drmLog_Line(kBridgeLogIfOpen, false,
                  "b2drm: InterruptNotificationThread Status: Exiting the Interrupt Notification "
                  "thread ( ThreadID = 0x%lx)",
                  static_cast<unsigned long>(pthread_self()));
  // Cleared last, after the final log line, so the flag drops only when the thread is about to
  // return.
  p.running = 0;
  return nullptr;
}

// A single kernel wait covers every local device/bank pair, in slices of p.dwTimeout, until the
// caller clears p.subscribe.
extern "C" ZAV_API void* Run_Zav_Wait_For_Multiple_InterruptsThread(void* params) {
  t_PCIInterruptThreadParams& p = *static_cast<t_PCIInterruptThreadParams*>(params);
  while (p.subscribe) {
    DWORD bits = 0;
    const int result =
        Zav_Wait_For_Multiple_Interrupts(p.numDevModulePairs, p.DevModPairs, p.dwTimeout, &bits);
    if (result == ekerneltimeout) continue;
    // On a kernel error the thread ends without signalling. The caller then runs on to its own
    // deadline unless a remote thread fires.
    if (result < 0) return reinterpret_cast<void*>(intptr_t{-1});
    if (p.pdwInterruptBitfield != nullptr) *p.pdwInterruptBitfield = bits;
    int rc;
    if (MultiWait* const wait = static_cast<MultiWait*>(p.pWait)) {
      uint64_t positions = 0;
      for (int j = 0; j < p.numDevModulePairs && j < ZAV_MAX_DEV_MOD_PAIRS; ++j)
        if (bits & (DWORD{1} << j)) positions |= wait->pairPositions[j];
      rc = Signal(*wait, positions);
    } else {
      rc = pthread_cond_signal(p.cv);
    }
    if (rc != 0)
      b2drmLog_Line(kBridgeLogIfOpen, false,
                    "b2drm: Run_Zav_Wait_For_Multiple_InterruptsThread Error: The call to "
                    "pthread_cond_signal failed with error %d",
                    rc);
    break;
  }
  return nullptr;
}

extern "C" ZAV_API int b2drmWait_For_Multiple_Interrupts_Jx(int numints, int* handle_array,
                                                            DWORD timeout,
                                                            uint64_t* pInterrupt_Bitfield) {
  // Zeroed first, so every early error return leaves an empty bitfield.
  if (pInterrupt_Bitfield != nullptr) *pInterrupt_Bitfield = 0;
  // All validation below happens before any thread or sync object exists, so the early returns
  // have nothing to clean up.
  if (numints < 0 || (numints > 0 && handle_array == nullptr)) return ekappluey;

  // Sort the positions into remote handles (one thread per distinct handle)
  // and local pairs (one kernel wait for all), refusing lists that cannot
  // be waited for whole.
  int remoteHandles[kMaxRemotePositions];
  int numRemote = 0, numRemotePositions = 0, numLocalPositions = 0;
  t_ZavDevModPair pairs[ZAV_MAX_DEV_MOD_PAIRS];
  int numPairs = 0;
  MultiWait wait;
  wait.numints = numints;
  wait.handles = handle_array;
  // Indexed by handle, so each remote handle gets one thread however often it repeats. Its thread
  // parameters live in its table entry.
  bool seen[kNumRemoteDevices] = {};
  for (int i = 0; i < numints; ++i) {
    const int h = handle_array[i];
    if (!IsBridgeTableHandle(h)) return eBadRDHandle;
    const t_RemoteDeviceInfo& e = remoteDevices[h];
    if (e.allocated == 0) return eBadHandle;
    if (e.remoteAccess) {
      if (++numRemotePositions > kMaxRemotePositions) return ekappluey;
      if (!seen[h]) remoteHandles[numRemote++] = h;
      seen[h] = true;
      continue;
    }
    if (++numLocalPositions > kMaxLocalPositions) return ekappluey;
    // A local registration holds the module number, as every registration
    // does; the kernel waits on banks. This is the one place it becomes one.
    const t_ZavDevModPair pair = {e.currentDeviceNum, ZavBankOfModule(e.currentModuleNum)};
    int j = 0;
    while (j < numPairs && (pairs[j].nDevice != pair.nDevice || pairs[j].nModule != pair.nModule)) ++j;
    if (j == numPairs) {
      if (numPairs == ZAV_MAX_DEV_MOD_PAIRS) return ekappluey;
      pairs[numPairs++] = pair;
    }
    if (i < kBitFieldPositions) wait.pairPositions[j] |= uint64_t{1} << i;
  }

  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&wait.cv, &attr);
  pthread_condattr_destroy(&attr);
  pthread_mutex_init(&wait.mu, nullptr);

  // This records which remote threads exist, so that only those are joined.
  bool started[kMaxRemotePositions] = {};
  for (int k = 0; k < numRemote; ++k) {
    t_RemoteDeviceInfo& e = remoteDevices[remoteHandles[k]];
    t_InterruptThreadParams& p = e.intThreadParams;
    p.cv = &wait.cv;
    p.hEvent = &wait;
    p.handle = remoteHandles[k];
    p.subscribe = 1;
    started[k] = pthread_create(&e.hThread, nullptr, InterruptNotificationThread, &p) == 0;
    // A thread that failed to start has its flag cleared, since nothing will ever clear it on the
    // thread's behalf.
    if (!started[k]) p.subscribe = 0;
  }
  DWORD localBits = 0;
  // The local thread writes its raw bits into localBits, waits in kLocalWaitMs slices, and signals
  // through `wait`.
  t_PCIInterruptThreadParams local{numPairs, pairs, kLocalWaitMs, &localBits, &wait.cv, {1}, &wait};
  pthread_t localThread{};
  const bool localStarted =
      numPairs > 0 &&
      pthread_create(&localThread, nullptr, Run_Zav_Wait_For_Multiple_InterruptsThread, &local) == 0;

  // The deadline starts only after the threads are launched, and it is absolute, so spurious
  // wake-ups do not lengthen the wait.
  const timespec deadline = MonotonicDeadline(timeout);
  pthread_mutex_lock(&wait.mu);
  // The loop re-tests the predicate after each wake-up and gives up only on ETIMEDOUT. A timeout
  // still returns 0, with an empty bitfield unless something fired.
  while (!wait.signalled) {
    if (pthread_cond_timedwait(&wait.cv, &wait.mu, &deadline) == ETIMEDOUT) break;
  }
  pthread_mutex_unlock(&wait.mu);

  // Every flag is cleared before the first join, so the threads wind down
  // together instead of one after the other.
  for (int k = 0; k < numRemote; ++k) remoteDevices[remoteHandles[k]].intThreadParams.subscribe = 0;
  local.subscribe = 0;
  for (int k = 0; k < numRemote; ++k)
    if (started[k]) pthread_join(remoteDevices[remoteHandles[k]].hThread, nullptr);
  if (localStarted) pthread_join(localThread, nullptr);
  // This clears each entry's pointer to the stack-held MultiWait, which stops being valid when the
  // function returns.
  for (int k = 0; k < numRemote; ++k) remoteDevices[remoteHandles[k]].intThreadParams.hEvent = nullptr;

  // `fired` is read without the mutex, because every thread that could write it has been joined.
  if (pInterrupt_Bitfield != nullptr) *pInterrupt_Bitfield = wait.fired;
  // The mutex and condition variable are destroyed only after all joins, so no thread still
  // touches them.
  pthread_mutex_destroy(&wait.mu);
  pthread_cond_destroy(&wait.cv);
  return 0;
}
