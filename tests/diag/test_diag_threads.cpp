// test_diag_threads.cpp: the shared diagnostics state under several threads:
// trace lines, the timing log being closed meanwhile, per-thread fallback
// error texts, the recursive lock and a logger used under it.
#include "critsect.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errtexts.h"
#include "logger.h"
#include "steptiming.h"
#include "testtext.h"

namespace {

// Shared thread count; the trace-line pattern below captures the thread number as a single digit,
// so more than 10 threads would make lines fail to match.
constexpr int kThreads = 8;

TEST(DiagThreads, ConcurrentTraceLinesStayWholeAndInTimeOrder) {
  // Closing first makes the next print create the log again, empty and in the current directory,
  // so the count at the end sees only this test's lines.
  CloseTimeStampLog();
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        if (i % 50 == 0) {
          char prefix[RUNNING_N_DELTA_STRING_SIZE];
          GenRunningNDeltaString(prefix);
        }
        ASSERT_EQ(TimeStampFPrint("thread %d line %d", t, i), 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  CloseTimeStampLog();

  const std::string pattern =
      R"(Runningtime \(sec\): +([0-9]+\.[0-9]{6}) \(delta \(ms\) = +[0-9]+\.[0-9]{3}\): )"
      R"(thread ([0-9]) line ([0-9]+))";
  std::istringstream log(ReadWholeFile("QorbTiming.log"));
  std::vector<int> next(kThreads, 0);
  double previous = 0;
  int count = 0;
  for (std::string text; std::getline(log, text); ++count) {
    std::vector<std::string> m;
    // m receives only the three captured groups (running time, thread, line number), not the whole
    // match, so m[0] is the running time.
    ASSERT_TRUE(MatchesWhole(text, pattern, &m)) << text;
    ASSERT_EQ(m.size(), 3u);
    const double running = strtod(m[0].c_str(), nullptr);
    // Running times must not decrease across all threads: no thread writes its line between
    // another thread's time stamp and that thread's write.
    EXPECT_GE(running, previous) << "lines are written in the order of their times";
    previous = running;
    const int t = std::stoi(m[1]);
    // next[t] is the line number expected next from thread t. It starts at 0 and rises by one per
    // matched line, so a lost or reordered line fails here.
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "each thread's lines in its own order";
  }
  // 8 threads × 200 lines = 1600. Together with the whole-line matches, this shows that no line
  // was split, merged or lost.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(DiagThreads, ClosingTheLogWhileOthersPrintIsSafe) {
  CloseTimeStampLog();
  std::atomic<bool> stop{false};
  std::vector<std::thread> printers;
  for (int t = 0; t < 4; ++t) {
    printers.emplace_back([&stop, t] {
      // Printers run until stop is set, so their prints overlap the close-and-reopen rounds below.
      // No return value is checked: the test passes unless something crashes or hangs.
      for (int i = 0; !stop.load(); ++i) {
        TimeStampFPrint("printer %d line %d", t, i);
        JustFPrint("more %d\n", i);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    CloseTimeStampLog();
    // Reopening straight after each close means printers meet both a closed and an open log.
    InitProfiler();
  }
  stop = true;
  for (auto& th : printers) th.join();
  CloseTimeStampLog();
}

TEST(DiagThreads, FallbackTextsOfTwoThreadsDoNotMix) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      // Each thread asks for its own unlisted code, -5000 to -5007, so a text carrying another
      // thread's number counts as wrong.
      const int code = -5000 - t;
      const std::string want = "No such error " + std::to_string(code);
      for (int i = 0; i < 2000; ++i) {
        const char* text = Print_Error_QORB(code);
        if (want != text) ++wrong;
        char buf[255];
        // 254, one less than the buffer, is a character count; the terminator goes after those
        // characters.
        Get_Error_String_QORB(code, sizeof buf - 1, buf);
        if (want != buf) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DiagThreads, RecursiveLockIsReentrantAndExcludesOtherThreads) {
  CCriticalSectionSynchronization cs;
  cs.Lock();
  // A second Lock by the same thread returns rather than blocking; two Unlocks are then needed
  // before another thread can take the lock.
  cs.Lock();
  std::atomic<int> otherTry{-1};
  // The trying thread is joined before the result is read, so otherTry holds its trylock result,
  // not the initial -1.
  std::thread([&] { otherTry = pthread_mutex_trylock(&cs.crtiticalSection); }).join();
  EXPECT_EQ(otherTry.load(), EBUSY);
  cs.Unlock();
  std::thread([&] { otherTry = pthread_mutex_trylock(&cs.crtiticalSection); }).join();
  EXPECT_EQ(otherTry.load(), EBUSY) << "still held once";
  cs.Unlock();
  std::thread([&] {
    otherTry = pthread_mutex_trylock(&cs.crtiticalSection);
    // On success the other thread releases the mutex at once, so cs is not left held by a thread
    // that has ended.
    if (otherTry == 0) pthread_mutex_unlock(&cs.crtiticalSection);
  }).join();
  EXPECT_EQ(otherTry.load(), 0);
}

TEST(DiagThreads, LoggerUnderItsUsersLockLosesNoLine) {
  CCriticalSectionSynchronization cs;
  CLogger log;
  log.TurnOnLogToFile("shared.log");
  constexpr int kLines = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // All four threads add the same lines while holding cs, so the logger's own work runs nested
    // inside a caller's lock.
    threads.emplace_back([&] {
      for (int i = 0; i < kLines; ++i) {
        cs.Lock();
        // The prefix holds a '%', which the logger writes as it stands, so every line starts with
        // "T%: line ".
        log.AddToLogWithPrefix("line %d", "T%: ", i);
        cs.Unlock();
      }
    });
  }
  for (auto& th : threads) th.join();
  int queued = 0;
  std::string line;
  while (log.GetNextLogEntry(line)) {
    EXPECT_EQ(line.rfind("T%: line ", 0), 0u) << line;
    ++queued;
  }
  // 400 lines must all still be queued, so this relies on CLogger::kMaxQueuedLines being at least
  // 400; otherwise the oldest lines would be dropped.
  EXPECT_EQ(queued, 4 * kLines);
  const std::string file = ReadWholeFile("shared.log");
  // Each file line ends in '\n', so counting newlines counts the written lines.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4 * kLines);
}

}  // namespace
