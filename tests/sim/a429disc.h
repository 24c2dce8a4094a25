// a429disc.h: the board discretes of a local ARINC 429 board as the tests
// play them: a register block at 0xFFA0 of module 0's memory, four input
// lines a test drives and four outputs it observes.
//
// As this model defines the block's firmware: power-on writes hwid 29; a
// reset (reset written 1) clears reset, start, the outputs, the triggers and
// the pending bits and writes threshold 1; writes to reset_pend clear those
// pending bits. An input that changes to its trigger level (trigger_mask
// bit set; trigger_value bit set: high, clear: low) while start is 1 sets
// its pending bit and raises the module interrupt. The block acts on what
// the host wrote only in Service().
#ifndef ZAV_TESTS_SIM_A429DISC_H
#define ZAV_TESTS_SIM_A429DISC_H

#include <stdint.h>

#include <mutex>

#include "a429model.h"

namespace zavsim {

class A429BoardDiscretes {
 public:
  explicit A429BoardDiscretes(A429Memory& memory) : mem_(memory) {}
  void PowerOn();
  // One pass of the block's firmware.
  void Service();
  void SetInput(unsigned line, bool high);
  bool Output(unsigned line);
  uint32_t Interrupts() const { return interrupts_; }

 private:
  uint16_t Rd(unsigned word) { return mem_.Read16(kBase + 2 * word); }
  void Wr(unsigned word, uint16_t v) { mem_.Write16(kBase + 2 * word, v); }
  static constexpr uint32_t kBase = VYK_DIO_BLOCK_OFFSET;

  A429Memory& mem_;
  std::mutex mu_;
  uint32_t interrupts_ = 0;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_A429DISC_H
