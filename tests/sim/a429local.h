// a429local.h: the ARINC 429 module firmware model on a local board: the
// module's bank of the kernel driver stand-in, mapped into the test process
// through the stand-in's device node, and a thread of the model that watches
// the registers the host writes, as the module's processor does.
#ifndef ZAV_TESTS_SIM_A429LOCAL_H
#define ZAV_TESTS_SIM_A429LOCAL_H

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "a429model.h"

namespace zavsim {

// A bank of the stand-in mapped shared; 16-bit accesses are single loads
// and stores. Interrupts are raised on the stand-in for the bank.
class A429BankMemory : public A429Memory {
 public:
  // Maps `length` bytes of bank `bank` of device `dev`, which lies at
  // physical address `phys` (as the board file says). ok() tells. The device
  // node is opened for the mapping and closed again at once, so the
  // stand-in's log shows one open and one close, and no descriptor stays.
  A429BankMemory(int dev, int bank, uint64_t phys, uint32_t length);
  ~A429BankMemory() override;
  A429BankMemory(const A429BankMemory&) = delete;
  A429BankMemory& operator=(const A429BankMemory&) = delete;
  bool ok() const { return base_ != nullptr; }
  const std::string& why() const { return why_; }

  uint16_t Read16(uint32_t offset) override;
  void Write16(uint32_t offset, uint16_t value) override;
  // In order, one store per word: a mapped bank offers nothing more.
  void WriteWords(uint32_t offset, const uint16_t* words, size_t n) override;
  void RaiseInterrupt() override;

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

// Plays the firmware on a bank of a local board. The board must be loaded
// into the stand-in before construction (a later load leaves this mapping on
// the old memory). The constructor writes the power-on state and, unless it
// failed (ok()) or `runThread` is false, starts the model's thread; the
// destructor stops it. Without the thread, the module acts only when the
// test calls Service(), which makes every step of it the test's to time.
// Every member may be called from any thread.
class A429LocalModule {
 public:
  A429LocalModule(int dev, int bank, uint64_t phys, uint32_t length,
                  const A429ModelConfig& config = A429ModelConfig(), bool runThread = true);
  ~A429LocalModule();
  A429LocalModule(const A429LocalModule&) = delete;
  A429LocalModule& operator=(const A429LocalModule&) = delete;

  bool ok() const { return memory_.ok(); }
  const std::string& why() const { return memory_.why(); }
  A429Model& model() { return model_; }

  // One pass of the firmware's main loop: acts on a reset request and on
  // changed channel masks, and counts as one look for a late handshake. The
  // thread runs it every fraction of a millisecond; a test may run it too.
  void Service();

 private:
  void Run();

  A429BankMemory memory_;
  A429Model model_;
  std::mutex serviceMu_;  // one pass at a time; guards the masks seen
  uint16_t enabledSeen_ = 0;
  uint16_t transmitSeen_ = 0;
  std::mutex runMu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_A429LOCAL_H
