// kernelinternal.h: helpers the kernel driver interface's sources share and
// callers of the interface do not need. Internal; never exported.
#ifndef ZAV_KERNELINTERNAL_H
#define ZAV_KERNELINTERNAL_H

#include "wintypes.h"

// Prepares the device table once; every call of the interface does it
// first. Thread-safe.
void mInitialize();

// Module type (identification word AND 0x1F) of module 0-7 of an open
// device, read from the carrier's register block. Maps bank 4 and, on
// success, unmaps every bank of the device. -1029 module above 7, -1034 not
// open, MapMemory's codes, -1041 not a carrier signature (banks stay mapped).
int GetModuleType(WORD device_num, WORD module_num, WORD* modtype);

// True when `dev` is a device number whose entry is open.
bool KernelDeviceIsOpen(int dev);

// One control request on a device descriptor: 0, or -errno. The driver
// answers 0 for success; any other answer is a failure (-EIO).
int KernelRequest(int fd, unsigned long code, void* arg);

#endif  // ZAV_KERNELINTERNAL_H
