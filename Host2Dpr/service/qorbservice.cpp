// qorbservice.cpp: CQORBInterface's connections (by registry number, USB
// serial string, IP address), its peeks and pokes of module memory and its
// registry questions.
#include "qorbservice.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "channelfactory.h"
#include "dprchannel.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "errtexts.h"
#include "libfifo2.h"
#include "libfifo3.h"
#include "qorbservicelog.h"

namespace {

// The vendor and product ids that every USBConnect_Qorb entry carries, whatever model the serial
// names; DevConnect_Qorb takes its ids from the registry entry instead.
constexpr WORD kQorbVendorId = 0x0403;
constexpr WORD kQorbProductId = 0x6010;
// mCheck refuses any module number below 0 or above this before the channel is touched.
constexpr int kMaxModule = 7;
// The channel's own error log file, enabled in two places: in mAdopt for a channel opened while
// debugging is on, and in QorbStartDebug for a channel already open.
constexpr const char kChannelLogName[] = "QorbInterface_HostToRemoteDataChannel.log";

// Asks for at most 254 characters in a 256-byte buffer and returns them as a std::string, so the
// text outlives the local buffer when it is passed to QorbLogLine.
std::string ErrorText(int errorNum) {
  char text[256];
  Get_Error_String_QORB(errorNum, 254, text);
  return text;
}

// The model a USB serial string names by its beginning.
const char* ModelOfSerial(const char* serial) {
  // Matched in order, and the first prefix that begins the serial wins. For example,
  // "CZAVQORB2..." gives "ZAV-QORB2", which IsUsb3Model then turns into a USB 3 channel. A serial
  // with no known prefix still gets the non-null "ZAV-Unknown", so USBConnect_Qorb tries a USB 2
  // channel with it.
  static const struct {
    const char* prefix;
    const char* model;
  } kModels[] = {
      {"CZAV15530", "ZAV-1553QORB/Jx"}, {"CZAV0429", "KEZ-429QORB/Vyk"},
      {"CZAVRUVO", "ZAV-RUVOBRUX-II"},  {"CZAV15531", "ZAV-1553-USB/Jx"},
      {"CZAVQORB2", "ZAV-QORB2"},
  };
  // The comparison covers only the prefix's length, so trailing characters of the serial are
  // ignored. A serial shorter than the prefix fails at its terminator.
  for (const auto& m : kModels) {
    if (strncmp(serial, m.prefix, strlen(m.prefix)) == 0) return m.model;
  }
  return "ZAV-Unknown";
}

// The model of the only attached bridge, for the serial "*"; nullptr when
// there is not exactly one bridge of a known model.
const char* ModelOfOnlyBridge() {
  int usb2 = 0, usb3 = 0;
  // A count that cannot be taken counts as 0. A total other than exactly one then gives nullptr,
  // and USBConnect_Qorb answers eUsbQorbDeviceNotFound without opening anything.
  if (!HowManyUsb2xxDevicesPresent(&usb2)) usb2 = 0;
  if (!HowManyUsb3xxDevicesPresent(&usb3)) usb3 = 0;
  if (usb2 + usb3 != 1) return nullptr;
  if (usb2 == 1) {
    // The USB 2 case asks each model in turn and takes the first one that reports exactly one
    // device. When none does, the bridge is of no known model and the result is nullptr.
    static const struct {
      BOOL (*present)(void);
      const char* model;
    } kAsk[] = {
        {IsExactlyOneQorbJxDevicePresent, "ZAV-1553QORB/Jx"},
        {IsExactlyOneQorbVykDevicePresent, "KEZ-429QORB/Vyk"},
        {IsExactlyOneUsbBruxDevicePresent, "ZAV-RUVOBRUX-II"},
        {IsExactlyOne1553UsbJxDevicePresent, "ZAV-1553-USB/Jx    "},
    };
    for (const auto& a : kAsk) {
      if (a.present()) return a.model;
    }
    return nullptr;
  }
  // The bare model text: the USB 3 library opens "*" by this description as
  // it stands, and the transport refuses "*" with several devices attached
  // only for exactly this text.
  return "ZAV-QORB2";
}

// "ZAV-QORB2" is exactly 9 characters, so this is a prefix test: any model text that begins with
// it counts as USB 3.
bool IsUsb3Model(const char* model) { return strncmp(model, "ZAV-QORB2", 9) == 0; }

// Log leads of the memory operations: success, failure.
struct OpLeads {
  const char* ok;
  const char* failed;
};
constexpr OpLeads kPeekWord = {"[PeekWORD_Qorb] Info: Read WORD from [module ",
                               "[PeekWORD_Qorb] Error: Failed to read WORD from [module "};
constexpr OpLeads kPokeWord = {"[PokeWORD_Qorb] Info: Wrote WORD to [module ",
                               "[PokeWORD_Qorb] Error: Failed to write WORD to [module "};
constexpr OpLeads kPeekByte = {"[PeekBYTE_Qorb] Info: Read BYTE from [module ",
                               "[PeekBYTE_Qorb] Error: Failed to read BYTE from [module "};
constexpr OpLeads kPokeByte = {"[PokeBYTE_Qorb] Info: Wrote BYTE to [module ",
                               "[PokeBYTE_Qorb] Error: Failed to write BYTE to [module "};
constexpr OpLeads kPeekBuffer = {
    "[PeekWORDBuffer_Qorb] Info: Read WORD buffer from [module ",
    "[PeekWORDBuffer_Qorb] Error: Failed to read WORD buffer from [module "};
constexpr OpLeads kPokeBuffer = {
    "[PokeWORDBuffer_Qorb] Info: Wrote WORD buffer to [module ",
    "[PokeWORDBuffer_Qorb] Error: Failed to write WORD buffer to [module "};

// Produces, for example, "[PeekWORD_Qorb] Info: Read WORD from [module 2, offset 0x10] = 0x1234".
// The offset is widened to unsigned long long so that %llx matches whatever width DWORD_PTR has.
void LogSingle(const OpLeads& leads, int status, int moduleNum, DWORD_PTR offset, unsigned value) {
  QorbLogLine("%s%d, offset 0x%llx] = 0x%x", status == 0 ? leads.ok : leads.failed, moduleNum,
              static_cast<unsigned long long>(offset), value);
}

// Buffer operations log only the module and the starting offset; no data values are logged.
void LogBuffer(const OpLeads& leads, int status, int moduleNum, DWORD_PTR offset) {
  QorbLogLine("%s%d, beginning at offset 0x%llx]", status == 0 ? leads.ok : leads.failed, moduleNum,
              static_cast<unsigned long long>(offset));
}

}  // namespace

