// test_steptiming.cpp: trace lines in the timing log (prefix pattern, the
// 99-character cut), opening and reopening the log, the clock, the date-time
// text and the step stopwatch.
#include "steptiming.h"

#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testtext.h"

namespace {

const char kLog[] = "QorbTiming.log";
// Running seconds carry six decimals and delta milliseconds three; both are space-padded, and the
// delta may be negative.
const char kPrefixPattern[] =
    R"(Runningtime \(sec\): +[0-9]+\.[0-9]{6} \(delta \(ms\) = +-?[0-9]+\.[0-9]{3}\): )";

// Every test starts and ends with the log closed, so that it is created in
// the test's own working directory.
class TimingLog : public ::testing::Test {
 protected:
  void SetUp() override { CloseTimeStampLog(); }
  void TearDown() override { CloseTimeStampLog(); }
};

// The length of the running-time prefix at the start of `line`, 0 if none.
size_t PrefixLength(const std::string& line) {
  // MatchAtStart returns a negative value when the line does not start with the pattern; that case
  // maps to 0.
  const long length = MatchAtStart(line, kPrefixPattern);
  return length < 0 ? 0 : static_cast<size_t>(length);
}

TEST_F(TimingLog, TraceLineIsPrefixFormatAndNewline) {
  ASSERT_EQ(TimeStampFPrint("hello %d %s", 5, "there"), 0);
  const std::string text = ReadWholeFile(kLog);
  EXPECT_TRUE(MatchesWhole(text, std::string(kPrefixPattern) + "hello 5 there\n")) << text;
  EXPECT_EQ(PrefixLength(text), 55u) << "55 characters below 1000 s and 10 000 ms";
}

TEST_F(TimingLog, JoinedFormatIsCutAt99Characters) {
  struct Case {
    const char* name;
    std::string format;  // printed with the one argument "xyz"
    std::string wantAfterPrefix;
  };
  // With the 55-character prefix the caller's format has 44 characters of
  // room; 43 leave room for the newline. (glibc prints nothing for a cut
  // conversion, so test_fmtcut pins where the cut falls; this pins the line.)
  const std::string a43(43, 'a'), a44(44, 'a'), a50(50, 'a'), a42(42, 'a');
  // 99 - 55 leaves 44 format characters. 42 a's plus "%s" end exactly at the 99th character, so
  // "xyz" prints without a newline. 43 a's plus a two-character conversion do not fit, so the
  // conversion is left out.
  const Case cases[] = {
      {"43 characters keep the newline", a43, a43 + "\n"},
      {"44 characters lose it", a44, a44},
      {"50 characters are cut after the 44th", a50, a44},
      {"a conversion that fits whole", a42.substr(0, 40) + "%s", a42.substr(0, 40) + "xyz\n"},
      {"a conversion split by the cut is left out, no lone '%'", a43 + "%s", a43},
      {"a conversion ending at the 99th character", a42 + "%s", a42 + "xyz"},
      {"nor half of a '%%'", a43 + "%%", a43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case closes the log, so the next print recreates it holding only that case's line.
    CloseTimeStampLog();
    ASSERT_EQ(TimeStampFPrint(c.format.c_str(), "xyz"), 0);
    const std::string text = ReadWholeFile(kLog);
    const size_t prefix = PrefixLength(text);
    // The room of 44 format characters holds only while the prefix is 55 characters long.
    ASSERT_EQ(prefix, 55u) << text;
    EXPECT_EQ(text.substr(prefix), c.wantAfterPrefix);
  }
}

TEST_F(TimingLog, JustFPrintWritesTheFormatAsItStands) {
  ASSERT_EQ(JustFPrint("a=%d", 1), 0);
  ASSERT_EQ(JustFPrint("%s\n", std::string(200, 'b').c_str()), 0);
  // JustFPrint adds no prefix or newline and is not cut at 99: all 200 'b' characters appear.
  EXPECT_EQ(ReadWholeFile(kLog), "a=1" + std::string(200, 'b') + "\n");
}

TEST_F(TimingLog, ErrorPrintPassesItsFixedText) {
  // The code and the arguments 17 and "unused" do not appear; the format's %s receives a fixed
  // message instead.
  ASSERT_EQ(TimeStampErrorFPrint(-3231, "Error: %s", 17, "unused"), 0);
  const std::string text = ReadWholeFile(kLog);
  EXPECT_EQ(text.substr(PrefixLength(text)),
            "Error: TimeStampErrorFPrint needs to resolve CHost2Dpr::GetErrorString call!\n");
}

TEST_F(TimingLog, FirstPrefixCreatesTheLogEmptyAndCloseStartsItAgain) {
  WriteWholeFile(kLog, "from an earlier run\n");
  char prefix[RUNNING_N_DELTA_STRING_SIZE];
  // Building a prefix opens the log for the first time and truncates it, even though nothing is
  // printed.
  GenRunningNDeltaString(prefix);
  EXPECT_TRUE(MatchesWhole(prefix, kPrefixPattern)) << prefix;
  EXPECT_EQ(ReadWholeFile(kLog), "");
  EXPECT_EQ(InitProfiler(), 0);
  ASSERT_EQ(JustFPrint("one\n"), 0);
  // InitProfiler on an already open log returns 0 without truncating it.
  EXPECT_EQ(InitProfiler(), 0) << "an open log is not created again";
  ASSERT_EQ(JustFPrint("two\n"), 0);
  EXPECT_EQ(ReadWholeFile(kLog), "one\ntwo\n");
  EXPECT_EQ(CloseTimeStampLog(), 0);
  EXPECT_EQ(CloseTimeStampLog(), 0);
  // After a close, the next print recreates the file, dropping "one\ntwo\n".
  ASSERT_EQ(JustFPrint("three\n"), 0);
  EXPECT_EQ(ReadWholeFile(kLog), "three\n");

  char small[20];
  memset(small, 'Z', sizeof small);
  // With a size of 10, nine characters are written and the terminator goes at small[9]; small[10]
  // keeps its 'Z'.
  GenRunningNDeltaStringN(small, 10);
  EXPECT_EQ(strlen(small), 9u);
  EXPECT_EQ(small[10], 'Z');
}

TEST_F(TimingLog, APlantedSymlinkIsNotFollowedAndFailureSticksUntilClose) {
  WriteWholeFile("victim", "precious\n");
  ASSERT_EQ(symlink("victim", kLog), 0);
  EXPECT_EQ(TimeStampFPrint("x"), -1);
  EXPECT_EQ(JustFPrint("x"), -1);
  EXPECT_EQ(InitProfiler(), -1);
  EXPECT_EQ(TimeStampErrorFPrint(1, "%s"), -1);
  EXPECT_EQ(ReadWholeFile("victim"), "precious\n");

  ASSERT_EQ(unlink(kLog), 0);
  // The failure is remembered: even with the symlink removed, prints keep failing and create no
  // file until CloseTimeStampLog.
  EXPECT_EQ(JustFPrint("x"), -1) << "no new attempt before CloseTimeStampLog";
  EXPECT_NE(access(kLog, F_OK), 0);
  CloseTimeStampLog();
  EXPECT_EQ(JustFPrint("x"), 0);
  EXPECT_EQ(ReadWholeFile(kLog), "x");
}

TEST_F(TimingLog, NullFormatsWriteNothing) {
  const char* volatile none = nullptr;
  EXPECT_EQ(TimeStampFPrint(none), -1);
  EXPECT_EQ(JustFPrint(none), -1);
  // A null format leaves the log uncreated.
  EXPECT_NE(access(kLog, F_OK), 0);
}

TEST(Clock, TicksAreMonotonicNanoseconds) {
  LARGE_INTEGER freq, before, after;
  EXPECT_TRUE(QueryPerformanceFrequency(&freq));
  // A fixed frequency of 10^9 ticks per second makes counter values nanoseconds.
  EXPECT_EQ(freq.QuadPart, 1000000000);
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t mono = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  EXPECT_TRUE(QueryPerformanceCounter(&before));
  EXPECT_TRUE(QueryPerformanceCounter(&after));
  EXPECT_GE(before.QuadPart, mono);
  // The counter reads at or after the CLOCK_MONOTONIC value taken just before, and within 10 s of
  // it, which ties the counter to that clock.
  EXPECT_LT(before.QuadPart - mono, 10 * 1000000000LL);
  EXPECT_GE(after.QuadPart, before.QuadPart);

  double run1, delta1, run2, delta2;
  GetRunningNDeltaTime(&run1, &delta1);
  GetRunningNDeltaTime(&run2, &delta2);
  EXPECT_GE(run2, run1);
  EXPECT_GE(delta2, 0.0);
  // Delta is in milliseconds and running time in seconds, so delta can be at most 1000 times the
  // running-time difference; 1e-6 allows for rounding.
  EXPECT_LE(delta2, 1000.0 * (run2 - run1) + 1e-6);
}

TEST(Clock, DateTimeIsSixteenCharactersOfLocalTime) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto expected = [](time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    // 4-digit year, 3-letter month, space-padded 2-digit day, '-', then hhmmss: 4+3+2+1+6 = 16
    // characters.
    snprintf(buf, sizeof buf, "%04d%s%2d-%02d%02d%02d", tm.tm_year + 1900, kMonths[tm.tm_mon],
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(buf);
  };
  const time_t before = time(nullptr);
  char text[DATE_TIME_STRING_SIZE + 4];
  memset(text, 'Z', sizeof text);
  GenDateTimeString(text);
  const time_t after = time(nullptr);
  EXPECT_EQ(strlen(text), 16u);
  EXPECT_EQ(text[17], 'Z');
  EXPECT_TRUE(MatchesWhole(text, "[0-9]{4}[A-Z][a-z]{2}[ 1-3][0-9]-[0-9]{6}")) << text;
  // The second may change between the two time() calls, so either expected text is accepted.
  EXPECT_TRUE(text == expected(before) || text == expected(after)) << text;

  char small[8];
  GenDateTimeStringN(small, sizeof small);
  // With a size of 8, the N variant writes the first 7 characters plus a terminator.
  EXPECT_EQ(std::string(small), std::string(text).substr(0, 7));
}

TEST_F(TimingLog, StepStopwatchRecordsAtMost100StepsAndPrintsThem) {
  t_DebugTiming timer;
  // The 0xAB fill shows that InitDebugTimer sets every field, not just some of them.
  memset(&timer, 0xAB, sizeof timer);
  InitDebugTimer(&timer);
  EXPECT_EQ(timer.currentStep, 0);
  EXPECT_EQ(TotalMillisecDebugTimer(&timer), 0u);
  for (const t_Steps& s : timer.debugSteps) {
    ASSERT_EQ(s.stepDataValid, 0);
    ASSERT_EQ(s.step_Elapsed_MilliSec, 0u);
    ASSERT_STREQ(s.stepDescription, "");
  }
  // Start the stopwatch five seconds in the past instead of sleeping.
  timer.stepTimer.QuadPart -= 5000000000LL;
  EXPECT_GE(GetElapsedWinTime_MicroSec(&timer.stepTimer), 5000000u);

  // The 101 snapshots overflow the 100 slots: the 101st is not recorded and currentStep stays at
  // 100.
  for (int i = 1; i <= 101; ++i) {
    const std::string desc = "step " + std::to_string(i);
    SnapshotDebugTimer(&timer, desc.c_str());
  }
  EXPECT_EQ(timer.currentStep, 100);
  EXPECT_FALSE(timer.debugSteps[99].stepDataValid == 0);
  const uint32_t last = timer.debugSteps[99].step_Elapsed_MilliSec;
  EXPECT_GE(last, 5000u);
  EXPECT_GE(last, timer.debugSteps[0].step_Elapsed_MilliSec);
  EXPECT_EQ(TotalMillisecDebugTimer(&timer), last);
  // Each recorded description is the caller's text followed by " completed at " and the elapsed
  // milliseconds.
  EXPECT_EQ(std::string(timer.debugSteps[99].stepDescription),
            "step 100 completed at " + std::to_string(last));

  char summary[] = "Summary of steps";
  PrintStepsDebugTimer(&timer, summary);
  std::istringstream log(ReadWholeFile(kLog));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  // 103 lines: the prefixed summary, a blank line, the 100 step descriptions, and a closing blank
  // line.
  ASSERT_EQ(lines.size(), 103u);
  EXPECT_EQ(lines[0].substr(PrefixLength(lines[0])), "Summary of steps");
  EXPECT_GT(PrefixLength(lines[0]), 0u);
  EXPECT_EQ(lines[1], "");
  for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[2 + i], timer.debugSteps[i].stepDescription);
  EXPECT_EQ(lines[102], "");
}

TEST(StepStopwatch, LongDescriptionsAreCutAt259Characters) {
  t_DebugTiming timer;
  InitDebugTimer(&timer);
  const std::string desc(400, 'd');
  SnapshotDebugTimer(&timer, desc.c_str());
  EXPECT_EQ(strlen(timer.debugSteps[0].stepDescription), 259u);
  EXPECT_EQ(timer.currentStep, 1);
  // With one step recorded, the total equals that step's elapsed milliseconds.
  EXPECT_EQ(TotalMillisecDebugTimer(&timer), timer.debugSteps[0].step_Elapsed_MilliSec);
}

}  // namespace
