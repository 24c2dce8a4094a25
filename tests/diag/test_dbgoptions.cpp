// test_dbgoptions.cpp: the options record's defaults, the options file's key
// matching and value conversion, its exact written form and the round trip.
#include "dbgoptions.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testtext.h"

namespace {

// A relative name, so the file is read, written and planted as a symlink in the working directory.
const char kIni[] = "ZavQorbMs.ini";

// InitOptions empties iniFileName, as InitSetsTheDefaults checks, so the name has to be copied in
// afterwards or no file is loaded or saved.
void FreshOptions() {
  InitOptions();
  strcpy(iniOptions.iniFileName, kIni);
}

// Loads `text` as the options file into freshly initialised options.
void LoadText(const std::string& text) {
  // An ASSERT failure here returns only from LoadText, so the caller's checks after it still run.
  FreshOptions();
  WriteWholeFile(kIni, text);
  // Load reports 0 both when the file is missing and when it is read, so this confirms only that
  // the call did not fail.
  ASSERT_EQ(LoadIniOptions(), 0);
}

TEST(Options, InitSetsTheDefaults) {
  // Filling the record with 0x5A first means any field InitOptions skipped keeps the pattern and
  // fails its check.
  memset(&iniOptions, 0x5A, sizeof iniOptions);
  EXPECT_EQ(InitOptions(), 0);
  EXPECT_STREQ(iniOptions.iniFileName, "");
  EXPECT_EQ(iniOptions.saveIniFile, 0);
  EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0);
  EXPECT_EQ(iniOptions.option_Debug_MsgHeaders, 0);
  EXPECT_EQ(iniOptions.option_Debug_FTInterface, 0);
  EXPECT_EQ(iniOptions.option_Debug_LogUsbIntTimeouts, 0);
  EXPECT_EQ(iniOptions.option_Debug_MeasureIntTiming, 0);
  // The one default that is not zero: -1, which the saved file describes as no version override.
  EXPECT_EQ(iniOptions.option_MsgHeader_VersionOverride, -1);
  EXPECT_EQ(iniOptions.option_MsgHeader_DebugByte, 0);
  EXPECT_EQ(iniOptions.option_DWordAs2Words, 0);
  EXPECT_EQ(iniOptions.option_IntNotification_Timeout_Millisec, 0u);
  EXPECT_EQ(iniOptions.option_IntNotification_SleepOverride_Millisec, 0u);
}

// With no file, saveIniFile stays 0, so Save writes nothing, and access confirms the file still
// does not exist.
TEST(Options, MissingFileChangesNothingAndIsNotWrittenAtUnload) {
  FreshOptions();
  EXPECT_EQ(LoadIniOptions(), 0);
  EXPECT_EQ(iniOptions.saveIniFile, 0);
  EXPECT_EQ(iniOptions.option_MsgHeader_VersionOverride, -1);
  EXPECT_EQ(SaveIniOptions(), 0);
  EXPECT_NE(access(kIni, F_OK), 0);
}

// Any existing file, even one holding only a comment, turns saving on. A saveIniFile=0 line inside
// it wins over that.
TEST(Options, AnExistingFileTurnsSavingOnUnlessItSaysOtherwise) {
  LoadText("; nothing but a comment\n");
  EXPECT_EQ(iniOptions.saveIniFile, 1);

  LoadText("saveIniFile=0\noption_Debug_AlwaysOn=1\n");
  EXPECT_EQ(iniOptions.saveIniFile, 0);
  EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 1);
  EXPECT_EQ(SaveIniOptions(), 0);
  // With saving off, the file read back is byte for byte what LoadText wrote.
  EXPECT_EQ(ReadWholeFile(kIni), "saveIniFile=0\noption_Debug_AlwaysOn=1\n");
}

// One conversion case: the file text, a pointer to the member it checks, and the value that member
// should hold.
struct IntCase {
  const char* name;
  std::string file;
  int t_IniOptions::*field;
  int want;
};