// The channel pointer is set here because mResetFields never touches it. The destructor's
// Disconnect_Qorb relies on mConnected being false so that it deletes nothing.
CQORBInterface::CQORBInterface() : mpHostToDeviceRawMemory(nullptr) {
  mDebugOn = false;
  mResetFields();
}

CQORBInterface::~CQORBInterface() { Disconnect_Qorb(); }

// Leaves the channel pointer and the lock alone. Callers either drop the channel first
// (Disconnect_Qorb) or have none yet (the constructor).
void CQORBInterface::mResetFields() {
  mDeviceNum = -1;
  mTypeOfConnection = CONNECT_TYPE_NONE;
  mSerialNumUSB[0] = '\0';
  mIPAddr[0] = '\0';
  mQorbUDPport = enInvalidPort;
  mDebugOn = false;
  mConnected = false;
}

// Setting the pointer to nullptr makes the next mCheck report eDeviceNotConnected, and stops a
// later disconnect from deleting the channel a second time.
void CQORBInterface::mDropChannel() {
  delete mpHostToDeviceRawMemory;  // its destructor closes the transport
  mpHostToDeviceRawMemory = nullptr;
}

// Taking the lock makes the disconnect wait for any running transfer. The channel is dropped only
// when a connection was adopted, and the fields are reset in either case.
eQorbStatus CQORBInterface::Disconnect_Qorb() {
  ChannelGuard hold(mExclusiveDisconnect);
  if (mConnected) mDropChannel();
  mResetFields();
  return 0;
}

