// vykread_testhooks.h: test-only control of the hook the ARINC 429 library
// runs before each word it reads from module memory. Only test programs
// include this; nothing here is exported.
#ifndef ZAV_ARINC429_VYKREAD_TESTHOOKS_H
#define ZAV_ARINC429_VYKREAD_TESTHOOKS_H

#include <stdint.h>

// `hook(handle, offset)` runs before the library reads the word at module
// offset `offset` of `handle`; it may change the module memory. nullptr
// removes it. Set it before the threads that read start.
using VykReadHook = void (*)(int handle, uint32_t offset);
void SetVykReadHook(VykReadHook hook);

#endif  // ZAV_ARINC429_VYKREAD_TESTHOOKS_H
