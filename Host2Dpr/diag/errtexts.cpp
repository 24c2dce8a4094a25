// errtexts.cpp: the text of every error code of the access layer, the device
// registry and the USB access libraries, as one table.
#include "errtexts.h"

#include <string.h>

#include "errcodes.h"
#include "errtextrows.h"
#include "unlistedtexts.h"

namespace {

// One table row pairs a code with its text. The table is constexpr, so it is built at compile time
// and needs no start-up initialisation before the first lookup.
struct ErrorText {
  // Holds a ZavErrorCode value or a vendor status folded by FtCode. Lookups compare it for exact
  // equality only.
  int code;
  // Each text is a string literal with static storage duration, so pointers handed out by
  // ListedErrorText stay valid for the whole run and must not be freed or written.
  const char* text;
};

// Folds a vendor status at compile time: eFT_INVALID_HANDLE (1) becomes -3101 and eFT_OTHER_ERROR
// (32) becomes -3132. Every status listed is below kFtStatusCap, so no row holds kFtStatusCapCode
// (-3150), and statuses above the cap get the fallback text.
constexpr int FtCode(_FTD_ERRORS status) { return ZavFtStatusCode(status); }

// Status 29 (eFT_DEVICE_LIST_NOT_READY) has no row: -3129 gets the fallback.
constexpr ErrorText kErrorTexts[] = {
    {eSuccessfulCompletion, "Successful Completion [eSuccessfulCompletion]"},
    {ekerneltimeout, "Timeout expired before interrupt occurred [ekerneltimeout]"},
    {ekappluey, "Something went Kappluey [ekappluey]"},
    {FtCode(eFT_INVALID_HANDLE), " [FT_INVALID_HANDLE]"},
    {FtCode(eFT_DEVICE_NOT_FOUND), " [FT_DEVICE_NOT_FOUND]"},
    {FtCode(eFT_DEVICE_NOT_OPENED), " [FT_DEVICE_NOT_OPENED]"},
    {FtCode(eFT_IO_ERROR), " [FT_IO_ERROR]"},
    {FtCode(eFT_INSUFFICIENT_RESOURCES), " [FT_INSUFFICIENT_RESOURCES]"},
    {FtCode(eFT_INVALID_PARAMETER), " [FT_INVALID_PARAMETER]"},
    {FtCode(eFT_INVALID_BAUD_RATE), " [FT_INVALID_BAUD_RATE]"},
    {FtCode(eFT_DEVICE_NOT_OPENED_FOR_ERASE), " [FT_DEVICE_NOT_OPENED_FOR_ERASE]"},
    {FtCode(eFT_DEVICE_NOT_OPENED_FOR_WRITE), " [FT_DEVICE_NOT_OPENED_FOR_WRITE]"},
    {FtCode(eFT_FAILED_TO_WRITE_DEVICE), " [FT_FAILED_TO_WRITE_DEVICE]"},
    {FtCode(eFT_EEPROM_READ_FAILED), " [FT_EEPROM_READ_FAILED]"},
    {FtCode(eFT_EEPROM_WRITE_FAILED), " [FT_EEPROM_WRITE_FAILED]"},
    {FtCode(eFT_EEPROM_ERASE_FAILED), " [FT_EEPROM_ERASE_FAILED]"},
    {FtCode(eFT_EEPROM_NOT_PRESENT), " [FT_EEPROM_NOT_PRESENT]"},
    {FtCode(eFT_EEPROM_NOT_PROGRAMMED), " [FT_EEPROM_NOT_PROGRAMMED]"},
    {FtCode(eFT_INVALID_ARGS), " [FT_INVALID_ARGS]"},
    {FtCode(eFT_NOT_SUPPORTED), " [FT_NOT_SUPPORTED]"},
    {FtCode(eFT_NO_MORE_ITEMS), " [FT_NO_MORE_ITEMS]"},
    {FtCode(eFT_TIMEOUT), " [FT_TIMEOUT]"},
    {FtCode(eFT_OPERATION_ABORTED), " [FT_OPERATION_ABORTED]"},
    {FtCode(eFT_RESERVED_PIPE), " [FT_RESERVED_PIPE]"},
    {FtCode(eFT_INVALID_CONTROL_REQUEST_DIRECTION), " [FT_INVALID_CONTROL_REQUEST_DIRECTION]"},
    {FtCode(eFT_INVALID_CONTROL_REQUEST_TYPE), " [FT_INVALID_CONTROL_REQUEST_TYPE]"},
    {FtCode(eFT_IO_PENDING), " [FT_IO_PENDING]"},
    {FtCode(eFT_IO_INCOMPLETE), " [FT_IO_INCOMPLETE]"},
    {FtCode(eFT_HANDLE_EOF), " [FT_HANDLE_EOF]"},
    {FtCode(eFT_BUSY), " [FT_BUSY]"},
    {FtCode(eFT_NO_SYSTEM_RESOURCES), " [FT_NO_SYSTEM_RESOURCES]"},
    {FtCode(eFT_DEVICE_NOT_CONNECTED), " [FT_DEVICE_NOT_CONNECTED]"},
    {FtCode(eFT_INCORRECT_DEVICE_PATH), " [FT_INCORRECT_DEVICE_PATH]"},
    {FtCode(eFT_OTHER_ERROR), " [FT_OTHER_ERROR]"},
    {eUnsupportedFeature, "This feature is not supported [eUnsupportedFeature]"},
    {eDevNotReady,
     "Device not ready error (either was not opened or is not connected) [eDevNotReady]"},
    {eBadHandle, "Bad (Zavtronic-assigned) USB Device handle [eBadHandle]"},
    {eReadHeaderMismatch,
     "ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]"},
    {eDeviceNotConnected, "Qorb device is not connected [eDeviceNotConnected]"},
    {eNoUsbDevicesFound, "NO USB Qorb devices are connected [eNoUsbDevicesFound]"},
    {eDeviceTooMany,
     "Attempt to initialize too many devices; this device not initialized [eDeviceTooMany]"},
    {eEomClearNotSupported,
     "'Mesage-Read with EOM-Clear' not supported in local Zav-Zolt Family devices [eEomClearNotSupported]"},
    {eFifoRWNotSupported,
     "'Qorb Multi FIFO reads/writes into buffer' are not supported [eFifoRWNotSupported]"},
    {eBadRDHandle, "Bad Zavtronic b2drm remoteDevices handle [eBadRDHandle]"},
    {eMsgLoopThread, "Error creating the Message-Monitor msg-loop thread [eMsgLoopThread]"},
    {emsgmonwinreg, "Message-Monitor window-class registration failed [emsgmonwinreg]"},
    {emsgmonwincreate, "Message-Monitor window creation failed [emsgmonwincreate]"},
    {eDevChangeNotifyReg,
     "Message-Monitor window device-interface change-notification registration failed [eDevChangeNotifyReg]"},
    {eWriteTimeout, "A timeout error occurred while attempting a buffer-write [eWriteTimeout]"},
    {eWriteIo, "Error (other than timeout) occurred attempting to write to a buffer [eWriteIo]"},
    {eReadTimeout, "A timeout error occurred while attempting a buffer-read [eReadTimeout]"},
    {eReadIo, "Error (other than timeout) occurred attempting to read a buffer [eReadIo]"},
    {eLibK3_InitDevLst,
     "Error initializing UsbK3 device list (call to function LstK_Init failed) [eLibK3_InitDevLst]"},
    {eLibK3_EmptyDevLst, "UsbK3 device list is empty [eLibK3_EmptyDevLst]"},
    {eLibK3_InitUsbDev,
     "Error initializing the UsbK3 device (call to function usbApi.Init failed) [eLibK3_InitUsbDev]"},
    {eLibK3_NoVidPidFound, "Device with matching VidPid NOT found [eLibK3_NoVidPidFound]"},
    {eLibK3_NoInstanceIdFound,
     "Device matched VidPid, but matching InstanceId not found [eLibK3_NoInstanceIdFound]"},
    {eLibK3_NoInterfaceClaimed,
     "Could not claim an interface for VidPid-matched device [eLibK3_NoInterfaceClaimed]"},
    {eLibK3_SetReadTimeout, "Could not set the Read (EP_IN) timeout [eLibK3_SetReadTimeout]"},
    {eLibK3_SetWriteTimeout, "Could not set the Write (EP_OUT) timeout [eLibK3_SetWriteTimeout]"},
    {eLibFt_SetTimeouts, "Error setting interface read/write timeouts [eLibFt_SetTimeouts]"},
    {eNet_InvalidIpAddr, "Invalid IP Address was specified [eNet_InvalidIpAddr]"},
    {eNet_InvalidMacAddr, "Invalid MAC Address was specified [eNet_InvalidMacAddr]"},
    {eInvalidQorbMod4Status,
     "Invalid Qorb Bank4 Status (pQorbModuleFour->Status) [eInvalidQorbMod4Status]"},
    {eQorbProgrammingFailed,
     "Failed the attempt to reprogram the Qorb device [eQorbProgrammingFailed]"},
    {eUsb_NoVidSpecified, "No Vendor ID specified [eUsb_NoVidSpecified]"},
    {eUsb_NoPidSpecified, "No Product ID specified [eUsb_NoPidSpecified]"},
    {eUsb_NoSerNumSpecified, "No serial number specified [eUsb_NoSerNumSpecified]"},
    {eInvalidUsbSerStrParam,
     "Attempted to construct a Usb Serial Num string based on invalid input [eInvalidUsbSerStrParam]"},
    {eSetTimeoutError, "Error attempting to set send/recv timeouts [eSetTimeoutError]"},
    {eOpenInvalidSocket, "Invalid socket when trying to create a socket [eOpenInvalidSocket]"},
    {eGetHostInvalidSocket,
     "Invalid socket when trying to get the host name [eGetHostInvalidSocket]"},
    {eBindInvalidSocket, "Invalid socket when trying to call bind [eBindInvalidSocket]"},
    {eCloseInvalidSocket, "Invalid socket when trying to close the socket [eCloseInvalidSocket]"},
    {eWriteSocketError, "Invalid socket when trying to send a packet [eWriteSocketError]"},
    {ePartialWrite, "Send-packet call only sent part of the data [ePartialWrite]"},
    {eNoPktReceived, "No new packet received trying to retrieve a new packet [eNoPktReceived]"},
    {eReadSocketError, "Invalid socket when trying to retrieve a new packet [eReadSocketError]"},
    {eZeroBytePayloadPkt,
     "Empty packet received when trying to receive network data [eZeroBytePayloadPkt]"},
    {eReceivedFewerBytePkt,
     "Recv-packet call returned fewer bytes than expected/requested [eReceivedFewerBytePkt]"},
    {eReceivedGreaterBytePkt,
     "Recv-packet call returned more bytes than expected/requested [eReceivedGreaterBytePkt]"},
    {eSocketReadError, "Select call for reading returned an error [eSocketReadError]"},
    {eConnectFailed,
     "Error reading a Qorb board register, hence declare the connection attempt FAILED [eConnectFailed]"},
    {eReadReplyTimeout,
     "Read request sent, but timed out while waiting for the read-reply [eReadReplyTimeout]"},
    {eReadPacketTimeout,
     "NIC Select function timed out while waiting for a read [eReadPacketTimeout]"},
    {eDeviceNotListedAsQorb,
     "Device number is not listed in Registry or is not listed as Qorb device [eDeviceNotListedAsQorb]"},
    {eMissingUsbRegData, "USB Qorb device missing data in Registry [eMissingUsbRegData]"},
    {eUsbQorbDeviceNotFound,
     "Could not connect to the specified USB Qorb device [eUsbQorbDeviceNotFound]"},
    {eUsbQorbIntChanConnect,
     "Could not connect to the USB interrupt channel; entire connection aborted [eUsbQorbIntChanConnect]"},
    {eMissingNetRegData, "NET Qorb device missing data in Registry [eMissingNetRegData]"},
    {eNetQorbDeviceNotFound,
     "Could not connect to the specified NET Qorb device [eNetQorbDeviceNotFound]"},
    {eNetQorbIntChanConnect,
     "Could not connect to the NET interrupt channel; entire connection aborted [eNetQorbIntChanConnect]"},
    {eInvalidQorbConnectType,
     "Invalid Qorb connection type (ie not 'NET', 'USB2XX', or 'USB3XX') [eInvalidQorbConnectType]"},
    {eUsbQorbMultipleDevsAsStar,
     "Could not connect to USB Qorb. Serial# is '*', but multiple devs found - run ZavConfig to config [eUsbQorbMultipleDevsAsStar]"},
    {eZavRegKeyNotFound,
     "Could not LOCATE the Zavtrunic Device's registry key [eZavRegKeyNotFound]"},
    {eZavRegKeyNotOpened,
     "Could not OPEN the Zavtrunic Device's registry key [eZavRegKeyNotOpened]"},
    {eZavRegValNotRead, "Could not READ the Zavtrunic Device's registry value [eZavRegValNotRead]"},
    {eZavRegInvalidVal, "The Zavtrunic Device's registry value is INVALID [eZavRegInvalidVal]"},
    {eZavRegKeyNotCreated,
     "Could not CREATE the Zavtrunic Device's registry key [eZavRegKeyNotCreated]"},
    {eZavRegValNotWritten,
     "Could not WRITE the Zavtrunic Device's registry value [eZavRegValNotWritten]"},
    {iIntRequestRcvd, "Info: WaitForInterrupt Request Received [iIntRequestRcvd]"},
    {iIntCancelRcvd, "Info: Cancel WaitForInterrupt Request Received [iIntCancelRcvd]"},
    {iGetIntCountRcvd, "Info: GetInterruptCount Request Received [iGetIntCountRcvd]"},
    {eIntReplyMismatch, "Header/Data mismatch in interrupt reply [eIntReplyMismatch]"},
    {eCreateEventFailed, "Failed attempt to create a Windows Event [eCreateEventFailed]"},
    {eFunctionNotImplemented, "Function has not been implemented (yet) [eFunctionNotImplemented]"},
    {eZavRegValNotDeleted,
     "Could not DELETE the Zavtrunic Device's registry value [eZavRegValNotDeleted]"},
    {eNonQorbDeviceListedAsQorb,
     "Device number is incorrectly listed as Qorb device [eNonQorbDeviceListedAsQorb]"},
};
// Counts the rows, so adding or removing one fails the build until this number changes with it. It
// does not check that codes are distinct or that every ZavErrorCode has a row.
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 108, "one row per listed code");

