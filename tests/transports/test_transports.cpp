// test_transports.cpp: one body of channel tests run against every transport
// over real sockets and the USB stand-ins, with the simulated device behind
// them: memory reaches the device in both header versions, interrupt waits
// end as they should, a failed arm write ends the wait at once, the timing
// traces are whole lines, and the last error may be read from any thread.
#include "transportfronts.h"

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "errcodes.h"
#include "filetext.h"
#include "steptiming.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using transports::FrontKind;

// Reply waits of tens of milliseconds: replies come at once on loopback.
uint32_t ShortTimeouts(uint32_t ms) { return ms < 20 ? ms : 20; }

// Waits until the interrupt comes: a transport whose reads wait less than
// the time-out (USB 3: 50 ms) ends the wait early, and the caller waits again.
int WaitForInterrupt(CHost2Dpr& ch, unsigned short module, unsigned offset) {
  int result = ekerneltimeout;
  for (int i = 0; i < 200 && result == ekerneltimeout; ++i)
    ch.Wait_For_Module_Interrupt(module, offset, 10000, &result);
  return result;
}

class Transport : public ::testing::TestWithParam<std::tuple<FrontKind, unsigned>> {
 protected:
  void SetUp() override {
    saved_ = iniOptions;
    InitOptions();
    front_ = std::get<0>(GetParam()).open(std::get<1>(GetParam()));
    ASSERT_TRUE(front_->ok());
  }
  void TearDown() override {
    front_.reset();
    iniOptions = saved_;
  }
  unsigned version() const { return std::get<1>(GetParam()); }

  ScopedWaitHooks hooks_{nullptr, ShortTimeouts};
  t_IniOptions saved_;
  std::unique_ptr<transports::Front> front_;
};

TEST_P(Transport, ReadsAndWritesReachTheModuleMemory) {
  CHost2Dpr& ch = front_->data();
  zavsim::SimDevice& device = front_->device();
  EXPECT_EQ(ch.GetMsgHeaderVersion(), version());
  const unsigned header = version() == 0 ? 6 : 8;

  device.Poke32(2, 0x100, 0x11223344);
  EXPECT_EQ(ch.ReadByteFromDpr(2, 0x101), 0x33);
  EXPECT_EQ(ch.ReadWordFromDpr(2, 0x100), 0x3344);
  EXPECT_EQ(ch.ReadDWordFromDpr(2, 0x100), 0x11223344u);
  EXPECT_EQ(ch.GetLastError(), 0);

  std::vector<uint8_t> pattern(1000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  device.Load(1, 0x200, pattern);
  std::vector<BYTE> bytes(1000);
  ch.ReadByteBufferFromDpr(1, 0x200, bytes.data(), 1000);
  EXPECT_EQ(ch.GetLastError(), 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), pattern);
  std::vector<DWORD> dwords(100);
  ch.ReadDWordBufferFromDpr(1, 0x200, dwords.data(), 100, 0);
  EXPECT_EQ(dwords[99], device.Peek32(1, 0x200 + 396));

  // A FIFO read takes every word from the one offset.
  device.Poke16(3, 0x40, 0xABCD);
  std::vector<WORD> fifo(300);
  device.ClearRequests();
  ch.ReadWordBufferFromDpr(3, 0x40, fifo.data(), 300, CMDWORD_FIFO);
  EXPECT_EQ(ch.GetLastError(), 0);
  EXPECT_EQ(fifo[0], 0xABCD);
  EXPECT_EQ(fifo[299], 0xABCD);
  for (const auto& r : device.Requests()) EXPECT_EQ(r.header.offset, 0x40u);

  // Enough words for several messages of the transport's largest size: each
  // chunk but the last is confirmed by a one-word read of offset 0.
  const unsigned perChunk = (ch.GetMaxMessageSizeSupported() - header) / 2;
  const unsigned count = 2 * perChunk + 7;
  std::vector<WORD> words(count);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<WORD>(0x1000 + i);
  device.ClearRequests();
  ch.WriteWordBufferToDpr(5, 0x800, words.data(), count, 0);
  EXPECT_EQ(ch.GetLastError(), 0);
  ASSERT_TRUE(WaitUntil([&] { return device.Peek16(5, 0x800 + 2 * (count - 1)) == words.back(); }));
  for (size_t i = 0; i < words.size(); ++i)
    ASSERT_EQ(device.Peek16(5, 0x800 + 2 * i), words[i]) << i;
  std::vector<std::pair<bool, uint32_t>> seen;
  for (const auto& r : device.Requests()) {
    seen.emplace_back(r.header.write(), r.header.count);
    EXPECT_LE(r.length, ch.GetMaxMessageSizeSupported());
  }
  const std::vector<std::pair<bool, uint32_t>> want = {
      {true, perChunk}, {false, 1}, {true, perChunk}, {false, 1}, {true, 7}, {false, 1}};
  EXPECT_EQ(seen, want);

  std::vector<WORD> back(count);
  ch.ReadWordBufferFromDpr(5, 0x800, back.data(), count, 0);
  EXPECT_EQ(back, words);

  ch.WriteDWordToDpr(6, 0x10, 0xCAFEF00D);
  EXPECT_TRUE(WaitUntil([&] { return device.Peek32(6, 0x10) == 0xCAFEF00Du; }));
}

