// bridgeconnect.cpp: connecting bridge handles to remote modules over NET,
// USB 2 and USB 3 (sharing one USB device's channels between its modules),
// the temporary handles, the registration of local modules and release.
//
// Connect, register and release all run under exclusiveRelease, so the
// sharing test of a connect and the uniqueness test of a release see one
// consistent table. A connection is built fully before its entry says
// remoteAccess; any failure leaves the entry free.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bridgeinternal.h"
#include "bridgeio.h"
#include "bridgelog.h"
#include "bridgetable.h"
#include "devregistry.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "udpchannel.h"
#include "usb2channel.h"
#include "usb3channel.h"

namespace {

constexpr int kRegistryTextSize = 256;
constexpr WORD kMaxModuleNum = 7;
constexpr WORD kCarrierModule = 4;
constexpr unsigned int kOptionsRegOffset = 304;
// Identification words of modules 0-3 and of modules 4-7 in the carrier
// register block.
constexpr unsigned int kModuleInfoOffset = 8;
constexpr unsigned int kModuleInfoSecondGroupOffset = 56;
constexpr WORD kOptions32BitAccess = 0x4;
// Leaves one byte of serialNumStr for the terminator: with its 26 bytes, at most 25 characters of
// a serial are kept.
constexpr int kSerialKept = sizeof(((t_RemoteDeviceInfo*)nullptr)->serialNumStr) - 1;
constexpr int kErrTextSize = 256;
constexpr int kAdditionalTextSize = 513;
constexpr int kLogNameSize = 260;
const char kNoStarDeviceType[] = "ZAV-QORB2";

enum class Kind { Net, Usb2, Usb3 };

// An entry counts as a possible lender only while it is allocated and still has a data channel.
bool HoldsChannel(const t_RemoteDeviceInfo& e) {
  return e.allocated != 0 && e.pHostToDeviceRawMemory != nullptr;
}

// Reads the module's type and 32-bit access from the carrier registers.
// Module 4 is the carrier itself (type 0). 0 or the read's error.
int ReadModuleType(CHost2Dpr* data, WORD moduleNum, int* pType, bool* p32Bit) {
  // Module 4 answers without touching the channel, so no lock is taken and no error can arise for
  // it.
  if (moduleNum == kCarrierModule) {
    *pType = 0;
    *p32Bit = false;
    return 0;
  }
  // The channel's lock is held across both reads and their GetLastError checks, so another entry
  // sharing this USB channel cannot replace the error in between.
  ChannelStatusLock status(data);
  // Modules 0-3 read from 8 + 2*n and modules 4-7 from 56 + 2*(n-4): module 2 reads offset 12,
  // module 6 reads offset 60.
  const unsigned int infoOffset = moduleNum < 4 ? kModuleInfoOffset + 2u * moduleNum
                                                : kModuleInfoSecondGroupOffset + 2u * (moduleNum - 4u);
  const WORD info = data->ReadWordFromDpr(kCarrierModule, infoOffset);
  if (data->GetLastError() != 0) return data->GetLastError();
  const WORD options = data->ReadWordFromDpr(kCarrierModule, kOptionsRegOffset);
  if (data->GetLastError() != 0) return data->GetLastError();
  *pType = info & 0x1F;
  *p32Bit = (info & 0x20) != 0 && (options & kOptions32BitAccess) != 0;
  return 0;
}

// Undoes what a failed connect did to the entry: the per-handle log it asked
// for, and every field but the caller's base address.
void AbandonEntry(int h) {
  // The base address is kept because the caller may have set it before connecting;
  // InitRDevInstanceEntry would zero it.
  t_RemoteDeviceInfo& e = remoteDevices[h];
  // Stops only the per-handle log this connect may have started in ConnectFreeEntry.
  if (e.debugOn) b2drmStopDebug(h);
  const DWORD_PTR base = e.baseAddress;
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
  e.baseAddress = base;
}

void DeleteChannels(CHost2Dpr* data, CHost2Dpr* interrupt) {
  // For USB 3 the interrupt pointer is the data channel, so it is deleted only once, through
  // `data`.
  if (interrupt != nullptr && interrupt != data) delete interrupt;
  delete data;
}

void ChannelErrorText(CHost2Dpr* channel, int error, char* text) {
  // The text is terminated by hand in case GetErrorString fills all of its length.
  channel->GetErrorString(error, kErrTextSize - 1, text);
  text[kErrTextSize - 1] = '\0';
}

void LogChannelFailure(const char* what, const char* addrKey, const char* addr,
                       const char* portKey, const char* port, WORD dev, WORD mod, CHost2Dpr* ch) {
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
  // Only the USB 2 path from FindLenderByDevice copies the lender's FIFO support answer. Other
  // borrowers start unchecked and test FIFO support again on their first transfer.
  if (withFifoFlags) {
    e.isQorbFifoRWSupported = from.isQorbFifoRWSupported.load();
    e.qorbFifoRWSupport_HasBeenChecked = from.qorbFifoRWSupport_HasBeenChecked.load();
  }
  // The same module number means the lender already read this module's type, so the read is
  // skipped. Any other module is read through the lender's data channel.
  if (from.currentModuleNum == e.currentModuleNum) {
    e.moduleType = from.moduleType;
    e.deviceModule32bitAccess = from.deviceModule32bitAccess;
  } else {
    const int rc = ReadModuleType(from.pHostToDeviceRawMemory, e.currentModuleNum, &e.moduleType,
                                  &e.deviceModule32bitAccess);
    // On a failed read nothing has been lent yet, so the entry's channel pointers stay null and
    // AbandonEntry only resets fields.
    if (rc != 0) return rc;
  }
  e.pHostToDeviceRawMemory = from.pHostToDeviceRawMemory;
  e.pHostToDeviceInterrupt = from.pHostToDeviceInterrupt;
  e.allocated = 1;
  // Starting from a free entry this makes the count 1. The lender's own count is not changed here.
  e.connectCount += 1;
  return 0;
}

// The entry that lends its USB connection to h: by device number, else, for
// the serial text "*", the last one of the same USB kind.
const t_RemoteDeviceInfo* FindLenderByDevice(int h, WORD deviceNum) {
  // The first match in table order wins. NET entries never lend because their channels belong to
  // one holder.
  for (int i = 0; i < kNumRemoteDevices; ++i) {
    const t_RemoteDeviceInfo& o = remoteDevices[i];
    if (i != h && HoldsChannel(o) && o.remoteAccess && o.currentDeviceNum == deviceNum &&
        !o.isNetConnection)
      return &o;
  }
  return nullptr;
}

const t_RemoteDeviceInfo* FindLenderOfKind(int h, Kind kind) {
  const t_RemoteDeviceInfo* found = nullptr;
  // Unlike the device-number search, this keeps overwriting `found`, so the highest matching
  // handle of the wanted USB kind is returned.
  for (int i = 0; i < kNumRemoteDevices; ++i) {
    const t_RemoteDeviceInfo& o = remoteDevices[i];
    if (i == h || !HoldsChannel(o) || !o.remoteAccess) continue;
    if ((kind == Kind::Usb2 && o.isUsb2xxConnection) || (kind == Kind::Usb3 && o.isUsb3xxConnection))
      found = &o;
  }
  return found;
}

// Parses a registry id as hexadecimal; 0 for anything that is not one
// 16-bit number.
WORD ParseUsbId(const char* text) {
  char* end = nullptr;
  // Only the leading hex digits are read. "0403" gives 0x403, while text with no leading digit or
  // a value above 0xFFFF gives 0, which ConnectUsb rejects.
  const unsigned long v = strtoul(text, &end, 16);
  if (end == text || v > 0xFFFF) return 0;
  return static_cast<WORD>(v);
}

CHost2Dpr* NewUsbChannel(Kind kind, WORD vid, WORD pid, const char* serial, const char* type,
                         BYTE letter) {
  if (kind == Kind::Usb2) return new CUsbFtd2xx(vid, pid, serial, type, letter);
  return new CUsbFtd3xx(vid, pid, serial, type, letter);
}

// USB 2 and USB 3 connections. Returns 0 or an error; on 0 the entry holds
// its channels (own or borrowed); `created` tells whether they are new.
int ConnectUsb(int h, Kind kind, bool* created) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  const WORD dev = e.currentDeviceNum;
  const WORD mod = e.currentModuleNum;
  *created = false;
  // When the lender's kind differs from the requested one, no borrowing happens and the code goes
  // on to open new channels.
  if (const t_RemoteDeviceInfo* lender = FindLenderByDevice(h, dev)) {
    // A device number names one USB device, so its kind must match too.
    if ((kind == Kind::Usb2) == lender->isUsb2xxConnection)
      return BorrowConnection(e, *lender, kind == Kind::Usb2);
  }
  char vendor[kRegistryTextSize] = {}, product[kRegistryTextSize] = {}, serial[kRegistryTextSize] = {};
  const int rc = GetUsbInfo(dev, vendor, product, serial);
  if (rc < 0) return rc;
  const WORD vid = ParseUsbId(vendor);
  const WORD pid = ParseUsbId(product);
  // A zero vendor or product id, or an empty serial, counts as missing registry data before any
  // channel is opened.
  if (vid == 0 || pid == 0 || serial[0] == '\0') return eMissingUsbRegData;
  // A serial of "*" may share an already open connection of the same USB kind, whatever its device
  // number.
  if (strcmp(serial, "*") == 0) {
    if (const t_RemoteDeviceInfo* lender = FindLenderOfKind(h, kind))
      return BorrowConnection(e, *lender, false);
  }

