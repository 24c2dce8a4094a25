// test_boarderrtexts.cpp: what the board error texts must satisfy, a few of
// them byte for byte, and the hand-off of the codes the board table lacks to
// the remote-access table.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errtextchecks.h"
#include "errtexts.h"
#include "kernelcodenames.h"
#include "zavzolt.h"

namespace {

std::string BoardText(int code) { return Print_Error_Zolt(code); }

TEST(BoardErrorTexts, EachCodeHasOneTextEndingInItsName) {
  // The kernel driver interface's codes and the board API's own.
  const std::vector<CodeName> names = JoinCodeNames({kKernelCodeNames, kBoardApiCodeNames});
  EXPECT_EQ(names.size(), 64u);
  // -1031's text lacks its opening bracket. Every failure code the
  // remote-access table lists gets its text there with the newline.
  ExpectTextTable(BoardText, names, -4000, 100, "\n", Unlisted::HandedOn, {ekernelbankphysaddr});
  for (const CodeName& n : names) {
    SCOPED_TRACE(n.name);
    char buf[256];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Get_Error_String_Zolt(n.code, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, Print_Error_Zolt(n.code));
  }
}

TEST(BoardErrorTexts, TextsAsCallersHaveAlwaysReadThem) {
  // Odd spacing and the missing bracket included.
  ExpectTexts(BoardText,
              {
                  {-1002, "Error mapping memory [ekernelcantmap]\n"},
                  {-1004, "Error getting interrupt count  [egetintcount]\n"},
                  {-1031, "Error getting physical memory addressekernelbankphysaddr]\n"},
                  {-1050, "Error in ViClose device[eviclosedev]\n"},
                  {-1068, " Init_Timers_Zolt called for too many boards [edevtoomany]\n"},
                  {-1089, "Qorb devices do not support this function or option [enotforqorb]\n"},
              });
}

TEST(BoardErrorTexts, CodesNobodyListsAreFormattedIntoErrStr) {
  // -1033 lies inside the range but has no row; -1092 and -1105 are
  // returned by the board calls without a text of their own; -3129 and
  // -3232 have no remote-access row either; 0 reports no failure.
  for (int code : {-1033, -1092, -1096, -1100, -1104, -1105, -3129, -3232, 0, 7, -2147483647 - 1}) {
    SCOPED_TRACE(code);
    const char* text = Print_Error_Zolt(code);
    EXPECT_EQ(text, errStr);
    EXPECT_EQ(std::string(text), "No such error " + std::to_string(code) + "\n");
  }
}

TEST(BoardErrorTexts, UnlistedCodesGetTheRemoteAccessText) {
  // The copy takes the remote-access text as it stands, "No such error"
  // included; the printed text ends with the board texts' newline.
  for (int code : {-3231, -3240, -3285, -3100, 0, -1033, -4000}) {
    SCOPED_TRACE(code);
    char want[256] = {};
    Get_Error_String_QORB(code, 255, want);
    char got[300];
    memset(got, 'x', sizeof got);
    EXPECT_EQ(Get_Error_String_Zolt(code, sizeof got, got), 0);
    EXPECT_STREQ(got, want);
    EXPECT_EQ(BoardText(code), UnlistedText(code, Unlisted::HandedOn, "\n"));
  }
  // A remote-access text is kept, not formatted into errStr: a later
  // unlisted code leaves it as it was.
  const char* timedOut = Print_Error_Zolt(-3285);
  EXPECT_NE(timedOut, errStr);
  Print_Error_Zolt(-1033);
  EXPECT_STREQ(timedOut,
               "NIC Select function timed out while waiting for a read [eReadPacketTimeout]\n");
  // -1038 has a board row: the board text wins over the shared one.
  EXPECT_STREQ(Print_Error_Zolt(-1038),
               "Timeout expired before interrupt occurred [ekerneltimeout]\n");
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
