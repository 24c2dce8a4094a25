// bridgeconnect.cpp: connecting bridge handles to remote modules over NET,
// USB 2 and USB 3 (sharing one USB device's channels between its modules),
// the temporary handles, the registration of local modules and release.
//
// Connect, register and release all run under exclusiveRelease, so a
// connect that borrows a USB device's channels and a release that drops its
// hold on them see one consistent table. A connection is built fully before
// its entry says remoteAccess; any failure leaves the entry free.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridgedebug.h"
#include "bridgeinternal.h"
#include "bridgeio.h"
#include "bridgelog.h"
#include "bridgetable.h"
#include "carrierfacts.h"
#include "channelfactory.h"
#include "devregistry.h"
#include "dprchannelguard.h"
#include "errcodes.h"

namespace {

constexpr WORD kMaxModuleNum = 7;
constexpr int kSerialKept = sizeof(((t_RemoteDeviceInfo*)nullptr)->serialNumStr) - 1;
constexpr int kErrTextSize = 256;
constexpr int kAdditionalTextSize = 513;
constexpr int kLogNameSize = 260;

bool HoldsChannel(const t_RemoteDeviceInfo& e) { return e.allocated != 0 && e.channels != nullptr; }

// Reads the module's type and 32-bit access from the carrier registers.
// Module 4 is the carrier itself (type 0). 0 or the read's error.
int ReadModuleType(CHost2Dpr* data, WORD moduleNum, int* pType, bool* p32Bit) {
  if (moduleNum == kCarrierModule) {
    *pType = ZAVZOLT_MODTYPE_CARRIER;
    *p32Bit = false;
    return 0;
  }
  ChannelStatusLock status(data);
  const WORD info = data->ReadWordFromDpr(kCarrierModule, CarrierModuleInfoOffset(moduleNum));
  if (data->GetLastError() != 0) return data->GetLastError();
  const WORD options = data->ReadWordFromDpr(kCarrierModule, kCarrierOptionsRegOffset);
  if (data->GetLastError() != 0) return data->GetLastError();
  *pType = info & kModuleInfoTypeMask;
  *p32Bit = (info & kModuleInfo32BitAccess) != 0 && (options & kOptionsReg32BitAccess) != 0;
  return 0;
}

// Undoes what a failed connect did to the entry: the per-handle log it asked
// for, and every field but the caller's base address.
void AbandonEntry(int h) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  if (e.debugOn) b2drmStopDebug(h);
  const DWORD_PTR base = e.baseAddress;
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
  e.baseAddress = base;
}

void ChannelErrorText(CHost2Dpr* channel, int error, char* text) {
  channel->GetErrorString(error, kErrTextSize - 1, text);
  text[kErrTextSize - 1] = '\0';
}

void LogChannelFailure(const char* what, const char* addrKey, const char* addr, const char* portKey,
                       const char* port, WORD dev, WORD mod, CHost2Dpr* ch) {
  char text[kErrTextSize];
  const int error = ch->GetLastError();
  ChannelErrorText(ch, error, text);
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                "b2drm: b2drmInitRemoteAccessToDevice Failed to initialize %s connection [%s=%s, "
                "%s=%s] on deviceNum [%u] and to moduleNum [%u] because: errorNum=%d %s",
                what, addrKey, addr, portKey, port, dev, mod, error, text);
}

// Lends the connection of `from` to `e` (steps shared by both ways of
// sharing a USB device). Returns 0 or the module type read's error.
int BorrowConnection(t_RemoteDeviceInfo& e, const t_RemoteDeviceInfo& from, bool withFifoFlags) {
  e.vendorId = from.vendorId;
  e.productId = from.productId;
  memcpy(e.serialNumStr, from.serialNumStr, sizeof e.serialNumStr);
  if (withFifoFlags) {
    e.isQorbFifoRWSupported = from.isQorbFifoRWSupported.load();
    e.qorbFifoRWSupport_HasBeenChecked = from.qorbFifoRWSupport_HasBeenChecked.load();
  }
  if (from.currentModuleNum == e.currentModuleNum) {
    e.moduleType = from.moduleType;
    e.deviceModule32bitAccess = from.deviceModule32bitAccess;
  } else {
    const int rc = ReadModuleType(from.pHostToDeviceRawMemory, e.currentModuleNum, &e.moduleType,
                                  &e.deviceModule32bitAccess);
    if (rc != 0) return rc;
  }
  e.channels = from.channels->Hold();
  e.pHostToDeviceRawMemory = from.pHostToDeviceRawMemory;
  e.pHostToDeviceInterrupt = from.pHostToDeviceInterrupt;
  e.allocated = 1;
  e.connectCount += 1;
  return 0;
}

