// qorbservice.h: CQORBInterface, one program's own connection to one remote
// device: one data channel chosen by registry number, USB serial string or IP
// address; peeks and pokes of module memory; the device's management
// registers (module 4); registry questions, USB listing and a debug log.
#ifndef ZAV_QORBSERVICE_H
#define ZAV_QORBSERVICE_H

#include <stdint.h>

#include "critsect.h"
#include "devregistry.h"
#include "wintypes.h"
#include "zavexport.h"
#include "zoltregs.h"

class CHost2Dpr;
struct ChannelOpening;

// 0 or a negative code of errcodes.h, whose text Print_Error_QORB
// (errtexts.h) gives.
typedef int eQorbStatus;

enum eQorbUDPport : uint32_t {
  enInvalidPort = 0,
  en1553UDPport = 5459,
  en429UDPport = 1065,
  enBruxIIport = 10000,
  enQorb2port = 10000,
};

enum eUsbConnector : uint32_t {
  enInvalidConnector = 0,
  enUsbPowerConnector = 80,  // 'P'
  enUsbDataConnector = 67,   // 'C'
};

enum eQorbDeviceType : uint32_t {
  enZav1553QorbJx = 0,
  enZav1553RQorbJx = 1,
  enKez429QorbVyk = 2,
  enZavRuvoBruxII = 3,
  enZav1553UsbJx = 4,
  enZavQorb2 = 5,
  enZavTesk2 = 6,
};

enum eQorbProtocol : uint32_t {
  enInvalidProtocol = 0,
  en1553Protocol = 5459,
  en429Protocol = 1065,
};

// The power-status word of the battery block, decoded. Each flag is true
// when its bit is clear.
typedef struct {
  bool flag_PowerPortHasPower;                   // bit 4
  bool flag_PowerPortExceedsSafeCurrent;         // bit 5
  bool flag_PowerPortExceedsSafeChargerCurrent;  // bit 1
  bool flag_PowerPortExceedsSafePcUsbCurrent;    // bit 3
  bool flag_CommPortEnumerated;                  // bit 8
  bool flag_CommPortHasPower;                    // bit 6
  bool flag_CommPortExceedsSafeCurrent;          // bit 7
  bool flag_CommPortSuspended;                   // bit 11
  bool flag_BatteryInstalled;                    // bit 14
} t_QorbPowerFlags;

// Threads: the memory and management operations of one object may be called
// from several threads at once; they and Disconnect_Qorb take the object's
// lock, so a disconnect never pulls the channel from under a transfer. A
// multi-step operation (SetNetInfo_Qorb, GetNetInfo_Qorb ...) runs whole
// under that lock. Connect calls may also be made from any thread; they wait
// for running operations. The debug log is process-wide and serialised: a
// line is always written whole. The registry getters, the USB listing calls
// and ZavSerNumToUsbSerString need no connection and are thread-safe.
//
// Every memory and management operation answers eDeviceNotConnected (-3235)
// on a disconnected object and touches nothing; a module number outside 0
// to 7 is refused with ekappluey (-3100) before the channel is used.
class ZAV_API CQORBInterface {
 public:
  CQORBInterface();
  ~CQORBInterface();
  CQORBInterface(const CQORBInterface&) = delete;
  CQORBInterface& operator=(const CQORBInterface&) = delete;

  // Connects through the registry entry "DEV<deviceNumber>", read and
  // checked as the bridge does (channelfactory.h). 0; -3286 not listed as
  // remote; -3287 USB entry without a 16-bit vendor or product id or
  // without serial; -3288 USB data channel not opened, whatever the
  // channel's reason (a serial "*" with several devices of the model
  // attached included); -3290 NET entry without a usable address or port;
  // -3291 NET device not answering; -3293 unknown connection type, or USB
  // for a "ZAV-QORB2"; or the registry's code. A connected object is
  // disconnected first.
  eQorbStatus DevConnect_Qorb(int deviceNumber);
  // Connects to the USB device with this serial string ("*": the only one
  // attached). 0 or -3288.
  eQorbStatus USBConnect_Qorb(char* pSerialNumUSB);
  // Connects over UDP to a dotted-quad IPv4 address. 0 or -3291 (also for a
  // text that is not a dotted quad, or 0.0.0.0).
  eQorbStatus NETConnect_Qorb(char* pIPAddr, eQorbUDPport QorbUDPport);
  // Destroys the channel and resets every field. Always 0.
  eQorbStatus Disconnect_Qorb();
  // 0 with the kind of the open connection; -3235 (and CONNECT_TYPE_NONE)
  // when not connected.
  eQorbStatus GetThisConnectionType_Qorb(ConnectionType* pConnectionType);

  // Module memory by byte offset. 0, -3235, -3100 (module), or the channel's
  // error; a failed single read stores 0.
  eQorbStatus PeekWORD_Qorb(int moduleNum, DWORD_PTR offset, WORD* pData);
  eQorbStatus PokeWORD_Qorb(int moduleNum, DWORD_PTR offset, WORD data);
  eQorbStatus PeekBYTE_Qorb(int moduleNum, DWORD_PTR offset, BYTE* pData);
  eQorbStatus PokeBYTE_Qorb(int moduleNum, DWORD_PTR offset, BYTE data);
  eQorbStatus PeekWORDBuffer_Qorb(int moduleNum, WORD size, DWORD_PTR offset, WORD* pData);
  eQorbStatus PokeWORDBuffer_Qorb(int moduleNum, WORD size, DWORD_PTR offset, WORD* pData);

