// kernelirq.cpp: interrupt waits and counts of the local boards, and DMA:
// whole 8-byte units at 8-byte positions go to the driver, the pieces around
// them through the bank's mapping.
#include "kernelirq.h"

#include <string.h>

#include <mutex>

#include "kerneldev.h"
#include "kernelinternal.h"
#include "sysio.h"
#include "zolterrcodes.h"

namespace {

// Serialises each device's DMA: the seek and the transfer share the one
// descriptor, and heads and tails are read-modify-writes.
std::mutex g_dmaLock[ZAV_KERNEL_DEVICES];

// One request on an open device; `failure` when the driver refuses it.
int DeviceRequest(int dev, unsigned long code, void* arg, int failure) {
  mInitialize();
  if (!KernelDeviceIsOpen(dev)) return ekernelbadparam;
  return KernelRequest(DevInfo[dev].iHandle, code, arg) == 0 ? 0 : failure;
}

bool ValidBankOrDevice(int bank) { return (bank >= 0 && bank < ZAV_BANKS) || bank == 255; }

}  // namespace

int Zav_Wait_For_Interrupt(int dev) {
  return DeviceRequest(dev, ZAV_IOCTL_WAIT_FOR_INTERRUPT, nullptr, egeteventhand1);
}

int Zav_Wait_For_Interrupt_Timeout(int dev, unsigned int) { return Zav_Wait_For_Interrupt(dev); }

int Zav_Get_Interrupt_Count(int dev, unsigned int* dwTotal) {
  if (dwTotal == nullptr) return ekernelbadparam;
  uint32_t count = 0;
  const int rc = DeviceRequest(dev, ZAV_IOCTL_GET_INT_COUNT, &count, egetintcount);
  if (rc == 0) *dwTotal = count;
  return rc;
}

int Zav_Get_Channel_Interrupt_Count(int dev, unsigned int iChannel, unsigned int* dwTotal) {
  if (dwTotal == nullptr) return ekernelbadparam;
  uint32_t value = iChannel;
  const int rc = DeviceRequest(dev, ZAV_IOCTL_GET_CHANNEL_INT_COUNT, &value, egetchintcount);
  if (rc == 0) *dwTotal = value;
  return rc;
}

int Zav_Get_Interrupt_Channels(int dev, BYTE* Shadow) {
  if (Shadow == nullptr) return ekernelbadparam;
  uint8_t shadow = 0;
  const int rc = DeviceRequest(dev, ZAV_IOCTL_GET_INT_CHANNELS, &shadow, egetintchannels);
  if (rc == 0) *Shadow = shadow;
  return rc;
}

int Get_IRQ_Number(int dev, int* iInterrupt) {
  if (iInterrupt == nullptr) return ekernelbadparam;
  uint32_t line = 0;
  const int rc = DeviceRequest(dev, ZAV_IOCTL_GET_IRQ_NUMBER, &line, egetirq);
  if (rc == 0) *iInterrupt = static_cast<int>(line);
  return rc;
}

int Zav_Wait_For_Module_Interrupt(int nDevice, int nModule, DWORD dwTimeout) {
  mInitialize();
  if (nDevice < 0 || nDevice >= ZAV_KERNEL_DEVICES || !ValidBankOrDevice(nModule))
    return ekernelbadparam;
  if (nModule == 255) return Zav_Wait_For_Interrupt_Timeout(nDevice, dwTimeout);
  if (!KernelDeviceIsOpen(nDevice)) return ekernelbadparam;
  ZavIRQRequest request{};
  request.nModule = nModule;
  request.timeout = static_cast<int32_t>(dwTimeout);
  if (KernelRequest(DevInfo[nDevice].iHandle, ZAV_IOCTL_WAIT_FOR_MODULE_INTERRUPT, &request) != 0)
    return eKernelWaitFailed;
  return request.timedOut != 0 ? ekerneltimeout : 0;
}