// Failure lines name the road; `lead` ends just before " because: ".
eQorbStatus CQORBInterface::mAdopt(ChannelOpening& opening, ConnectionType type,
                                   const char* pFailureLead) {
  // On failure the logged number is the error of the channel object that failed to open, when one
  // was made. The value returned is still opening.status.
  if (opening.status != 0) {
    if (mDebugOn) {
      CHost2Dpr* const channel = opening.failed.get();
      const int errorNum = channel != nullptr ? channel->GetLastError() : opening.status;
      QorbLogLine("%s because: errorNum=%d %s", pFailureLead, errorNum,
                  ErrorText(errorNum).c_str());
      if (type == CONNECT_TYPE_NET) QorbLogLine("MAKE SURE YOUR FIREWALL IS OFF !!!!!");
      // Additional transport information is fetched only for a USB road that produced a channel
      // object and failed with kUsbDeviceNotFound.
      if (type != CONNECT_TYPE_NET && channel != nullptr && errorNum == kUsbDeviceNotFound) {
        char info[kDprAdditionalInfoSize];
        channel->GetLastErrorAdditionalDbgInfo(sizeof info, info);
        QorbLogLine("b2drm: b2drmInitRemoteAccessToDevice Additional error info: %s", info);
      }
    }
    return opening.status;
  }
  // Ownership moves from the opening to this object; mDropChannel deletes the channel later.
  mpHostToDeviceRawMemory = opening.data.release();
  mTypeOfConnection = type;
  mConnected = true;
  if (mDebugOn) mpHostToDeviceRawMemory->EnableErrorLog(kChannelLogName);
  return 0;
}

// The lock is recursive, so the nested Disconnect_Qorb can take it again while it is held here.
eQorbStatus CQORBInterface::DevConnect_Qorb(int deviceNumber) {
  ChannelGuard hold(mExclusiveDisconnect);
  if (mConnected) Disconnect_Qorb();
  // mDeviceNum and mTypeOfConnection are recorded even when the connect then fails. mConnected
  // stays false, so GetThisConnectionType_Qorb still reports CONNECT_TYPE_NONE.
  mDeviceNum = deviceNumber;
  if (!IsRemoteDevice(deviceNumber)) return eDeviceNotListedAsQorb;
  ConnectionType type = CONNECT_TYPE_NONE;
  const int typeStatus = GetConnectionType(deviceNumber, &type);
  if (typeStatus != 0) return typeStatus;
  mTypeOfConnection = type;
  ChannelEntry entry;
  GetDeviceTypeReg(deviceNumber, entry.model);  // a missing model leaves it empty
  // ReadChannelEntry runs only if a channel kind was found. A failure in either step is returned
  // without any log line.
  int status = ChannelKindOf(type, entry.model, &entry.kind);
  if (status == 0) status = ReadChannelEntry(deviceNumber, &entry);
  if (status != 0) return status;

  const std::string lead =
      entry.kind == ChannelKind::Net
          ? std::string("Failed to initialize NET Data-Channel connection [IP=") + entry.ip +
                ", UDP Port=" + std::to_string(entry.udpPort)
          : std::string("Failed to initialize USB Data-Channel connection [VID=") +
                entry.vendorText + ", PID=" + entry.productText;
  // Without an interrupt channel "HostUDPPort" is not used: the system picks
  // the local port.
  ChannelOpening opening = OpenChannels(entry, /*withInterrupt=*/false);
  // The service's callers know one code for a USB device that did not open,
  // whatever the channel's reason (a "*" among several bridges included).
  if (opening.status == eUsbQorbMultipleDevsAsStar) opening.status = eUsbQorbDeviceNotFound;
  // The temporary string from c_str() lives until the end of this full expression, so it stays
  // valid for the whole of mAdopt. It ends in "] on deviceNum [n]".
  return mAdopt(opening, type,
                (lead + "] on deviceNum [" + std::to_string(deviceNumber) + "]").c_str());
}

