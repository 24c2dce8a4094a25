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

constexpr unsigned int kIntSliceMs = 50;  // one wait on the interrupt channel
constexpr DWORD kNotifyWaitMs = 100;      // one wait of a notification thread
constexpr DWORD kLocalWaitMs = 100;       // one kernel wait of the local thread
// Failed waits of a notification thread start at least this far apart:
// one that failed at once is followed by a pause for the rest of this time,
// so a channel whose waits fail at once is not spun on; one that failed
// later, having read the socket until then, is followed by the next at
// once, so the socket is never left unread while an interrupt may come.
constexpr DWORD kFailedWaitSpacingMs = 10;
constexpr int kMaxLocalPositions = 257;
constexpr int kMaxRemotePositions = 288;
constexpr int kBitFieldPositions = 64;
constexpr int kNoModuleEntryType = kBridgeNoModuleType;
constexpr int kErrTextSize = 256;
constexpr int kArinc708Type = ZAVZOLT_MODTYPE_708;

struct TypeOffsets {
  int moduleType;
  BridgeIntOffsets offsets;
};

const TypeOffsets kTypeOffsets[] = {
    {ZAVZOLT_MODTYPE_VYK, {0xFF86, 0xFF88}},                           // ARINC 429
    {ZAVZOLT_MODTYPE_JX, {0x7012, 0x7013}},                            // MIL-STD-1553
    {ZAVZOLT_MODTYPE_PELTO, {0x7012, 0x7013}},                         // MIL-STD-1760 serial
    {ZAVZOLT_MODTYPE_708, {0x7012, 0x7013}},                           // ARINC 708
    {ZAVZOLT_MODTYPE_CAN825 & kModuleInfoTypeMask, {0x00A8, 0x00A4}},  // ARINC 825 CAN
    {ZAVZOLT_MODTYPE_H009, {0xFFB0, 0xFFB2}},
    {ZAVZOLT_MODTYPE_DIO, {0x7012, 0x7013}},          // discrete
    {ZAVZOLT_MODTYPE_SERIAL_PLUS, {0x7012, 0x7013}},  // serial-plus
    {ZAVZOLT_MODTYPE_717, {0x0060, 0x0064}},          // ARINC 717
};

void ErrorText(int error, char* text) { Get_Error_String_QORB(error, kErrTextSize, text); }

timespec MonotonicDeadline(DWORD timeoutMs) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec + int64_t{timeoutMs} * 1000000;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Sleeps until `deadline` on the monotonic clock; at once when it has passed.
void SleepUntil(const timespec& deadline) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

