// test_errtexts.cpp: what the table of error texts must satisfy, a few texts
// byte for byte, the fallback text for codes without a row, and the length
// convention of the copying call.
#include "errtexts.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errcodes.h"
#include "errtextchecks.h"

namespace {

// Copies the returned text into a std::string at once, so later calls cannot change what the test
// compares.
std::string PrintedText(int code) { return Print_Error_QORB(code); }

// Gives 254 as the length, one less than the buffer, because the length counts characters only and
// the terminator is written after them.
std::string CopiedText(int code) {
  char buf[255];
  Get_Error_String_QORB(code, sizeof buf - 1, buf);
  return buf;
}

// Every code of the shared numbering (ZavErrorCode) has a text.
const CodeName kAccessCodeNames[] = {
    ZAV_CODE_NAME(eSuccessfulCompletion),
    ZAV_CODE_NAME(ekerneltimeout),
    ZAV_CODE_NAME(ekappluey),
    ZAV_CODE_NAME(eUnsupportedFeature),
    ZAV_CODE_NAME(eDevNotReady),
    ZAV_CODE_NAME(eBadHandle),
    ZAV_CODE_NAME(eReadHeaderMismatch),
    ZAV_CODE_NAME(eDeviceNotConnected),
    ZAV_CODE_NAME(eNoUsbDevicesFound),
    ZAV_CODE_NAME(eDeviceTooMany),
    ZAV_CODE_NAME(eEomClearNotSupported),
    ZAV_CODE_NAME(eFifoRWNotSupported),
    ZAV_CODE_NAME(eBadRDHandle),
    ZAV_CODE_NAME(eMsgLoopThread),
    ZAV_CODE_NAME(emsgmonwinreg),
    ZAV_CODE_NAME(emsgmonwincreate),
    ZAV_CODE_NAME(eDevChangeNotifyReg),
    ZAV_CODE_NAME(eWriteTimeout),
    ZAV_CODE_NAME(eWriteIo),
    ZAV_CODE_NAME(eReadTimeout),
    ZAV_CODE_NAME(eReadIo),
    ZAV_CODE_NAME(eLibK3_InitDevLst),
    ZAV_CODE_NAME(eLibK3_EmptyDevLst),
    ZAV_CODE_NAME(eLibK3_InitUsbDev),
    ZAV_CODE_NAME(eLibK3_NoVidPidFound),
    ZAV_CODE_NAME(eLibK3_NoInstanceIdFound),
    ZAV_CODE_NAME(eLibK3_NoInterfaceClaimed),
    ZAV_CODE_NAME(eLibK3_SetReadTimeout),
    ZAV_CODE_NAME(eLibK3_SetWriteTimeout),
    ZAV_CODE_NAME(eLibFt_SetTimeouts),
    ZAV_CODE_NAME(eNet_InvalidIpAddr),
    ZAV_CODE_NAME(eNet_InvalidMacAddr),
    ZAV_CODE_NAME(eInvalidQorbMod4Status),
    ZAV_CODE_NAME(eQorbProgrammingFailed),
    ZAV_CODE_NAME(eUsb_NoVidSpecified),
    ZAV_CODE_NAME(eUsb_NoPidSpecified),
    ZAV_CODE_NAME(eUsb_NoSerNumSpecified),
    ZAV_CODE_NAME(eInvalidUsbSerStrParam),
    ZAV_CODE_NAME(eSetTimeoutError),
    ZAV_CODE_NAME(eOpenInvalidSocket),
    ZAV_CODE_NAME(eGetHostInvalidSocket),
    ZAV_CODE_NAME(eBindInvalidSocket),
    ZAV_CODE_NAME(eCloseInvalidSocket),
    ZAV_CODE_NAME(eWriteSocketError),
    ZAV_CODE_NAME(ePartialWrite),
    ZAV_CODE_NAME(eNoPktReceived),
    ZAV_CODE_NAME(eReadSocketError),
    ZAV_CODE_NAME(eZeroBytePayloadPkt),
    ZAV_CODE_NAME(eReceivedFewerBytePkt),
    ZAV_CODE_NAME(eReceivedGreaterBytePkt),
    ZAV_CODE_NAME(eSocketReadError),
    ZAV_CODE_NAME(eConnectFailed),
    ZAV_CODE_NAME(eReadReplyTimeout),
    ZAV_CODE_NAME(eReadPacketTimeout),
    ZAV_CODE_NAME(eDeviceNotListedAsQorb),
    ZAV_CODE_NAME(eMissingUsbRegData),
    ZAV_CODE_NAME(eUsbQorbDeviceNotFound),
    ZAV_CODE_NAME(eUsbQorbIntChanConnect),
    ZAV_CODE_NAME(eMissingNetRegData),
    ZAV_CODE_NAME(eNetQorbDeviceNotFound),
    ZAV_CODE_NAME(eNetQorbIntChanConnect),
    ZAV_CODE_NAME(eInvalidQorbConnectType),
    ZAV_CODE_NAME(eUsbQorbMultipleDevsAsStar),
    ZAV_CODE_NAME(eZavRegKeyNotFound),
    ZAV_CODE_NAME(eZavRegKeyNotOpened),
    ZAV_CODE_NAME(eZavRegValNotRead),
    ZAV_CODE_NAME(eZavRegInvalidVal),
    ZAV_CODE_NAME(eZavRegKeyNotCreated),
    ZAV_CODE_NAME(eZavRegValNotWritten),
    ZAV_CODE_NAME(iIntRequestRcvd),
    ZAV_CODE_NAME(iIntCancelRcvd),
    ZAV_CODE_NAME(iGetIntCountRcvd),
    ZAV_CODE_NAME(eIntReplyMismatch),
    ZAV_CODE_NAME(eCreateEventFailed),
    ZAV_CODE_NAME(eFunctionNotImplemented),
    ZAV_CODE_NAME(eZavRegValNotDeleted),
    ZAV_CODE_NAME(eNonQorbDeviceListedAsQorb),
};

// A USB bridge status n is reported as -3100 - n; its text names the status
// without the enumerator's leading "e" ("[FT_INVALID_HANDLE]").
#define ZAV_FT_CODE_NAME(status) \
  CodeName { kFtStatusBase - static_cast<int>(status), #status + 1 }

// Every status but eFT_OK (success, no code of its own, -3100 being
// ekappluey) and eFT_DEVICE_LIST_NOT_READY (-3129, which has no text).
const CodeName kFtStatusCodeNames[] = {
    ZAV_FT_CODE_NAME(eFT_INVALID_HANDLE),
    ZAV_FT_CODE_NAME(eFT_DEVICE_NOT_FOUND),
    ZAV_FT_CODE_NAME(eFT_DEVICE_NOT_OPENED),
    ZAV_FT_CODE_NAME(eFT_IO_ERROR),
    ZAV_FT_CODE_NAME(eFT_INSUFFICIENT_RESOURCES),
    ZAV_FT_CODE_NAME(eFT_INVALID_PARAMETER),
    ZAV_FT_CODE_NAME(eFT_INVALID_BAUD_RATE),
    ZAV_FT_CODE_NAME(eFT_DEVICE_NOT_OPENED_FOR_ERASE),
    ZAV_FT_CODE_NAME(eFT_DEVICE_NOT_OPENED_FOR_WRITE),
    ZAV_FT_CODE_NAME(eFT_FAILED_TO_WRITE_DEVICE),
    ZAV_FT_CODE_NAME(eFT_EEPROM_READ_FAILED),
    ZAV_FT_CODE_NAME(eFT_EEPROM_WRITE_FAILED),
    ZAV_FT_CODE_NAME(eFT_EEPROM_ERASE_FAILED),
    ZAV_FT_CODE_NAME(eFT_EEPROM_NOT_PRESENT),
    ZAV_FT_CODE_NAME(eFT_EEPROM_NOT_PROGRAMMED),
    ZAV_FT_CODE_NAME(eFT_INVALID_ARGS),
    ZAV_FT_CODE_NAME(eFT_NOT_SUPPORTED),
    ZAV_FT_CODE_NAME(eFT_NO_MORE_ITEMS),
    ZAV_FT_CODE_NAME(eFT_TIMEOUT),
    ZAV_FT_CODE_NAME(eFT_OPERATION_ABORTED),
    ZAV_FT_CODE_NAME(eFT_RESERVED_PIPE),
    ZAV_FT_CODE_NAME(eFT_INVALID_CONTROL_REQUEST_DIRECTION),
    ZAV_FT_CODE_NAME(eFT_INVALID_CONTROL_REQUEST_TYPE),
    ZAV_FT_CODE_NAME(eFT_IO_PENDING),
    ZAV_FT_CODE_NAME(eFT_IO_INCOMPLETE),
    ZAV_FT_CODE_NAME(eFT_HANDLE_EOF),
    ZAV_FT_CODE_NAME(eFT_BUSY),
    ZAV_FT_CODE_NAME(eFT_NO_SYSTEM_RESOURCES),
    ZAV_FT_CODE_NAME(eFT_DEVICE_NOT_CONNECTED),
    ZAV_FT_CODE_NAME(eFT_INCORRECT_DEVICE_PATH),
    ZAV_FT_CODE_NAME(eFT_OTHER_ERROR),
};

#undef ZAV_FT_CODE_NAME

TEST(ErrorTexts, EachCodeHasOneTextEndingInItsName) {
  // kAccessCodeNames has 77 rows and kFtStatusCodeNames has 31 (statuses 1 to 32 without 29),
  // which makes 108; a row dropped from either array changes the count.
  const std::vector<CodeName> names = JoinCodeNames({kAccessCodeNames, kFtStatusCodeNames});
  EXPECT_EQ(names.size(), 108u);
  // The texts end with the bracketed name itself, without a newline.
  ExpectTextTable(PrintedText, names, -3500, 10, "", Unlisted::NoSuchError);
  for (const CodeName& n : names) {
    SCOPED_TRACE(n.name);
    // The copy must equal the printed text for every listed code. With a 254-character length,
    // this also proves that no listed text is longer than 254, or its copy would be cut.
    EXPECT_EQ(CopiedText(n.code), PrintedText(n.code));
  }
}

TEST(ErrorTexts, TextsAsCallersHaveAlwaysReadThem) {
  // The vendor statuses' empty message before the blank, and the misspelt
  // maker's name, included.
  for (auto* call : {PrintedText, CopiedText}) {
    // call holds one of the two helper pointers; comparing it with PrintedText picks the trace
    // label, so one list of expected texts checks both entry points.
    SCOPED_TRACE(call == PrintedText ? "Print_Error_QORB" : "Get_Error_String_QORB");
    ExpectTexts(
        call,
        {
            {0, "Successful Completion [eSuccessfulCompletion]"},
            {-1038, "Timeout expired before interrupt occurred [ekerneltimeout]"},
            {-3100, "Something went Kappluey [ekappluey]"},
            {-3101, " [FT_INVALID_HANDLE]"},
            {-3132, " [FT_OTHER_ERROR]"},
            {-3238,
             "'Mesage-Read with EOM-Clear' not supported in local Zav-Zolt Family devices [eEomClearNotSupported]"},
            {-3294,
             "Could not connect to USB Qorb. Serial# is '*', but multiple devs found - run ZavConfig to config [eUsbQorbMultipleDevsAsStar]"},
            {-3295, "Could not LOCATE the Zavtrunic Device's registry key [eZavRegKeyNotFound]"},
            {-3315,
             "Could not DELETE the Zavtrunic Device's registry value [eZavRegValNotDeleted]"},
            {-3400,
             "Device number is incorrectly listed as Qorb device [eNonQorbDeviceListedAsQorb]"},
        });
  }
}

TEST(ErrorTexts, SymbolicNamesMatchTheirNumbers) {
  // Pins the enumerators to their numbers, which callers compare against and which the tables and
  // texts above are keyed by.
  EXPECT_EQ(eDevNotReady, -3231);
  EXPECT_EQ(eReadHeaderMismatch, -3234);
  EXPECT_EQ(eBadRDHandle, -3240);
  EXPECT_EQ(eInvalidQorbConnectType, -3293);
  EXPECT_EQ(eNonQorbDeviceListedAsQorb, -3400);
  EXPECT_EQ(ekerneltimeout, -1038);
  // Under the -3100 - n rule, a result of -3132 places eFT_OTHER_ERROR at status 32, the highest
  // status with a text.
  EXPECT_EQ(kFtStatusBase - static_cast<int>(eFT_OTHER_ERROR), -3132);
  // Pins the storage size of the status enumeration to 4 bytes.
  EXPECT_EQ(sizeof(_FTD_ERRORS), 4u);
  // The text of each code ends with its own symbolic name.
  EXPECT_NE(strstr(Print_Error_QORB(eZavRegValNotDeleted), "[eZavRegValNotDeleted]"), nullptr);
  EXPECT_NE(strstr(Print_Error_QORB(eUnsupportedFeature), "[eUnsupportedFeature]"), nullptr);
}

TEST(ErrorTexts, CodesWithoutARowGetTheFallbackText) {
  // The vendor status without a text, the folded code of statuses above 50,
  // a gap between listed codes and both ends of int.
  EXPECT_STREQ(Print_Error_QORB(-3129), "No such error -3129");
  // The folded code is -3100 - 50 = -3150, which has no row of its own and so gets the numbered
  // fallback.
  EXPECT_STREQ(Print_Error_QORB(kFtStatusCapCode), "No such error -3150");
  EXPECT_STREQ(Print_Error_QORB(-3232), "No such error -3232");
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit in an int. Its
  // text must still carry the full value.
  EXPECT_STREQ(Print_Error_QORB(-2147483647 - 1), "No such error -2147483648");
  EXPECT_STREQ(Print_Error_QORB(2147483647), "No such error 2147483647");
}

TEST(ErrorTexts, AFallbackTextOutlivesLaterCalls) {
  // Only the pointer is kept, not a copy, so the check below shows that later calls for a listed
  // code (0) and another unlisted code (-6) leave this text unchanged.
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
  // len is the number of characters copied: 10 gives the first 10, while 0 and -7 give an empty
  // string. 254 gives the whole -3293 text, because it is shorter than that.
  const Case cases[] = {{10, 10}, {0, 0}, {-7, 0}, {1, 1}, {254, full.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    char buf[300];
    // Filling with 'Z' makes any byte written past the terminator visible.
    memset(buf, 'Z', sizeof buf);
    Get_Error_String_QORB(-3293, c.len, buf);
    EXPECT_EQ(std::string(buf), full.substr(0, c.want));
    // The terminator sits at buf[c.want], so buf[c.want + 1] is the first byte that must be
    // untouched; for len 10 that is buf[11].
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