eQorbStatus CQORBInterface::USBConnect_Qorb(char* pSerialNumUSB) {
  ChannelGuard hold(mExclusiveDisconnect);
  if (mConnected) Disconnect_Qorb();
  // A null serial is treated as empty: it matches no prefix, gives "ZAV-Unknown" and is tried as
  // USB 2.
  const char* serial = pSerialNumUSB != nullptr ? pSerialNumUSB : "";
  CopyTerminated(mSerialNumUSB, sizeof mSerialNumUSB, serial);
  const std::string lead =
      std::string("Failed to initialize USB Data-Channel connection (having USB Serial Number=") +
      serial + ")";
  const char* model = strcmp(serial, "*") == 0 ? ModelOfOnlyBridge() : ModelOfSerial(serial);
  ChannelOpening opening;
  ChannelEntry entry;
  // The kind is chosen before the null check, so a failed "*" lookup is reported as
  // CONNECT_TYPE_USB. On success it selects CONNECT_TYPE_USB3XX only for a "ZAV-QORB2" model.
  entry.kind = model != nullptr && IsUsb3Model(model) ? ChannelKind::Usb3 : ChannelKind::Usb2;
  if (model == nullptr) {
    opening.status = eUsbQorbDeviceNotFound;
  } else {
    CopyTerminated(entry.model, sizeof entry.model, model);
    entry.vendorId = kQorbVendorId;
    entry.productId = kQorbProductId;
    CopyTerminated(entry.serial, sizeof entry.serial, serial);
    opening = OpenChannels(entry, /*withInterrupt=*/false);
  }
  return mAdopt(opening, entry.kind == ChannelKind::Usb3 ? CONNECT_TYPE_USB3XX : CONNECT_TYPE_USB,
                lead.c_str());
}

eQorbStatus CQORBInterface::NETConnect_Qorb(char* pIPAddr, eQorbUDPport QorbUDPport) {
  ChannelGuard hold(mExclusiveDisconnect);
  if (mConnected) Disconnect_Qorb();
  const char* ip = pIPAddr != nullptr ? pIPAddr : "";
  // The address and port are recorded before the attempt, whether or not it succeeds.
  mQorbUDPport = QorbUDPport;
  CopyTerminated(mIPAddr, sizeof mIPAddr, ip);
  // All eQorbUDPport values fit in 16 bits, so the narrowing cast keeps them unchanged.
  const unsigned short port = static_cast<unsigned short>(QorbUDPport);
  const std::string lead = std::string("Failed to initialize NET Data-Channel connection [IP=") +
                           ip + ", UDP Port=" + std::to_string(port) + "]";
  ChannelOpening opening;
  // Any text IsDeviceAddress rejects never reaches a channel and is answered with
  // eNetQorbDeviceNotFound.
  if (IsDeviceAddress(ip)) {
    ChannelEntry entry;
    entry.kind = ChannelKind::Net;
    CopyTerminated(entry.ip, sizeof entry.ip, ip);
    entry.udpPort = port;
    opening = OpenChannels(entry, /*withInterrupt=*/false);
  } else {
    opening.status = eNetQorbDeviceNotFound;  // a text that is no device address makes no channel
  }
  return mAdopt(opening, CONNECT_TYPE_NET, lead.c_str());
}

eQorbStatus CQORBInterface::GetThisConnectionType_Qorb(ConnectionType* pConnectionType) {
  ChannelGuard hold(mExclusiveDisconnect);
  // While not connected the answer is CONNECT_TYPE_NONE, even if a failed DevConnect_Qorb has left
  // a type in mTypeOfConnection.
  const ConnectionType type = mConnected ? mTypeOfConnection : CONNECT_TYPE_NONE;
  if (pConnectionType != nullptr) *pConnectionType = type;
  return mConnected ? 0 : eDeviceNotConnected;
}