// The entry that lends its USB connection to h: by device number, else, for
// the serial text "*", the last one of the same USB kind.
const t_RemoteDeviceInfo* FindLenderByDevice(int h, WORD deviceNum) {
  for (int i = 0; i < kNumRemoteDevices; ++i) {
    const t_RemoteDeviceInfo& o = remoteDevices[i];
    if (i != h && HoldsChannel(o) && o.remoteAccess && o.currentDeviceNum == deviceNum &&
        !o.isNetConnection)
      return &o;
  }
  return nullptr;
}

const t_RemoteDeviceInfo* FindLenderOfKind(int h, ChannelKind kind) {
  const t_RemoteDeviceInfo* found = nullptr;
  for (int i = 0; i < kNumRemoteDevices; ++i) {
    const t_RemoteDeviceInfo& o = remoteDevices[i];
    if (i == h || !HoldsChannel(o) || !o.remoteAccess) continue;
    if ((kind == ChannelKind::Usb2 && o.isUsb2xxConnection) ||
        (kind == ChannelKind::Usb3 && o.isUsb3xxConnection))
      found = &o;
  }
  return found;
}

// The failure lines of channels that did not open.
void LogOpeningFailure(const ChannelEntry& c, const ChannelOpening& o, WORD dev, WORD mod) {
  CHost2Dpr* const failed = o.failed.get();
  const char* const channel = o.interruptFailed ? "Interrupt-Channel" : "Data-Channel";
  char what[32];
  if (c.kind != ChannelKind::Net) {
    snprintf(what, sizeof what, "USB %s", channel);
    LogChannelFailure(what, "VID", c.vendorText, "PID", c.productText, dev, mod, failed);
    if (!o.interruptFailed && failed->GetLastError() == kUsbDeviceNotFound) {
      char more[kAdditionalTextSize];
      failed->GetLastErrorAdditionalDbgInfo(sizeof more, more);
      b2drmLog_Line(kBridgeLogIfAlwaysOn, false,
                    "b2drm: b2drmInitRemoteAccessToDevice Additional error info: %s", more);
    }
    return;
  }
  snprintf(what, sizeof what, "NET %s", channel);
  char port[16];
  snprintf(port, sizeof port, "%u",
           o.interruptFailed ? static_cast<WORD>(c.udpPort + 1) : c.udpPort);
  LogChannelFailure(what, "IP", c.ip, "UDP Port", port, dev, mod, failed);
  b2drmLog_Line(kBridgeLogIfAlwaysOn, o.interruptFailed,
                "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!");
}

// Opens the channels of entry h to the device that `c` describes; on 0 the
// entry holds them alone.
int OpenOwnChannels(int h, const ChannelEntry& c) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  const WORD dev = e.currentDeviceNum;
  ChannelOpening o = OpenChannels(c, /*withInterrupt=*/true);
  if (o.status != 0) {
    LogOpeningFailure(c, o, dev, e.currentModuleNum);
    return o.status;
  }
  char name[kDprChannelNameSize];
  snprintf(name, sizeof name, "Dev%d_DataChannel", dev);
  o.data->SetChannelName(name);
  if (o.interrupt) {
    snprintf(name, sizeof name, "Dev%d_IntChannel", dev);
    o.interrupt->SetChannelName(name);
  }
  if (c.kind != ChannelKind::Net) {
    e.vendorId = c.vendorId;
    e.productId = c.productId;
    CopyTerminated(e.serialNumStr, kSerialKept + 1, c.serial);
  }
  e.channels = SharedChannels::Adopt(std::move(o.data), std::move(o.interrupt));
  e.pHostToDeviceRawMemory = e.channels->Data();
  e.pHostToDeviceInterrupt = e.channels->Interrupt();
  return 0;
}

