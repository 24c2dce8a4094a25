// localmodule.h: what a firmware model on a local board is made of: its
// module's bank of the kernel driver stand-in mapped into the test process
// (`Memory`, a BankMemory), the model on that memory, and the thread that
// runs the binding's pass as the module's processor does. A binding derives
// from it, starts the thread once the model is powered on, and stops it
// first thing in its destructor.
#ifndef ZAV_TESTS_SIM_LOCALMODULE_H
#define ZAV_TESTS_SIM_LOCALMODULE_H

#include <stdint.h>

#include <string>

#include "mappedbank.h"
#include "servicethread.h"

namespace zavsim {

template <class Memory, class Model>
class LocalModule {
 public:
  LocalModule(const LocalModule&) = delete;
  LocalModule& operator=(const LocalModule&) = delete;

  // Whether the bank was mapped, and if not why.
  bool ok() const { return memory_.ok(); }
  const std::string& why() const { return memory_.why(); }
  Model& model() { return model_; }

 protected:
  // Maps `length` bytes of bank `bank` of device `dev`, which lies at
  // physical address `phys` (as the board file says).
  template <class Config>
  LocalModule(int dev, int bank, uint64_t phys, uint32_t length, const Config& config)
      : memory_(dev, bank, phys, length), model_(memory_, config) {}
  ~LocalModule() = default;

  Memory memory_;
  Model model_;
  ServiceThread thread_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_LOCALMODULE_H
