// a429remote.cpp: the firmware model behind the simulated remote device.
#include "a429remote.h"

namespace zavsim {

namespace {

// The module's GLOBAL offsets that the hooks below watch: soft_reset, ch_enable and ch_xmt_rcv for
// writes, board_ready for reads.
constexpr uint32_t kSoftReset = offsetof(GLOBAL, soft_reset);
constexpr uint32_t kChEnable = offsetof(GLOBAL, ch_enable);
constexpr uint32_t kChXmtRcv = offsetof(GLOBAL, ch_xmt_rcv);
constexpr uint32_t kBoardReady = offsetof(GLOBAL, board_ready);

}  // namespace

// Each word is stored low byte first (0x1234 becomes 0x34 then 0x12). The whole run then goes to
// the device in a single Load call.
void A429DeviceMemory::WriteWords(uint32_t offset, const uint16_t* words, size_t n) {
  std::vector<uint8_t> bytes(2 * n);
  for (size_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  // The start is rounded down to even. A run past the module's end is cut to what fits: at
  // ModuleBytes()-2 with n=3, only 2 of 6 bytes are kept, and none if it starts past the end.
  const uint32_t at = offset & ~1u;
  if (at + bytes.size() > device_.ModuleBytes())
    bytes.resize(at < device_.ModuleBytes() ? device_.ModuleBytes() - at : 0);
  device_.Load(module_, at, bytes);
}

A429RemoteModule::A429RemoteModule(SimDevice& device, unsigned module,
                                   const A429ModelConfig& config)
    : device_(device), module_(module), memory_(device, module), model_(memory_, config) {
  // Power-on runs before any hook is set, so writing the power-on state triggers no hook.
  model_.PowerOn();
  // Hooks run on the serving thread under the device's lock; the model's
  // reactions take no lock of their own, so this cannot deadlock against a
  // test thread that is injecting words.
  device_.SetWriteHook(module_, kSoftReset,
                       [this](unsigned, uint32_t, unsigned width, uint32_t value) {
                         // Byte-wide writes of soft_reset are ignored; 16- and 32-bit writes pass
                         // the low half to the model.
                         if (width >= 2) model_.OnSoftReset(static_cast<uint16_t>(value));
                       });
  // One hook serves both mask registers: any write to either makes the model look at the masks
  // again.
  const SimDevice::WriteHook masks = [this](unsigned, uint32_t, unsigned, uint32_t) {
    model_.OnChannelMasks();
  };
  device_.SetWriteHook(module_, kChEnable, masks);
  device_.SetWriteHook(module_, kChXmtRcv, masks);
  device_.SetReadHook(
      module_, kBoardReady, [this](unsigned, uint32_t, unsigned width, uint32_t stored) {
        // Byte reads see the stored value unchanged. Wider reads keep the upper half as stored and
        // take the low 16 bits from the model.
        if (width < 2) return stored;
        return (stored & ~0xFFFFu) | model_.OnBoardReadyRead(static_cast<uint16_t>(stored));
      });
}

A429RemoteModule::~A429RemoteModule() {
  // The replacement hooks do nothing, and the read hook returns the stored value, so accesses
  // after destruction never reach this object.
  const SimDevice::WriteHook none = [](unsigned, uint32_t, unsigned, uint32_t) {};
  device_.SetWriteHook(module_, kSoftReset, none);
  device_.SetWriteHook(module_, kChEnable, none);
  device_.SetWriteHook(module_, kChXmtRcv, none);
  device_.SetReadHook(module_, kBoardReady,
                      [](unsigned, uint32_t, unsigned, uint32_t stored) { return stored; });
}

}  // namespace zavsim
