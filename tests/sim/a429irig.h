// a429irig.h: the ARINC 429 module's IRIG clock as the firmware model keeps
// it: four BCD time words in IRIGttag, time word 4 first.
#ifndef ZAV_TESTS_SIM_A429IRIG_H
#define ZAV_TESTS_SIM_A429IRIG_H

#include <stdint.h>

#include "a429model.h"

namespace zavsim {

// Sets the module's clock to time words 1-4 (`words`, as A429IrigWords
// makes them), all four in one write where the memory allows it.
void A429SetIrigClock(A429Memory& memory, const uint16_t words[4]);

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_A429IRIG_H
