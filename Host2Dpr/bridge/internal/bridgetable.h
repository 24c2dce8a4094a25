// bridgetable.h: the bridge's process-wide table of connection entries,
// indexed by the bridge handle that every bridge call carries.
#ifndef ZAV_BRIDGETABLE_H
#define ZAV_BRIDGETABLE_H

#include <pthread.h>

#include <atomic>

#include "carrierfacts.h"
#include "wintypes.h"

class BridgeMultiWait;
class CHost2Dpr;
class SharedChannels;

// Bridge handles. The ranges overlap (module handles run up to 256); the
// table does not keep them apart, and two callers' offsets may name the
// same entry.
constexpr int kBridgePlainMemoryHandle = -1;        // no entry: plain memory access
constexpr int kNumRemoteDevices = 574;              // handles 0 to 573
constexpr int kBridgeDiscreteHandleOffset = 50;     // + discrete module handle
constexpr int kBridgeVykHandleOffset = 100;         // + ARINC 429 module handle
constexpr int kBridgeTimerHandleOffset = 220;       // + timer handle 0-15
constexpr int kBridgeQorbDeviceHandleOffset = 258;  // + device number: module 4
constexpr int kBridgeFirstTempHandle = 300;         // temporary connections
constexpr int kBridgeLastTempHandle = 573;

// Values of a free entry.
constexpr WORD kBridgeNoDeviceNum = 0xFFFE;
constexpr int kBridgeNoModuleType = ZAVZOLT_MODTYPE_NONE;
constexpr int kBridgeNoInterruptDataByte = -1;

inline bool IsBridgeTableHandle(int handle) { return handle >= 0 && handle < kNumRemoteDevices; }

// Parameters of an entry's interrupt notification thread. The thread reads
// `subscribe` while the caller clears it and sets `running` while the caller
// may look, so both are atomic.
struct t_InterruptThreadParams {
  int handle = -1;                 // the entry's own handle
  std::atomic<BOOL> subscribe{0};  // the thread keeps waiting while set
  std::atomic<BOOL> running{0};    // set by the thread while it runs
  HANDLE hEvent = nullptr;         // reserved
  pthread_cond_t* cv = nullptr;    // signalled on an interrupt; not reset
  // The multiple wait the thread runs for (bridgeirq.cpp), which owns `cv`
  // and learns from the thread which positions fired; null: the thread only
  // signals `cv`. Set before the thread starts, cleared after it is joined.
  BridgeMultiWait* wait = nullptr;
};

// One connection entry. The default member values are the initial values,
// so the table is complete before any constructor of the module runs.
struct t_RemoteDeviceInfo {
  WORD currentDeviceNum = kBridgeNoDeviceNum;
  WORD currentModuleNum = kBridgeNoDeviceNum;  // module of every channel request
  WORD allocated = 0;                          // 1 while connected or registered
  int connectCount = 0;                        // holders of the entry
  int moduleType = kBridgeNoModuleType;        // 0 for module 4, 31 = none
  bool deviceModule32bitAccess = false;
  DWORD_PTR baseAddress = 0;  // subtracted from every address
  bool remoteAccess = false;  // accesses go through the data channel
  bool isNetConnection = false;
  bool isUsb2xxConnection = false;
  bool isUsb3xxConnection = false;
  char deviceTypeStr[256] = {};
  // Set by the first FIFO transfer of the entry, which two threads may
  // start at once; both store the same answer.
  std::atomic<bool> isQorbFifoRWSupported{false};
  std::atomic<bool> qorbFifoRWSupport_HasBeenChecked{false};
  WORD vendorId = 0;
  WORD productId = 0;
  char serialNumStr[26] = {};
  DWORD remoteIpAddress = 0;  // reserved
  WORD remoteUdpPort = 0;     // reserved
  DWORD localIpAddress = 0;   // reserved
  WORD localUdpPort = 0;      // reserved
  // The channels of `channels`, which owns them.
  CHost2Dpr* pHostToDeviceRawMemory = nullptr;
  // For USB 3 the same object as the data channel.
  CHost2Dpr* pHostToDeviceInterrupt = nullptr;
  // This entry's hold on its connection's channels, which the entries of one
  // USB device share (bridgeinternal.h); null without channels.
  SharedChannels* channels = nullptr;
  // Asked for the per-handle log. Changed by the log's start and stop calls
  // while notification threads read it.
  std::atomic<bool> debugOn{false};
  HANDLE hIntNotifyThread = nullptr;  // reserved
  DWORD intNotifyThreadId = 0;        // reserved
  pthread_t hThread{};                // notification thread; not reset
  t_InterruptThreadParams intThreadParams;
  // Written by a notification thread's wait while callers' reads of a module
  // of type 7 answer from it, hence atomic.
  std::atomic<int> lastInterruptDataByte{kBridgeNoInterruptDataByte};
};

// The connection table. Not locked as a whole (see the bridge's release and
// interrupt-count locks); a handle must not be released or reconnected
// while another thread uses it. Constant-initialised to the initial values.
extern t_RemoteDeviceInfo remoteDevices[kNumRemoteDevices];

// The bridge's start-up object: its construction at load prepares the
// table, the debug options and the bridge log; its destruction at unload
// closes the log and saves the options.
class CInitRemoteDevicesInstance {
 public:
  CInitRemoteDevicesInstance();
  ~CInitRemoteDevicesInstance();

  // Gives every field of entry `index` its initial value; the thread id
  // `hThread` and the thread's condition variable pointer keep theirs.
  // An index outside 0 to 573 is ignored. The entry's hold on its channels
  // is forgotten, not dropped: release a connected entry first. Not safe
  // while another thread uses the entry.
  static void InitRDevInstanceEntry(int index);
};

#endif  // ZAV_BRIDGETABLE_H
