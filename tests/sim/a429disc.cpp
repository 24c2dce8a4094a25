// a429disc.cpp: the local board discretes' register block.
#include "a429disc.h"

namespace zavsim {

// Writes only the identification word and a threshold of 1. Every other word of the block keeps
// whatever the memory already held.
void A429BoardDiscretes::PowerOn() {
  std::lock_guard<std::mutex> lock(mu_);
  Wr(VYK_DIO_HWID, VYK_DIO_HWID_VALUE);
  Wr(VYK_DIO_THRESHOLD, 1);
}

void A429BoardDiscretes::Service() {
  std::lock_guard<std::mutex> lock(mu_);
  // A reset also zeroes reset_pend. The pending clear below then reads 0 and does nothing, so a
  // reset_pend written together with reset is simply dropped.
  if (Rd(VYK_DIO_RESET) == 1) {
    for (unsigned w :
         {unsigned{VYK_DIO_RESET}, unsigned{VYK_DIO_START}, unsigned{VYK_DIO_TRIG_MASK},
          unsigned{VYK_DIO_TRIG_VALUE}, unsigned{VYK_DIO_PENDING}, unsigned{VYK_DIO_RESET_PENDING}})
      Wr(w, 0);
    for (unsigned k = 0; k < 4; ++k) Wr(VYK_DIO_OUTPUT + k, 0);
    Wr(VYK_DIO_THRESHOLD, 1);
  }
  if (const uint16_t clear = Rd(VYK_DIO_RESET_PENDING)) {
    // Clears only the bits set in reset_pend. For example, pending 0b1011 with reset_pend 0b0010
    // leaves 0b1001.
    Wr(VYK_DIO_PENDING, static_cast<uint16_t>(Rd(VYK_DIO_PENDING) & ~clear));
    Wr(VYK_DIO_RESET_PENDING, 0);
  }
}

void A429BoardDiscretes::SetInput(unsigned line, bool high) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint16_t bit = static_cast<uint16_t>(1u << line);
  const uint16_t before = Rd(VYK_DIO_INPUT);
  const uint16_t after = static_cast<uint16_t>(high ? before | bit : before & ~bit);
  Wr(VYK_DIO_INPUT, after);
  // The input word is stored first, so a test sees the new level even when no interrupt follows.
  // An edge counts only if the level changed, start is 1 and the line's mask bit is set.
  if (before == after || Rd(VYK_DIO_START) != 1 || !(Rd(VYK_DIO_TRIG_MASK) & bit)) return;
  // The new level must match the line's trigger_value bit: bit set fires on a rise, bit clear on a
  // fall.
  if (((Rd(VYK_DIO_TRIG_VALUE) & bit) != 0) != high) return;
  Wr(VYK_DIO_PENDING, static_cast<uint16_t>(Rd(VYK_DIO_PENDING) | bit));
  ++interrupts_;
  mem_.RaiseInterrupt();
}

bool A429BoardDiscretes::Output(unsigned line) {
  std::lock_guard<std::mutex> lock(mu_);
  return Rd(VYK_DIO_OUTPUT + line) != 0;
}

}  // namespace zavsim
