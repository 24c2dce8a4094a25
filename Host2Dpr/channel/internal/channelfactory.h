// channelfactory.h: building a remote device's channels from its connection
// type and registry entry. The bridge and the service interface both connect
// through here, so a registry entry is read, checked and refused by one rule.
// Internal, not exported.
#ifndef ZAV_CHANNELFACTORY_H
#define ZAV_CHANNELFACTORY_H

#include <memory>

#include "devregistry.h"
#include "dprchannel.h"
#include "errcodes.h"
#include "wintypes.h"

// The USB library's "device not found" status as our code: the one channel
// error whose additional text lists the serial numbers that were found.
constexpr int kUsbDeviceNotFound = ZavFtStatusCode(eFT_DEVICE_NOT_FOUND);

enum class ChannelKind { Net, Usb2, Usb3 };

// The transport a connection type and a "DeviceType" text ask for. 0, or
// eInvalidQorbConnectType for a type other than NET, USB and USB3XX, and for
// USB with "ZAV-QORB2", a device that has no USB 2 bridge. Any thread.
int ChannelKindOf(ConnectionType type, const char* deviceType, ChannelKind* kind);

// A dotted-quad IPv4 text other than 0.0.0.0: a destination the UDP channel
// probes. Anything else would make a channel without a peer, whose first
// sender becomes the device.
bool IsDeviceAddress(const char* text);

// How to reach one device, as the registry or a caller gives it.
struct ChannelEntry {
  ChannelKind kind = ChannelKind::Net;
  char model[256] = {};  // "DeviceType": the USB libraries open "*" by it
  // USB: the texts as read (for the log lines) and the ids they give.
  char vendorText[256] = {};
  char productText[256] = {};
  WORD vendorId = 0;
  WORD productId = 0;
  char serial[256] = {};
  // NET.
  char ip[256] = {};
  WORD udpPort = 0;
  WORD hostUdpPort = 0;  // 0: the interrupt channel takes any local port
};

// Reads the USB ("VendorID", "ProductID", "Serial_Number") or NET
// ("IPAddress", "UDPPort", "HostUDPPort") values of registry device
// `deviceNum` into `entry`, whose kind and model the caller has set. 0; the
// registry's code; eMissingUsbRegData (-3287) for a vendor or product id
// that is not one non-zero 16-bit hexadecimal number, or an empty serial;
// eMissingNetRegData (-3290) for an address that IsDeviceAddress refuses or
// UDP port 0. Any thread.
int ReadChannelEntry(int deviceNum, ChannelEntry* entry);

// The outcome of opening a device's channels.
struct ChannelOpening {
  // 0; eUsbQorbMultipleDevsAsStar (-3294) or eUsbQorbDeviceNotFound (-3288)
  // when the USB data channel did not open, eUsbQorbIntChanConnect (-3289)
  // the USB 2 interrupt channel; eNetQorbDeviceNotFound (-3291) and
  // eNetQorbIntChanConnect (-3292) the same over UDP.
  int status = 0;
  // On success: the data channel, and, when asked for, the interrupt channel
  // (USB 3: none, the data channel serves as both).
  std::unique_ptr<CHost2Dpr> data;
  std::unique_ptr<CHost2Dpr> interrupt;
  // On failure: the channel that did not open, kept for its error and
  // texts; any channel opened before it is closed already.
  std::unique_ptr<CHost2Dpr> failed;
  bool interruptFailed = false;
};

// Opens the data channel of `entry` (channel letter A; NET from any local
// port) and, with `withInterrupt`, its interrupt channel: USB 2 letter B with
// the data channel's header version, NET the UDP port + 1 from local port
// hostUdpPort + 1 (any with 0), both in interrupt state. Never throws but
// std::bad_alloc. Any thread.
ChannelOpening OpenChannels(const ChannelEntry& entry, bool withInterrupt);

#endif  // ZAV_CHANNELFACTORY_H