TEST_P(Transport, AnInterruptEndsTheWaitAndSilenceTimesOut) {
  CHost2Dpr& ch = front_->interrupts();
  zavsim::SimDevice& device = front_->device();
  std::thread firmware([&] {
    if (WaitUntil([&] { return device.IsArmed(3); })) device.RaiseInterrupt(3, 1);
  });
  const int result = WaitForInterrupt(ch, 3, 0x7E);
  firmware.join();
  EXPECT_GE(result, 0);

  int again = 0;
  ch.Wait_For_Module_Interrupt(3, 0x7E, 30, &again);
  EXPECT_EQ(again, ekerneltimeout);
}

TEST_P(Transport, AFailedArmWriteEndsTheWaitAtOnceWithItsError) {
  CHost2Dpr& ch = front_->interrupts();
  front_->FailInterruptWrites(true);
  int result = 0;
  // Were the failure ignored, the wait would read for the full ten minutes.
  ch.Wait_For_Module_Interrupt(2, 0x40, 600000, &result);
  EXPECT_LT(result, 0);
  EXPECT_NE(result, ekerneltimeout);
  if (&ch == &front_->data())
    EXPECT_EQ(ch.GetLastError(), 0) << "the data channel's last error is no interrupt wait's";
  else EXPECT_EQ(result, ch.GetLastError());
  EXPECT_FALSE(front_->device().IsArmed(2));

  front_->FailInterruptWrites(false);
  std::thread firmware([&] {
    if (WaitUntil([&] { return front_->device().IsArmed(2); }))
      front_->device().RaiseInterrupt(2, 1);
  });
  result = WaitForInterrupt(ch, 2, 0x40);
  firmware.join();
  EXPECT_GE(result, 0) << "the link works again";
}

TEST_P(Transport, TimingTracesOfAWaitAreWholeLines) {
  CloseTimeStampLog();  // the timing log opens again here, in this test's directory
  iniOptions.option_Debug_MeasureIntTiming = 1;
  int result = 0;
  front_->interrupts().Wait_For_Module_Interrupt(1, 0x10, 30, &result);
  iniOptions.option_Debug_MeasureIntTiming = 0;
  EXPECT_EQ(result, ekerneltimeout);
  CloseTimeStampLog();

  std::vector<std::string> lines;
  std::istringstream log(ReadWholeFile("QorbTiming.log"));
  const std::string prefixEnd = "): ";
  for (std::string line; std::getline(log, line);) {
    ASSERT_EQ(line.rfind("Runningtime (sec): ", 0), 0u) << line;
    const size_t text = line.find(prefixEnd, line.find("(delta (ms) = "));
    ASSERT_NE(text, std::string::npos) << line;
    lines.push_back(line.substr(text + prefixEnd.size()));
  }
  EXPECT_EQ(lines, front_->TimeoutTraces(30));
}

