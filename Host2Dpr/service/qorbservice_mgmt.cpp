// qorbservice_mgmt.cpp: CQORBInterface's management registers in module 4:
// network settings and their programming sequence, serial number and USB
// serial string, revisions, debug level, status, battery and power flags.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "dprchannel.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "errtexts.h"
#include "qorbmgmtregs.h"
#include "qorbservice.h"
#include "qorbservicelog.h"
#include "waithooks.h"

namespace {

// Lead texts put before the library's error text in debug log lines, one for each reader or writer
// here that logs its failures.
constexpr char kLeadSerial[] =
    "Error in GetZavSerialNumber_Qorb while attempting to read the Zavtronic serial number: ";
constexpr char kLeadFirmware[] =
    "Error in GetFirmwareRev_Qorb while attempting to read the Major or Minor Firmware Revision: ";
constexpr char kLeadHardware[] =
    "Error in GetHardwareRev_Qorb while attempting to read the FPGA Revision: ";
constexpr char kLeadGetDebug[] =
    "Error in GetDebugLevel_Qorb while attempting to read the Debug Level: ";
constexpr char kLeadSetDebug[] =
    "Error in SetDebugLevel_Qorb while attempting to write the Debug Level: ";
constexpr char kLeadStatus[] = "Error in GetQORBstatus_Qorb while attempting to read the Status: ";

// Words in one battery record: a 12-byte t_BatteryInfo, for example, is read as 6 words. The read
// and the copy both use this count.
constexpr unsigned kBatteryWords = sizeof(t_BatteryInfo) / sizeof(WORD);

// Milliseconds of the monotonic clock, which changes to the wall clock do not move: 2 s and
// 500000000 ns give 2500.
uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Four decimal fields of 0 to 255 separated by dots.
bool ParseIp(const char* text, DWORD* out) {
  unsigned a[4];
  if (text == nullptr || sscanf(text, "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]) != 4) return false;
  DWORD v = 0;
  for (unsigned octet : a) {
    if (octet > 0xFF) return false;  // would spill into the next octet
    v = (v << 8) | octet;
  }
  *out = v;
  return true;
}

// Six hexadecimal fields of 0 to FF separated by colons or by dashes.
bool ParseMac(const char* text, unsigned (&m)[6]) {
  if (text == nullptr) return false;
  // The colon form is tried first, and the dash form only when the colon form does not give all
  // six fields, so "00-11-22-33-44-55" is read by the second scan.
  if (sscanf(text, "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6 &&
      sscanf(text, "%x-%x-%x-%x-%x-%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) {
    return false;
  }
  for (unsigned byte : m) {
    // %x reads any width, so a field such as "100" has to be rejected here.
    if (byte > 0xFF) return false;
  }
  return true;
}

// Maps a board type, and for the boards that carry modules a module type, to an eQorbDeviceType
// value; -1 means unknown. *needsModule tells the caller whether the module type mattered, so it
// can ask with module 0 first and read the module register only when needed.
int DeviceTypeOf(WORD boardType, WORD moduleType, bool* needsModule) {
  *needsModule = false;
  switch (boardType) {
    case ZAV_BRDTYPE_QORB:
      *needsModule = true;
      if (moduleType == ZAVZOLT_MODTYPE_JX) return enZav1553QorbJx;
      if (moduleType == ZAVZOLT_MODTYPE_VYK) return enKez429QorbVyk;
      return -1;
    case ZAV_BRDTYPE_TESK:
      *needsModule = true;
      if (moduleType == ZAVZOLT_MODTYPE_JX) return enZav1553RQorbJx;
      return -1;
    // The boards from here on have one device type whatever the module.
    case ZAV_BRDTYPE_BRUX: return enZavRuvoBruxII;
    case ZAV_BRDTYPE_USB_INLINE: return enZav1553UsbJx;
    case ZAV_BRDTYPE_QORB2: return enZavQorb2;
    case ZAV_BRDTYPE_TESK2: return enZavTesk2;
    default: return -1;
  }
}

}  // namespace

// Swaps the two 16-bit halves: 0x11223344 becomes 0x33441122. Swapping twice gives the value back,
// so reads and writes use the same helper.
DWORD CQORBInterface::mWordEndian(DWORD value) { return (value << 16) | (value >> 16); }

// Reads one management-module word and returns its status. A failure is logged only when a lead
// text is given and debugging is on. No guard is taken and mCheck is not called here.
eQorbStatus CQORBInterface::mReadReg(DWORD_PTR offset, WORD* pValue, const char* pLead) {
  const int status = PeekWORD_Qorb(kQorbMgmtModule, offset, pValue);
  if (status != 0 && pLead != nullptr && mDebugOn) {
    QorbLogLine("%s%s", pLead, Print_Error_QORB(status));
  }
  return status;
}

// A 32-bit register as two words, the high word first.
eQorbStatus CQORBInterface::mWriteRegs(DWORD_PTR offset, DWORD value) {
  // After the swap, the low half holds the value's high word, which goes out first: 0x0A000001 is
  // written as the words 0x0A00 and then 0x0001.
  const DWORD swapped = mWordEndian(value);
  WORD words[2] = {static_cast<WORD>(swapped & 0xFFFF), static_cast<WORD>(swapped >> 16)};
  return PokeWORDBuffer_Qorb(kQorbMgmtModule, 2, offset, words);
}

eQorbStatus CQORBInterface::GetNetInfo_Qorb(char* pIPAddr, char* pMACAddr,
                                            eQorbUDPport* pQorbUDPport) {
  // The guard is held for the whole call, and mCheck must pass before any pointer is looked at or
  // any register is read.
  ChannelGuard hold(mExclusiveDisconnect);
  const int ready = mCheck(kQorbMgmtModule);
  if (ready != 0) return ready;
  if (pIPAddr == nullptr || pMACAddr == nullptr) return ekappluey;
  WORD ip[2];
  int status = PeekWORDBuffer_Qorb(kQorbMgmtModule, 2, kQorbRegIpAddress, ip);
  if (status != 0) return status;
  const DWORD address = mWordEndian(ip[0] | static_cast<DWORD>(ip[1]) << 16);
  snprintf(pIPAddr, 16, "%d.%d.%d.%d", static_cast<int>(address >> 24),
           static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
           static_cast<int>(address & 0xFF));
  WORD mac[4];
  status = PeekWORDBuffer_Qorb(kQorbMgmtModule, 4, kQorbRegMacAddress, mac);
  if (status != 0) return status;
  // Only the low word of the first pair carries MAC bytes, the first two; the second pair gives
  // the other four. 17 characters plus the terminator fit the 18 bytes.
  const DWORD first = mWordEndian(mac[0] | static_cast<DWORD>(mac[1]) << 16);
  const DWORD second = mWordEndian(mac[2] | static_cast<DWORD>(mac[3]) << 16);
  snprintf(pMACAddr, 18, "%02X:%02X:%02X:%02X:%02X:%02X", (first >> 8) & 0xFF, first & 0xFF,
           second >> 24, (second >> 16) & 0xFF, (second >> 8) & 0xFF, second & 0xFF);
  // The port is not read from the device; a caller that asks for it gets enInvalidPort.
  if (pQorbUDPport != nullptr) *pQorbUDPport = enInvalidPort;
  return 0;
}

eQorbStatus CQORBInterface::SetNetInfo_Qorb(char* pIPAddr, char* pMACAddr) {
  ChannelGuard hold(mExclusiveDisconnect);
  const int ready = mCheck(kQorbMgmtModule);
  if (ready != 0) return ready;
  DWORD address = 0;
  // Both texts are parsed before any register is written, so a bad address or MAC leaves the
  // device unchanged.
  if (!ParseIp(pIPAddr, &address)) return eNet_InvalidIpAddr;
  unsigned m[6];
  if (!ParseMac(pMACAddr, m)) return eNet_InvalidMacAddr;
  // "00:11:22:33:44:55" gives mac1 0x0011 and mac2 0x22334455, the layout GetNetInfo_Qorb reads
  // back.
  const DWORD mac1 = m[0] << 8 | m[1];
  const DWORD mac2 = m[2] << 24 | m[3] << 16 | m[4] << 8 | m[5];

  // The sequence stops at the first failed write, so later registers and the programming step are
  // not touched.
  int status = mWriteRegs(kQorbRegIpAddress, address);
  if (status != 0) return status;
  status = mWriteRegs(kQorbRegMacAddress, mac1);
  if (status != 0) return status;
  status = mWriteRegs(kQorbRegMacAddress + 4, mac2);
  if (status != 0) return status;
  // The guard word goes to the mode register after the new values and before the programming
  // sequence starts.
  status = PokeWORD_Qorb(kQorbMgmtModule, kQorbRegMode, kQorbNetSettingsGuardWord);
  if (status != 0) return status;
  return mRunProgrammingSequence();
}

// Commits the settings written: the device must say it is ready, then
// programs them while its status reads "programming", and reports the
// outcome in its final status. A failed read ends the sequence with its own
// code; it never reads as a status.
eQorbStatus CQORBInterface::mRunProgrammingSequence() {
  WORD status = 0;
  int rc = PeekWORD_Qorb(kQorbMgmtModule, kQorbRegStatus, &status);
  if (rc != 0) return rc;
  // A device that is not in the ready state is never started.
  if (status != kQorbStatusReady) return eInvalidQorbMod4Status;
  rc = PokeWORD_Qorb(kQorbMgmtModule, kQorbRegStart, 1);
  if (rc != 0) return rc;
  // The limit passes through the wait hook, so a hook can shorten it. The clock starts only after
  // the start word is written.
  const uint64_t deadline = NowMs() + HookedTimeoutMs(kQorbProgrammingLimitMs);
  do {
    rc = PeekWORD_Qorb(kQorbMgmtModule, kQorbRegStatus, &status);
    if (rc != 0) return rc;
    // Polls without sleeping until the status leaves the programming value.
    if (status != kQorbStatusProgramming) break;
    if (NowMs() >= deadline) return eQorbProgrammingFailed;
  } while (true);
  // The outcome comes from a fresh read after the loop. Only bits 4 to 7 are compared with the
  // failed value, and any other value counts as success.
  rc = PeekWORD_Qorb(kQorbMgmtModule, kQorbRegStatus, &status);
  if (rc != 0) return rc;
  if (((status >> 4) & 0xF) == kQorbStatusFailedNibble) return eQorbProgrammingFailed;
  return 0;
}

eQorbStatus CQORBInterface::GetZavSerialNumber_Qorb(WORD* pZavSerialNum) {
  // No guard and no mCheck here; a failed read is logged under kLeadSerial.
  return mReadReg(kQorbRegSerialNumber, pZavSerialNum, kLeadSerial);
}

eQorbStatus CQORBInterface::GetZavSerialNumberStr_Qorb(char* pZavSerialNumStr) {
  ChannelGuard hold(mExclusiveDisconnect);
  WORD serial = 0, boardType = 0, moduleType = 0;
  int status = PeekWORD_Qorb(kQorbMgmtModule, kQorbRegSerialNumber, &serial);
  if (status != 0) return status;
  status = PeekWORD_Qorb(kQorbMgmtModule, kQorbRegBoardType, &boardType);
  if (status != 0) return status;
  bool needsModule = false;
  // This first call only learns whether the board carries a module; the device type it returns is
  // discarded.
  DeviceTypeOf(boardType, 0, &needsModule);
  if (needsModule) {
    status = PeekWORD_Qorb(kQorbMgmtModule, kQorbRegModuleInfo0, &moduleType);
    if (status != 0) return status;
  }
  // With the module type now read, or still 0 for boards without one, the second call gives the
  // device type.
  const int type = DeviceTypeOf(boardType, moduleType, &needsModule);
  // A board or module type this interface does not know has no serial string.
  if (type < 0) return ekappluey;
  // The string is always made for the data connector.
  return ZavSerNumToUsbSerString(serial, enUsbDataConnector, static_cast<eQorbDeviceType>(type),
                                 pZavSerialNumStr);
}

eQorbStatus CQORBInterface::ZavSerNumToUsbSerString(WORD zavSerialNum, eUsbConnector usbConnector,
                                                    eQorbDeviceType qorbDeviceType,
                                                    char* pUsbSerialString) {
  // Indexed by eQorbDeviceType, so the rows must stay in that enum's order. Rows that start with
  // %c take the connector as their first character.
  static const char* const kFormats[] = {
      "%cZAV15530%05d",  // enZav1553QorbJx
      "%05d",            // enZav1553RQorbJx: the number alone
      "%cZAV04290%05d",  // enKez429QorbVyk
      "%cZAVRUVO0%05d",  // enZavRuvoBruxII
      "%cZAV15530%05d",  // enZav1553UsbJx
      "%cZAVQORB2%05d",  // enZavQorb2
      "%05d",            // enZavTesk2: the number alone
  };
  if (usbConnector != enUsbPowerConnector && usbConnector != enUsbDataConnector) {
    return eInvalidUsbSerStrParam;
  }
  if (qorbDeviceType > enZavTesk2 || pUsbSerialString == nullptr) return eInvalidUsbSerStrParam;
  const char* format = kFormats[qorbDeviceType];
  // The connector is passed only to formats that begin with %c. The plain ones get the number
  // alone: serial 42 with "%05d" gives "00042".
  if (format[0] == '%' && format[1] == 'c') {
    // At most 14 characters plus the terminator are written. A WORD serial has at most five
    // digits, so "%cZAV15530%05d" fills exactly 14.
    snprintf(pUsbSerialString, 15, format, static_cast<char>(usbConnector), zavSerialNum);
  } else {
    snprintf(pUsbSerialString, 15, format, zavSerialNum);
  }
  return 0;
}

eQorbStatus CQORBInterface::ZavSerNumToUsbSerString(WORD zavSerialNum, eUsbConnector usbConnector,
                                                    eQorbProtocol qorbProtocol,
                                                    char* pUsbSerialString) {
  // Protocols map to device types: 1553 to enZav1553QorbJx and 429 to enKez429QorbVyk. Any other
  // protocol is rejected.
  if (qorbProtocol == en1553Protocol) {
    return ZavSerNumToUsbSerString(zavSerialNum, usbConnector, enZav1553QorbJx, pUsbSerialString);
  }
  if (qorbProtocol == en429Protocol) {
    return ZavSerNumToUsbSerString(zavSerialNum, usbConnector, enKez429QorbVyk, pUsbSerialString);
  }
  return eInvalidUsbSerStrParam;
}

eQorbStatus CQORBInterface::GetFirmwareRev_Qorb(WORD* pFWrevMajor, WORD* pFWrevMinor) {
  ChannelGuard hold(mExclusiveDisconnect);
  // Both reads are made under one hold of the guard, and the minor revision is not read when the
  // major one fails.
  const int status = mReadReg(kQorbRegFwRevMajor, pFWrevMajor, kLeadFirmware);
  if (status != 0) return status;
  return mReadReg(kQorbRegFwRevMinor, pFWrevMinor, kLeadFirmware);
}

eQorbStatus CQORBInterface::GetHardwareRev_Qorb(WORD* pHWrevMajor, WORD* pHWrevMinor) {
  WORD revision = 0;
  const int status = mReadReg(kQorbRegFpgaRevision, &revision, kLeadHardware);
  if (status != 0) return status;
  // The FPGA revision word splits at bit 4: 0x0123 gives major 0x12 and minor 3. A null
  // out-pointer just skips that half.
  if (pHWrevMajor != nullptr) *pHWrevMajor = static_cast<WORD>(revision >> 4);
  if (pHWrevMinor != nullptr) *pHWrevMinor = static_cast<WORD>(revision & 0xF);
  return 0;
}

eQorbStatus CQORBInterface::GetDebugLevel_Qorb(WORD* pDebugLevel) {
  return mReadReg(kQorbRegDebugLevel, pDebugLevel, kLeadGetDebug);
}

eQorbStatus CQORBInterface::SetDebugLevel_Qorb(WORD debugLevel) {
  // Logs a failed write the same way mReadReg logs a failed read.
  const int status = PokeWORD_Qorb(kQorbMgmtModule, kQorbRegDebugLevel, debugLevel);
  if (status != 0 && mDebugOn) QorbLogLine("%s%s", kLeadSetDebug, Print_Error_QORB(status));
  return status;
}

eQorbStatus CQORBInterface::GetQORBstatus_Qorb(WORD* pQORBstatus) {
  return mReadReg(kQorbRegStatus, pQORBstatus, kLeadStatus);
}

// Reads the power-status word straight from raw DPR memory and takes that memory's last error as
// the status. *pPowerStatus changes only on success, and the callers hold the guard.
eQorbStatus CQORBInterface::mReadPowerStatus(WORD* pPowerStatus) {
  const int ready = mCheck(kQorbMgmtModule);
  if (ready != 0) return ready;
  const WORD word = mpHostToDeviceRawMemory->ReadWordFromDpr(kQorbMgmtModule, kQorbRegPowerStatus);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (status == 0) *pPowerStatus = word;
  return status;
}

bool CQORBInterface::IsBatteryInstalled_Qorb() {
  ChannelGuard hold(mExclusiveDisconnect);
  WORD word = 0;
  // A failed read reports no battery; otherwise bit 14 of the word decides.
  if (mReadPowerStatus(&word) != 0) return false;
  return (word & (1u << 14)) != 0;
}

eQorbStatus CQORBInterface::GetQorbPowerFlags_Qorb(t_QorbPowerFlags* pQorbPowerFlags) {
  ChannelGuard hold(mExclusiveDisconnect);
  WORD word = 0;
  const int status = mReadPowerStatus(&word);
  if (status != 0) return status;  // flags left alone: no read, no flags
  InterpretQorbPowerFlags_QORB(word, pQorbPowerFlags);
  return 0;
}

eQorbStatus CQORBInterface::GetQorbBatteryStatus_Qorb(t_BatteryInfo* pQorbBatteryStatus,
                                                      t_QorbPowerFlags* pQorbPowerFlags) {
  ChannelGuard hold(mExclusiveDisconnect);
  const int ready = mCheck(kQorbMgmtModule);
  if (ready != 0) return ready;
  if (pQorbBatteryStatus == nullptr) return ekappluey;
  // The words are read into a local array first, so the caller's record is written only after a
  // successful read.
  WORD words[kBatteryWords];
  mpHostToDeviceRawMemory->ReadWordBufferFromDpr(kQorbMgmtModule, kQorbRegBatteryInfo, words,
                                                 kBatteryWords, 0);
  const int status = mpHostToDeviceRawMemory->GetLastError();
  if (mDebugOn) {
    // One log line for either outcome, with the register offset in hex.
    QorbLogLine(
        "%s%llx]",
        status == 0
            ? "[GetQorbBatteryStatus_Qorb] Info: Read Battery Info from [module 4, offset 0x"
            : "[GetQorbBatteryStatus_Qorb] Error: Failed to read Battery Info from [module 4, offset 0x",
        static_cast<unsigned long long>(kQorbRegBatteryInfo));
  }
  if (status != 0) return status;  // neither the record nor the flags change
  memcpy(pQorbBatteryStatus, words, sizeof words);
  // The flags come from the power-status word inside the record just read, not from a second
  // register read.
  InterpretQorbPowerFlags_QORB(pQorbBatteryStatus->powerStatus, pQorbPowerFlags);
  return 0;
}

void CQORBInterface::InterpretQorbPowerFlags_QORB(WORD powerStatus,
                                                  t_QorbPowerFlags* pQorbPowerFlags) {
  // A null flags pointer makes this a no-op, so callers may pass none.
  if (pQorbPowerFlags == nullptr) return;
  // Each flag is true when its bit is 0: a word of 0x0010 makes only flag_PowerPortHasPower false.
  const auto clear = [powerStatus](unsigned bit) { return (powerStatus & (1u << bit)) == 0; };
  pQorbPowerFlags->flag_PowerPortHasPower = clear(4);
  pQorbPowerFlags->flag_PowerPortExceedsSafeCurrent = clear(5);
  pQorbPowerFlags->flag_PowerPortExceedsSafeChargerCurrent = clear(1);
  pQorbPowerFlags->flag_PowerPortExceedsSafePcUsbCurrent = clear(3);
  pQorbPowerFlags->flag_CommPortEnumerated = clear(8);
  pQorbPowerFlags->flag_CommPortHasPower = clear(6);
  pQorbPowerFlags->flag_CommPortExceedsSafeCurrent = clear(7);
  pQorbPowerFlags->flag_CommPortSuspended = clear(11);
  pQorbPowerFlags->flag_BatteryInstalled = clear(14);
}
