// discremote.h: the discrete module firmware model behind a module of the
// simulated remote device. Every word of the register block is a hook of
// the device: reads answer what the model shows (a read of nextFifoDataVal
// takes a word out), writes go to the model.
#ifndef ZAV_TESTS_SIM_DISCREMOTE_H
#define ZAV_TESTS_SIM_DISCREMOTE_H

#include <stdint.h>

#include "devicememory.h"
#include "discmodel.h"
#include "simdevice.h"

namespace zavsim {

// Where the host arms a remote discrete module's interrupt, and the 32-bit
// count of its interrupts that the module keeps in its own memory.
constexpr uint32_t kDiscInterruptRequestOffset = 0x7012;
constexpr uint32_t kDiscInterruptCounterOffset = 0x7013;

// Plays the firmware on module `module` of `device` from construction until
// destruction, which leaves inert hooks. The carrier's module identification
// word is the test's to set (SimDevice::SetModuleInfo, type 13). Construct
// and destroy it while no request is being served; model() may be used from
// any thread.
class DiscRemoteModule {
 public:
  DiscRemoteModule(SimDevice& device, unsigned module,
                   const DiscModelConfig& config = DiscModelConfig());
  ~DiscRemoteModule();
  DiscRemoteModule(const DiscRemoteModule&) = delete;
  DiscRemoteModule& operator=(const DiscRemoteModule&) = delete;

  DiscModel& model() { return model_; }

 private:
  SimDevice& device_;
  const unsigned module_;
  DeviceMemory<DiscMemory> memory_;
  DiscModel model_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_DISCREMOTE_H
