// kerneldev.cpp: the device table of the local boards: opening the device
// node, mapping banks into reserved address windows, module types.
#include "kerneldev.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>

#include "carrierfacts.h"
#include "kernelinternal.h"
#include "sysio.h"
#include "zavsysio.h"
#include "zolterrcodes.h"
#include "zoltregs.h"

t_devinfo DevInfo[ZAV_KERNEL_DEVICES];

namespace {

constexpr uint64_t kPage = 4096;

std::once_flag g_initOnce;
std::atomic<bool> fInitialized{false};

// Length of each bank's reserved window; the window itself is allocatedMem.
size_t g_windowLength[ZAV_KERNEL_DEVICES][ZAV_BANKS];

bool ValidDevice(int dev) { return dev >= 0 && dev < ZAV_KERNEL_DEVICES; }

uint64_t PageRoundUp(uint64_t n) { return (n + kPage - 1) & ~(kPage - 1); }

// Reserves `length` bytes of address space that nothing else may be placed
// in: an inaccessible anonymous mapping, over which a bank is mapped later.
void* ReserveWindow(size_t length) {
  void* w = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return w == MAP_FAILED ? nullptr : w;
}

// Turns a window back into an inaccessible reservation, dropping the bank
// mapped over it. Should that fail, the range is released and forgotten, so
// the next mapping reserves a new window instead of mapping over memory
// that may belong to someone else by then.
void ReleaseBankMapping(t_devinfo& e, int dev, int bank) {
  void* w = e.allocatedMem[bank];
  const size_t len = g_windowLength[dev][bank];
  if (w == nullptr) return;
  void* r = mmap(w, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (r == MAP_FAILED) {
    munmap(w, len);
    e.allocatedMem[bank] = nullptr;
    g_windowLength[dev][bank] = 0;
  }
}

int BankInfo(int fd, int bank, ZavBankInfo* info) {
  *info = ZavBankInfo{};
  info->dwBank = static_cast<uint32_t>(bank);
  return KernelRequest(fd, ZAV_IOCTL_GET_BANK_INFO, info);
}

}  // namespace

void mInitialize() {
  std::call_once(g_initOnce, [] {
    for (t_devinfo& e : DevInfo) {
      e.fDeviceOpen = FALSE;
      e.dwRefCount = 0;
      e.dwDPRLength = 0;
    }
    fInitialized.store(true);
  });
}

bool KernelDeviceIsOpen(int dev) { return ValidDevice(dev) && DevInfo[dev].fDeviceOpen; }

int KernelRequest(int fd, unsigned long code, void* arg) {
  const int r = SysIoctl(fd, code, arg);
  return r > 0 ? -EIO : r;
}

int OpenKernelDevice(int dev) {
  mInitialize();
  if (!ValidDevice(dev)) return ekernelbadparam;
  t_devinfo& e = DevInfo[dev];
  if (e.fDeviceOpen) {
    ++e.dwRefCount;
    return 0;
  }
  char name[32];
  snprintf(name, sizeof name, ZAV_DEVICE_NODE_FORMAT, dev);
  const int fd = SysOpen(name, O_RDWR);
  if (fd < 0) return eopenkernel;
  e.iHandle = fd;
  e.fDeviceOpen = TRUE;
  ++e.dwRefCount;
  for (void*& p : e.physMem) p = nullptr;
  unsigned long ramSize = 0;
  GetRamSize(dev, &ramSize);
  e.dwDPRLength = static_cast<DWORD>(ramSize);
  // Types are kept by bank, since the DMA calls look them up by bank.
  for (int bank = 0; bank < ZAV_BANKS; ++bank) {
    const int module = ZavModuleOfBank(bank);
    WORD type = 0;
    if (module < 0 || GetModuleType(static_cast<WORD>(dev), static_cast<WORD>(module), &type) != 0)
      type = 0;
    e.dwDPRType[bank] = type;
  }
  return 0;
}

int CloseKernelDevice(int dev) {
  mInitialize();
  if (!KernelDeviceIsOpen(dev)) return ekernelbadparam;
  t_devinfo& e = DevInfo[dev];
  if (--e.dwRefCount == 0) {
    UnMapMemory(dev);
    SysClose(e.iHandle);
    e.iHandle = -1;
    e.fDeviceOpen = FALSE;
  }
  return 0;
}

int MapMemory(int dev, void** pMemoryPointer, int iBank) {
  mInitialize();
  if (!KernelDeviceIsOpen(dev)) return ekernelbadparam;
  // Refused before any of the nine-entry tables is indexed.
  if (iBank < 0 || iBank >= ZAV_BANKS || pMemoryPointer == nullptr) return ekernelbadparam;
  t_devinfo& e = DevInfo[dev];
  if (e.physMem[iBank] != nullptr) {
    *pMemoryPointer = static_cast<BYTE*>(e.physMem[iBank]) + e.dwPhysAdjustFactor[iBank];
    return 0;
  }
  ZavBankInfo info;
  if (BankInfo(e.iHandle, iBank, &info) != 0 || info.dwLength == 0) return ekernelcantmap;
  const uint32_t adjust = static_cast<uint32_t>(info.dwAddress % kPage);
  const uint64_t length = uint64_t{info.dwLength} + adjust;
  const size_t needed = PageRoundUp(length);
  if (e.allocatedMem[iBank] != nullptr && g_windowLength[dev][iBank] < needed) {
    // The bank grew: its old window is only our own reservation, so it can go.
    munmap(e.allocatedMem[iBank], g_windowLength[dev][iBank]);
    e.allocatedMem[iBank] = nullptr;
    g_windowLength[dev][iBank] = 0;
  }
  if (e.allocatedMem[iBank] == nullptr) {
    void* w = ReserveWindow(needed);
    if (w == nullptr) return ekernelcantmap;
    e.allocatedMem[iBank] = w;
    g_windowLength[dev][iBank] = needed;
  }
  void* m = mmap(e.allocatedMem[iBank], length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                 e.iHandle, static_cast<off_t>(info.dwAddress - adjust));
  if (m == MAP_FAILED) {
    // A failed fixed mapping may have taken the reservation with it.
    ReleaseBankMapping(e, dev, iBank);
    e.physMem[iBank] = nullptr;
    return ekernelcantmap;
  }
  e.physMem[iBank] = m;
  e.dwPhysAdjustFactor[iBank] = adjust;
  e.dwLength[iBank] = length;
  *pMemoryPointer = static_cast<BYTE*>(m) + adjust;
  ZavBankInfo bank0;
  if (BankInfo(e.iHandle, 0, &bank0) != 0) return ekernelcantmap;
  e.offsetFromStartOfCard[iBank] = static_cast<DWORD>(info.dwAddress - bank0.dwAddress);
  return 0;
}

int UnMapMemory(int dev) {
  mInitialize();
  if (!KernelDeviceIsOpen(dev)) return ekernelbadparam;
  t_devinfo& e = DevInfo[dev];
  for (int bank = 0; bank < ZAV_BANKS; ++bank) {
    if (e.physMem[bank] == nullptr) continue;
    ReleaseBankMapping(e, dev, bank);
    e.physMem[bank] = nullptr;
  }
  return 0;
}

int GetRamSize(int dev, unsigned long* Size) {
  mInitialize();
  if (!KernelDeviceIsOpen(dev) || Size == nullptr) return ekernelbadparam;
  const t_devinfo& e = DevInfo[dev];
  *Size = static_cast<unsigned long>(e.dwLength[0] - e.dwPhysAdjustFactor[0]);
  return 0;
}

int GetBankRamSize(int dev, unsigned long* pdwSize, int iBank) {
  mInitialize();
  if (!KernelDeviceIsOpen(dev) || pdwSize == nullptr) return ekernelbadparam;
  ZavBankInfo info;
  if (BankInfo(DevInfo[dev].iHandle, iBank, &info) != 0) return ekernelcantmap;
  *pdwSize = info.dwLength;
  return 0;
}

DWORD Zav_Get_Last_Kernel_Error(int dev) {
  mInitialize();
  if (!KernelDeviceIsOpen(dev)) return static_cast<DWORD>(ekernelbadparam);
  return DevInfo[dev].krnlError;
}

int GetModuleType(WORD device_num, WORD module_num, WORD* modtype) {
  if (module_num >= ZAV_MODULES) return emodnum;
  if (!KernelDeviceIsOpen(device_num)) return ekerneldevicenotopen;
  void* p = nullptr;
  const int rc = MapMemory(device_num, &p, ZAV_CARRIER_BANK);
  if (rc != 0) return rc;
  const volatile t_globalRegsZolt* regs = static_cast<const volatile t_globalRegsZolt*>(p);
  switch (regs->boardSigId & 0xFF00) {
    case 0x4000:
    case 0xE400:
    case 0xAF00: break;
    default: return ekernelnotZoltcard;
  }
  const WORD info =
      module_num < 4 ? regs->moduleInfo[module_num] : regs->moduleInfoSecondGroup[module_num - 4];
  if (modtype != nullptr) *modtype = info & kModuleInfoTypeMask;
  UnMapMemory(device_num);
  return 0;
}

int Get_Event_Handle(int, HANDLE*) { return 0; }
int Release_Event_Handle(int) { return 0; }
BOOL WriteIOByte(int, unsigned long, BYTE) { return 0; }
BOOL ReadIOByte(int, unsigned long, BYTE*) { return 0; }
int WriteAttributeMemory(int, unsigned long, WORD) { return 0; }
int ReadAttributeMemory(int, unsigned long, WORD*) { return 0; }
int ChangeCurrentDevice(int) { return 0; }
int IsDMASupported(int) { return 1; }
