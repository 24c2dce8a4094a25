// a429irig.cpp: the module's IRIG clock in its memory.
#include "a429irig.h"

#include <stddef.h>

namespace zavsim {

void A429SetIrigClock(A429Memory& memory, const uint16_t words[4]) {
  const uint16_t reversed[4] = {words[3], words[2], words[1], words[0]};
  memory.WriteWords(static_cast<uint32_t>(offsetof(GLOBAL, IRIGttag)), reversed, 4);
}

}  // namespace zavsim
