// simcarrier.cpp: the carrier firmware of the simulated device's module 4.
#include "simcarrier.h"

namespace zavsim {

namespace {
constexpr uint16_t kRunBit = 0x1;
constexpr uint16_t kReloadBit = 0x2;
}  // namespace

SimCarrierFirmware::SimCarrierFirmware(SimDevice& device) : device_(device) {
  // A write hook sits on every word of the 512-byte block, so every write is recorded, not only
  // the timer's.
  for (uint32_t off = 0; off < kCarrierRegisterBytes; off += 2) {
    device_.SetWriteHook(kCarrierModule, off,
                         [this](unsigned, uint32_t offset, unsigned width, uint32_t value) {
                           // A 32-bit write lands as its two words.
                           OnWrite(offset, static_cast<uint16_t>(value));
                           if (width == 4) OnWrite(offset + 2, static_cast<uint16_t>(value >> 16));
                         });
  }
  // Only TMcounter has a read hook; every other register reads back what was stored.
  device_.SetReadHook(kCarrierModule, kRegTMcounter,
                      [this](unsigned, uint32_t, unsigned, uint32_t stored) -> uint32_t {
                        return OnCounterRead(static_cast<uint16_t>(stored));
                      });
}

void SimCarrierFirmware::SetTicksPerRead(unsigned ticks) {
  std::lock_guard<std::mutex> lock(mu_);
  ticksPerRead_ = ticks;
}

std::vector<std::pair<uint32_t, uint16_t>> SimCarrierFirmware::Writes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return writes_;
}

void SimCarrierFirmware::ClearWrites() {
  std::lock_guard<std::mutex> lock(mu_);
  writes_.clear();
}

void SimCarrierFirmware::OnWrite(uint32_t offset, uint16_t value) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    writes_.emplace_back(offset, value);
  }
  // The counter starts from the preload whenever the run bit is written.
  if (offset == kRegTMcontrol && (value & kRunBit)) {
    // The preload is copied even while the timer already runs, so writing the run bit again
    // restarts the count.
    device_.Poke16(kCarrierModule, kRegTMcounter, device_.Peek16(kCarrierModule, kRegTMpreload));
  }
}

uint16_t SimCarrierFirmware::OnCounterRead(uint16_t stored) {
  unsigned ticks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ticks = ticksPerRead_;
  }
  const uint16_t control = device_.Peek16(kCarrierModule, kRegTMcontrol);
  if (!(control & kRunBit) || ticks == 0) return stored;
  uint16_t counter = stored;
  const uint16_t preload = device_.Peek16(kCarrierModule, kRegTMpreload);
  // With counter 2, preload 5, 4 ticks and the reload bit set: 2 to 1, 1 to 0 reloads 5, then 4
  // and 3, so the read gives 3; without reload the count stops at 0 and the run bit is cleared.
  for (unsigned i = 0; i < ticks; ++i) {
    // A counter already at 0 stays there, so it stops or reloads on the first tick; with preload 0
    // and reload it keeps reading 0.
    if (counter > 0) --counter;
    if (counter != 0) continue;
    if (!(control & kReloadBit)) {
      device_.Poke16(kCarrierModule, kRegTMcontrol, control & ~kRunBit);
      break;
    }
    counter = preload;
  }
  // Stored back so the next read goes on from this count.
  device_.Poke16(kCarrierModule, kRegTMcounter, counter);
  return counter;
}

}  // namespace zavsim