// Longest text Get_Error_String_QORB copies, so with the terminator it writes at most 255 bytes
// whatever length is passed.
constexpr int kMaxCopy = 254;

}  // namespace

// Scans the 108 rows in order and returns the text of the first row whose code matches, or
// nullptr. FtCode(eFT_IO_ERROR), which is -3104, gives " [FT_IO_ERROR]"; -3129 and any positive
// code give nullptr, since the table holds only 0 and negative codes.
const char* ListedErrorText(int code) {
  for (const ErrorText& row : kErrorTexts) {
    // Returns the stored pointer itself rather than a copy, so every caller sees the same literal.
    if (row.code == code) return row.text;
  }
  // nullptr means the code is unlisted, and Print_Error_QORB then falls back to UnlistedTexts.
  return nullptr;
}

// Listed codes get their row text directly. Unlisted ones go to a lazily built UnlistedTexts
// object, and its Numbered result is returned as is.
const char* Print_Error_QORB(int errorNum) {
  if (const char* text = ListedErrorText(errorNum)) return text;
  // Built only when the first unlisted code arrives. The language runs this initialisation once
  // even when several threads arrive together, and because the object sits behind a heap pointer
  // it is not destroyed with the statics at exit.
  static UnlistedTexts* const unlisted = new UnlistedTexts("No such error", "");
  return unlisted->Numbered(errorNum);
}

void Get_Error_String_QORB(int errorNum, int errStringLen, char* pErrorString) {
  // The text is looked up before the buffer is checked, so a null buffer still runs the lookup and
  // can still create the unlisted-text object.
  const char* text = Print_Error_QORB(errorNum);
  if (pErrorString == nullptr) return;
  // Clamps the character limit to 0 through kMaxCopy: -5 and 0 give 0, 100 gives 100, and 1000
  // gives 254.
  const size_t n = errStringLen <= 0 ? 0 : errStringLen > kMaxCopy ? kMaxCopy : errStringLen;
  // strnlen stops at the limit or at the text's terminator, whichever comes first, so a limit of 0
  // copies nothing.
  const size_t len = strnlen(text, n);
  // Copies only the counted characters; " [FT_BUSY]" with errStringLen 100 copies its 10
  // characters.
  memcpy(pErrorString, text, len);
  // The terminator lands at index len, one past the copied characters, so the buffer needs room
  // for the limit plus one byte: errStringLen 10 can write 11 bytes, and 0 still writes one.
  pErrorString[len] = '\0';
}
