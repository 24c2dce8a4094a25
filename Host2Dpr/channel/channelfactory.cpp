// channelfactory.cpp: the connection type's transport, the registry entry's
// values and their checks, and the opening of the data and interrupt
// channels that the bridge and the service interface share.
#include "channelfactory.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "udpchannel.h"
#include "usb2channel.h"
#include "usb3channel.h"

namespace {

// Maps a connection type and device type to a channel kind, reads that device's registry values
// into a ChannelEntry and checks them, and then builds the data channel and, when asked for, a
// separate interrupt channel. ReadChannelEntry picks its USB or network reader by entry->kind, so
// the kind has to be set first; ChannelKindOf yields it. OpenChannels builds from the filled
// entry. A channel that failed to open is handed back in ChannelOpening.failed, which keeps its
// last error readable.
constexpr char kNoUsb2DeviceType[] = "ZAV-QORB2";
// The data and interrupt USB channels of one device are built with the same arguments except this
// letter.
constexpr BYTE kDataLetter = 'A';
constexpr BYTE kInterruptLetter = 'B';
constexpr char kAnyLocalAddress[] = "0.0.0.0";

// A registry id as hexadecimal; 0 (refused) for a text without hex digits
// and for anything above 16 bits, which a narrower copy would silently turn
// into another device's id.
WORD ParseUsbId(const char* text) {
  // end == text catches text with no hex digits. For example, "1A2B" gives 0x1A2B, while "12345"
  // gives 0x12345, which is above 0xFFFF and so becomes 0.
  char* end = nullptr;
  const unsigned long v = strtoul(text, &end, 16);
  if (end == text || v > 0xFFFF) return 0;
  return static_cast<WORD>(v);
}

int ReadUsbEntry(int deviceNum, ChannelEntry* e) {
  const int rc = GetUsbInfo(deviceNum, e->vendorText, e->productText, e->serial);
  if (rc != 0) return rc;
  e->vendorId = ParseUsbId(e->vendorText);
  e->productId = ParseUsbId(e->productText);
  // A vendor or product id of 0 counts as missing, and so does an empty serial; either one fails
  // the entry even though GetUsbInfo succeeded.
  if (e->vendorId == 0 || e->productId == 0 || e->serial[0] == '\0') return eMissingUsbRegData;
  return 0;
}

int ReadNetEntry(int deviceNum, ChannelEntry* e) {
  char mac[256] = {};
  const int rc = GetNetInfoEx(deviceNum, mac, e->ip, &e->udpPort, &e->hostUdpPort);
  if (rc != 0) return rc;
  if (e->udpPort == 0 || !IsDeviceAddress(e->ip)) return eMissingNetRegData;
  return 0;
}

std::unique_ptr<CHost2Dpr> NewUsbChannel(const ChannelEntry& e, BYTE letter) {
  if (e.kind == ChannelKind::Usb3)
    return std::make_unique<CUsbFtd3xx>(e.vendorId, e.productId, e.serial, e.model, letter);
  return std::make_unique<CUsbFtd2xx>(e.vendorId, e.productId, e.serial, e.model, letter);
}

std::unique_ptr<CHost2Dpr> NewDataChannel(const ChannelEntry& e) {
  if (e.kind == ChannelKind::Net)
    return std::make_unique<CLinuxNicHost2Dpr>(e.ip, e.udpPort, kAnyLocalAddress, 0);
  return NewUsbChannel(e, kDataLetter);
}

// USB 2 and NET; USB 3 serves interrupts on its data channel.
std::unique_ptr<CHost2Dpr> NewInterruptChannel(const ChannelEntry& e, const CHost2Dpr& data) {
  std::unique_ptr<CHost2Dpr> channel;
  if (e.kind == ChannelKind::Net) {
    // The interrupt channel uses the next ports: the device port plus 1, and the host port plus 1
    // unless that port is 0, in which case it stays 0. For example, udpPort 5000 and hostUdpPort
    // 6000 give 5001 and 6001.
    const WORD localPort = e.hostUdpPort == 0 ? 0 : static_cast<WORD>(e.hostUdpPort + 1);
    channel = std::make_unique<CLinuxNicHost2Dpr>(e.ip, static_cast<WORD>(e.udpPort + 1),
                                                  kAnyLocalAddress, localPort);
  } else {
    channel = NewUsbChannel(e, kInterruptLetter);
    // A USB interrupt channel that did not open is returned as it is. An open one takes the data
    // channel's header version so that both channels use headers of the same size.
    if (!*channel) return channel;
    channel->SetMsgHeaderVersion(data.GetMsgHeaderVersion());
  }
  return channel;
}

// Every network failure becomes not-found. For USB only the multiple-devices code is kept, and
// every other code becomes not-found.
int DataFailure(ChannelKind kind, int channelError) {
  if (kind == ChannelKind::Net) return eNetQorbDeviceNotFound;
  return channelError == eUsbQorbMultipleDevsAsStar ? eUsbQorbMultipleDevsAsStar
                                                    : eUsbQorbDeviceNotFound;
}

}  // namespace

int ChannelKindOf(ConnectionType type, const char* deviceType, ChannelKind* kind) {
  // deviceType is compared only for CONNECT_TYPE_USB. A USB type whose deviceType equals
  // kNoUsb2DeviceType is refused just like an unknown connection type.
  if (type == CONNECT_TYPE_NET) {
    *kind = ChannelKind::Net;
  } else if (type == CONNECT_TYPE_USB && strcmp(deviceType, kNoUsb2DeviceType) != 0) {
    *kind = ChannelKind::Usb2;
  } else if (type == CONNECT_TYPE_USB3XX) {
    *kind = ChannelKind::Usb3;
  } else {
    return eInvalidQorbConnectType;
  }
  return 0;
}

bool IsDeviceAddress(const char* text) {
  in_addr addr{};
  return text != nullptr && inet_pton(AF_INET, text, &addr) == 1 && addr.s_addr != 0;
}

int ReadChannelEntry(int deviceNum, ChannelEntry* entry) {
  return entry->kind == ChannelKind::Net ? ReadNetEntry(deviceNum, entry)
                                         : ReadUsbEntry(deviceNum, entry);
}

ChannelOpening OpenChannels(const ChannelEntry& entry, bool withInterrupt) {
  ChannelOpening out;
  std::unique_ptr<CHost2Dpr> data = NewDataChannel(entry);
  // When the data channel fails, no interrupt channel is tried. The failed object is returned, so
  // its last error stays readable.
  if (!*data) {
    out.status = DataFailure(entry.kind, data->GetLastError());
    out.failed = std::move(data);
    return out;
  }
  std::unique_ptr<CHost2Dpr> interrupt;
  // USB 3 never gets a second channel.
  if (withInterrupt && entry.kind != ChannelKind::Usb3) {
    interrupt = NewInterruptChannel(entry, *data);
    if (!*interrupt) {
      // The data channel is dropped too, so a ChannelOpening holds the data channel (alone or with
      // its interrupt channel) or no channel at all.
      data.reset();
      out.status = entry.kind == ChannelKind::Net ? eNetQorbIntChanConnect : eUsbQorbIntChanConnect;
      out.failed = std::move(interrupt);
      out.interruptFailed = true;
      return out;
    }
    // Only a separate interrupt channel is switched over. From then on every request it sends
    // carries CMDWORD_INTERRUPT, and its writes skip the throttle.
    interrupt->SetInterruptState(true);
  }
  out.data = std::move(data);
  out.interrupt = std::move(interrupt);
  return out;
}