  CHost2Dpr* data = NewUsbChannel(kind, vid, pid, serial, e.deviceTypeStr, 'A');
  // A channel that tests false is treated as not opened: its error is logged, it is deleted and a
  // connect error is returned.
  if (!*data) {
    const int error = data->GetLastError();
    LogChannelFailure("USB Data-Channel", "VID", vendor, "PID", product, dev, mod, data);
    // For error -3102 the channel's additional debug information is also written to the log.
    if (error == -3102) {
      char more[kAdditionalTextSize];
      data->GetLastErrorAdditionalDbgInfo(sizeof more, more);
      b2drmLog_Line(kBridgeLogIfAlwaysOn, false,
                    "b2drm: b2drmInitRemoteAccessToDevice Additional error info: %s", more);
    }
    delete data;
    // Every error except the multiple-devices one is reported as device not found.
    return error == eUsbQorbMultipleDevsAsStar ? eUsbQorbMultipleDevsAsStar
                                               : eUsbQorbDeviceNotFound;
  }
  char name[kDprChannelNameSize];
  snprintf(name, sizeof name, "Dev%d_DataChannel", dev);
  data->SetChannelName(name);

  CHost2Dpr* interrupt = data;
  // Only USB 2 opens a second channel, on interface 'B', for interrupts. USB 3 keeps `interrupt`
  // equal to `data`.
  if (kind == Kind::Usb2) {
    interrupt = new CUsbFtd2xx(vid, pid, serial, e.deviceTypeStr, 'B');
    if (!*interrupt) {
      LogChannelFailure("USB Interrupt-Channel", "VID", vendor, "PID", product, dev, mod, interrupt);
      // Both channels are deleted, since `interrupt` differs from `data` here.
      DeleteChannels(data, interrupt);
      return eUsbQorbIntChanConnect;
    }
    // The interrupt channel takes the data channel's message header version, so both frame their
    // messages the same way.
    interrupt->SetMsgHeaderVersion(data->GetMsgHeaderVersion());
    snprintf(name, sizeof name, "Dev%d_IntChannel", dev);
    interrupt->SetChannelName(name);
    interrupt->SetInterruptState(true);
  }
  e.vendorId = vid;
  e.productId = pid;
  CopyTerminated(e.serialNumStr, kSerialKept + 1, serial);
  e.pHostToDeviceRawMemory = data;
  e.pHostToDeviceInterrupt = interrupt;
  *created = true;
  return 0;
}