TEST(Options, KeyMatchingAndIntConversion) {
  // The cases pin down the parsing. Keys match case-insensitively as a prefix, so "AlwaysOnX" sets
  // AlwaysOn. Blanks may come before "=", but a leading blank or ";" makes the line no key. Values
  // skip blanks, take a sign and stop at junk, so "  -12abc" gives -12. A value is cut at 120
  // characters: 120 zeros and then "7" give 0.
  const IntCase cases[] = {
      {"plain", "option_Debug_MsgHeaders=1\n", &t_IniOptions::option_Debug_MsgHeaders, 1},
      {"any case", "OPTION_debug_ftinterface=1\n", &t_IniOptions::option_Debug_FTInterface, 1},
      {"name goes on past the key", "option_Debug_AlwaysOnX=1\n",
       &t_IniOptions::option_Debug_AlwaysOn, 1},
      {"blank before the =", "saveIniFile =0\n", &t_IniOptions::saveIniFile, 0},
      {"blank in front is not a key", " option_Debug_AlwaysOn=1\n",
       &t_IniOptions::option_Debug_AlwaysOn, 0},
      {"comment", ";option_Debug_AlwaysOn=1\n", &t_IniOptions::option_Debug_AlwaysOn, 0},
      {"no =", "option_Debug_AlwaysOn 1\n", &t_IniOptions::option_Debug_AlwaysOn, 0},
      {"dummy is ignored", "dummy=5\n", &t_IniOptions::saveIniFile, 1},
      {"unknown key", "option_Debug=1\n", &t_IniOptions::option_Debug_AlwaysOn, 0},
      {"last line without newline is not applied", "option_Debug_MeasureIntTiming=1",
       &t_IniOptions::option_Debug_MeasureIntTiming, 0},
      {"the same line with a newline is", "option_Debug_MeasureIntTiming=1\n",
       &t_IniOptions::option_Debug_MeasureIntTiming, 1},
      {"later line wins", "option_DWordAs2Words=1\noption_DWordAs2Words=0\n",
       &t_IniOptions::option_DWordAs2Words, 0},
      {"blanks, sign, junk", "option_MsgHeader_DebugByte=  -12abc\n",
       &t_IniOptions::option_MsgHeader_DebugByte, -12},
      {"not a number", "option_MsgHeader_DebugByte=abc\n",
       &t_IniOptions::option_MsgHeader_DebugByte, 0},
      {"value cut at 120 characters",
       ("option_MsgHeader_DebugByte=" + std::string(120, '0') + "7\n"),
       &t_IniOptions::option_MsgHeader_DebugByte, 0},
      {"override 7 kept", "option_MsgHeader_VersionOverride=7\n",
       &t_IniOptions::option_MsgHeader_VersionOverride, 7},
      {"override 0 kept", "option_MsgHeader_VersionOverride=0\n",
       &t_IniOptions::option_MsgHeader_VersionOverride, 0},
      {"override 9 is none", "option_MsgHeader_VersionOverride=9\n",
       &t_IniOptions::option_MsgHeader_VersionOverride, -1},
      {"override -5 is none", "option_MsgHeader_VersionOverride=-5\n",
       &t_IniOptions::option_MsgHeader_VersionOverride, -1},
      {"override 8 after 3",
       "option_MsgHeader_VersionOverride=3\noption_MsgHeader_VersionOverride=8\n",
       &t_IniOptions::option_MsgHeader_VersionOverride, -1},
      {"a line past 253 characters goes on as a new line",
       (";" + std::string(252, 'x') + "option_Debug_LogUsbIntTimeouts=1\n"),
       &t_IniOptions::option_Debug_LogUsbIntTimeouts, 1},
  };
  // VersionOverride keeps only 0 through 7, and anything else becomes -1. So "8 after 3" gives -1,
  // not 3. The 253-character case reads ";" plus 252 "x" as a comment, and the key after it is
  // applied as a line of its own.
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from fresh defaults, so "dummy is ignored" expects saveIniFile to be 1,
    // the value any existing file gives.
    LoadText(c.file);
    EXPECT_EQ(iniOptions.*c.field, c.want);
  }
}

// "option_Debug_AlwaysOn=1" padded with blanks to `length` characters.
std::string AlwaysOnLine(size_t length) {
  // The text is 23 characters long, so length must be at least 23 or the padding count underflows.
  std::string line = "option_Debug_AlwaysOn=1";
  // Pads with blanks after the value, which the int conversion stops at, so only where the line
  // ends changes.
  line.append(length - line.size(), ' ');
  return line;
}

TEST(Options, ALastLineWithoutNewlineIsNeverUsedWhateverItsLength) {
  // 253 characters fill one read exactly; longer lines go on as further reads.
  for (size_t length : {252u, 253u, 254u, 300u, 506u, 507u, 1000u}) {
    SCOPED_TRACE(length);
    LoadText(AlwaysOnLine(length));
    EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0) << "unterminated, alone";
    // An unterminated last line is dropped even when a complete line comes before it.
    LoadText("option_Debug_MsgHeaders=1\n" + AlwaysOnLine(length));
    EXPECT_EQ(iniOptions.option_Debug_MsgHeaders, 1) << "the lines before it are used";
    EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0) << "unterminated, after a line";
    LoadText(AlwaysOnLine(length) + "\n");
    EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 1) << "the same line with its newline";
    // The trailing MsgHeaders line has no newline, so it stays 0 while the terminated line before
    // it applies.
    LoadText(AlwaysOnLine(length) + "\noption_Debug_MsgHeaders=1");
    EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 1) << "terminated, before an unterminated line";
    EXPECT_EQ(iniOptions.option_Debug_MsgHeaders, 0);
  }
}

