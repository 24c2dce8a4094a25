// boardremote.h: the carrier-board API's roads to a remote device's register
// block (module 4) through the bridge, with the outcome of each read.
#ifndef ZAV_BOARDREMOTE_H
#define ZAV_BOARDREMOTE_H

#include "wintypes.h"

// Handles under which the identification calls open and write through their
// temporary connections (the bridge picks the real temporary handle).
inline int QorbWriteHandle(WORD dev) { return 256 - dev; }
inline int QorbPeekHandle(WORD dev) { return 257 - dev; }

// Reads `count` words from byte `offset` of module `module` of remote device
// `dev` through a temporary bridge connection. Unlike the bridge's own
// open-read-close calls, a read that the device did not answer is reported:
// returns 0, the connection's error, or the data channel's error.
int RemoteModuleRead(WORD dev, WORD module, DWORD_PTR offset, WORD* words, DWORD count,
                     const char* label);
// The same of module 4, the register block.
int RemoteCarrierRead(WORD dev, DWORD_PTR offset, WORD* words, DWORD count, const char* label);

#endif  // ZAV_BOARDREMOTE_H
