// mappedbank.h: a bank of the kernel driver stand-in mapped into the test
// process, as the firmware models on a local board see their module's
// memory: the host reads and writes the same memory through a mapping of
// its own, so every access here is a single 16-bit load or store.
#ifndef ZAV_TESTS_SIM_MAPPEDBANK_H
#define ZAV_TESTS_SIM_MAPPEDBANK_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zavsim {

class MappedBank {
 public:
  // Maps `length` bytes of bank `bank` of device `dev`, which lies at
  // physical address `phys` (as the board file says). ok() tells. The device
  // node is opened for the mapping and closed again at once, so the
  // stand-in's log shows one open and one close, and no descriptor stays.
  MappedBank(int dev, int bank, uint64_t phys, uint32_t length);
  ~MappedBank();
  MappedBank(const MappedBank&) = delete;
  MappedBank& operator=(const MappedBank&) = delete;
  bool ok() const { return base_ != nullptr; }
  const std::string& why() const { return why_; }

  // Words at even offsets (an odd offset is taken as the even one below
  // it); outside the bank, loads give 0 and stores do nothing.
  uint16_t Load16(uint32_t offset) const;
  // A load after which every store the host made before its store of this
  // word is seen.
  uint16_t LoadAcquire16(uint32_t offset) const;
  void Store16(uint32_t offset, uint16_t value);
  // Stores `value` only while the word still holds `expected`.
  bool Replace16(uint32_t offset, uint16_t expected, uint16_t value);
  // Raises the bank's interrupt on the stand-in.
  void RaiseInterrupt();

 private:
  uint16_t* At(uint32_t offset) const;

  const int dev_;
  const int bank_;
  void* map_ = nullptr;
  size_t mapLength_ = 0;
  uint8_t* base_ = nullptr;
  uint32_t length_ = 0;
  std::string why_;
};

// A firmware model's memory interface (`Memory`: Read16, Write16,
// RaiseInterrupt) on a mapped bank.
template <class Memory>
class BankMemory : public Memory, public MappedBank {
 public:
  using MappedBank::MappedBank;
  uint16_t Read16(uint32_t offset) override { return Load16(offset); }
  void Write16(uint32_t offset, uint16_t value) override { Store16(offset, value); }
  void RaiseInterrupt() override { MappedBank::RaiseInterrupt(); }
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_MAPPEDBANK_H
