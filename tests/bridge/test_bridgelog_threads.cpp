// test_bridgelog_threads.cpp: callers' threads and notification threads
// write, open and close the one bridge log at the same time.
#include "bridgelog.h"

#include <stdio.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../diag/testtext.h"
#include "bridgedebug.h"
#include "bridgetable.h"
#include "dbgoptions.h"

namespace {

// The same time prefix as the single-threaded log tests.
const std::string P =
    R"(Runningtime \(sec\): +[0-9]+\.[0-9]{6} \(delta \(ms\) = +-?[0-9]+\.[0-9]{3}\): )";
// Matches one entry from WriteLines.
const std::string kEntry = P + R"(\+\+\+ thread [0-9]+ line [0-9]+)";
// Matches one write trace from WriteLines; offset 0x40 is shown as 64.
const std::string kWrite = P + R"(b2drm: write Word \(t[0-9]+\) value\[ [0-9]+, 0x[0-9a-f]+ \] to )"
                               R"(offset\[ 64, 0x40 \])";

std::vector<std::string> LogLines() {
  std::ifstream in("Bridge2DeviceRawMemory.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each pass writes one entry and one access trace, so count 200 gives 400 lines per thread.
void WriteLines(int thread, int count) {
  char label[16];
  snprintf(label, sizeof label, "t%d", thread);
  for (int i = 0; i < count; ++i) {
    char text[48];
    snprintf(text, sizeof text, "thread %d line %d", thread, i);
    b2drmLog_AddLogEntry(text);
    b2drmTrace_Write(kTraceWord, label, static_cast<DWORD>(i), 0x40);
  }
}

}  // namespace

TEST(BridgeLogThreads, LinesOfConcurrentWritersNeverMix) {
  const int saved = iniOptions.option_Debug_AlwaysOn;
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(WriteLines, t, kLinesEach);
  for (std::thread& th : threads) th.join();
  b2drmStopDebug(-1);
  iniOptions.option_Debug_AlwaysOn = saved;

  const std::vector<std::string> lines = LogLines();
  // Four threads of 200 passes, two lines each, give 1600 lines; none may be lost.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach * 2));
  for (const std::string& line : lines)
    ASSERT_TRUE(MatchesWhole(line, kEntry) || MatchesWhole(line, kWrite)) << line;
}

// Handles start and stop their per-handle log while other threads write
// into it: every line that reaches the file is whole.
TEST(BridgeLogThreads, OpenAndCloseRaceWithWriters) {
  const int saved = iniOptions.option_Debug_AlwaysOn;
  iniOptions.option_Debug_AlwaysOn = 0;
  const int handles[] = {120, 121};
  // Allocated, so that starting and stopping debugging on these handles opens and closes the
  // per-handle log.
  for (int h : handles) remoteDevices[h].allocated = 1;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int h : handles) {
    // Each handle's thread keeps opening and closing the log while the writers run.
    threads.emplace_back([h, &stop] {
      while (!stop) {
        b2drmStartDebug(h);
        b2drmStopDebug(h);
      }
    });
  }
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) writers.emplace_back(WriteLines, t, 300);
  for (std::thread& th : writers) th.join();
  stop = true;
  for (std::thread& th : threads) th.join();

  b2drmStartDebug(handles[0]);  // leave one line in a freshly opened file
  EXPECT_EQ(b2drmLog_AddLogEntry("thread 9 line 0"), 0);
  // Lines that reached the file while the log was open must each be a whole entry.
  for (const std::string& line : LogLines())
    EXPECT_TRUE(MatchesWhole(line, kEntry)) << line;  // no access traces here
  b2drmStopDebug(handles[0]);
  // Both handles have stopped, so the log is closed.
  EXPECT_FALSE(QorbLog_FileIsOpen);
  for (int h : handles) CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
  iniOptions.option_Debug_AlwaysOn = saved;
}