// The checks run in this order: connection, then module, then offset. For example, on a 64-bit
// DWORD_PTR, offset 0x100000000 is refused here, where the later cast to unsigned would have
// wrapped it to 0.
eQorbStatus CQORBInterface::mCheck(int moduleNum, DWORD_PTR offset) const {
  if (!mConnected || mpHostToDeviceRawMemory == nullptr) return eDeviceNotConnected;
  if (moduleNum < 0 || moduleNum > kMaxModule) return ekappluey;
  // The channel takes 32-bit offsets: a larger one would reach another address.
  if (offset > 0xFFFFFFFFu) return ekappluey;
  return 0;
}

eQorbStatus CQORBInterface::PeekWORD_Qorb(int moduleNum, DWORD_PTR offset, WORD* pData) {
  ChannelGuard hold(mExclusiveDisconnect);
  int status = mCheck(moduleNum, offset);
  if (status == 0 && pData == nullptr) status = ekappluey;
  WORD value = 0;
  if (status == 0) {
    // The status comes from the channel's GetLastError after the read, not from the read call
    // itself. *pData receives whatever the read returned, whether or not the status reports a
    // failure.
    value = mpHostToDeviceRawMemory->ReadWordFromDpr(static_cast<unsigned short>(moduleNum),
                                                     static_cast<unsigned>(offset));
    status = mpHostToDeviceRawMemory->GetLastError();
    *pData = value;
  }
  // When a check failed, value is still 0, and that 0 is what the log line shows.
  if (mDebugOn) LogSingle(kPeekWord, status, moduleNum, offset, value);
  return status;
}

eQorbStatus CQORBInterface::PokeWORD_Qorb(int moduleNum, DWORD_PTR offset, WORD data) {
  ChannelGuard hold(mExclusiveDisconnect);
  int status = mCheck(moduleNum, offset);
  if (status == 0) {
    mpHostToDeviceRawMemory->WriteWordToDpr(static_cast<unsigned short>(moduleNum),
                                            static_cast<unsigned>(offset), data);
    status = mpHostToDeviceRawMemory->GetLastError();
  }
  // The written value is logged on failure as well as on success.
  if (mDebugOn) LogSingle(kPokeWord, status, moduleNum, offset, data);
  return status;
}

eQorbStatus CQORBInterface::PeekBYTE_Qorb(int moduleNum, DWORD_PTR offset, BYTE* pData) {
  ChannelGuard hold(mExclusiveDisconnect);
  int status = mCheck(moduleNum, offset);
  if (status == 0 && pData == nullptr) status = ekappluey;
  BYTE value = 0;
  if (status == 0) {
    value = mpHostToDeviceRawMemory->ReadByteFromDpr(static_cast<unsigned short>(moduleNum),
                                                     static_cast<unsigned>(offset));
    status = mpHostToDeviceRawMemory->GetLastError();
    *pData = value;
  }
  if (mDebugOn) LogSingle(kPeekByte, status, moduleNum, offset, value);
  return status;
}

eQorbStatus CQORBInterface::PokeBYTE_Qorb(int moduleNum, DWORD_PTR offset, BYTE data) {
  ChannelGuard hold(mExclusiveDisconnect);
  int status = mCheck(moduleNum, offset);
  if (status == 0) {
    mpHostToDeviceRawMemory->WriteByteToDpr(static_cast<unsigned short>(moduleNum),
                                            static_cast<unsigned>(offset), data, false);
    status = mpHostToDeviceRawMemory->GetLastError();
  }
  if (mDebugOn) LogSingle(kPokeByte, status, moduleNum, offset, data);
  return status;
}

eQorbStatus CQORBInterface::PeekWORDBuffer_Qorb(int moduleNum, WORD size, DWORD_PTR offset,
                                                WORD* pData) {
  ChannelGuard hold(mExclusiveDisconnect);
  int status = mCheck(moduleNum, offset);
  // A null buffer is accepted only together with size 0.
  if (status == 0 && pData == nullptr && size != 0) status = ekappluey;
  if (status == 0) {
    mpHostToDeviceRawMemory->ReadWordBufferFromDpr(static_cast<unsigned short>(moduleNum),
                                                   static_cast<unsigned>(offset), pData, size, 0);
    status = mpHostToDeviceRawMemory->GetLastError();
  }
  if (mDebugOn) LogBuffer(kPeekBuffer, status, moduleNum, offset);
  return status;
}

