// boardtimers.cpp: the timer handles of the carrier boards and the
// carrier's own interrupt. One handle serves every user of a device; while
// it is in use a local device stays open with its register block mapped,
// and a remote device keeps its bridge connection 220 + handle.
#include "boardtimers.h"

#include <mutex>

#include "boardlocal.h"
#include "boardtimers_testhooks.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "carrierfacts.h"
#include "kerneldev.h"
#include "kernelirq.h"

// The timer handle table, indexed by timer handle. allocCounter counts the users of a slot, and 0
// means the slot is free. A null globreg marks a remote device.
INSTANCE_ZAVZOLT zavZoltcard[ZAV_ZOLT_TIMER_HANDLES];

namespace {

// A local board with no PCI Express interface gets no timer when its fpgaRevision is 0xFF or at
// most 0x21. For example, 0x21 is refused but 0x22 is accepted.
constexpr WORD kNoTimerRevision = 0xFF;      // interface revisions without a timer:
constexpr WORD kLastNoTimerRevision = 0x21;  // 0xFF and up to 0x21, outside PCI Express

std::mutex tableLock;  // guards zavZoltcard's counters and the flag
// While this is true, the next Init_Timers_Zolt zeroes every counter instead of looking for a
// handle to share.
bool m_firsttimeTimers = true;

// Timer handle 3 maps to bridge handle 223, given the offset of 220 that the file header states.
int BridgeHandle(int handle) { return handle + kBridgeTimerHandleOffset; }

DWORD_PTR RegAddress(int handle, size_t offset) {
  // A remote slot's globreg is null, so the address is just the offset. The bridge resolves it
  // against the base of 0 set in OpenForHandle.
  return reinterpret_cast<DWORD_PTR>(zavZoltcard[handle].globreg) + offset;
}

// Opens the device behind a fresh handle `index`: 0 or the error, after
// which nothing stays open.
int OpenForHandle(WORD dev, WORD boardType, int index) {
  INSTANCE_ZAVZOLT& card = zavZoltcard[index];
  if (b2drmIsRemoteDevice(dev)) {
    card.globreg = nullptr;
    b2drmSetBaseAddress(0, BridgeHandle(index));
    const int rc = b2drmInitRemoteAccessToDevice(dev, kCarrierModule, BridgeHandle(index));
    // Negative results are errors; any other result from the bridge counts as success.
    return rc < 0 ? rc : 0;
  }
  int rc = OpenKernelDevice(dev);
  if (rc != 0) return rc;
  void* block = nullptr;
  rc = MapMemory(dev, &block, ZAV_CARRIER_BANK);
  // A bank shorter than half of t_globalRegsZolt is treated as a failed mapping.
  if (rc == 0 && MappedBankLength(dev, ZAV_CARRIER_BANK) < sizeof(t_globalRegsZolt) / 2) {
    rc = ekernelcantmap;
  }
  if (rc != 0) {
    CloseKernelDevice(dev);
    return rc;
  }
  card.globreg = static_cast<t_globalRegsZolt*>(block);
  // The bridge adds this base to every address that RegAddress builds for this handle.
  b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(block), BridgeHandle(index));
  const WORD rev = LoadWord(block, ZOLT_REG(fpgaRevision));
  if ((rev == kNoTimerRevision || rev <= kLastNoTimerRevision) && !IsPciExpress_Zolt(boardType)) {
    card.globreg = nullptr;
    // globreg is cleared before the slot stays free, so no mapped block outlives the refused open.
    CloseKernelDevice(dev);
    return enotimersirig;
  }
  return 0;
}

}  // namespace

void ResetTimerHandlesForTest() {
  std::lock_guard<std::mutex> lock(tableLock);
  // Clearing the flag makes the next Init search for shared handles rather than zero the counters
  // a second time.
  for (INSTANCE_ZAVZOLT& card : zavZoltcard) card = INSTANCE_ZAVZOLT{};
  m_firsttimeTimers = false;
}

bool TimerHandleInUse(int handle) {
  if (handle < 0 || handle >= ZAV_ZOLT_TIMER_HANDLES) return false;
  std::lock_guard<std::mutex> lock(tableLock);
  return zavZoltcard[handle].allocCounter > 0;
}

WORD TimerRead(int handle, size_t offset, const char* label) {
  return b2drmReadWordFromDpr(RegAddress(handle, offset), label, BridgeHandle(handle));
}