// The state one multiple wait shares with its threads, which reach it through
// the `wait` of an entry's intThreadParams and the `pWait` of the local
// thread's parameters: which positions of the caller's array fired and
// whether the caller has been woken, both guarded by the wait's own mutex and
// announced on its own condition variable. The caller builds it before any
// thread starts and joins every thread before it goes. Its mutex is taken
// under no other lock and holds none (lock order: bridgeinternal.h).
class BridgeMultiWait {
 public:
  BridgeMultiWait(int numints, const int* handles) : numints_(numints), handles_(handles) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cv_, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&mu_, nullptr);
  }
  ~BridgeMultiWait() {
    pthread_mutex_destroy(&mu_);
    pthread_cond_destroy(&cv_);
  }
  BridgeMultiWait(const BridgeMultiWait&) = delete;
  BridgeMultiWait& operator=(const BridgeMultiWait&) = delete;

  // The condition variable the threads' parameters name.
  pthread_cond_t* Condition() { return &cv_; }

  // While sorting: position `position` of the caller's array is local pair
  // `pair`. Positions past the bit field have no bit to fire.
  void AddPairPosition(int pair, int position) {
    if (position < kBitFieldPositions) pairPositions_[pair] |= uint64_t{1} << position;
  }

  // A remote handle's interrupt fires every position that holds the handle.
  // Returns pthread_cond_signal's result.
  int SignalHandle(int handle) {
    uint64_t positions = 0;
    for (int i = 0; i < numints_ && i < kBitFieldPositions; ++i)
      if (handles_[i] == handle) positions |= uint64_t{1} << i;
    return Signal(positions);
  }

  // The kernel's bit field of the first `numPairs` pairs fires the positions
  // of each pair whose bit is set. Returns pthread_cond_signal's result.
  int SignalPairs(DWORD pairBits, int numPairs) {
    uint64_t positions = 0;
    for (int j = 0; j < numPairs && j < ZAV_MAX_DEV_MOD_PAIRS; ++j)
      if (pairBits & (DWORD{1} << j)) positions |= pairPositions_[j];
    return Signal(positions);
  }

  // Blocks until a thread has signalled or `timeoutMs` has passed.
  void Await(DWORD timeoutMs) {
    const timespec deadline = MonotonicDeadline(timeoutMs);
    pthread_mutex_lock(&mu_);
    while (!signalled_) {
      if (pthread_cond_timedwait(&cv_, &mu_, &deadline) == ETIMEDOUT) break;
    }
    pthread_mutex_unlock(&mu_);
  }

  uint64_t Fired() {
    pthread_mutex_lock(&mu_);
    const uint64_t fired = fired_;
    pthread_mutex_unlock(&mu_);
    return fired;
  }

 private:
  int Signal(uint64_t positions) {
    pthread_mutex_lock(&mu_);
    fired_ |= positions;
    signalled_ = true;
    const int rc = pthread_cond_signal(&cv_);
    pthread_mutex_unlock(&mu_);
    return rc;
  }

  pthread_mutex_t mu_;
  pthread_cond_t cv_;
  bool signalled_ = false;  // under mu_
  uint64_t fired_ = 0;      // under mu_
  const int numints_;
  const int* const handles_;
  // Positions of the caller's array that each local pair stands for; written
  // before the threads start.
  uint64_t pairPositions_[ZAV_MAX_DEV_MOD_PAIRS] = {};
};

BridgeIntOffsets BridgeInterruptOffsets(int moduleType) {
  for (const TypeOffsets& t : kTypeOffsets)
    if (t.moduleType == moduleType) return t.offsets;
  return {0, 0};
}