eQorbStatus CQORBInterface::PokeWORDBuffer_Qorb(int moduleNum, WORD size, DWORD_PTR offset,
                                                WORD* pData) {
  ChannelGuard hold(mExclusiveDisconnect);
  int status = mCheck(moduleNum, offset);
  if (status == 0 && pData == nullptr && size != 0) status = ekappluey;
  if (status == 0) {
    mpHostToDeviceRawMemory->WriteWordBufferToDpr(static_cast<unsigned short>(moduleNum),
                                                  static_cast<unsigned>(offset), pData, size, 0);
    status = mpHostToDeviceRawMemory->GetLastError();
  }
  if (mDebugOn) LogBuffer(kPokeBuffer, status, moduleNum, offset);
  return status;
}

// The registry getters need no connection and take no lock. Each one is true exactly when the
// underlying call returns 0.
bool CQORBInterface::GetRegDeviceType(int deviceNumber, char* pDeviceType) {
  return GetDeviceTypeReg(deviceNumber, pDeviceType) == 0;
}

bool CQORBInterface::GetRegConnectType(int deviceNumber, char* pConnectType) {
  ConnectionType type = CONNECT_TYPE_NONE;
  // The three blanks stay in place for a registry error or an unnamed type. The return value tests
  // only their first character, which is why the three named texts give true.
  const char* text = "   ";
  if (GetConnectionType(deviceNumber, &type) == 0) {
    if (type == CONNECT_TYPE_NET) text = "NET";
    if (type == CONNECT_TYPE_USB) text = "USB2xx";
    if (type == CONNECT_TYPE_USB3XX) text = "USB3xx";
  }
  if (pConnectType != nullptr) strcpy(pConnectType, text);
  return text[0] != ' ';
}

bool CQORBInterface::GetRegNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress,
                                   WORD* pUdpPort) {
  return GetNetInfo(deviceNumber, pMacAddress, pIpAddress, pUdpPort) == 0;
}

bool CQORBInterface::GetRegNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress,
                                     WORD* pUdpPort, WORD* pHostUdpPort) {
  return GetNetInfoEx(deviceNumber, pMacAddress, pIpAddress, pUdpPort, pHostUdpPort) == 0;
}

bool CQORBInterface::GetRegUsbInfo(int deviceNumber, char* pVendorId, char* pProductId,
                                   char* pSerialNum) {
  return GetUsbInfo(deviceNumber, pVendorId, pProductId, pSerialNum) == 0;
}

void CQORBInterface::QorbStartDebug(const char* pDebugFileName) {
  ChannelGuard hold(mExclusiveDisconnect);
  // A second start while debugging is on is ignored, so the log file is not reopened or truncated
  // again. Channels opened later get their error log in mAdopt.
  if (mDebugOn) return;
  mDebugOn = true;
  QorbLogOpen(pDebugFileName);
  if (mpHostToDeviceRawMemory != nullptr) mpHostToDeviceRawMemory->EnableErrorLog(kChannelLogName);
}

// The log is process-wide, so this closes it for every CQORBInterface, not just this object. The
// channel's own error log is left enabled.
void CQORBInterface::QorbStopDebug() {
  ChannelGuard hold(mExclusiveDisconnect);
  if (!mDebugOn) return;
  mDebugOn = false;
  QorbLogClose();
}

void CQORBInterface::GetLastH2DErrorMsg_Qorb(char* pErrorMsg) {
  // A null buffer returns before the lock is taken. Otherwise the text is limited to 254
  // characters.
  if (pErrorMsg == nullptr) return;
  ChannelGuard hold(mExclusiveDisconnect);
  if (mpHostToDeviceRawMemory == nullptr) {
    strcpy(pErrorMsg, "<CHost2Dpr object does not exist>");
    return;
  }
  mpHostToDeviceRawMemory->GetErrorString(mpHostToDeviceRawMemory->GetLastError(), 254, pErrorMsg);
}
