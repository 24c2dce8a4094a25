// test_errtexts.cpp: every listed code's exact text, the fallback text for
// codes without a row, and the length convention of the copying call.
#include "errtexts.h"

#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "errcodes.h"

namespace {

struct Row {
  int code;
  const char* text;
};

const Row kRows[] = {
    {0, "Successful Completion [eSuccessfulCompletion]"},
    {-1038, "Timeout expired before interrupt occurred [ekerneltimeout]"},
    {-3100, "Something went Kappluey [ekappluey]"},
    {-3101, " [FT_INVALID_HANDLE]"},
    {-3102, " [FT_DEVICE_NOT_FOUND]"},
    {-3103, " [FT_DEVICE_NOT_OPENED]"},
    {-3104, " [FT_IO_ERROR]"},
    {-3105, " [FT_INSUFFICIENT_RESOURCES]"},
    {-3106, " [FT_INVALID_PARAMETER]"},
    {-3107, " [FT_INVALID_BAUD_RATE]"},
    {-3108, " [FT_DEVICE_NOT_OPENED_FOR_ERASE]"},
    {-3109, " [FT_DEVICE_NOT_OPENED_FOR_WRITE]"},
    {-3110, " [FT_FAILED_TO_WRITE_DEVICE]"},
    {-3111, " [FT_EEPROM_READ_FAILED]"},
    {-3112, " [FT_EEPROM_WRITE_FAILED]"},
    {-3113, " [FT_EEPROM_ERASE_FAILED]"},
    {-3114, " [FT_EEPROM_NOT_PRESENT]"},
    {-3115, " [FT_EEPROM_NOT_PROGRAMMED]"},
    {-3116, " [FT_INVALID_ARGS]"},
    {-3117, " [FT_NOT_SUPPORTED]"},
    {-3118, " [FT_NO_MORE_ITEMS]"},
    {-3119, " [FT_TIMEOUT]"},
    {-3120, " [FT_OPERATION_ABORTED]"},
    {-3121, " [FT_RESERVED_PIPE]"},
    {-3122, " [FT_INVALID_CONTROL_REQUEST_DIRECTION]"},
    {-3123, " [FT_INVALID_CONTROL_REQUEST_TYPE]"},
    {-3124, " [FT_IO_PENDING]"},
    {-3125, " [FT_IO_INCOMPLETE]"},
    {-3126, " [FT_HANDLE_EOF]"},
    {-3127, " [FT_BUSY]"},
    {-3128, " [FT_NO_SYSTEM_RESOURCES]"},
    {-3130, " [FT_DEVICE_NOT_CONNECTED]"},
    {-3131, " [FT_INCORRECT_DEVICE_PATH]"},
    {-3132, " [FT_OTHER_ERROR]"},
    {-3199, "This feature is not supported [eUnsupportedFeature]"},
    {-3231, "Device not ready error (either was not opened or is not connected) [eDevNotReady]"},
    {-3233, "Bad (Zavtronic-assigned) USB Device handle [eBadHandle]"},
    {-3234, "ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]"},
    {-3235, "Qorb device is not connected [eDeviceNotConnected]"},
    {-3236, "NO USB Qorb devices are connected [eNoUsbDevicesFound]"},
    {-3237, "Attempt to initialize too many devices; this device not initialized [eDeviceTooMany]"},
    {-3238,
     "'Mesage-Read with EOM-Clear' not supported in local Zav-Zolt Family devices [eEomClearNotSupported]"},
    {-3239, "'Qorb Multi FIFO reads/writes into buffer' are not supported [eFifoRWNotSupported]"},
    {-3240, "Bad Zavtronic b2drm remoteDevices handle [eBadRDHandle]"},
    {-3241, "Error creating the Message-Monitor msg-loop thread [eMsgLoopThread]"},
    {-3242, "Message-Monitor window-class registration failed [emsgmonwinreg]"},
    {-3243, "Message-Monitor window creation failed [emsgmonwincreate]"},
    {-3244,
     "Message-Monitor window device-interface change-notification registration failed [eDevChangeNotifyReg]"},
    {-3245, "A timeout error occurred while attempting a buffer-write [eWriteTimeout]"},
    {-3246, "Error (other than timeout) occurred attempting to write to a buffer [eWriteIo]"},
    {-3247, "A timeout error occurred while attempting a buffer-read [eReadTimeout]"},
    {-3248, "Error (other than timeout) occurred attempting to read a buffer [eReadIo]"},
    {-3251,
     "Error initializing UsbK3 device list (call to function LstK_Init failed) [eLibK3_InitDevLst]"},
    {-3252, "UsbK3 device list is empty [eLibK3_EmptyDevLst]"},
    {-3253,
     "Error initializing the UsbK3 device (call to function usbApi.Init failed) [eLibK3_InitUsbDev]"},
    {-3254, "Device with matching VidPid NOT found [eLibK3_NoVidPidFound]"},
    {-3255, "Device matched VidPid, but matching InstanceId not found [eLibK3_NoInstanceIdFound]"},
    {-3256, "Could not claim an interface for VidPid-matched device [eLibK3_NoInterfaceClaimed]"},
    {-3257, "Could not set the Read (EP_IN) timeout [eLibK3_SetReadTimeout]"},
    {-3258, "Could not set the Write (EP_OUT) timeout [eLibK3_SetWriteTimeout]"},
    {-3261, "Error setting interface read/write timeouts [eLibFt_SetTimeouts]"},
    {-3262, "Invalid IP Address was specified [eNet_InvalidIpAddr]"},
    {-3263, "Invalid MAC Address was specified [eNet_InvalidMacAddr]"},
    {-3264, "Invalid Qorb Bank4 Status (pQorbModuleFour->Status) [eInvalidQorbMod4Status]"},
    {-3265, "Failed the attempt to reprogram the Qorb device [eQorbProgrammingFailed]"},
    {-3266, "No Vendor ID specified [eUsb_NoVidSpecified]"},
    {-3267, "No Product ID specified [eUsb_NoPidSpecified]"},
    {-3268, "No serial number specified [eUsb_NoSerNumSpecified]"},
    {-3269,
     "Attempted to construct a Usb Serial Num string based on invalid input [eInvalidUsbSerStrParam]"},
    {-3270, "Error attempting to set send/recv timeouts [eSetTimeoutError]"},
    {-3271, "Invalid socket when trying to create a socket [eOpenInvalidSocket]"},
    {-3272, "Invalid socket when trying to get the host name [eGetHostInvalidSocket]"},
    {-3273, "Invalid socket when trying to call bind [eBindInvalidSocket]"},
    {-3274, "Invalid socket when trying to close the socket [eCloseInvalidSocket]"},
    {-3275, "Invalid socket when trying to send a packet [eWriteSocketError]"},
    {-3276, "Send-packet call only sent part of the data [ePartialWrite]"},
    {-3277, "No new packet received trying to retrieve a new packet [eNoPktReceived]"},
    {-3278, "Invalid socket when trying to retrieve a new packet [eReadSocketError]"},
    {-3279, "Empty packet received when trying to receive network data [eZeroBytePayloadPkt]"},
    {-3280,
     "Recv-packet call returned fewer bytes than expected/requested [eReceivedFewerBytePkt]"},
    {-3281,
     "Recv-packet call returned more bytes than expected/requested [eReceivedGreaterBytePkt]"},
    {-3282, "Select call for reading returned an error [eSocketReadError]"},
    {-3283,
     "Error reading a Qorb board register, hence declare the connection attempt FAILED [eConnectFailed]"},
    {-3284,
     "Read request sent, but timed out while waiting for the read-reply [eReadReplyTimeout]"},
    {-3285, "NIC Select function timed out while waiting for a read [eReadPacketTimeout]"},
    {-3286,
     "Device number is not listed in Registry or is not listed as Qorb device [eDeviceNotListedAsQorb]"},
    {-3287, "USB Qorb device missing data in Registry [eMissingUsbRegData]"},
    {-3288, "Could not connect to the specified USB Qorb device [eUsbQorbDeviceNotFound]"},
    {-3289,
     "Could not connect to the USB interrupt channel; entire connection aborted [eUsbQorbIntChanConnect]"},
    {-3290, "NET Qorb device missing data in Registry [eMissingNetRegData]"},
    {-3291, "Could not connect to the specified NET Qorb device [eNetQorbDeviceNotFound]"},
    {-3292,
     "Could not connect to the NET interrupt channel; entire connection aborted [eNetQorbIntChanConnect]"},
    {-3293,
     "Invalid Qorb connection type (ie not 'NET', 'USB2XX', or 'USB3XX') [eInvalidQorbConnectType]"},
    {-3294,
     "Could not connect to USB Qorb. Serial# is '*', but multiple devs found - run ZavConfig to config [eUsbQorbMultipleDevsAsStar]"},
    {-3295, "Could not LOCATE the Zavtrunic Device's registry key [eZavRegKeyNotFound]"},
    {-3296, "Could not OPEN the Zavtrunic Device's registry key [eZavRegKeyNotOpened]"},
    {-3297, "Could not READ the Zavtrunic Device's registry value [eZavRegValNotRead]"},
    {-3298, "The Zavtrunic Device's registry value is INVALID [eZavRegInvalidVal]"},
    {-3299, "Could not CREATE the Zavtrunic Device's registry key [eZavRegKeyNotCreated]"},
    {-3300, "Could not WRITE the Zavtrunic Device's registry value [eZavRegValNotWritten]"},
    {-3301, "Info: WaitForInterrupt Request Received [iIntRequestRcvd]"},
    {-3302, "Info: Cancel WaitForInterrupt Request Received [iIntCancelRcvd]"},
    {-3303, "Info: GetInterruptCount Request Received [iGetIntCountRcvd]"},
    {-3304, "Header/Data mismatch in interrupt reply [eIntReplyMismatch]"},
    {-3305, "Failed attempt to create a Windows Event [eCreateEventFailed]"},
    {-3311, "Function has not been implemented (yet) [eFunctionNotImplemented]"},
    {-3315, "Could not DELETE the Zavtrunic Device's registry value [eZavRegValNotDeleted]"},
    {-3400, "Device number is incorrectly listed as Qorb device [eNonQorbDeviceListedAsQorb]"},
};

TEST(ErrorTexts, EveryListedCodeHasItsExactText) {
  ASSERT_EQ(sizeof kRows / sizeof kRows[0], 108u);
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.code);
    EXPECT_STREQ(Print_Error_QORB(r.code), r.text);
    char buf[255];
    Get_Error_String_QORB(r.code, sizeof buf - 1, buf);
    EXPECT_STREQ(buf, r.text);
  }
}

