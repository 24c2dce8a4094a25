// test_bridgelog.cpp: the bridge log's two modes, its line formats and its
// fall-back to standard output.
#include "bridgelog.h"

#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../diag/testtext.h"
#include "bridgedebug.h"
#include "bridgetable.h"
#include "dbgoptions.h"
#include "errcodes.h"

namespace {

// The log's file name, relative to the working directory; the tests read it back, test whether it
// exists and plant a link at it.
const char kLog[] = "Bridge2DeviceRawMemory.log";
// The running-time prefix, matched by pattern.
const std::string P =
    R"(Runningtime \(sec\): +[0-9]+\.[0-9]{6} \(delta \(ms\) = +-?[0-9]+\.[0-9]{3}\): )";

// Reads the whole file afresh on each call, one element per line without its newline; a file that
// was never created gives an empty vector, so it reads as zero lines.
std::vector<std::string> LogLines() {
  std::ifstream in(kLog);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// access follows links, so in the link test this tells whether the link's target was created, not
// whether the link exists.
bool FileExists(const char* path) { return access(path, F_OK) == 0; }

// Each test chooses the mode; the log is closed and the entries it touched
// are free again afterwards, whatever the test did.
class BridgeLog : public ::testing::Test {
 protected:
  // Saved so that TearDown can put back whatever mode the process had before the test.
  void SetUp() override { saved_ = iniOptions.option_Debug_AlwaysOn; }
  void TearDown() override {
    // Always-on mode is forced first because b2drmStopDebug(-1) does nothing in per-handle mode,
    // so this closes an always-on log whatever mode the test left set.
    iniOptions.option_Debug_AlwaysOn = 1;
    b2drmStopDebug(-1);
    iniOptions.option_Debug_AlwaysOn = saved_;
    // Each recorded entry is reset by index; an entry recorded twice, as 150 in the case loop, is
    // simply reset twice.
    for (int h : touched_) CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
  }
  // Only sets the option; nothing opens or closes until the test calls b2drmStartDebug or
  // b2drmStopDebug itself.
  void Mode(int alwaysOn) { iniOptions.option_Debug_AlwaysOn = alwaysOn; }
  void OpenAlwaysOn() {
    Mode(1);
    b2drmStartDebug(-1);
    // A failed ASSERT in a helper returns only from the helper, so the calling test goes on and
    // fails its later checks.
    ASSERT_TRUE(QorbLog_AlwaysOn_FileIsOpen);
  }
  // An entry that a connection holds.
  void Allocate(int h) {
    // Recorded before the flag is set so that TearDown resets the entry even if the test stops
    // early.
    touched_.push_back(h);
    remoteDevices[h].allocated = 1;
  }
  // Records an entry for reset without allocating it, for tests that start debugging on a free
  // entry.
  void Touch(int h) { touched_.push_back(h); }
  void ExpectLines(std::initializer_list<std::string> patterns) {
    const std::vector<std::string> lines = LogLines();
    // Checked with ASSERT first, so that indexing lines[i] below never runs past the end; each
    // line is then matched with MatchesWhole against the pattern in the same position.
    ASSERT_EQ(lines.size(), patterns.size());
    size_t i = 0;
    for (const std::string& pattern : patterns) {
      EXPECT_TRUE(MatchesWhole(lines[i], pattern))
          << "line " << i << ": " << lines[i] << "\npattern: " << pattern;
      ++i;
    }
  }

 private:
  int saved_ = 0;
  std::vector<int> touched_;
};

}  // namespace

TEST_F(BridgeLog, AddLogEntryNeedsAnOpenLog) {
  Mode(0);
  // With no log open the entry is refused with ekappluey and no file is created.
  EXPECT_EQ(b2drmLog_AddLogEntry("dropped"), ekappluey);
  EXPECT_FALSE(FileExists(kLog));
  OpenAlwaysOn();
  EXPECT_EQ(b2drmLog_AddLogEntry("Dev1_DataChannel: error -3234"), 0);
  // A null entry still writes a line: the time prefix and the marker with nothing after it, as the
  // second pattern shows.
  EXPECT_EQ(b2drmLog_AddLogEntry(nullptr), 0);
  ExpectLines({P + R"(\+\+\+ Dev1_DataChannel: error -3234)", P + R"(\+\+\+ )"});
  b2drmStopDebug(-1);
  // After the close the entry is refused again and the file keeps its two lines.
  EXPECT_EQ(b2drmLog_AddLogEntry("after close"), ekappluey);
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(BridgeLog, AlwaysOnModeOpensAndClosesOnlyWithMinusOne) {
  Touch(7);
  Mode(1);
  b2drmStartDebug(7);  // a handle neither opens the log nor marks the entry
  EXPECT_FALSE(QorbLog_AlwaysOn_FileIsOpen);
  EXPECT_FALSE(remoteDevices[7].debugOn);
  EXPECT_FALSE(FileExists(kLog));

  b2drmStartDebug(-1);
  EXPECT_TRUE(QorbLog_AlwaysOn_FileIsOpen);
  EXPECT_FALSE(QorbLog_FileIsOpen);
  EXPECT_EQ(b2drmLog_AddLogEntry("one"), 0);
  b2drmStartDebug(-1);  // already open: the file is not emptied
  b2drmStopDebug(7);    // a handle does not close it
  EXPECT_EQ(b2drmLog_AddLogEntry("two"), 0);
  ExpectLines({P + R"(\+\+\+ one)", P + R"(\+\+\+ two)"});

  b2drmStopDebug(-1);
  EXPECT_FALSE(QorbLog_AlwaysOn_FileIsOpen);
  b2drmStartDebug(-1);  // reopening empties the file
  EXPECT_EQ(LogLines().size(), 0u);
}

TEST_F(BridgeLog, AnyNonZeroOptionIsAlwaysOnMode) {
  Touch(5);
  // The value 2 behaves like 1: a handle neither marks its entry nor opens a log, and entries are
  // dropped until -1 opens it.
  Mode(2);
  b2drmStartDebug(5);
  EXPECT_FALSE(remoteDevices[5].debugOn);
  EXPECT_EQ(b2drmLog_AddLogEntry("dropped"), ekappluey);
  b2drmStartDebug(-1);
  EXPECT_EQ(b2drmLog_AddLogEntry("kept"), 0);
}

TEST_F(BridgeLog, PerHandleModeOpensWithTheFirstHandle) {
  Touch(3);
  Mode(0);
  // In per-handle mode -1 opens nothing, and neither does the handle equal to kNumRemoteDevices on
  // the next line.
  b2drmStartDebug(-1);
  b2drmStartDebug(kNumRemoteDevices);
  EXPECT_EQ(b2drmLog_AddLogEntry("dropped"), ekappluey);

  b2drmStartDebug(3);
  EXPECT_TRUE(remoteDevices[3].debugOn);
  EXPECT_TRUE(QorbLog_FileIsOpen);
  EXPECT_FALSE(QorbLog_AlwaysOn_FileIsOpen);
  // Access traces need the always-on log; entries from the channels do not.
  b2drmTrace_Write(kTraceWord, "reg", 1, 2);
  // Written only when the always-on log is open, so it is dropped here.
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true, "always-on only");
  // Written when any log is open, as given: its expected line has no time prefix.
  b2drmLog_Line(kBridgeLogIfOpen, false, "b2drm: InterruptNotificationThread Status: x");
  EXPECT_EQ(b2drmLog_AddLogEntry("entry"), 0);
  b2drmStopDebug(-1);  // does nothing in this mode
  EXPECT_EQ(b2drmLog_AddLogEntry("still open"), 0);
  // The trace and the always-on-only line are absent; only the channel line and the two entries
  // arrived.
  ExpectLines({"b2drm: InterruptNotificationThread Status: x", P + R"(\+\+\+ entry)",
               P + R"(\+\+\+ still open)"});
}

TEST_F(BridgeLog, PerHandleLogStaysOpenWhileAnAllocatedHandleDebugs) {
  struct Case {
    const char* name;
    bool otherAllocated;
    bool staysOpen;
  };
  const Case cases[] = {{"other allocated", true, true}, {"other free", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mode(0);
    Allocate(100);
    Touch(150);
    // In the second case 150 is touched but never allocated, so TearDown still resets it.
    if (c.otherAllocated) Allocate(150);
    b2drmStartDebug(100);
    b2drmStartDebug(150);
    // Handle 150 still debugs; whether it holds the log open depends only on its allocated flag,
    // as the two cases show.
    b2drmStopDebug(100);
    EXPECT_FALSE(remoteDevices[100].debugOn);
    EXPECT_EQ(QorbLog_FileIsOpen.load(), c.staysOpen);
    EXPECT_EQ(b2drmLog_AddLogEntry("x") == 0, c.staysOpen);
    b2drmStopDebug(150);
    EXPECT_FALSE(QorbLog_FileIsOpen);
    // Reset inside the loop so that the second case starts from free entries with debugOn clear.
    CInitRemoteDevicesInstance::InitRDevInstanceEntry(100);
    CInitRemoteDevicesInstance::InitRDevInstanceEntry(150);
  }
}

TEST_F(BridgeLog, StopOfAHandleThatDoesNotDebugDoesNothing) {
  Mode(0);
  Allocate(10);
  b2drmStartDebug(10);
  // Handle 11 never started debugging and -5 is not a handle; neither stop closes the log.
  b2drmStopDebug(11);
  b2drmStopDebug(-5);
  EXPECT_TRUE(QorbLog_FileIsOpen);
  // Stopping the only debugging handle closes the log.
  b2drmStopDebug(10);
  EXPECT_FALSE(QorbLog_FileIsOpen);
}

TEST_F(BridgeLog, SingleAccessLines) {
  OpenAlwaysOn();
  b2drmTrace_ReadBegin(kTraceWord, "pGlobal->status", 0x104);
  // The begin and end make one line with the time prefix twice, the second inside the value
  // brackets; offset 0x104 is shown as 260 and 0x104.
  b2drmTrace_ReadEnd(5);
  b2drmTrace_ReadBegin(kTraceByte, "b", 3);
  b2drmTrace_ReadEnd(0x41);  // a byte is a number, not a character
  b2drmTrace_ReadBegin(kTraceDWord, "d", 0x1FFFC);
  b2drmTrace_ReadEnd(0xDEADBEEF);
  b2drmTrace_Write(kTraceByte, "ctl", 255, 0);
  b2drmTrace_Write(kTraceWord, "pTx->data[2]", 0xABC, 0x10);
  // The offset 0xFFFFFFFFFF is printed whole as 1099511627775, so bits above 32 are kept.
  b2drmTrace_Write(kTraceDWord, "w32", 0x80000000, 0xFFFFFFFFFFULL);
  ExpectLines({
      P + R"(b2drm: read Word \(pGlobal->status\) offset\[ 260, 0x104 \] = value \[ )" + P +
          R"(5, 0x5 \] )",
      P + R"(b2drm: read Byte \(b\) offset\[ 3, 0x3 \] = value \[ )" + P + R"(65, 0x41 \] )",
      P + R"(b2drm: read DWord \(d\) offset\[ 131068, 0x1fffc \] = value \[ )" + P +
          R"(3735928559, 0xdeadbeef \] )",
      P + R"(b2drm: write Byte \(ctl\) value\[ 255, 0xff \] to offset\[ 0, 0x0 \])",
      P + R"(b2drm: write Word \(pTx->data\[2\]\) value\[ 2748, 0xabc \] to offset\[ 16, 0x10 \])",
      P + R"(b2drm: write DWord \(w32\) value\[ 2147483648, 0x80000000 \] to )"
          R"(offset\[ 1099511627775, 0xffffffffff \])",
  });
}

TEST_F(BridgeLog, BufferLines) {
  OpenAlwaysOn();
  const BYTE bytes[2] = {0x12, 0xAB};
  const WORD words[2] = {0x12, 0xABC};
  const DWORD dwords[2] = {0x12, 0xABCDEF01};
  struct Case {
    BridgeBufferTrace kind;
    const void* buffer;
    const char* heading;
    const char* content;
  };
  const Case cases[] = {
      {kTraceReadByteBuffer, bytes, R"(b2drm: read \(2\) bytes from Byte Buffer \[L\] starts at)",
       R"(buffer content \{ 12 ab \})"},
      {kTraceReadWordBuffer, words, R"(b2drm: read \(2\) WORDs from WORD Buffer \[L\] starts at)",
       R"(buffer content \{ 12 abc \})"},
      {kTraceReadDWordBuffer, dwords,
       R"(b2drm: read \(2\) DWORDs from DWORD Buffer \[L\] starts at)",
       R"(buffer content \{ 12 abcdef01 \})"},
      {kTraceReadWordBufferClearEom, words,
       R"(b2drm: read & ClearEOMStatus \(2\) WORDs from WORD Buffer \[L\] starts at)",
       R"(buffer content \{ 12 abc \})"},
      {kTraceReadWordFifo, words, R"(b2drm: read \(2\) WORDs from FIFO \[L\] at)",
       R"(FIFO content \{ 12 abc \})"},
      {kTraceWriteByteBuffer, bytes, R"(b2drm: write \(2\) bytes to Byte Buffer \[L\] starts at)",
       R"(buffer content \{ 12 ab \})"},
      {kTraceWriteWordBuffer, words, R"(b2drm: write \(2\) words to WORD Buffer \[L\] starts at)",
       R"(buffer content \{ 12 abc \})"},
      {kTraceWriteDWordBuffer, dwords,
       R"(b2drm: write \(2\) dwords to DWORD Buffer \[L\] starts at)",
       R"(buffer content \{ 12 abcdef01 \})"},
      {kTraceWriteWordFifo, words, R"(b2drm: write \(2\) WORDs to FIFO \[L\] at)",
       R"(FIFO content \{ 12 abc \})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    b2drmStopDebug(-1);
    // Reopening in always-on mode empties the file, so each case checks exactly its own two lines.
    b2drmStartDebug(-1);  // empties the file
    b2drmTrace_BufferHeading(c.kind, 2, "L", 0x2A);
    b2drmTrace_BufferContent(c.kind, c.buffer, 2);
    // The offset 0x2A appears as 42 and 0x2a; the content is lowercase hex without leading zeros,
    // in the element width the kind implies (12 ab for bytes, 12 abcdef01 for DWORDs).
    ExpectLines({P + c.heading + R"( offset\[ 42, 0x2a \])", P + "           Hex " + c.content});
  }
}

TEST_F(BridgeLog, OtherAccessLines) {
  OpenAlwaysOn();
  b2drmTrace_EomNotSupported();
  // false names b2drmOpenReadWORDClose and true names b2drmOpenWriteWORDClose; result 0 gives the
  // connected line, eBadRDHandle an error line ending in the code's name.
  b2drmTrace_OpenAccessRelease(false, 3, 0);
  b2drmTrace_OpenAccessRelease(true, 3, 0);
  b2drmTrace_OpenAccessRelease(false, 12, eBadRDHandle);
  b2drmTrace_OpenAccessRelease(true, 12, eBadRDHandle);
  b2drmTrace_IsRemote(2, true);
  b2drmTrace_IsRemote(9, false);
  ExpectLines({
      P + R"(b2drm: read & ClearEOMStatus Error: 'Message-Read with EOM-Clear' not supported )"
          R"(in local Zav-Zolt Family devices \[eEomClearNotSupported\])",
      P + R"(\[b2drmOpenReadWORDClose\] Successfully connected to Qorb device 3)",
      P + R"(\[b2drmOpenWriteWORDClose\] Successfully connected to Qorb device 3)",
      P + R"(\[b2drmOpenReadWORDClose\] Error connecting to Qorb device 12: .+ \[eBadRDHandle\])",
      P + R"(\[b2drmOpenWriteWORDClose\] Error connecting to Qorb device 12: .+ \[eBadRDHandle\])",
      P + R"(b2drmIsRemote: device # \[2\] in the registry is defined as REMOTE device \(QORB )"
          R"(device\))",
      P + R"(b2drmIsRemote: device # \[9\] in the registry is NOT defined as REMOTE device\. )"
          R"(Maybe it is LOCAL device)",
  });
}

// A null label is written as nothing and every later line still arrives.
TEST_F(BridgeLog, NullLabelLosesNoLaterLine) {
  OpenAlwaysOn();
  // A null label leaves empty parentheses or brackets in each line, and a zero count with a null
  // buffer writes empty braces.
  b2drmTrace_ReadBegin(kTraceWord, nullptr, 8);
  b2drmTrace_ReadEnd(1);
  b2drmTrace_Write(kTraceWord, nullptr, 2, 8);
  b2drmTrace_BufferHeading(kTraceReadWordBuffer, 0, nullptr, 8);
  b2drmTrace_BufferContent(kTraceReadWordBuffer, nullptr, 0);
  EXPECT_EQ(b2drmLog_AddLogEntry("after"), 0);
  ExpectLines({
      P + R"(b2drm: read Word \(\) offset\[ 8, 0x8 \] = value \[ )" + P + R"(1, 0x1 \] )",
      P + R"(b2drm: write Word \(\) value\[ 2, 0x2 \] to offset\[ 8, 0x8 \])",
      P + R"(b2drm: read \(0\) WORDs from WORD Buffer \[\] starts at offset\[ 8, 0x8 \])",
      P + R"(           Hex buffer content \{ \})",
      P + R"(\+\+\+ after)",
  });
}

// A planted link must not redirect the log: the open fails, one line goes to
// standard error and the log lines go to standard output.
TEST_F(BridgeLog, LinkAtTheLogPathFallsBackToStandardOutput) {
  // The link's target does not exist; the final FileExists check tells whether opening the log
  // created it.
  ASSERT_EQ(symlink("victim", kLog), 0);
  Mode(1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  b2drmStartDebug(-1);
  // Still 0: with the file refused, entries go to standard output instead.
  const int added = b2drmLog_AddLogEntry("to stdout");
  b2drmStopDebug(-1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(added, 0);
  // Exactly one line on standard error, naming the file.
  EXPECT_EQ(err, "b2drmStartDebug: failed to open Bridge2DeviceRawMemory.log file\n");
  EXPECT_TRUE(MatchesWhole(out, P + R"(\+\+\+ to stdout)" + "\n")) << out;
  EXPECT_FALSE(FileExists("victim"));
}
