// discremote.cpp: the discrete module model behind the simulated device.
#include "discremote.h"

namespace zavsim {

// The device memory behind the block stays as the host wrote it: the hooks
// answer every read from the model.
DiscRemoteModule::DiscRemoteModule(SimDevice& device, unsigned module,
                                   const DiscModelConfig& config)
    : device_(device),
      module_(module),
      memory_(device, module, kDiscInterruptCounterOffset),
      model_(memory_, config) {
  for (uint32_t offset = 0; offset < kDiscRegisterBytes; offset += 2) {
    device_.SetReadHook(
        module_, offset, [this](unsigned, uint32_t at, unsigned width, uint32_t stored) {
          if (width == 1)
            return static_cast<uint32_t>(model_.HostView(at) >> (8 * (at & 1))) & 0xFF;
          if (width == 2) return static_cast<uint32_t>(model_.HostRead(at));
          (void)stored;
          return static_cast<uint32_t>(model_.HostRead(at)) |
                 (static_cast<uint32_t>(model_.HostRead(at + 2)) << 16);
        });
    device_.SetWriteHook(module_, offset,
                         [this](unsigned, uint32_t at, unsigned width, uint32_t value) {
                           if (width == 1) return;  // the block takes whole words
                           model_.HostWrite(at, static_cast<uint16_t>(value));
                           if (width == 4)
                             model_.HostWrite(at + 2, static_cast<uint16_t>(value >> 16));
                         });
  }
}

DiscRemoteModule::~DiscRemoteModule() {
  for (uint32_t offset = 0; offset < kDiscRegisterBytes; offset += 2) {
    device_.SetReadHook(module_, offset,
                        [](unsigned, uint32_t, unsigned, uint32_t stored) { return stored; });
    device_.SetWriteHook(module_, offset, [](unsigned, uint32_t, unsigned, uint32_t) {});
  }
}

}  // namespace zavsim
