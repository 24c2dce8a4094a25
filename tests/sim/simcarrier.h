// simcarrier.h: the carrier firmware behind the simulated device's module 4
// (the register block), played through per-offset hooks: the timer counts
// while it runs, and every register write is kept in order so that tests
// can check what was written and when.
#ifndef ZAV_TESTS_SIM_SIMCARRIER_H
#define ZAV_TESTS_SIM_SIMCARRIER_H

#include <stdint.h>

#include <mutex>
#include <utility>
#include <vector>

#include "simdevice.h"

namespace zavsim {

// Timer registers of the block (byte offsets).
enum : uint32_t {
  kRegTMprescale = 34,
  kRegTMpreload = 36,
  kRegTMcontrol = 38,
  kRegTMcounter = 40,
  kCarrierRegisterBytes = 512,
};

class SimCarrierFirmware {
 public:
  // Installs the hooks on module 4 of `device`, which must outlive this.
  explicit SimCarrierFirmware(SimDevice& device);
  SimCarrierFirmware(const SimCarrierFirmware&) = delete;
  SimCarrierFirmware& operator=(const SimCarrierFirmware&) = delete;

  // Each read of TMcounter while the timer runs first lets this many ticks
  // pass (default 0: the count stands still). At 0 the timer reloads from
  // TMpreload when its reload bit is set, else it stops.
  void SetTicksPerRead(unsigned ticks);

  // The register writes received so far, as (byte offset, value), oldest
  // first.
  std::vector<std::pair<uint32_t, uint16_t>> Writes() const;
  void ClearWrites();

 private:
  void OnWrite(uint32_t offset, uint16_t value);
  uint16_t OnCounterRead(uint16_t stored);

  SimDevice& device_;
  mutable std::mutex mu_;
  unsigned ticksPerRead_ = 0;
  std::vector<std::pair<uint32_t, uint16_t>> writes_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SIMCARRIER_H
