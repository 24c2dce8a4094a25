// a429local.cpp: the firmware model on a bank of the kernel driver stand-in.
#include "a429local.h"

namespace zavsim {

void A429BankMemory::WriteWords(uint32_t offset, const uint16_t* words, size_t n) {
  for (size_t i = 0; i < n; ++i) Write16(static_cast<uint32_t>(offset + 2 * i), words[i]);
}

A429LocalModule::A429LocalModule(int dev, int bank, uint64_t phys, uint32_t length,
                                 const A429ModelConfig& config, bool runThread)
    : LocalModule(dev, bank, phys, length, config) {
  // If the mapping failed, nothing is written and no thread starts, so every later access goes to
  // a memory that is not ok().
  if (!memory_.ok()) return;
  model_.PowerOn();
  // Seeding the seen masks with the power-on values keeps the first pass from calling
  // OnChannelMasks again for masks that have not changed.
  enabledSeen_ = memory_.Read16(offsetof(GLOBAL, ch_enable));
  transmitSeen_ = memory_.Read16(offsetof(GLOBAL, ch_xmt_rcv));
  if (runThread) thread_.Start([this] { Service(); });
}

// The thread stops before the members its passes use go.
A429LocalModule::~A429LocalModule() { thread_.Stop(); }

void A429LocalModule::Service() {
  std::lock_guard<std::mutex> lock(serviceMu_);
  // The reset is handled first: OnChannelMasks runs inside it, and the mask check below then
  // catches only masks the host changed.
  model_.OnSoftReset(memory_.Read16(offsetof(GLOBAL, soft_reset)));
  const uint16_t enabled = memory_.Read16(offsetof(GLOBAL, ch_enable));
  const uint16_t transmit = memory_.Read16(offsetof(GLOBAL, ch_xmt_rcv));
  if (enabled != enabledSeen_ || transmit != transmitSeen_) {
    enabledSeen_ = enabled;
    transmitSeen_ = transmit;
    model_.OnChannelMasks();
  }
  // The pass counts as one look for a late handshake. The 0 passed as the stored value is thrown
  // away, because the pass only needs the board_ready write that the last look makes.
  model_.OnBoardReadyRead(0);
}

}  // namespace zavsim