// Several threads share one channel, as the channel allows; one of them
// reads the last error while the others' operations set it.
TEST_P(Transport, TheLastErrorMayBeReadWhileOtherThreadsSetIt) {
  CHost2Dpr& ch = front_->data();
  front_->device().Poke16(1, 0x20, 0x5A5A);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread watcher([&] {
    while (!stop) {
      const int e = ch.GetLastError();
      if (e != 0 && e != ekappluey) ++wrong;
    }
  });
  std::vector<std::thread> users;
  for (int t = 0; t < 3; ++t) {
    users.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (ch.ReadWordFromDpr(1, 0x20) != 0x5A5A) ++wrong;
        ch.ReadWordFromDpr(9, 0);  // refused: module above 7
        ch.WriteWordToDpr(1, 0x40 + 2 * t, static_cast<WORD>(i));
      }
    });
  }
  for (auto& u : users) u.join();
  stop = true;
  watcher.join();
  EXPECT_EQ(wrong, 0);
}

// The read that paces writes may fail to go out (five failed sends here);
// then no read stands between the writes, so the write that needed it is not
// sent either and reports the read's code, and the next write tries the read
// again. The same holds for the chunks of a split buffer write.
TEST_P(Transport, WritesWaitForAPacingReadThatWentOut) {
  CHost2Dpr& ch = front_->data();
  zavsim::SimDevice& device = front_->device();
  device.ClearRequests();
  constexpr int kReadSends = 5;

  for (int i = 0; i < 10; ++i) ch.WriteWordToDpr(2, 0x10 + 2 * i, static_cast<WORD>(0x100 + i));
  EXPECT_EQ(ch.GetLastError(), 0);
  front_->FailDataSends(kReadSends);
  ch.WriteWordToDpr(2, 0x30, 0xBEEF);
  EXPECT_LT(ch.GetLastError(), 0) << "the eleventh write went without a read before it";
  ch.WriteWordToDpr(2, 0x32, 0xF00D);
  EXPECT_EQ(ch.GetLastError(), 0) << "the next write tries the read again";

  for (int i = 0; i < 9; ++i) ch.WriteWordToDpr(2, 0x40, static_cast<WORD>(i));
  const unsigned header = version() == 0 ? 6 : 8;
  const unsigned perChunk = (ch.GetMaxMessageSizeSupported() - header) / 2;
  std::vector<WORD> words(2 * perChunk + 7, 0x7A7A);
  front_->FailDataSends(kReadSends);
  ch.WriteWordBufferToDpr(5, 0x800, words.data(), static_cast<unsigned>(words.size()), 0);
  EXPECT_LT(ch.GetLastError(), 0) << "the first chunk went without a read before it";
  ch.WriteWordBufferToDpr(5, 0x800, words.data(), static_cast<unsigned>(words.size()), 0);
  EXPECT_EQ(ch.GetLastError(), 0);

  // 10 W; R W; 9 W; R and three chunks, each confirmed by a read.
  const size_t expected = 10 + 2 + 9 + 7;
  ASSERT_TRUE(WaitUntil([&] { return device.Requests().size() >= expected; }))
      << device.Requests().size();
  const auto requests = device.Requests();
  EXPECT_EQ(requests.size(), expected);
  EXPECT_EQ(zavsim::LongestWriteRun(requests), 10u);
  EXPECT_EQ(device.Peek16(2, 0x30), 0) << "a refused write reached the module";
  EXPECT_EQ(device.Peek16(2, 0x32), 0xF00D);
  EXPECT_EQ(device.Peek16(5, 0x800 + 2 * (words.size() - 1)), 0x7A7A);
}

std::string Name(const ::testing::TestParamInfo<Transport::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_v" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Every, Transport,
                         ::testing::Combine(::testing::ValuesIn(transports::AllFronts()),
                                            ::testing::Values(0u, 1u)),
                         Name);

}  // namespace
