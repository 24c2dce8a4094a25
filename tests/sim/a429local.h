// a429local.h: the ARINC 429 module firmware model on a local board: the
// module's bank of the kernel driver stand-in, mapped into the test process
// through the stand-in's device node, and a thread of the model that watches
// the registers the host writes, as the module's processor does.
#ifndef ZAV_TESTS_SIM_A429LOCAL_H
#define ZAV_TESTS_SIM_A429LOCAL_H

#include <stdint.h>

#include <mutex>

#include "a429model.h"
#include "localmodule.h"
#include "mappedbank.h"

namespace zavsim {

// A bank of the stand-in mapped shared (mappedbank.h): the constructor maps
// `length` bytes of bank `bank` of device `dev` at physical address `phys`,
// and ok() and why() tell how that went. Interrupts are raised on the
// stand-in for the bank.
class A429BankMemory : public BankMemory<A429Memory> {
 public:
  using BankMemory::BankMemory;
  // In order, one store per word: a mapped bank offers nothing more.
  void WriteWords(uint32_t offset, const uint16_t* words, size_t n) override;
};

// Plays the firmware on a bank of a local board. The board must be loaded
// into the stand-in before construction (a later load leaves this mapping on
// the old memory). The constructor writes the power-on state and, unless it
// failed (ok()) or `runThread` is false, starts the model's thread; the
// destructor stops it. Without the thread, the module acts only when the
// test calls Service(), which makes every step of it the test's to time.
// Every member may be called from any thread.
class A429LocalModule : public LocalModule<A429BankMemory, A429Model> {
 public:
  A429LocalModule(int dev, int bank, uint64_t phys, uint32_t length,
                  const A429ModelConfig& config = A429ModelConfig(), bool runThread = true);
  ~A429LocalModule();

  // One pass of the firmware's main loop: acts on a reset request and on
  // changed channel masks, and counts as one look for a late handshake. The
  // thread runs it every fraction of a millisecond; a test may run it too.
  void Service();

 private:
  std::mutex serviceMu_;  // one pass at a time; guards the masks seen
  uint16_t enabledSeen_ = 0;
  uint16_t transmitSeen_ = 0;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_A429LOCAL_H