int ConnectNet(int h) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  const WORD dev = e.currentDeviceNum;
  const WORD mod = e.currentModuleNum;
  char mac[kRegistryTextSize] = {}, ip[kRegistryTextSize] = {};
  WORD udpPort = 0, hostUdpPort = 0;
  const int rc = GetNetInfoEx(dev, mac, ip, &udpPort, &hostUdpPort);
  if (rc < 0) return rc;
  if (ip[0] == '\0' || udpPort == 0) return eMissingNetRegData;

  char port[16];
  snprintf(port, sizeof port, "%u", udpPort);
  CHost2Dpr* data = new CLinuxNicHost2Dpr(ip, udpPort, "0.0.0.0", 0);
  if (!*data) {
    LogChannelFailure("NET Data-Channel", "IP", ip, "UDP Port", port, dev, mod, data);
    b2drmLog_Line(kBridgeLogIfAlwaysOn, false, "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!");
    delete data;
    return eNetQorbDeviceNotFound;
  }
  char name[kDprChannelNameSize];
  snprintf(name, sizeof name, "Dev%d_DataChannel", dev);
  data->SetChannelName(name);

  // The interrupt channel uses the next port. Device port 5000 gives 5001, and a host port of 6000
  // gives local 6001, while host port 0 stays 0. The WORD cast turns 65535 into 0.
  const WORD intPort = static_cast<WORD>(udpPort + 1);
  const WORD localIntPort = hostUdpPort == 0 ? 0 : static_cast<WORD>(hostUdpPort + 1);
  CHost2Dpr* interrupt = new CLinuxNicHost2Dpr(ip, intPort, "0.0.0.0", localIntPort);
  if (!*interrupt) {
    snprintf(port, sizeof port, "%u", intPort);
    LogChannelFailure("NET Interrupt-Channel", "IP", ip, "UDP Port", port, dev, mod, interrupt);
    b2drmLog_Line(kBridgeLogIfAlwaysOn, true, "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!");
    DeleteChannels(data, interrupt);
    return eNetQorbIntChanConnect;
  }
  snprintf(name, sizeof name, "Dev%d_IntChannel", dev);
  interrupt->SetChannelName(name);
  interrupt->SetInterruptState(true);
  e.pHostToDeviceRawMemory = data;
  e.pHostToDeviceInterrupt = interrupt;
  return 0;
}