// Returns 0 or an error; on 0 the entry holds channels, its own (`created`)
// or those of another module of the same USB device, which it borrows.
int ConnectEntry(int h, ChannelKind kind, bool* created) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  const WORD dev = e.currentDeviceNum;
  const bool usb = kind != ChannelKind::Net;
  *created = false;
  if (const t_RemoteDeviceInfo* lender = usb ? FindLenderByDevice(h, dev) : nullptr) {
    // A device number names one USB device, so its kind must match too.
    if ((kind == ChannelKind::Usb2) == lender->isUsb2xxConnection)
      return BorrowConnection(e, *lender, kind == ChannelKind::Usb2);
  }
  ChannelEntry c;
  c.kind = kind;
  CopyTerminated(c.model, sizeof c.model, e.deviceTypeStr);
  const int rc = ReadChannelEntry(dev, &c);
  if (rc != 0) return rc;
  if (usb && strcmp(c.serial, "*") == 0) {
    if (const t_RemoteDeviceInfo* lender = FindLenderOfKind(h, kind))
      return BorrowConnection(e, *lender, false);
  }
  *created = true;
  return OpenOwnChannels(h, c);
}

// Finishes a connect that created its own channels: turns on their logs
// when the always-on log is open, reads the module's type and writes the
// success line. On failure the channels are deleted.
int CompleteCreated(int h) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  const WORD dev = e.currentDeviceNum;
  const WORD mod = e.currentModuleNum;
  if (QorbLog_AlwaysOn_FileIsOpen) {
    char logName[kLogNameSize];
    snprintf(logName, sizeof logName, "DebugDev%dMod%d_HostToRemoteDataChannel.log", dev, mod);
    e.pHostToDeviceRawMemory->EnableErrorLog(logName);
    if (e.pHostToDeviceInterrupt != nullptr) {
      snprintf(logName, sizeof logName, "DebugDev%dMod%d_HostToRemoteIntChannel.log", dev, mod);
      e.pHostToDeviceInterrupt->EnableErrorLog(logName);
    }
  }
  const int rc =
      ReadModuleType(e.pHostToDeviceRawMemory, mod, &e.moduleType, &e.deviceModule32bitAccess);
  if (rc != 0) {
    e.channels->Drop();
    e.channels = nullptr;
    e.pHostToDeviceRawMemory = e.pHostToDeviceInterrupt = nullptr;
    return rc;
  }
  e.allocated = 1;
  e.connectCount += 1;
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                "b2drm: b2drmInitRemoteAccessToDevice succeeded to deviceNum [%u] and to moduleNum "
                "[%u]",
                dev, mod);
  return 0;
}

// Connect under the bridge lock, with the entry known to be free.
int ConnectFreeEntry(WORD deviceNum, WORD moduleNum, int h) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  if (!IsRemoteDevice(deviceNum)) {
    e.remoteAccess = false;
    return eDeviceNotListedAsQorb;
  }
  e.currentDeviceNum = deviceNum;
  e.currentModuleNum = moduleNum;
  if (IsDebugModuleEnabled(deviceNum, moduleNum)) b2drmStartDebug(h);
  ConnectionType type = CONNECT_TYPE_NONE;
  int rc = GetConnectionType(deviceNum, &type);
  if (rc < 0) return rc;
  GetDeviceTypeReg(deviceNum, e.deviceTypeStr);
  ChannelKind kind;
  rc = ChannelKindOf(type, e.deviceTypeStr, &kind);
  if (rc != 0) return rc;
  e.isNetConnection = kind == ChannelKind::Net;
  e.isUsb2xxConnection = kind == ChannelKind::Usb2;
  e.isUsb3xxConnection = kind == ChannelKind::Usb3;
  e.pHostToDeviceRawMemory = e.pHostToDeviceInterrupt = nullptr;

  bool created = false;
  rc = ConnectEntry(h, kind, &created);
  if (rc == 0 && created) rc = CompleteCreated(h);
  if (rc != 0) return rc;
  // Only now may accesses and interrupt waits go through the channels.
  e.remoteAccess = true;
  return 0;
}

}  // namespace

