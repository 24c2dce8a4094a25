// kerneldev.h: the local boards' kernel driver seen from user space: the
// process-wide table of 32 device entries, opening and closing the device
// node, mapping a board's nine banks, and the bank sizes.
//
// Banks: 0-3 hold the dual-port memory of modules 0-3, bank 4 the carrier's
// register block, banks 5-8 modules 4-7 (ZavBankOfModule).
//
// Every call returns 0 or a negative board code (zolterrcodes.h). Nothing is
// locked: callers that open, map or close one device from several threads
// serialise those calls themselves; reads of an open entry (the interrupt and
// DMA calls of kernelirq.h) may run on any thread meanwhile.
#ifndef ZAV_KERNELDEV_H
#define ZAV_KERNELDEV_H

#include <stdint.h>

#include "wintypes.h"
#include "zavexport.h"

enum { ZAV_KERNEL_DEVICES = 32, ZAV_BANKS = 9, ZAV_CARRIER_BANK = 4, ZAV_MODULES = 8 };

// The bank that holds module `module` (0-7), or -1. The one statement of the
// rule: every layer that turns a module number into a bank calls this.
inline int ZavBankOfModule(int module) {
  if (module < 0 || module >= ZAV_MODULES) return -1;
  return module < ZAV_CARRIER_BANK ? module : module + 1;
}

// The module held by bank `bank` (0-8), or -1 for the carrier's bank and
// numbers outside 0-8.
inline int ZavModuleOfBank(int bank) {
  if (bank < 0 || bank >= ZAV_BANKS || bank == ZAV_CARRIER_BANK) return -1;
  return bank < ZAV_CARRIER_BANK ? bank : bank - 1;
}

// One device entry. A bank's address window is reserved at its first mapping
// and kept for the life of the process, so a bank of unchanged length maps
// again at the same address after a close and a new open.
typedef struct {
  void* allocatedMem[ZAV_BANKS];           // the bank's reserved window, or null
  void* physMem[ZAV_BANKS];                // current mapping (page-aligned), or null
  DWORD offsetFromStartOfCard[ZAV_BANKS];  // physical address - bank 0's
  DWORD dwPhysAdjustFactor[ZAV_BANKS];     // physical address mod 4096
  uint64_t dwLength[ZAV_BANKS];            // bank length + dwPhysAdjustFactor
  DWORD krnlError;                         // never written; stays 0
  BOOL fDeviceOpen;
  DWORD dwRefCount;            // opens not yet matched by a close
  int iHandle;                 // descriptor of the open node
  DWORD dwDPRLength;           // bank 0's length at the first open
  DWORD dwDPRType[ZAV_BANKS];  // type of the module in each bank (0: none)
} t_devinfo;

extern t_devinfo DevInfo[ZAV_KERNEL_DEVICES];

extern "C" {

// Opens the node of device `dev` (0-31), or counts a further open. At the
// first open it records the module type of each bank. -1036 bad device,
// -1001 the node cannot be opened (the entry stays closed).
ZAV_API int OpenKernelDevice(int dev);

// Drops one open; the last one unmaps every bank and closes the node.
// -1036 bad device or not open.
ZAV_API int CloseKernelDevice(int dev);

// Maps bank `iBank` (0-8) of an open device and stores the address of the
// bank's first byte in *pMemoryPointer; a mapped bank answers at once with
// the same address. The pointer stays valid until the last close or
// UnMapMemory. -1036 bad device, bank or pointer, or not open; -1002 the
// bank request, the window or the mapping failed.
ZAV_API int MapMemory(int dev, void** pMemoryPointer, int iBank);

// Unmaps every mapped bank of an open device; their windows stay reserved
// (inaccessible) for the next mapping. -1036 bad device or not open.
ZAV_API int UnMapMemory(int dev);

// Length of bank 0 as last mapped (0 when it never was). -1036 as above.
ZAV_API int GetRamSize(int dev, unsigned long* Size);

// Length of bank `iBank` as the driver reports it. -1036 as above; -1002
// the request failed.
ZAV_API int GetBankRamSize(int dev, unsigned long* pdwSize, int iBank);

// The entry's last kernel error (always 0), or -1036 as a DWORD.
ZAV_API DWORD Zav_Get_Last_Kernel_Error(int dev);

// Stubs kept for callers of the older interface: they do nothing, leave
// their out-parameters alone and return 0 (IsDMASupported returns 1).
ZAV_API int Get_Event_Handle(int dev, HANDLE* phEvent);
ZAV_API int Release_Event_Handle(int dev);
ZAV_API BOOL WriteIOByte(int dev, unsigned long offset, BYTE value);
ZAV_API BOOL ReadIOByte(int dev, unsigned long offset, BYTE* pValue);
ZAV_API int WriteAttributeMemory(int dev, unsigned long offset, WORD value);
ZAV_API int ReadAttributeMemory(int dev, unsigned long offset, WORD* pValue);
ZAV_API int ChangeCurrentDevice(int i);
ZAV_API int IsDMASupported(int nDevice);

}  // extern "C"

#endif  // ZAV_KERNELDEV_H
