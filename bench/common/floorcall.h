// floorcall.h: the least a library call that reads one word of mapped memory
// can cost: an exported function, compiled apart so that no caller inlines
// it, doing one volatile load.
#ifndef ZAV_BENCH_FLOORCALL_H
#define ZAV_BENCH_FLOORCALL_H

#include <stdint.h>

extern "C" __attribute__((visibility("default"))) uint16_t ZavBenchFloorReadWord(
    const volatile uint16_t* p);

#endif  // ZAV_BENCH_FLOORCALL_H
