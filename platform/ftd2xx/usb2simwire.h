// usb2simwire.h: the operations between the USB 2 bridge stand-in and the
// simulated bridges that serve it, over the framing of usbsimwire.h. Each
// vendor call is one request and one reply; an open channel holds two connections,
// one for its reads (which may block up to the read time-out) and one for
// everything else, so that a write never waits behind a pending read.
#ifndef ZAV_PLATFORM_USB2SIMWIRE_H
#define ZAV_PLATFORM_USB2SIMWIRE_H

#include <stdint.h>

#include "usbsimwire.h"

namespace usb2wire {

// The environment variable that names the socket; without it no simulated
// bridge is attached.
inline constexpr const char* kSocketEnv = "ZAV_USB2_SIM_SOCKET";

enum Op : uint32_t {
  kList = 1,        // reply: a = entry count, body = entries (PutEntry)
  kOpen = 2,        // a = 1 by serial / 2 by description, body = text; reply a = token
  kAttachRead = 3,  // a = token: this connection carries the channel's reads
  kReset = 4,
  kPurge = 5,     // a = mask
  kInfo = 6,      // reply a = type, b = id, body = serial NUL description
  kTimeouts = 7,  // a = read ms, b = write ms
  kWrite = 8,     // body = bytes; reply a = count written
  kRead = 9,      // a = count wanted; reply body = bytes read
  kClose = 10,
};

using usbsimwire::Entry;
using usbsimwire::Frame;
using usbsimwire::GetEntry;
using usbsimwire::GetText;
using usbsimwire::GetU32;
using usbsimwire::kMaxBody;
using usbsimwire::PutEntry;
using usbsimwire::PutText;
using usbsimwire::PutU32;
using usbsimwire::RecvFrame;
using usbsimwire::SendFrame;

}  // namespace usb2wire

#endif  // ZAV_PLATFORM_USB2SIMWIRE_H