int Zav_Wait_For_Multiple_Interrupts(int numDevModulePairs, t_ZavDevModPair* DevModPairs,
                                     DWORD dwTimeout, DWORD* pdwInterruptBitfield) {
  mInitialize();
  if (numDevModulePairs < 1 || numDevModulePairs > ZAV_MAX_DEV_MOD_PAIRS ||
      DevModPairs == nullptr || pdwInterruptBitfield == nullptr)
    return ekernelbadparam;
  for (int i = 0; i < numDevModulePairs; ++i) {
    const t_ZavDevModPair& pair = DevModPairs[i];
    if (pair.nDevice < 0 || pair.nDevice >= ZAV_KERNEL_DEVICES || !ValidBankOrDevice(pair.nModule))
      return ekernelbadparam;
    if (i == 0 && !KernelDeviceIsOpen(pair.nDevice)) return ekerneldevicenotopen;
  }
  ZavMultipleIRQMultipleDeviceRequest request{};
  for (int i = 0; i < ZAV_MAX_DEV_MOD_PAIRS; ++i) {
    request.DevModPairs[i] = i < numDevModulePairs ? DevModPairs[i] : t_ZavDevModPair{-1, -1};
  }
  request.numpairs = numDevModulePairs;
  request.modulesInterrupting = 0;
  request.timeout = static_cast<int32_t>(dwTimeout);
  if (KernelRequest(DevInfo[DevModPairs[0].nDevice].iHandle, ZAV_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS,
                    &request) != 0)
    return eKernelWaitFailed;
  if (request.timedOut != 0) {
    *pdwInterruptBitfield = 0;
    return ekerneltimeout;
  }
  *pdwInterruptBitfield = request.modulesInterrupting;
  return 0;
}

int Zav_Request_Interrupt_Notification(int, int, HANDLE) { return 0; }
int Zav_Cancel_Interrupt_Notification(int, int) { return 0; }
int Release_Event_Handle_For_Module(int, int) { return 0; }
int Zav_Initialize_Interrupt_For_Module(int, int) { return 0; }

