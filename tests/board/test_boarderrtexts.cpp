// test_boarderrtexts.cpp: the board error texts, byte for byte, and the
// hand-off of unlisted codes to the remote-access table.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "errtexts.h"
#include "zavzolt.h"

namespace {

struct Row {
  int code;
  const char* text;
};

// As callers have always read them, spacing and the unbracketed -1031
// included.
const Row kExpected[] = {
    {-1001, "Error opening kernel device; check ZavConfig settings [eopenkernel]\n"},
    {-1002, "Error mapping memory [ekernelcantmap]\n"},
    {-1003, "Error releasing the event handle [ereleventhandle]\n"},
    {-1004, "Error getting interrupt count  [egetintcount]\n"},
    {-1005, "Error getting channel interrupt count  [egetchintcount]\n"},
    {-1006, "Error getting interrupt channels [egetintchannels]\n"},
    {-1007, "Error writing I/O memory [ewriteiobyte]\n"},
    {-1008, "Error reading I/O memory [ereadiobyte]\n"},
    {-1009, "Error getting event handle (in first stage) [egeteventhand1]\n"},
    {-1010, "Error getting event handle (in second stage) [egeteventhand2]\n"},
    {-1011, "Error opening Service Control Manager (in startkerneldriver) [eopenscmant]\n"},
    {-1012, "Error opening Service Control Manager (in stopkerneldriver)  [eopenservicet]\n"},
    {-1013, "Error starting kernel service (in startkerneldriver)  [estartservice]\n"},
    {-1014, "Error opening Service Control Manager (in stopkerneldriver)  [eopenscmanp]\n"},
    {-1015, "Error opening kernel service (in stopkerneldriver)  [eopenservicep]\n"},
    {-1016, "Error in control service (in stopkerneldriver) [econtrolservice]\n"},
    {-1017, "Error unmapping memory [eunmapmem]\n"},
    {-1018, "Error getting IRQ number [egetirq]\n"},
    {-1019, "Error allocating resources; see readme.pdf for details on resource allocation problems [eallocresources]\n"},
    {-1020, "Error getting RAM size [egetramsize]\n"},
    {-1021, "Error writing attribute memory [ekernelwriteattrib]\n"},
    {-1022, "Error reading attribute memory [ekernelreadattrib]\n"},
    {-1023, "Error opening kernel device; check ZavConfig set up [ekernelporvik]\n"},
    {-1024, "Error determining operating system [ekernelOscheck]\n"},
    {-1025, "Error loading porvik.dll [ekernelporvikload]\n"},
    {-1026, "Error determining Windows 2000 compatibility [ekerneliswin2000compatible]\n"},
    {-1027, "Error determining memory size [ekernelbankramsize]\n"},
    {-1028, "Error getting card type [ekernelgetcardtype]\n"},
    {-1029, "Invalid module number specified [emodnum]\n"},
    {-1030, "Module not configured; reboot after ZavConfig is run and board is in slot [regnotset]\n"},
    {-1031, "Error getting physical memory addressekernelbankphysaddr]\n"},
    {-1032, "Error closing kernel device [ekernelclosedevice]\n"},
    {-1034, "Error returned by kernel: device not open [ekerneldevicenotopen]\n"},
    {-1035, "Error initializing kernel [ekernelinitmodule]\n"},
    {-1036, "Error returned by kernel: bad input parameter [ekernelbadparam]\n"},
    {-1037, "Error returned by kernel: invalid pointer to output buffer [ekernelbadpointer]\n"},
    {-1038, "Timeout expired before interrupt occurred [ekerneltimeout]\n"},
    {-1039, "Error returned by kernel: operating system is not Windows 2000 compatible [ekernelnotwin2000]\n"},
    {-1040, "Error requesting interrupt notification [erequestnotification]\n"},
    {-1041, "Error returned by kernel: designated board is not ZAV-Zolt Series board [ekernelnotZoltcard]\n"},
    {-1042, "Timers and IrigB are not supported on this version of ZAV-Zolt board [enotimersirig]\n"},
    {-1050, "Error in ViClose device[eviclosedev]\n"},
    {-1051, "Error in ViClose DefaultRM [evicloserm]\n"},
    {-1052, "Error in viOpenDefaultRM [eopendefaultrm]\n"},
    {-1053, "Error in viOpen [eviopen]\n"},
    {-1054, "Error in viMapAddress [evimapaddress]\n"},
    {-1055, "Error in VISA command [evicommand]\n"},
    {-1056, "Error in VISA install int handler [einstallhandler]\n"},
    {-1057, "Error in VISA enable event [eenableevent]\n"},
    {-1058, "Error VISA uninstall int handler [euninstallhandler]\n"},
    {-1059, "Invalid clock source specified [eclocksource]\n"},
    {-1060, "Illegal device number (must be 0-255) [edevnum]\n"},
    {-1061, "Bad ViSession value (instr)[einstr]\n"},
    {-1062, "Illegal parameter used for globalreset_flag in the StartTimer_Zolt function [eparmglobalreset]\n"},
    {-1063, "Timer not running when function was called; did nothing [etimernotrunning]\n"},
    {-1064, "Timer already running; did nothing [etimerrunning]\n"},
    {-1065, "Illegal parameter used for reload_flag in StartTimer_Zolt [eparmreload]\n"},
    {-1066, "Illegal parameter used for interrupt_flag in StartTimer_Zolt [eparminterrupt]\n"},
    {-1067, "Invalid handle specified; use value returned by Init_Timers_Zolt [ebaddevhandle]\n"},
    {-1068, " Init_Timers_Zolt called for too many boards [edevtoomany]\n"},
    {-1069, "Invalid operating system [einvalidOS]\n"},
    {-1087, "Invalid time tag source specified [einvalttagsource]\n"},
    {-1088, "ZAVARD does not support this function [enotforzavard]\n"},
    {-1089, "Qorb devices do not support this function or option [enotforqorb]\n"},
};

TEST(BoardErrorTexts, EveryListedCodeHasItsExactText) {
  ASSERT_EQ(sizeof kExpected / sizeof kExpected[0], 64u);
  for (const Row& r : kExpected) {
    SCOPED_TRACE(r.code);
    EXPECT_STREQ(Print_Error_Zolt(r.code), r.text);
    char buf[256];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Get_Error_String_Zolt(r.code, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, r.text);
  }
}

TEST(BoardErrorTexts, UnlistedCodesAreFormattedIntoErrStr) {
  // -1033 lies inside the range but has no row; -1092 and -1105 are
  // returned by the board calls without a text of their own.
  for (int code : {-1033, -1092, -1096, -1100, -1104, -1105, 0, 7, -2147483647 - 1}) {
    SCOPED_TRACE(code);
    const char* text = Print_Error_Zolt(code);
    EXPECT_EQ(text, errStr);
    EXPECT_EQ(std::string(text), "No such error " + std::to_string(code) + "\n");
  }
}

TEST(BoardErrorTexts, UnlistedCodesGetTheRemoteAccessText) {
  for (int code : {-3231, -3240, -3100, 0, -1033, -4000}) {
    SCOPED_TRACE(code);
    char want[256] = {};
    Get_Error_String_QORB(code, 255, want);
    char got[300];
    memset(got, 'x', sizeof got);
    EXPECT_EQ(Get_Error_String_Zolt(code, sizeof got, got), 0);
    EXPECT_STREQ(got, want);
  }
  // -1038 has a board row: the board text wins over the shared one.
  EXPECT_STREQ(Print_Error_Zolt(-1038), "Timeout expired before interrupt occurred [ekerneltimeout]\n");
}

TEST(BoardErrorTexts, TextIsCutToTheBufferAndTerminated) {
  char buf[32];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(Get_Error_String_Zolt(-1067, 20, buf), 0);
  EXPECT_EQ(std::string(buf), std::string(Print_Error_Zolt(-1067)).substr(0, 19));
  EXPECT_EQ(buf[20], 'x');  // nothing past errlen bytes

  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(Get_Error_String_Zolt(-1067, 1, buf), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'x');
}

TEST(BoardErrorTexts, SizesBelowOneAndNullBuffersAreRefused) {
  char buf[8];
  for (int len : {0, -1, -2147483647 - 1}) {
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Get_Error_String_Zolt(-1036, len, buf), ekernelbadparam);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
  }
  EXPECT_EQ(Get_Error_String_Zolt(-1036, 8, nullptr), ekernelbadparam);
}

}  // namespace
