// a429remote.h: the ARINC 429 module firmware model on a module of the
// simulated remote device. Host writes of soft_reset, ch_enable and
// ch_xmt_rcv and reads of board_ready reach the model through the device's
// per-offset hooks; the model's own writes are pokes of the device memory.
#ifndef ZAV_TESTS_SIM_A429REMOTE_H
#define ZAV_TESTS_SIM_A429REMOTE_H

#include <stddef.h>

#include "a429model.h"
#include "devicememory.h"
#include "simdevice.h"

namespace zavsim {

// Where the host arms a remote module's interrupt, and the 32-bit count of
// its interrupts that a remote module keeps in its own memory.
constexpr uint32_t kA429InterruptRequestOffset = offsetof(GLOBAL, reserved_3);
constexpr uint32_t kA429InterruptCounterOffset = offsetof(GLOBAL, reserved_3) + 2;

// The module memory `module` (the protocol's module number) of a device;
// interrupts count at kA429InterruptCounterOffset.
class A429DeviceMemory : public DeviceMemory<A429Memory> {
 public:
  A429DeviceMemory(SimDevice& device, unsigned module)
      : DeviceMemory(device, module, kA429InterruptCounterOffset) {}
  // One step under the device's lock: no request sees half of it.
  void WriteWords(uint32_t offset, const uint16_t* words, size_t n) override;
};

// Plays the firmware on module memory `module` of `device` from construction
// (power-on state written, hooks set) until destruction, which leaves inert
// hooks behind. The carrier's module identification word is the test's to
// set (SimDevice::SetModuleInfo, type 4). Construct and destroy it while no
// request is being served; model() may be used from any thread.
class A429RemoteModule {
 public:
  A429RemoteModule(SimDevice& device, unsigned module,
                   const A429ModelConfig& config = A429ModelConfig());
  ~A429RemoteModule();
  A429RemoteModule(const A429RemoteModule&) = delete;
  A429RemoteModule& operator=(const A429RemoteModule&) = delete;

  A429Model& model() { return model_; }

 private:
  SimDevice& device_;
  const unsigned module_;
  A429DeviceMemory memory_;
  A429Model model_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_A429REMOTE_H