namespace {

enum class Direction { kRead, kWrite };

// Accesses of exactly the width named, as the module memory requires.
template <typename T>
void MoveUnit(Direction dir, BYTE* card, BYTE* host) {
  volatile T* reg = reinterpret_cast<volatile T*>(card);
  T value;
  if (dir == Direction::kRead) {
    value = *reg;
    memcpy(host, &value, sizeof value);
  } else {
    memcpy(&value, host, sizeof value);
    *reg = value;
  }
}

// Moves `count` bytes between the host and the 32-bit word at `card`,
// starting `first` bytes into the word. A write reads the word, replaces
// those bytes and stores it back.
void MovePartOfWord(Direction dir, BYTE* card, BYTE* host, size_t first, size_t count) {
  volatile uint32_t* reg = reinterpret_cast<volatile uint32_t*>(card);
  uint32_t value = *reg;
  if (dir == Direction::kRead) {
    memcpy(host, reinterpret_cast<BYTE*>(&value) + first, count);
  } else {
    memcpy(reinterpret_cast<BYTE*>(&value) + first, host, count);
    *reg = value;
  }
}

BYTE* AlignDown(BYTE* base, uint64_t offset, uint64_t to) { return base + (offset & ~(to - 1)); }

// Seek to the DMA position and move the body through the driver; the count
// the driver reports, or -errno.
ssize_t DriverTransfer(Direction dir, int fd, uint64_t position, BYTE* buffer, size_t length) {
  const int rc = SysSeek(fd, static_cast<off64_t>(position));
  if (rc != 0) return rc;
  return dir == Direction::kRead ? SysRead(fd, buffer, length) : SysWrite(fd, buffer, length);
}

int mPerformDMA(Direction dir, int nDevice, int nModule, BYTE* pBuffer, unsigned long length,
                BYTE* pAddressOnCard, int repeatCode) {
  mInitialize();
  if (nDevice < 0 || nDevice >= ZAV_KERNEL_DEVICES) return ekernelbadparam;
  if (nModule < 0 || nModule >= ZAV_BANKS) return ekernelbadparam;
  if (repeatCode == 1) return eDmaBadRequest;
  t_devinfo& e = DevInfo[nDevice];
  const DWORD type = e.dwDPRType[nModule];
  const bool afdx = type == 26 || type == 28;
  if (repeatCode == 2   ? length % 2 != 0
      : repeatCode == 4 ? length % 4 != 0
                        : (length % 8 != 0 && !afdx))
    return eDmaBadRequest;
  if (!e.fDeviceOpen) return ekerneldevicenotopen;
  if (repeatCode != 0 && repeatCode != 2 && repeatCode != 4 && repeatCode != 8)
    return eDmaBadRequest;
  if (length > 0 && pBuffer == nullptr) return ekernelbadparam;
  const uint64_t offset = reinterpret_cast<uintptr_t>(pAddressOnCard);
  if (offset > 0xFFFFFFFFu || length > 0xFFFFFFFFu) return eDmaBadRequest;
  // A FIFO register of 2, 4 or 8 bytes lies at a multiple of its width: an
  // offset between two would have the transfer move the register below it.
  if (repeatCode != 0 && offset % static_cast<uint64_t>(repeatCode) != 0) return eDmaBadRequest;

  // Plan the pieces before touching anything.
  const uint32_t start = static_cast<uint32_t>(offset + e.offsetFromStartOfCard[nModule]);
  const size_t head = repeatCode == 0 && start % 8 != 0 ? 8 - start % 8 : 0;
  // A head longer than the transfer (a length of 0, or a short one on the
  // types that allow any length) would run past the buffer.
  if (head > length) return eDmaBadRequest;
  const size_t units = repeatCode == 2 || repeatCode == 4 ? length % 8 : 0;
  const size_t rest = length - head - units;
  const size_t tail = rest % 8;
  const size_t body = rest - tail;
  // The mapping gives both the pieces that go through it and the bank's
  // place on the card, which the driver's position is reckoned from.
  if (e.physMem[nModule] == nullptr) return ekernelcantmap;
  const uint64_t bankLength = e.dwLength[nModule] - e.dwPhysAdjustFactor[nModule];
  // A fixed register spans one unit, but a tail (module types of any
  // length) still lies after the body's bytes.
  const uint64_t span = repeatCode == 0 || tail != 0 ? length : static_cast<uint64_t>(repeatCode);
  if (offset + span > bankLength) return eDmaBadRequest;

  std::lock_guard<std::mutex> lock(g_dmaLock[nDevice]);
  // The mapping is addressed from the bank's first byte, the same origin as
  // the driver's position, also for a bank that does not start on a page.
  BYTE* bank = static_cast<BYTE*>(e.physMem[nModule]) + e.dwPhysAdjustFactor[nModule];
  uint64_t moduleOffset = offset;
  uint32_t position = start;
  BYTE* buffer = pBuffer;

  if (head != 0) {
    // Up to the next 8-byte position: the end of one 32-bit word, then a
    // whole word when 4 or more bytes are needed.
    const size_t part = head >= 4 ? head - 4 : head;
    BYTE* word = AlignDown(bank, moduleOffset, 4);
    if (part != 0) MovePartOfWord(dir, word, buffer, 4 - part, part);
    if (head >= 4) MoveUnit<uint32_t>(dir, part != 0 ? word + 4 : word, buffer + part);
    buffer += head;
    moduleOffset += head;
    position += static_cast<uint32_t>(head);
  }
  if (units != 0) {
    // A FIFO register's units that do not fill 8 bytes, at its one address.
    const size_t width = static_cast<size_t>(repeatCode);
    for (size_t done = 0; done < units; done += width) {
      if (width == 2) MoveUnit<uint16_t>(dir, AlignDown(bank, moduleOffset, 2), buffer);
      else MoveUnit<uint32_t>(dir, AlignDown(bank, moduleOffset, 4), buffer);
      buffer += width;
    }
  }
  ssize_t count = 0;
  if (body >= 16) {
    const uint64_t dmaPosition =
        (static_cast<uint64_t>(static_cast<uint32_t>(repeatCode)) << ZAV_DMA_REPEAT_SHIFT) |
        position;
    count = DriverTransfer(dir, e.iHandle, dmaPosition, buffer, body);
  } else if (body == 8) {
    if (repeatCode == 0) {
      // The card address advances, in the module's own access width.
      for (size_t i = 0; i < 8; i += afdx ? 4 : 2) {
        if (afdx) MoveUnit<uint32_t>(dir, AlignDown(bank, moduleOffset, 4) + i, buffer + i);
        else MoveUnit<uint16_t>(dir, AlignDown(bank, moduleOffset, 2) + i, buffer + i);
      }
    } else {
      // One fixed register, in the unit width of the repeat code.
      const size_t width = static_cast<size_t>(repeatCode);
      BYTE* reg = AlignDown(bank, moduleOffset, width);
      for (size_t i = 0; i < 8; i += width) {
        if (width == 2) MoveUnit<uint16_t>(dir, reg, buffer + i);
        else if (width == 4) MoveUnit<uint32_t>(dir, reg, buffer + i);
        else MoveUnit<uint64_t>(dir, reg, buffer + i);
      }
    }
    count = 8;
  }
  if (count != static_cast<ssize_t>(body)) return eDmaCountMismatch;
  if (tail != 0) {
    // The first bytes of the words after the body; a word that holds none
    // of the requested bytes is neither read nor stored.
    BYTE* word = AlignDown(bank, moduleOffset + body, 4);
    BYTE* host = buffer + body;
    for (size_t left = tail; left != 0; word += 4) {
      const size_t m = left < 4 ? left : 4;
      MovePartOfWord(dir, word, host, 0, m);
      host += m;
      left -= m;
    }
  }
  return 0;
}

int mPerformDMARead(int nDevice, int nModule, BYTE* pBuffer, unsigned long length,
                    BYTE* pAddressOnCard, int repeatCode) {
  return mPerformDMA(Direction::kRead, nDevice, nModule, pBuffer, length, pAddressOnCard,
                     repeatCode);
}

int mPerformDMAWrite(int nDevice, int nModule, BYTE* pBuffer, unsigned long length,
                     BYTE* pAddressOnCard, int repeatCode) {
  return mPerformDMA(Direction::kWrite, nDevice, nModule, pBuffer, length, pAddressOnCard,
                     repeatCode);
}

}  // namespace

int PerformDMARead(int nDevice, int nModule, BYTE* pBuffer, unsigned long dwLengthInBytes,
                   BYTE* pAddressOnCard) {
  return mPerformDMARead(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, 0);
}

int PerformDMAWrite(int nDevice, int nModule, BYTE* pBuffer, unsigned long dwLengthInBytes,
                    BYTE* pAddressOnCard) {
  return mPerformDMAWrite(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, 0);
}

int PerformRepetitiveDMARead(int nDevice, int nModule, BYTE* pBuffer, unsigned long dwLengthInBytes,
                             BYTE* pAddressOnCard, int repeatCode) {
  return mPerformDMARead(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, repeatCode);
}

int PerformRepetitiveDMAWrite(int nDevice, int nModule, BYTE* pBuffer,
                              unsigned long dwLengthInBytes, BYTE* pAddressOnCard, int repeatCode) {
  return mPerformDMAWrite(nDevice, nModule, pBuffer, dwLengthInBytes, pAddressOnCard, repeatCode);
}
