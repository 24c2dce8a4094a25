// test_logger.cpp: the line logger's queue (order, bound, switches), its file
// output, its cuts at 1023 characters and prefixes holding '%'.
#include "logger.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testtext.h"

namespace {

std::string Next(CLogger& log) {
  std::string line = "<none>";
  log.GetNextLogEntry(line);
  return line;
}

TEST(Logger, QueuesFormattedLinesOldestFirst) {
  CLogger log;
  std::string line = "unchanged";
  EXPECT_FALSE(log.GetNextLogEntry(line));
  EXPECT_EQ(line, "unchanged");

  log.AddToLog("first %d", 1);
  log.AddToLog("second %s", "two");
  EXPECT_EQ(Next(log), "first 1");
  EXPECT_EQ(Next(log), "second two");
  EXPECT_FALSE(log.GetNextLogEntry(line));

  // While the internal log is off, AddToLog queues nothing; turning it back on resumes queueing.
  log.TurnOffInternalLog();
  log.AddToLog("not queued");
  EXPECT_FALSE(log.GetNextLogEntry(line));
  log.TurnOnInternalLog();
  log.AddToLog("a");
  log.AddToLog("b");
  log.Clear();
  EXPECT_FALSE(log.GetNextLogEntry(line));
}

TEST(Logger, TheQueueDropsItsOldestLinesWhenFull) {
  CLogger log;
  const size_t extra = 5;
  for (size_t i = 0; i < CLogger::kMaxQueuedLines + extra; ++i) log.AddToLog("line %zu", i);
  size_t count = 0;
  std::string line, first;
  while (log.GetNextLogEntry(line)) {
    if (count++ == 0) first = line;
  }
  EXPECT_EQ(count, CLogger::kMaxQueuedLines);
  EXPECT_EQ(first, "line " + std::to_string(extra));
  EXPECT_EQ(line, "line " + std::to_string(CLogger::kMaxQueuedLines + extra - 1));
}

TEST(Logger, LinesAreCutAt1023Characters) {
  CLogger log;
  log.TurnOnLogToFile("cut.log");
  const std::string longText(2000, 'x');
  log.AddToLog("%s", longText.c_str());
  // The 2000-character line is cut to 1023 both in the queue and in the file, where a newline
  // follows.
  EXPECT_EQ(Next(log), std::string(1023, 'x'));
  EXPECT_EQ(ReadWholeFile("cut.log"), std::string(1023, 'x') + "\n");
}

TEST(Logger, PrefixIsWrittenAsItStands) {
  struct Case {
    const char* name;
    std::string prefix;
    const char* format;
    std::string want;
  };
  // A prefix's '%' is never taken as a conversion: the single argument 42 always goes to the
  // format's %d.
  const Case cases[] = {
      {"plain", "Dev0Mod1: ", "value %d", "Dev0Mod1: value 42"},
      {"percent in prefix", "50%d %s done: ", "value %d", "50%d %s done: value 42"},
      {"lone percent at the end", "100%", "=%d", "100%=42"},
      {"empty prefix", "", "value %d", "value 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLogger log;
    log.AddToLogWithPrefix(c.format, c.prefix.c_str(), 42);
    EXPECT_EQ(Next(log), c.want);
  }
}

TEST(Logger, JoinedFormatIsCutAt1023WithoutSplittingAConversion) {
  CLogger log;
  // 1020 prefix characters leave room for "ab" and a lone '%', which is cut.
  const std::string prefix(1020, 'p');
  log.AddToLogWithPrefix("ab%dcd", prefix.c_str(), 7);
  EXPECT_EQ(Next(log), prefix + "ab");
  // The same with the prefix's own '%' doubled: each still counts as one.
  const std::string percents(600, '%');
  // The cut falls at 1023 format characters. 511 doubled pairs take 1022 and 't' takes the last
  // one, so 512 characters print.
  log.AddToLogWithPrefix("tail", percents.c_str());
  const std::string got = Next(log);
  EXPECT_EQ(got, std::string(511, '%') + "t") << "511 escaped pairs and one format character";
}

TEST(Logger, FileLinesAreFlushedAndTheFileIsTruncatedOnOpen) {
  WriteWholeFile("chan.log", "old contents\n");
  CLogger log;
  log.TurnOnLogToFile("chan.log");
  // Opening the file truncates it, dropping the earlier contents.
  EXPECT_EQ(ReadWholeFile("chan.log"), "");
  log.AddToLog("one %d", 1);
  EXPECT_EQ(ReadWholeFile("chan.log"), "one 1\n") << "written before any Flush";
  log.TurnOffLogToFile();
  log.AddToLog("two");
  log.Flush();
  // After TurnOffLogToFile, lines are still queued but no longer written to the file, even after
  // Flush.
  EXPECT_EQ(ReadWholeFile("chan.log"), "one 1\n");
  EXPECT_EQ(Next(log), "one 1");
  EXPECT_EQ(Next(log), "two");
}

TEST(Logger, AFileThatCannotBeOpenedLosesOnlyTheFileLines) {
  CLogger log;
  // Opening fails because the directory does not exist; only file output is lost, and the queue
  // still works.
  log.TurnOnLogToFile("no-such-dir/x.log");
  log.AddToLog("still queued");
  log.Flush();
  EXPECT_EQ(Next(log), "still queued");
}

TEST(Logger, DoesNotFollowAPlantedSymlink) {
  WriteWholeFile("victim", "precious\n");
  // chan.log is a symlink to victim. Logging must neither write through it nor stop queueing.
  ASSERT_EQ(symlink("victim", "chan.log"), 0);
  CLogger log;
  log.TurnOnLogToFile("chan.log");
  log.AddToLog("line");
  EXPECT_EQ(ReadWholeFile("victim"), "precious\n");
  EXPECT_EQ(Next(log), "line");
}

}  // namespace