TEST(Options, BothSpellingsOfTheTimeoutKeyAndThe32BitValues) {
  // The spelling without the underscore before Millisec sets the same field.
  LoadText("option_IntNotification_TimeoutMillisec=250\n");
  EXPECT_EQ(iniOptions.option_IntNotification_Timeout_Millisec, 250u);
  LoadText("option_IntNotification_Timeout_Millisec=300\n");
  EXPECT_EQ(iniOptions.option_IntNotification_Timeout_Millisec, 300u);
  LoadText("option_IntNotification_SleepOverride_Millisec=4294967295\n");
  EXPECT_EQ(iniOptions.option_IntNotification_SleepOverride_Millisec, 4294967295u);
  // "-1" wraps to the largest 32-bit value, 4294967295, the same value as the explicit line
  // before.
  LoadText("option_IntNotification_SleepOverride_Millisec=-1\n");
  EXPECT_EQ(iniOptions.option_IntNotification_SleepOverride_Millisec, 4294967295u);
  // Each LoadText starts fresh, so the 300 loaded earlier is back to the default 0.
  EXPECT_EQ(iniOptions.option_IntNotification_Timeout_Millisec, 0u);
}

// Every field gets a distinct value, so a value written under the wrong key is caught. 3000000000
// does not fit in an int: the file shows 3000000000 - 2^32 = -1294967296, and reading that back
// must restore 3000000000.
TEST(Options, SaveWritesTheExactFileAndLoadReadsItBack) {
  FreshOptions();
  iniOptions.saveIniFile = 1;
  iniOptions.option_Debug_AlwaysOn = 1;
  iniOptions.option_Debug_MsgHeaders = 2;
  iniOptions.option_Debug_FTInterface = 3;
  iniOptions.option_Debug_LogUsbIntTimeouts = 4;
  iniOptions.option_Debug_MeasureIntTiming = 5;
  iniOptions.option_MsgHeader_VersionOverride = 6;
  iniOptions.option_MsgHeader_DebugByte = -1;
  iniOptions.option_DWordAs2Words = 8;
  iniOptions.option_IntNotification_Timeout_Millisec = 3000000000u;
  iniOptions.option_IntNotification_SleepOverride_Millisec = 11;
  const t_IniOptions saved = iniOptions;
  ASSERT_EQ(SaveIniOptions(), 0);

  const std::string text = ReadWholeFile(kIni);
  // Fixed text up to the start of the first "; BTW, " line.
  const std::string head =
      "; ZavQorbMs options (ini) file\n\n"
      "; The inifilename is \"ZavQorbMs.ini\"\n\n"
      "; Set saveIniFile to 1 to save the inifile on program exit.\n"
      "; Set saveIniFile to 0 to disable saving changes to the inifile.\n"
      "saveIniFile=1\n\n"
      "; BTW, ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The second "; BTW, " line has fixed wording, checked wherever it sits.
  EXPECT_NE(text.find("\n; BTW, DebugDevXModX_HostToRemoteXXXChannel.log - entries are written "
                      "from CHost2Dpr objects, using an internal CLogger\n; BTW, "),
            std::string::npos);
  // Each option block is two or three comment lines, its key=value line and an empty line, in this
  // order. The order differs from the record's field order: FTInterface comes late.
  const std::string blocks =
      "; Set option_Debug_AlwaysOn to 1 to override the debug logging settings and force it on.\n"
      "; Set option_Debug_AlwaysOn to 0 to use the regular debug logging settings.\n"
      "; (This forces the creation of the QorbComm.log and DebugDevXModX_HostToRemoteXXXChannel.logs.).\n"
      "option_Debug_AlwaysOn=1\n\n"
      "; Set option_Debug_MsgHeaders to 1 to debug the message headers.\n"
      "; Set option_Debug_MsgHeaders to 0 to NOT debug the message headers.\n"
      "; (This adds entries to DebugDevXModX_HostToRemoteXXXChannel.log.)\n"
      "option_Debug_MsgHeaders=2\n\n"
      "; Set option_Debug_LogUsbIntTimeouts to 1 to log USB Wait_For_Module_Interrupt timeouts.\n"
      "; Set option_Debug_LogUsbIntTimeouts to 0 to NOT log USB Wait_For_Module_Interrupt timeouts.\n"
      "; (This adds entries to DebugDev?Mod?_HostToRemoteIntChannel.log.)\n"
      "option_Debug_LogUsbIntTimeouts=4\n\n"
      "; Set option_Debug_MeasureIntTiming to 1 to measure and log interrupt timing.\n"
      "; Set option_Debug_MeasureIntTiming to 0 to NOT measure and log interrupt timing.\n"
      "; (This adds entries to QorbTiming.log.)\n"
      "option_Debug_MeasureIntTiming=5\n\n"
      "; Set option_MsgHeader_VersionOverride to -1 to NOT override the MsgHeader version.\n"
      "; Set option_MsgHeader_VersionOverride to 0 through 7 to force the communication to use the specified MsgHeader version.\n"
      "option_MsgHeader_VersionOverride=6\n\n"
      "; Set option_MsgHeader_DebugByte to a specific value (0-255) to set the debug byte in Message Headers V1 and above.\n"
      "; Set option_MsgHeader_DebugByte to -1 to set the debug byte to a byte counter in Message Headers V1 and above.\n"
      "option_MsgHeader_DebugByte=-1\n\n"
      "; Set option_DWordAs2Words to 1 to replace calls to ReadDWordFromDpr/WriteDWordToDpr with b2drmReadWordBufferFromDpr/b2drmWriteWordBufferToDpr\n"
      "; Set option_DWordAs2Words to 0 to leave calls to ReadDWordFromDpr/WriteDWordToDpr as written.\n"
      "option_DWordAs2Words=8\n\n"
      "; Set option_Debug_FTInterface to 1 to debug the FTDI function calls.\n"
      "; Set option_Debug_FTInterface to 0 to NOT debug the FTDI function calls.\n"
      "; (This adds entries to User's display at the beginning and end of the run.)\n"
      "option_Debug_FTInterface=3\n\n"
      "; Set the USB Interrupt Notification Thread loop Timeout value.\n"
      "; (If set to zero, the software uses the default of INTERRUPT_TIMEOUT_100MS !!!)\n"
      "option_IntNotification_Timeout_Millisec=-1294967296\n\n"
      "; Set a USB Interrupt Notification Thread loop Sleep Override value.\n"
      "; (If set to zero, the software does not override the USB Interrupt Notification Thread loop delay.)\n"
      "option_IntNotification_SleepOverride_Millisec=11\n\n";
  // Between the head and the option blocks: three "; BTW, " lines and an
  // empty line, whose first and third wording is free.
  const size_t btwStart = head.size() - strlen("; BTW, ");
  // The option blocks run from here to the end of the file.
  const size_t blocksStart = text.find("; Set option_Debug_AlwaysOn");
  ASSERT_NE(blocksStart, std::string::npos);
  // Cuts out the text from the first "; BTW, " up to the option blocks: head.size() less the 7
  // characters of "; BTW, ".
  std::istringstream btw(text.substr(btwStart, blocksStart - btwStart));
  std::string line;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(std::getline(btw, line));
    // rfind from position 0 checks that the line starts with "; BTW, ".
    EXPECT_EQ(line.rfind("; BTW, ", 0), 0u) << line;
  }
  ASSERT_TRUE(std::getline(btw, line));
  EXPECT_EQ(line, "");
  // Nothing may follow the empty line before the option blocks.
  EXPECT_FALSE(std::getline(btw, line));
  EXPECT_EQ(text.substr(blocksStart), blocks);

  InitOptions();
  strcpy(iniOptions.iniFileName, kIni);
  // The written file has saveIniFile=1, and loading it must bring back every field.
  ASSERT_EQ(LoadIniOptions(), 0);
  // memcmp covers the whole record, including iniFileName, which was set the same way both times.
  EXPECT_EQ(memcmp(&iniOptions, &saved, sizeof saved), 0);
}

TEST(Options, SaveFailsWithOneWhenTheFileCannotBeWritten) {
  FreshOptions();
  iniOptions.saveIniFile = 1;
  // The directory does not exist, so the file cannot be opened and Save reports 1.
  strcpy(iniOptions.iniFileName, "no-such-dir/ZavQorbMs.ini");
  EXPECT_EQ(SaveIniOptions(), 1);
  // A name without a terminator is no name: nothing is read or written.
  memset(iniOptions.iniFileName, 'a', sizeof iniOptions.iniFileName);
  EXPECT_EQ(SaveIniOptions(), 1);
  // Load still reports 0 but reads nothing, so AlwaysOn keeps its default.
  EXPECT_EQ(LoadIniOptions(), 0);
  EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0);
}

TEST(Options, SaveDoesNotFollowAPlantedSymlink) {
  WriteWholeFile("victim", "precious\n");
  ASSERT_EQ(symlink("victim", kIni), 0);
  FreshOptions();
  iniOptions.saveIniFile = 1;
  // With kIni a symlink to "victim", Save refuses with 1 and the target keeps its text.
  EXPECT_EQ(SaveIniOptions(), 1);
  EXPECT_EQ(ReadWholeFile("victim"), "precious\n");
}

}  // namespace