extern "C" ZAV_API int b2drmInitRemoteAccessToDevice(WORD deviceNum, WORD moduleNum,
                                                     int remoteModuleHandle) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  if (moduleNum > kMaxModuleNum) return ekappluey;
  BridgeLock lock(exclusiveRelease);
  t_RemoteDeviceInfo& e = remoteDevices[h];
  if (e.allocated != 0) {
    // Another holder of the same remote module; anything else stays as it is.
    if (!e.remoteAccess || e.currentDeviceNum != deviceNum || e.currentModuleNum != moduleNum)
      return eBadHandle;
    e.connectCount += 1;
    return 0;
  }
  const int rc = ConnectFreeEntry(deviceNum, moduleNum, h);
  if (rc != 0) AbandonEntry(h);
  return rc;
}

extern "C" ZAV_API int b2drmInitRemoteDeviceModule(WORD deviceNum, WORD moduleNum,
                                                   int* pRemoteModuleHandle) {
  if (pRemoteModuleHandle == nullptr) return ekappluey;
  BridgeLock lock(exclusiveRelease);
  int freeHandle = -1;
  for (int h = kBridgeFirstTempHandle; h <= kBridgeLastTempHandle; ++h) {
    t_RemoteDeviceInfo& e = remoteDevices[h];
    if (e.allocated != 0) {
      if (e.remoteAccess && e.currentDeviceNum == deviceNum && e.currentModuleNum == moduleNum) {
        e.connectCount += 1;
        *pRemoteModuleHandle = h;
        return 0;
      }
    } else if (freeHandle < 0) {
      freeHandle = h;
    }
  }
  if (freeHandle < 0) return ekappluey;
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(freeHandle);
  const int rc = b2drmInitRemoteAccessToDevice(deviceNum, moduleNum, freeHandle);
  if (rc >= 0) *pRemoteModuleHandle = freeHandle;
  return rc;
}

extern "C" ZAV_API int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum,
                                                        int remoteModuleHandle) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  if (IsRemoteDevice(deviceNum)) return eNonQorbDeviceListedAsQorb;
  BridgeLock lock(exclusiveRelease);
  t_RemoteDeviceInfo& e = remoteDevices[h];
  if (e.allocated != 0 && (e.remoteAccess || e.pHostToDeviceRawMemory != nullptr ||
                           e.currentDeviceNum != deviceNum || e.currentModuleNum != moduleNum))
    return eBadHandle;
  e.remoteAccess = false;
  e.currentDeviceNum = deviceNum;
  e.currentModuleNum = moduleNum;
  e.pHostToDeviceRawMemory = e.pHostToDeviceInterrupt = nullptr;
  e.allocated = 1;
  e.connectCount += 1;
  return 0;
}

extern "C" ZAV_API void b2drmReleaseRemoteAccessToDevice(WORD deviceNum, WORD moduleNum,
                                                         int remoteModuleHandle) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return;
  BridgeLock lock(exclusiveRelease);
  t_RemoteDeviceInfo& e = remoteDevices[h];
  if (e.currentDeviceNum != deviceNum || e.currentModuleNum != moduleNum) {
    b2drmLog_Line(
        kBridgeLogIfAlwaysOn, true,
        "b2drm: b2drmReleaseRemoteAccessToDevice ERROR:  remoteModuleHandle did not match "
        "deviceNum [%u] and to moduleNum [%u]. No release was done ",
        deviceNum, moduleNum);
    return;
  }
  if (e.allocated == 0) return;  // released already: nothing is held
  if (e.connectCount > 1) {
    e.connectCount -= 1;
    return;
  }
  // Module 4 and types without an interrupt have no request offset: a stop
  // write there would clear byte 0 of the module.
  if (e.pHostToDeviceInterrupt != nullptr && BridgeInterruptOffsets(e.moduleType).request != 0)
    b2drmStopInterruptWait(h);
  // The other modules of a USB device may still hold its channels.
  if (e.channels != nullptr && e.channels->Drop()) {
    b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                  "b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum "
                  "[%u]",
                  deviceNum);
  }
  if (e.debugOn) b2drmStopDebug(h);
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                "b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum [%u] and to "
                "moduleNum [%u]",
                deviceNum, moduleNum);
}

extern "C" ZAV_API int b2drmOpenQorbDevice(WORD device) {
  return b2drmInitRemoteAccessToDevice(device, kCarrierModule,
                                       device + kBridgeQorbDeviceHandleOffset);
}

extern "C" ZAV_API void b2drmReleaseQorbDevice(WORD device) {
  b2drmReleaseRemoteAccessToDevice(device, kCarrierModule, device + kBridgeQorbDeviceHandleOffset);
}
