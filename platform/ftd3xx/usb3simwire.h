// usb3simwire.h: the operations between the USB 3 bridge stand-in and the
// simulated bridges that serve it, over the framing of usbsimwire.h. An open
// handle holds three connections: one for each FIFO's reads (which may
// block up to the pipe's time-out) and one for everything else, so that a
// write or an abort never waits behind a pending read.
#ifndef ZAV_PLATFORM_USB3SIMWIRE_H
#define ZAV_PLATFORM_USB3SIMWIRE_H

#include <stdint.h>

#include "usbsimwire.h"

namespace usb3wire {

// The environment variable that names the socket; without it no simulated
// bridge is attached.
inline constexpr const char* kSocketEnv = "ZAV_USB3_SIM_SOCKET";

enum Op : uint32_t {
  kList = 1,         // reply: a = entry count, body = entries (PutEntry)
  kCreate = 2,       // a = 1 by serial / 2 by description, body = text; reply a = token
  kAttachRead = 3,   // a = token, b = FIFO: this connection carries that FIFO's reads
  kPipeTimeout = 4,  // a = pipe, b = ms
  kEnableGpio = 5,   // a = mask, b = direction
  kWriteGpio = 6,    // a = mask, b = levels
  kWritePipe = 7,    // a = pipe, body = bytes; reply a = count written
  kRead = 8,         // a = count wanted; reply body = bytes
  kAbort = 9,        // a = pipe
  kClose = 10,
};

using usbsimwire::Entry;
using usbsimwire::Frame;

}  // namespace usb3wire

#endif  // ZAV_PLATFORM_USB3SIMWIRE_H