void TimerWrite(int handle, size_t offset, WORD value, const char* label) {
  b2drmWriteWordToDpr(RegAddress(handle, offset), value, label, BridgeHandle(handle));
}

int TimerReadChecked(int handle, size_t offset, const char* label, WORD* value) {
  *value = TimerRead(handle, offset, label);
  return b2drmGetLastReadError();
}

extern "C" {

int Init_Timers_Zolt(WORD device_num, int* pHandle) {
  if (pHandle == nullptr) return ekernelbadparam;
  WORD boardType = 0;
  int rc = Get_ZoltBoard_Type(device_num, &boardType);
  if (rc < 0) return rc;
  std::lock_guard<std::mutex> lock(tableLock);
  // On the first call every slot is free, so the code skips the search for a device to share.
  if (m_firsttimeTimers) {
    for (INSTANCE_ZAVZOLT& card : zavZoltcard) card.allocCounter = 0;
    m_firsttimeTimers = false;
  } else {
    for (int i = 0; i < ZAV_ZOLT_TIMER_HANDLES; ++i) {
      // A second Init for the same device gets the same handle, and its counter goes from 1 to 2.
      if (zavZoltcard[i].allocCounter > 0 && zavZoltcard[i].device_num == device_num) {
        ++zavZoltcard[i].allocCounter;
        *pHandle = i;
        return 0;
      }
    }
  }
  int index = -1;
  // The loop takes the lowest free slot.
  for (int i = 0; i < ZAV_ZOLT_TIMER_HANDLES && index < 0; ++i) {
    if (zavZoltcard[i].allocCounter == 0) index = i;
  }
  if (index < 0) return edevtoomany;
  rc = OpenForHandle(device_num, boardType, index);
  if (rc != 0) return rc;
  // device_num and the counter are set only after a successful open, so a failed open leaves the
  // slot free.
  zavZoltcard[index].device_num = device_num;
  ++zavZoltcard[index].allocCounter;
  *pHandle = index;
  return 0;
}

int Release_Timers_Zolt(int handle) {
  if (handle < 0 || handle >= ZAV_ZOLT_TIMER_HANDLES) return ebaddevhandle;
  std::lock_guard<std::mutex> lock(tableLock);
  INSTANCE_ZAVZOLT& card = zavZoltcard[handle];
  if (card.allocCounter <= 0) return ebaddevhandle;
  // Only the release that brings the counter to 0 closes the device. globreg is left as it is, but
  // the counter of 0 marks the slot free.
  if (--card.allocCounter > 0) return 0;
  if (card.globreg == nullptr) {
    b2drmReleaseRemoteAccessToDevice(card.device_num, kCarrierModule, BridgeHandle(handle));
  } else {
    CloseKernelDevice(card.device_num);
  }
  return 0;
}

int Get_PtrBoardInstance_Zolt(int handle, INSTANCE_ZAVZOLT** ppBoardInstance) {
  if (ppBoardInstance == nullptr) return ekernelbadparam;
  *ppBoardInstance = nullptr;
  // On a bad handle, *ppBoardInstance stays null.
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  *ppBoardInstance = &zavZoltcard[handle];
  return 0;
}

int InitializeInterrupt_PZolt(int handle) {
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  // A remote device needs no setup, so the call reports success.
  if (TimerIsRemote(handle)) return 0;
  return Zav_Initialize_Interrupt_For_Module(zavZoltcard[handle].device_num, ZAV_CARRIER_BANK);
}

int Wait_for_Interrupt_PZolt(int handle, unsigned int timeout) {
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  // The carrier's own interrupt reaches the host through the kernel driver
  // only.
  if (TimerIsRemote(handle)) return ekernelbadparam;
  return Zav_Wait_For_Module_Interrupt(zavZoltcard[handle].device_num, ZAV_CARRIER_BANK, timeout);
}

int Get_Interrupt_Count_PZolt(int handle, unsigned int* Sys_Interrupts_Ptr) {
  if (!TimerHandleInUse(handle)) return ebaddevhandle;
  if (TimerIsRemote(handle)) return ekernelbadparam;
  return Zav_Get_Channel_Interrupt_Count(zavZoltcard[handle].device_num, ZAV_CARRIER_BANK,
                                         Sys_Interrupts_Ptr);
}

}  // extern "C"
