// floorcall.cpp: kept in a file of its own, so no caller sees its body.
#include "floorcall.h"

extern "C" __attribute__((noinline)) uint16_t ZavBenchFloorReadWord(const volatile uint16_t* p) {
  return *p;
}