// Steps 16 to 18 for channels this connect created: channel logs, module
// type, the success line. On failure the channels are deleted.
int CompleteCreated(int h) {
  t_RemoteDeviceInfo& e = remoteDevices[h];
  const WORD dev = e.currentDeviceNum;
  const WORD mod = e.currentModuleNum;
  // Channel error logs are enabled only while the always-on bridge log is open.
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
    // The pointers are cleared after deletion so that AbandonEntry, which runs next on this
    // failure, sees an entry without channels.
    DeleteChannels(e.pHostToDeviceRawMemory, e.pHostToDeviceInterrupt);
    e.pHostToDeviceRawMemory = e.pHostToDeviceInterrupt = nullptr;
    return rc;
  }
  // allocated is set only after the module type is known, so lender searches never see a
  // half-built entry.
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
  // Devices not listed as remote are refused here; local modules are registered through
  // b2drmInitNonRemoteAccessToDevice instead.
  if (!IsRemoteDevice(deviceNum)) {
    e.remoteAccess = false;
    return eDeviceNotListedAsQorb;
  }
  e.currentDeviceNum = deviceNum;
  e.currentModuleNum = moduleNum;
  // The per-handle log starts before the connect so that failures of the connect are logged too;
  // AbandonEntry stops it again.
  if (IsDebugModuleEnabled(deviceNum, moduleNum)) b2drmStartDebug(h);
  ConnectionType type = CONNECT_TYPE_NONE;
  int rc = GetConnectionType(deviceNum, &type);
  if (rc < 0) return rc;
  GetDeviceTypeReg(deviceNum, e.deviceTypeStr);
  Kind kind;
  if (type == CONNECT_TYPE_NET) {
    kind = Kind::Net;
  } else if (type == CONNECT_TYPE_USB && strcmp(e.deviceTypeStr, kNoStarDeviceType) != 0) {
    kind = Kind::Usb2;
  } else if (type == CONNECT_TYPE_USB3XX) {
    kind = Kind::Usb3;
  } else {
    return eInvalidQorbConnectType;
  }
  e.isNetConnection = kind == Kind::Net;
  e.isUsb2xxConnection = kind == Kind::Usb2;
  e.isUsb3xxConnection = kind == Kind::Usb3;
  // The pointers are cleared so that a failure in ConnectNet or ConnectUsb leaves nothing for
  // AbandonEntry to delete.
  e.pHostToDeviceRawMemory = e.pHostToDeviceInterrupt = nullptr;

  // Starts true because ConnectNet always creates its own channels and does not set the flag.
  bool created = true;
  rc = kind == Kind::Net ? ConnectNet(h) : ConnectUsb(h, kind, &created);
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
  // Handles are checked before the lock is taken, so an invalid handle never waits on it.
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  if (moduleNum > kMaxModuleNum) return ekappluey;
  BridgeLock lock(exclusiveRelease);
  t_RemoteDeviceInfo& e = remoteDevices[h];
  // An allocated entry is shared only for the same remote device and module. A local registration
  // or a different pair keeps its state and gets eBadHandle.
  if (e.allocated != 0) {
    // Another holder of the same remote module; anything else stays as it is.
    if (!e.remoteAccess || e.currentDeviceNum != deviceNum || e.currentModuleNum != moduleNum)
      return eBadHandle;
    e.connectCount += 1;
    return 0;
  }
  const int rc = ConnectFreeEntry(deviceNum, moduleNum, h);
  // Any failure resets the entry but keeps its base address, so the handle can be connected again.
  if (rc != 0) AbandonEntry(h);
  return rc;
}

