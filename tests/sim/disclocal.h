// disclocal.h: the discrete module firmware model on a local board: the
// module's bank of the kernel driver stand-in, mapped into the test process
// through the stand-in's device node, and a thread that keeps the register
// block and the model in step, as the module's processor does.
//
// A mapped bank cannot see a read. So that a read of nextFifoDataVal takes
// a word out of the FIFO as it does on the module, WatchHostReads() makes
// the page of the host's own mapping of the block inaccessible: each host
// access to it faults, the fault handler lets the one instruction run
// (single step) and, when it was the read of nextFifoDataVal, takes the
// word out before the host reads nextFifoDataType. x86-64 only; one module
// of the process at a time. Without it, the word shown is the FIFO's first
// and reading takes nothing.
#ifndef ZAV_TESTS_SIM_DISCLOCAL_H
#define ZAV_TESTS_SIM_DISCLOCAL_H

#include <stdint.h>

#include <mutex>

#include "discmodel.h"
#include "localmodule.h"
#include "mappedbank.h"

namespace zavsim {

// The register block on a bank of the stand-in mapped shared (mappedbank.h).
using DiscBankMemory = BankMemory<DiscMemory>;

// Plays the firmware on bank `bank` of device `dev`, which lies at physical
// address `phys` (as the board file says; the board must be loaded before).
// The thread starts with construction unless the mapping failed (ok(),
// why()) and stops with destruction. Every member may be called from any
// thread.
class DiscLocalModule : public LocalModule<DiscBankMemory, DiscModel> {
 public:
  DiscLocalModule(int dev, int bank, uint64_t phys,
                  const DiscModelConfig& config = DiscModelConfig());
  ~DiscLocalModule();

  // One pass: host writes since the last pass go to the model, then the
  // block shows the model. The thread runs it every fraction of a
  // millisecond; Settled() waits for two passes, so that what a test did
  // before it is in the block.
  void Service();
  void Settled();

  // The host's mapping of this module's register block (the address the
  // library maps); reads through it from now on take FIFO words out. A
  // later call for another block gives the former page back; otherwise the
  // page stays watched until the host maps it again (close and reopen the
  // device), and this object must outlive the host's accesses to it.
  bool WatchHostReads(void* hostBlock);
  // Called by the fault handler after the host's instruction at `offset` of
  // the block ran.
  void HostAccessed(uint32_t offset);

 private:
  std::mutex serviceMu_;  // one pass at a time; guards published_
  uint16_t published_[kDiscRegisterBytes / 2] = {};
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_DISCLOCAL_H
