// errcodes.h: the error codes that every layer of the access library, the
// device registry and both USB access libraries share. 0 is success; every
// failure is negative. Texts for these codes live in errtexts.cpp.
#ifndef ZAV_ERRCODES_H
#define ZAV_ERRCODES_H

#include <stdint.h>

// USB bridge vendor statuses. A library reports status n as -3100 - n, and a
// status above 50 as -3150.
enum _FTD_ERRORS : uint32_t {
  eFT_OK = 0,
  eFT_INVALID_HANDLE = 1,
  eFT_DEVICE_NOT_FOUND = 2,
  eFT_DEVICE_NOT_OPENED = 3,
  eFT_IO_ERROR = 4,
  eFT_INSUFFICIENT_RESOURCES = 5,
  eFT_INVALID_PARAMETER = 6,
  eFT_INVALID_BAUD_RATE = 7,
  eFT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  eFT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  eFT_FAILED_TO_WRITE_DEVICE = 10,
  eFT_EEPROM_READ_FAILED = 11,
  eFT_EEPROM_WRITE_FAILED = 12,
  eFT_EEPROM_ERASE_FAILED = 13,
  eFT_EEPROM_NOT_PRESENT = 14,
  eFT_EEPROM_NOT_PROGRAMMED = 15,
  eFT_INVALID_ARGS = 16,
  eFT_NOT_SUPPORTED = 17,
  eFT_NO_MORE_ITEMS = 18,
  eFT_TIMEOUT = 19,
  eFT_OPERATION_ABORTED = 20,
  eFT_RESERVED_PIPE = 21,
  eFT_INVALID_CONTROL_REQUEST_DIRECTION = 22,
  eFT_INVALID_CONTROL_REQUEST_TYPE = 23,
  eFT_IO_PENDING = 24,
  eFT_IO_INCOMPLETE = 25,
  eFT_HANDLE_EOF = 26,
  eFT_BUSY = 27,
  eFT_NO_SYSTEM_RESOURCES = 28,
  eFT_DEVICE_LIST_NOT_READY = 29,
  eFT_DEVICE_NOT_CONNECTED = 30,
  eFT_INCORRECT_DEVICE_PATH = 31,
  eFT_OTHER_ERROR = 32,
};

// Base of the folded vendor statuses, and the code that every status above
// kFtStatusCap folds to.
enum { kFtStatusBase = -3100, kFtStatusCap = 50, kFtStatusCapCode = -3150 };

// A vendor status as our code: 0 stays 0, status n becomes -3100 - n, and a
// status above kFtStatusCap becomes kFtStatusCapCode.
constexpr int ZavFtStatusCode(uint32_t status) {
  constexpr uint32_t cap = kFtStatusCap;
  return status == 0 ? 0 : kFtStatusBase - static_cast<int>(status > cap ? cap : status);
}
static_assert(ZavFtStatusCode(51) == kFtStatusCapCode, "statuses above the cap fold to one code");

enum ZavErrorCode : int {
  eSuccessfulCompletion = 0,
  ekerneltimeout = -1038,
  ekappluey = -3100,
  eUnsupportedFeature = -3199,
  eDevNotReady = -3231,
  eBadHandle = -3233,
  eReadHeaderMismatch = -3234,
  eDeviceNotConnected = -3235,
  eNoUsbDevicesFound = -3236,
  eDeviceTooMany = -3237,
  eEomClearNotSupported = -3238,
  eFifoRWNotSupported = -3239,
  eBadRDHandle = -3240,
  eMsgLoopThread = -3241,
  emsgmonwinreg = -3242,
  emsgmonwincreate = -3243,
  eDevChangeNotifyReg = -3244,
  eWriteTimeout = -3245,
  eWriteIo = -3246,
  eReadTimeout = -3247,
  eReadIo = -3248,
  eLibK3_InitDevLst = -3251,
  eLibK3_EmptyDevLst = -3252,
  eLibK3_InitUsbDev = -3253,
  eLibK3_NoVidPidFound = -3254,
  eLibK3_NoInstanceIdFound = -3255,
  eLibK3_NoInterfaceClaimed = -3256,
  eLibK3_SetReadTimeout = -3257,
  eLibK3_SetWriteTimeout = -3258,
  eLibFt_SetTimeouts = -3261,
  eNet_InvalidIpAddr = -3262,
  eNet_InvalidMacAddr = -3263,
  eInvalidQorbMod4Status = -3264,
  eQorbProgrammingFailed = -3265,
  eUsb_NoVidSpecified = -3266,
  eUsb_NoPidSpecified = -3267,
  eUsb_NoSerNumSpecified = -3268,
  eInvalidUsbSerStrParam = -3269,
  eSetTimeoutError = -3270,
  eOpenInvalidSocket = -3271,
  eGetHostInvalidSocket = -3272,
  eBindInvalidSocket = -3273,
  eCloseInvalidSocket = -3274,
  eWriteSocketError = -3275,
  ePartialWrite = -3276,
  eNoPktReceived = -3277,
  eReadSocketError = -3278,
  eZeroBytePayloadPkt = -3279,
  eReceivedFewerBytePkt = -3280,
  eReceivedGreaterBytePkt = -3281,
  eSocketReadError = -3282,
  eConnectFailed = -3283,
  eReadReplyTimeout = -3284,
  eReadPacketTimeout = -3285,
  eDeviceNotListedAsQorb = -3286,
  eMissingUsbRegData = -3287,
  eUsbQorbDeviceNotFound = -3288,
  eUsbQorbIntChanConnect = -3289,
  eMissingNetRegData = -3290,
  eNetQorbDeviceNotFound = -3291,
  eNetQorbIntChanConnect = -3292,
  eInvalidQorbConnectType = -3293,
  eUsbQorbMultipleDevsAsStar = -3294,
  eZavRegKeyNotFound = -3295,
  eZavRegKeyNotOpened = -3296,
  eZavRegValNotRead = -3297,
  eZavRegInvalidVal = -3298,
  eZavRegKeyNotCreated = -3299,
  eZavRegValNotWritten = -3300,
  iIntRequestRcvd = -3301,
  iIntCancelRcvd = -3302,
  iGetIntCountRcvd = -3303,
  eIntReplyMismatch = -3304,
  eCreateEventFailed = -3305,
  eFunctionNotImplemented = -3311,
  eZavRegValNotDeleted = -3315,
  eNonQorbDeviceListedAsQorb = -3400,
};

#endif  // ZAV_ERRCODES_H
