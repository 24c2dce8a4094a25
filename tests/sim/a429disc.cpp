// a429disc.cpp: the local board discretes' register block.
#include "a429disc.h"

namespace zavsim {
namespace {

enum : unsigned {
  kInput = 0,
  kThreshold = 1,
  kOutput = 2,
  kStart = 7,
  kReset = 8,
  kTrigMask = 9,
  kTrigValue = 10,
  kPending = 11,
  kResetPending = 12,
  kHwid = 14,
};

}  // namespace

void A429BoardDiscretes::PowerOn() {
  std::lock_guard<std::mutex> lock(mu_);
  Wr(kHwid, 29);
  Wr(kThreshold, 1);
}

void A429BoardDiscretes::Service() {
  std::lock_guard<std::mutex> lock(mu_);
  if (Rd(kReset) == 1) {
    for (unsigned w : {unsigned{kReset}, unsigned{kStart}, unsigned{kTrigMask},
                       unsigned{kTrigValue}, unsigned{kPending}, unsigned{kResetPending}})
      Wr(w, 0);
    for (unsigned k = 0; k < 4; ++k) Wr(kOutput + k, 0);
    Wr(kThreshold, 1);
  }
  if (const uint16_t clear = Rd(kResetPending)) {
    Wr(kPending, static_cast<uint16_t>(Rd(kPending) & ~clear));
    Wr(kResetPending, 0);
  }
}

void A429BoardDiscretes::SetInput(unsigned line, bool high) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint16_t bit = static_cast<uint16_t>(1u << line);
  const uint16_t before = Rd(kInput);
  const uint16_t after = static_cast<uint16_t>(high ? before | bit : before & ~bit);
  Wr(kInput, after);
  if (before == after || Rd(kStart) != 1 || !(Rd(kTrigMask) & bit)) return;
  if (((Rd(kTrigValue) & bit) != 0) != high) return;
  Wr(kPending, static_cast<uint16_t>(Rd(kPending) | bit));
  ++interrupts_;
  mem_.RaiseInterrupt();
}

bool A429BoardDiscretes::Output(unsigned line) {
  std::lock_guard<std::mutex> lock(mu_);
  return Rd(kOutput + line) != 0;
}

}  // namespace zavsim