  // Registry questions; true on success. Text outputs take 256 bytes.
  // GetRegConnectType writes "NET", "USB2xx" or "USB3xx", or three blanks
  // (false) for a registry error or another type.
  bool GetRegDeviceType(int deviceNumber, char* pDeviceType);
  bool GetRegConnectType(int deviceNumber, char* pConnectType);
  bool GetRegNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort);
  bool GetRegNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort,
                       WORD* pHostUdpPort);
  bool GetRegUsbInfo(int deviceNumber, char* pVendorId, char* pProductId, char* pSerialNum);

  // Attached USB bridges. The list is the quoted serial strings of both
  // kinds, joined by commas, at most maxSerialNumsLen bytes with the
  // terminator; with none attached, -3236 and "No Zavtronic USB (2xx or
  // 3xx) devices found." (cut to the same length).
  eQorbStatus HowManyUsbDevicesPresent_Qorb(int* numUsb2xxDevices, int* numUsb3xxDevices);
  eQorbStatus ListAllUsbDeviceSerialNums_Qorb(unsigned maxSerialNumsLen, char* pSerialNums);
  bool isAnyDataUsbCableConnected();
  bool isMoreThanOneQorbUsbDevice();
  // Connected, and the device's own serial string is one of the attached
  // bridges' serial strings (matched whole).
  bool isThisDataUsbCableConnected();

  // The debug log: QorbStartDebug opens (truncates) the named file, or sends
  // the log to standard output when it cannot; QorbStopDebug closes it.
  void QorbStartDebug(const char* pDebugFileName);
  void QorbStopDebug();
  // The text of the channel's last error (at most 254 characters; the
  // buffer holds 255 bytes).
  void GetLastH2DErrorMsg_Qorb(char* pErrorMsg);

  // Management registers of module 4.
  eQorbStatus GetNetInfo_Qorb(char* pIPAddr, char* pMACAddr, eQorbUDPport* pQorbUDPport);
  // Validates both texts, writes the settings, then commits them with the
  // device's programming sequence. 0; -3262 bad address text; -3263 bad MAC
  // text; -3264 the device is not ready for new settings; -3265 programming
  // failed or did not end in time; or a transfer error.
  eQorbStatus SetNetInfo_Qorb(char* pIPAddr, char* pMACAddr);
  eQorbStatus GetZavSerialNumber_Qorb(WORD* pZavSerialNum);
  // The USB serial string of the device (connector C); 15 bytes of room.
  // 0, -3100 (unknown board or module type), -3269, or a transfer error.
  eQorbStatus GetZavSerialNumberStr_Qorb(char* pZavSerialNumStr);
  static eQorbStatus ZavSerNumToUsbSerString(WORD zavSerialNum, eUsbConnector usbConnector,
                                             eQorbDeviceType qorbDeviceType,
                                             char* pUsbSerialString);
  static eQorbStatus ZavSerNumToUsbSerString(WORD zavSerialNum, eUsbConnector usbConnector,
                                             eQorbProtocol qorbProtocol, char* pUsbSerialString);
  eQorbStatus GetFirmwareRev_Qorb(WORD* pFWrevMajor, WORD* pFWrevMinor);
  eQorbStatus GetHardwareRev_Qorb(WORD* pHWrevMajor, WORD* pHWrevMinor);
  eQorbStatus GetDebugLevel_Qorb(WORD* pDebugLevel);
  eQorbStatus SetDebugLevel_Qorb(WORD debugLevel);
  eQorbStatus GetQORBstatus_Qorb(WORD* pQORBstatus);
  // False when not connected or when the power-status word cannot be read.
  bool IsBatteryInstalled_Qorb();
  // Reads the battery block; with flags given and the read good, decodes its
  // power-status word. 0, -3235 or the transfer error.
  eQorbStatus GetQorbBatteryStatus_Qorb(t_BatteryInfo* pQorbBatteryStatus,
                                        t_QorbPowerFlags* pQorbPowerFlags);
  // Reads and decodes the power-status word. 0, -3235 or the transfer error
  // (the flags are then left alone).
  eQorbStatus GetQorbPowerFlags_Qorb(t_QorbPowerFlags* pQorbPowerFlags);
  static void InterpretQorbPowerFlags_QORB(WORD powerStatus, t_QorbPowerFlags* pQorbPowerFlags);

 private:
  // Swaps the two 16-bit halves of a 32-bit value.
  static DWORD mWordEndian(DWORD value);
  // Tears the channel down; the caller holds mExclusiveDisconnect.
  void mDropChannel();
  void mResetFields();
  // Takes the data channel of an opening that succeeded; else logs the
  // failure lines (the error of the channel that did not open, or the
  // opening's own code when none was made) and answers the opening's code.
  eQorbStatus mAdopt(ChannelOpening& opening, ConnectionType type, const char* pFailureLead);
  // Checks connection, module and offset; 0 or the code to return.
  eQorbStatus mCheck(int moduleNum, DWORD_PTR offset = 0) const;
  // One word read of module 4 with the error line of `pLead` on failure.
  eQorbStatus mReadReg(DWORD_PTR offset, WORD* pValue, const char* pLead);
  eQorbStatus mWriteRegs(DWORD_PTR offset, DWORD value);
  eQorbStatus mReadPowerStatus(WORD* pPowerStatus);
  eQorbStatus mRunProgrammingSequence();

  int mDeviceNum;
  ConnectionType mTypeOfConnection;
  char mSerialNumUSB[20];
  char mIPAddr[20];
  eQorbUDPport mQorbUDPport;
  bool mDebugOn;
  bool mConnected;
  // Recursive: held around every transfer, every management operation and
  // the channel's destruction.
  mutable CCriticalSectionSynchronization mExclusiveDisconnect;
  CHost2Dpr* mpHostToDeviceRawMemory;
};

#endif  // ZAV_QORBSERVICE_H
