// devicememory.h: a firmware model's memory interface (`Memory`: Read16,
// Write16, RaiseInterrupt) on a module of the simulated remote device. The
// model's accesses are pokes and peeks of the device memory, which no hook
// sees; a module counts its interrupts in a 32-bit word of its own memory.
#ifndef ZAV_TESTS_SIM_DEVICEMEMORY_H
#define ZAV_TESTS_SIM_DEVICEMEMORY_H

#include <stdint.h>

#include "simdevice.h"

namespace zavsim {

template <class Memory>
class DeviceMemory : public Memory {
 public:
  // Module memory `module` (the protocol's module number) of `device`,
  // whose interrupt count lies at `counter`.
  DeviceMemory(SimDevice& device, unsigned module, uint32_t counter)
      : device_(device), module_(module), counter_(counter) {}
  uint16_t Read16(uint32_t offset) override { return device_.Peek16(module_, offset & ~1u); }
  void Write16(uint32_t offset, uint16_t value) override {
    device_.Poke16(module_, offset & ~1u, value);
  }
  // Counts the interrupt, then raises it. On the serving thread this runs
  // under the device's lock, which the device takes again recursively.
  void RaiseInterrupt() override {
    device_.Poke32(module_, counter_, device_.Peek32(module_, counter_) + 1);
    device_.RaiseInterrupt(module_);
  }

 protected:
  SimDevice& device_;
  const unsigned module_;
  const uint32_t counter_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_DEVICEMEMORY_H