extern "C" ZAV_API int b2drmInitRemoteDeviceModule(WORD deviceNum, WORD moduleNum,
                                                   int* pRemoteModuleHandle) {
  if (pRemoteModuleHandle == nullptr) return ekappluey;
  BridgeLock lock(exclusiveRelease);
  int freeHandle = -1;
  // Temporary handles 300 to 573 are searched. An existing remote connection to the same device
  // and module is reused with one more holder; otherwise the lowest free handle is used.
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
  // There is no free temporary handle.
  if (freeHandle < 0) return ekappluey;
  // The entry is reset first, which also clears any base address left from an earlier use.
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(freeHandle);
  // This call takes exclusiveRelease again while it is already held. That works because the bridge
  // locks are recursive.
  const int rc = b2drmInitRemoteAccessToDevice(deviceNum, moduleNum, freeHandle);
  if (rc >= 0) *pRemoteModuleHandle = freeHandle;
  return rc;
}

extern "C" ZAV_API int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum,
                                                        int remoteModuleHandle) {
  const int h = remoteModuleHandle;
  if (!IsBridgeTableHandle(h)) return eBadRDHandle;
  // Remote devices are refused, so a registered entry never holds channels.
  if (IsRemoteDevice(deviceNum)) return eNonQorbDeviceListedAsQorb;
  BridgeLock lock(exclusiveRelease);
  t_RemoteDeviceInfo& e = remoteDevices[h];
  // Registering the same local device and module again only adds a holder. A remote entry or a
  // different pair is refused.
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
  // The pair is checked before anything else, so a wrong handle never lowers another connection's
  // count.
  if (e.currentDeviceNum != deviceNum || e.currentModuleNum != moduleNum) {
    b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                  "b2drm: b2drmReleaseRemoteAccessToDevice ERROR:  remoteModuleHandle did not match "
                  "deviceNum [%u] and to moduleNum [%u]. No release was done ",
                  deviceNum, moduleNum);
    return;
  }
  if (e.allocated == 0) return;  // released already: nothing is held
  // Every holder but the last only gives up its count.
  if (e.connectCount > 1) {
    e.connectCount -= 1;
    return;
  }
  CHost2Dpr* const data = e.pHostToDeviceRawMemory;
  bool unique = true;
  // Only USB entries share channels, so a NET connection is always unique. The scan compares
  // data-channel pointers across the whole table.
  if (data != nullptr && (e.isUsb2xxConnection || e.isUsb3xxConnection)) {
    for (int i = 0; i < kNumRemoteDevices && unique; ++i)
      if (i != h && remoteDevices[i].pHostToDeviceRawMemory == data) unique = false;
  }
  // Module 4 and types without an interrupt have no request offset: a stop
  // write there would clear byte 0 of the module.
  if (e.pHostToDeviceInterrupt != nullptr && BridgeInterruptOffsets(e.moduleType).request != 0)
    b2drmStopInterruptWait(h);
  // Channels still used by another entry are left open for it; this entry only forgets its
  // pointers when InitRDevInstanceEntry runs below.
  if (unique && data != nullptr) {
    DeleteChannels(data, e.pHostToDeviceInterrupt);
    b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                  "b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum "
                  "[%u]",
                  deviceNum);
  }
  // The log is stopped before the reset, because InitRDevInstanceEntry clears debugOn, and
  // b2drmStopDebug acts only on a handle with debugOn set.
  if (e.debugOn) b2drmStopDebug(h);
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true,
                "b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum [%u] and to "
                "moduleNum [%u]",
                deviceNum, moduleNum);
}

extern "C" ZAV_API int b2drmOpenQorbDevice(WORD device) {
  // The handle is the device number plus 258: device 3 uses handle 261. Devices above 315 give a
  // handle outside the table and get eBadRDHandle.
  return b2drmInitRemoteAccessToDevice(device, kCarrierModule,
                                       device + kBridgeQorbDeviceHandleOffset);
}

extern "C" ZAV_API void b2drmReleaseQorbDevice(WORD device) {
  // The release uses the same handle formula as b2drmOpenQorbDevice, so open and release always
  // address the same entry.
  b2drmReleaseRemoteAccessToDevice(device, kCarrierModule, device + kBridgeQorbDeviceHandleOffset);
}