TEST(ErrorTexts, SymbolicNamesMatchTheirNumbers) {
  EXPECT_EQ(eDevNotReady, -3231);
  EXPECT_EQ(eReadHeaderMismatch, -3234);
  EXPECT_EQ(eBadRDHandle, -3240);
  EXPECT_EQ(eInvalidQorbConnectType, -3293);
  EXPECT_EQ(eNonQorbDeviceListedAsQorb, -3400);
  EXPECT_EQ(ekerneltimeout, -1038);
  EXPECT_EQ(kFtStatusBase - static_cast<int>(eFT_OTHER_ERROR), -3132);
  EXPECT_EQ(sizeof(_FTD_ERRORS), 4u);
  // The text of each code ends with its own symbolic name.
  EXPECT_NE(strstr(Print_Error_QORB(eZavRegValNotDeleted), "[eZavRegValNotDeleted]"), nullptr);
  EXPECT_NE(strstr(Print_Error_QORB(eUnsupportedFeature), "[eUnsupportedFeature]"), nullptr);
}

TEST(ErrorTexts, CodesWithoutARowGetTheFallbackText) {
  std::set<int> listed;
  for (const Row& r : kRows) listed.insert(r.code);
  int checked = 0;
  for (int code = 10; code >= -3500; --code) {
    if (listed.count(code) != 0) continue;
    EXPECT_EQ(std::string(Print_Error_QORB(code)), "No such error " + std::to_string(code));
    ++checked;
  }
  EXPECT_EQ(checked, 3511 - 108);  // every listed code lies inside the range
  EXPECT_STREQ(Print_Error_QORB(-3129), "No such error -3129");
  EXPECT_STREQ(Print_Error_QORB(-3232), "No such error -3232");
  EXPECT_STREQ(Print_Error_QORB(-2147483647 - 1), "No such error -2147483648");
  EXPECT_STREQ(Print_Error_QORB(2147483647), "No such error 2147483647");
}

