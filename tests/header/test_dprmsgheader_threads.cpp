// test_dprmsgheader_threads.cpp: headers of different channels export from
// different threads and share one debug-byte counter.
#include "dprmsgheader.h"

#include <array>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"

TEST(MsgHeaderThreads, EveryCounterValueIsHandedOutOncePerTurn) {
  const int saved = iniOptions.option_MsgHeader_DebugByte;
  iniOptions.option_MsgHeader_DebugByte = -1;
  constexpr int kThreads = 4;
  constexpr int kExportsEach = 256 * 16;
  std::vector<std::array<int, 256>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      seen[t].fill(0);
      CDprMsgHeader h;  // each thread is a channel with a header of its own
      h.SetMsgHeaderVer(1);
      h.SetCmdWord(static_cast<WORD>(t));
      BYTE wire[kMaxDprMsgHeaderSize];
      for (int i = 0; i < kExportsEach; ++i) {
        h.ExportToMsgHeader(wire);
        ++seen[t][wire[7]];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  iniOptions.option_MsgHeader_DebugByte = saved;

  // kThreads * kExportsEach is a whole number of turns of the counter, so a
  // counter that loses no step hands out each value equally often.
  for (int value = 0; value < 256; ++value) {
    int total = 0;
    for (int t = 0; t < kThreads; ++t) total += seen[t][value];
    EXPECT_EQ(total, kThreads * kExportsEach / 256) << "debug byte " << value;
  }
}
