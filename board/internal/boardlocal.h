// boardlocal.h: a local carrier board for the length of one call of the
// carrier-board API: the device opened, its register block (bank 4) mapped
// and tested, and the device closed again when the call is done; plus
// volatile register accesses and the bounds of mapped banks.
#ifndef ZAV_BOARDLOCAL_H
#define ZAV_BOARDLOCAL_H

#include <stddef.h>
#include <stdint.h>

#include "wintypes.h"
#include "zoltregs.h"

// One word of mapped board memory at byte `offset`, read or written as a
// real 16-bit access.
inline WORD LoadWord(const volatile void* base, size_t offset) {
  return *reinterpret_cast<const volatile WORD*>(static_cast<const volatile BYTE*>(base) + offset);
}
inline void StoreWord(volatile void* base, size_t offset, WORD value) {
  *reinterpret_cast<volatile WORD*>(static_cast<volatile BYTE*>(base) + offset) = value;
}
inline DWORD LoadDWord(const volatile void* base, size_t offset) {
  return *reinterpret_cast<const volatile DWORD*>(static_cast<const volatile BYTE*>(base) + offset);
}

#define ZOLT_REG(name) offsetof(t_globalRegsZolt, name)

// Bytes of bank `bank` of open device `dev` as mapped now; 0 when it is not.
uint64_t MappedBankLength(int dev, int bank);

// True when `count` units of `width` bytes from byte `offset` lie inside a
// bank of `length` bytes.
bool FitsInBank(uint64_t offset, uint64_t count, uint64_t width, uint64_t length);

// Holds a local board open while a call runs. Open() runs the open, the
// mapping of bank 4 and, when asked, VerifyZoltSeriesBoard, and returns the
// first error; the destructor closes the device once Open() has opened it,
// whatever failed after.
class LocalCarrier {
 public:
  LocalCarrier() = default;
  LocalCarrier(const LocalCarrier&) = delete;
  LocalCarrier& operator=(const LocalCarrier&) = delete;
  ~LocalCarrier();

  int Open(WORD dev, bool verify = true);

  int dev() const { return dev_; }
  t_globalRegsZolt* regs() const { return regs_; }
  WORD Read(size_t offset) const { return LoadWord(regs_, offset); }
  void Write(size_t offset, WORD value) const { StoreWord(regs_, offset, value); }
  // Bytes of the mapped register bank.
  uint64_t length() const { return length_; }

 private:
  int dev_ = -1;
  t_globalRegsZolt* regs_ = nullptr;
  uint64_t length_ = 0;
};

#endif  // ZAV_BOARDLOCAL_H