extern "C" ZAV_API void Get_ElapsedTimeMilliSecs_WinApi(LARGE_INTEGER earlierTicks,
                                                        double* pElapsedMilliSeconds) {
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
    for (;;) {
      channel->Wait_For_Module_Interrupt(e.currentModuleNum, request, kIntSliceMs, &result);
      if (result >= 0) {
        // Only the USB 3 transport hands over the interrupt's data byte.
        if (e.moduleType == kArinc708Type && e.isUsb3xxConnection) e.lastInterruptDataByte = result;
        result = 0;
        break;
      }
      if (result != ekerneltimeout) break;
      double elapsed = 0;
      Get_ElapsedTimeMilliSecs_WinApi(start, &elapsed);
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
  return 0;
}

extern "C" ZAV_API int b2drmGetModuleInterruptCount(int remoteModuleHandle,
                                                    DWORD* pInterruptCount) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  t_RemoteDeviceInfo& e = remoteDevices[h];
  if (e.moduleType == kNoModuleEntryType) return -33;
  CHost2Dpr* const channel = e.pHostToDeviceRawMemory;
  if (channel == nullptr) return eBadHandle;
  if (pInterruptCount == nullptr) return ekappluey;
  BridgeLock lock(exclusiveIntCount);
  int result;
  {  // the channel's lock under the bridge's (lock order: bridgeinternal.h)
    ChannelStatusLock status(channel);
    channel->Get_Module_Interrupt_Count(
        e.currentModuleNum, BridgeInterruptOffsets(e.moduleType).counter, pInterruptCount);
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
  t_InterruptThreadParams& p = *static_cast<t_InterruptThreadParams*>(params);
  const int h = p.handle;
  const bool known = IsBridgeTableHandle(h);
  auto debugOn = [&] { return known && remoteDevices[h].debugOn; };
  p.running = 1;
  while (p.subscribe) {
    const timespec nextFailedWait = MonotonicDeadline(kFailedWaitSpacingMs);
    const int result = b2drmWaitForModuleInterrupt(h, kNotifyWaitMs);
    if (result == 0) {
      const int rc = p.wait != nullptr ? p.wait->SignalHandle(h) : pthread_cond_signal(p.cv);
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
      break;  // the wait is over for this handle once it has signalled
    }
    if (result == ekerneltimeout) continue;
    if (debugOn())
      b2drmLog_Line(kBridgeLogIfOpen, false,
                    "b2drm: InterruptNotificationThread Error: The call to "
                    "b2drmWaitForModuleInterrupt returned error %d",
                    result);
    SleepUntil(nextFailedWait);
  }
  if (debugOn())
    b2drmLog_Line(kBridgeLogIfOpen, false,
                  "b2drm: InterruptNotificationThread Status: Exiting the Interrupt Notification "
                  "thread ( ThreadID = 0x%lx)",
                  static_cast<unsigned long>(pthread_self()));
  p.running = 0;
  return nullptr;
}

extern "C" ZAV_API void* Run_Zav_Wait_For_Multiple_InterruptsThread(void* params) {
  t_PCIInterruptThreadParams& p = *static_cast<t_PCIInterruptThreadParams*>(params);
  while (p.subscribe) {
    DWORD bits = 0;
    const int result =
        Zav_Wait_For_Multiple_Interrupts(p.numDevModulePairs, p.DevModPairs, p.dwTimeout, &bits);
    if (result == ekerneltimeout) continue;
    if (result < 0) return reinterpret_cast<void*>(intptr_t{-1});
    if (p.pdwInterruptBitfield != nullptr) *p.pdwInterruptBitfield = bits;
    const int rc = p.pWait != nullptr ? p.pWait->SignalPairs(bits, p.numDevModulePairs)
                                      : pthread_cond_signal(p.cv);
    if (rc != 0)
      b2drmLog_Line(kBridgeLogIfOpen, false,
                    "b2drm: Run_Zav_Wait_For_Multiple_InterruptsThread Error: The call to "
                    "pthread_cond_signal failed with error %d",
                    rc);
    break;
  }
  return nullptr;
}

namespace {

// Where the positions of one multiple wait go: each distinct remote handle
// gets a notification thread; the distinct local pairs (device and bank)
// share one kernel wait.
struct WaitTargets {
  int remoteHandles[kMaxRemotePositions];
  int numRemote = 0;
  t_ZavDevModPair pairs[ZAV_MAX_DEV_MOD_PAIRS];
  int numPairs = 0;
};

// The index of `pair` in the targets, added when new; -1 when there is no
// room for another.
int PairIndex(WaitTargets& t, const t_ZavDevModPair& pair) {
  for (int j = 0; j < t.numPairs; ++j)
    if (t.pairs[j].nDevice == pair.nDevice && t.pairs[j].nModule == pair.nModule) return j;
  if (t.numPairs == ZAV_MAX_DEV_MOD_PAIRS) return -1;
  t.pairs[t.numPairs] = pair;
  return t.numPairs++;
}

// A multiple wait's first part: sorts the caller's positions into remote
// handles and local pairs, noting in `wait` which positions each pair
// stands for. 0, or the error that refuses a list that cannot be waited for
// whole.
int SortPositions(int numints, const int* handles, WaitTargets& targets, BridgeMultiWait& wait) {
  int numRemotePositions = 0, numLocalPositions = 0;
  bool seen[kNumRemoteDevices] = {};
  for (int i = 0; i < numints; ++i) {
    const int h = handles[i];
    if (!IsBridgeTableHandle(h)) return eBadRDHandle;
    const t_RemoteDeviceInfo& e = remoteDevices[h];
    if (e.allocated == 0) return eBadHandle;
    if (e.remoteAccess) {
      if (++numRemotePositions > kMaxRemotePositions) return ekappluey;
      if (!seen[h]) targets.remoteHandles[targets.numRemote++] = h;
      seen[h] = true;
      continue;
    }
    if (++numLocalPositions > kMaxLocalPositions) return ekappluey;
    // A local registration holds the module number, as every registration
    // does; the kernel waits on banks. This is the one place it becomes one.
    const int j = PairIndex(targets, {e.currentDeviceNum, ZavBankOfModule(e.currentModuleNum)});
    if (j < 0) return ekappluey;
    wait.AddPairPosition(j, i);
  }
  return 0;
}

// The threads of one multiple wait, all reporting to `wait`: started after
// the sort, joined once the wait ends. Start runs a notification thread per
// remote handle, on the entry's intThreadParams and hThread, and one thread
// for all local pairs; Join ends and joins every thread it started.
class WaitThreads {
 public:
  WaitThreads(WaitTargets& targets, BridgeMultiWait& wait)
      : targets_(targets), wait_(wait), local_{targets.numPairs,
                                               targets.pairs,
                                               kLocalWaitMs,
                                               &localBits_,
                                               wait.Condition(),
                                               {1},
                                               &wait} {}

  void Start() {
    for (int k = 0; k < targets_.numRemote; ++k) {
      const int h = targets_.remoteHandles[k];
      t_RemoteDeviceInfo& e = remoteDevices[h];
      t_InterruptThreadParams& p = e.intThreadParams;
      p.cv = wait_.Condition();
      p.wait = &wait_;
      p.handle = h;
      p.subscribe = 1;
      started_[k] = pthread_create(&e.hThread, nullptr, InterruptNotificationThread, &p) == 0;
      if (!started_[k]) p.subscribe = 0;
    }
    localStarted_ = targets_.numPairs > 0 &&
                    pthread_create(&localThread_, nullptr,
                                   Run_Zav_Wait_For_Multiple_InterruptsThread, &local_) == 0;
  }

  void Join() {
    // Every flag is cleared before the first join, so the threads wind down
    // together instead of one after the other.
    for (int k = 0; k < targets_.numRemote; ++k) Params(k).subscribe = 0;
    local_.subscribe = 0;
    for (int k = 0; k < targets_.numRemote; ++k)
      if (started_[k]) pthread_join(remoteDevices[targets_.remoteHandles[k]].hThread, nullptr);
    if (localStarted_) pthread_join(localThread_, nullptr);
    for (int k = 0; k < targets_.numRemote; ++k) Params(k).wait = nullptr;
  }

 private:
  t_InterruptThreadParams& Params(int k) {
    return remoteDevices[targets_.remoteHandles[k]].intThreadParams;
  }

  WaitTargets& targets_;
  BridgeMultiWait& wait_;
  bool started_[kMaxRemotePositions] = {};
  DWORD localBits_ = 0;  // the local thread's last bit field of pairs
  t_PCIInterruptThreadParams local_;
  pthread_t localThread_{};
  bool localStarted_ = false;
};

}  // namespace

extern "C" ZAV_API int b2drmWait_For_Multiple_Interrupts_Jx(int numints, int* handle_array,
                                                            DWORD timeout,
                                                            uint64_t* pInterrupt_Bitfield) {
  if (pInterrupt_Bitfield != nullptr) *pInterrupt_Bitfield = 0;
  if (numints < 0 || (numints > 0 && handle_array == nullptr)) return ekappluey;
  BridgeMultiWait wait(numints, handle_array);
  WaitTargets targets;
  if (const int refused = SortPositions(numints, handle_array, targets, wait)) return refused;
  WaitThreads threads(targets, wait);
  threads.Start();
  wait.Await(timeout);
  threads.Join();
  if (pInterrupt_Bitfield != nullptr) *pInterrupt_Bitfield = wait.Fired();
  return 0;
}