TEST(ErrorTexts, AFallbackTextOutlivesLaterCalls) {
  const char* fallback = Print_Error_QORB(-5);
  EXPECT_STREQ(fallback, "No such error -5");
  Print_Error_QORB(0);
  Print_Error_QORB(-6);
  EXPECT_STREQ(fallback, "No such error -5");
}

TEST(ErrorTexts, CopyKeepsTheLengthConvention) {
  const std::string full = Print_Error_QORB(-3293);
  struct Case {
    int len;
    size_t want;
  };
  const Case cases[] = {{10, 10}, {0, 0}, {-7, 0}, {1, 1}, {254, full.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    char buf[300];
    memset(buf, 'Z', sizeof buf);
    Get_Error_String_QORB(-3293, c.len, buf);
    EXPECT_EQ(std::string(buf), full.substr(0, c.want));
    EXPECT_EQ(buf[c.want + 1], 'Z') << "nothing written past the terminator";
  }

  // Over 254 the copy still stops at 254 characters and a terminator.
  char buf[300];
  memset(buf, 'Z', sizeof buf);
  Get_Error_String_QORB(-3100, 300, buf);
  EXPECT_STREQ(buf, "Something went Kappluey [ekappluey]");
  Get_Error_String_QORB(-3129, 300, buf);
  EXPECT_STREQ(buf, "No such error -3129");

  Get_Error_String_QORB(-3293, 10, nullptr);  // no buffer: nothing written, no crash
}

}  // namespace
