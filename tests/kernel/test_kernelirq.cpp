// test_kernelirq.cpp: interrupt counts and waits of the local boards against
// the driver stand-in, with interrupts raised from another thread.
#include "kernelirq.h"

#include <errno.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "kernelboard.h"
#include "kerneldev.h"
#include "waituntil.h"
#include "zolterrcodes.h"

namespace {

using namespace std::chrono_literals;

// Devices 0 and 1 are opened for every test; any other device stays closed.
class KernelInterrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadBoard(kTwoCarriers), "");
    ASSERT_EQ(OpenKernelDevice(0), 0);
    ASSERT_EQ(OpenKernelDevice(1), 0);
  }
  void TearDown() override { CloseAllKernelDevices(); }

  // Waits (boundedly) until `n` threads block in the stand-in.
  static bool AwaitBlocked(int n) {
    // Being blocked inside the simulated driver, not just started, is what ensures a later raise
    // arrives during the wait.
    return WaitUntil([n] { return zavlink_blocked_waiters() >= n; });
  }
};

TEST_F(KernelInterrupts, CountsChannelsAndLineComeFromTheDriver) {
  // Two interrupts on channel 2 and one on channel 5 give a total of 3, counts of 2 and 1, and a
  // channel shadow with bits 2 and 5 set: 0x04 | 0x20 = 0x24.
  ASSERT_EQ(zavlink_raise_interrupt(0, 2), 0);
  ASSERT_EQ(zavlink_raise_interrupt(0, 2), 0);
  ASSERT_EQ(zavlink_raise_interrupt(0, 5), 0);
  unsigned int count = 0;
  ASSERT_EQ(Zav_Get_Interrupt_Count(0, &count), 0);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(Zav_Get_Channel_Interrupt_Count(0, 2, &count), 0);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(Zav_Get_Channel_Interrupt_Count(0, 5, &count), 0);
  EXPECT_EQ(count, 1u);
  BYTE shadow = 0;
  ASSERT_EQ(Zav_Get_Interrupt_Channels(0, &shadow), 0);
  EXPECT_EQ(shadow, 0x24);
  int line = 0;
  ASSERT_EQ(Get_IRQ_Number(0, &line), 0);
  EXPECT_EQ(line, 11);
  ASSERT_EQ(Get_IRQ_Number(1, &line), 0);
  EXPECT_EQ(line, 12);
  // Device 1 saw none of the raises, so counts are kept per device.
  ASSERT_EQ(Zav_Get_Interrupt_Count(1, &count), 0);
  EXPECT_EQ(count, 0u);
}

TEST_F(KernelInterrupts, AFailedRequestGivesItsOwnCode) {
  struct Case {
    int request;
    int want;
    int (*call)();
  };
  // Each entry pairs a driver request number with the code its wrapper must return when that
  // request fails. Module and multiple waits share eKernelWaitFailed.
  const Case cases[] = {
      {2, egetintcount,
       [] {
         unsigned int n;
         return Zav_Get_Interrupt_Count(0, &n);
       }},
      {3, egetchintcount,
       [] {
         unsigned int n;
         return Zav_Get_Channel_Interrupt_Count(0, 1, &n);
       }},
      {4, egetintchannels,
       [] {
         BYTE b;
         return Zav_Get_Interrupt_Channels(0, &b);
       }},
      {5, egetirq,
       [] {
         int l;
         return Get_IRQ_Number(0, &l);
       }},
      {6, egeteventhand1, [] { return Zav_Wait_For_Interrupt(0); }},
      {8, eKernelWaitFailed, [] { return Zav_Wait_For_Module_Interrupt(0, 1, 10); }},
      {9, eKernelWaitFailed,
       [] {
         t_ZavDevModPair pair{0, 1};
         DWORD bits = 0;
         return Zav_Wait_For_Multiple_Interrupts(1, &pair, 10, &bits);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_EQ(zavlink_inject_errno(0, c.request, EIO, 1), 0);
    EXPECT_EQ(c.call(), c.want);
  }
  // A channel the driver does not have is refused by the driver.
  unsigned int n = 0;
  // Channel 9 reaches the driver and comes back as egetchintcount. A module wait on bank 9, by
  // contrast, is refused with ekernelbadparam before anything is asked.
  EXPECT_EQ(Zav_Get_Channel_Interrupt_Count(0, 9, &n), egetchintcount);
}

TEST_F(KernelInterrupts, CallsOnABadOrClosedDeviceAskNothing) {
  // Marking the log first shows that none of the bad calls below reached the driver.
  const uint32_t from = zavlink_log_count();
  unsigned int n = 0;
  BYTE b = 0;
  int line = 0;
  // -1 and 32 are outside the device range and 3 is in range but not opened; here all three give
  // ekernelbadparam.
  for (int dev : {-1, 3, 32}) {
    SCOPED_TRACE(dev);
    EXPECT_EQ(Zav_Wait_For_Interrupt(dev), ekernelbadparam);
    EXPECT_EQ(Zav_Wait_For_Interrupt_Timeout(dev, 5), ekernelbadparam);
    EXPECT_EQ(Zav_Get_Interrupt_Count(dev, &n), ekernelbadparam);
    EXPECT_EQ(Zav_Get_Channel_Interrupt_Count(dev, 0, &n), ekernelbadparam);
    EXPECT_EQ(Zav_Get_Interrupt_Channels(dev, &b), ekernelbadparam);
    EXPECT_EQ(Get_IRQ_Number(dev, &line), ekernelbadparam);
    EXPECT_EQ(Zav_Wait_For_Module_Interrupt(dev, 1, 5), ekernelbadparam);
  }
  EXPECT_EQ(Zav_Wait_For_Module_Interrupt(0, 9, 5), ekernelbadparam);
  EXPECT_EQ(Zav_Wait_For_Module_Interrupt(0, -1, 5), ekernelbadparam);
  EXPECT_EQ(Zav_Get_Interrupt_Count(0, nullptr), ekernelbadparam);
  EXPECT_EQ(zavlink_log_count(), from);
  // These four calls return 0 for an open device and bank 1, even with a null handle.
  EXPECT_EQ(Zav_Request_Interrupt_Notification(0, 1, nullptr), 0);
  EXPECT_EQ(Zav_Cancel_Interrupt_Notification(0, 1), 0);
  EXPECT_EQ(Release_Event_Handle_For_Module(0, 1), 0);
  EXPECT_EQ(Zav_Initialize_Interrupt_For_Module(0, 1), 0);
}

TEST_F(KernelInterrupts, AModuleWaitReturnsWhenAnotherThreadRaisesItsBank) {
  // The 60 s time-out is long enough that, within the test, only a raise on bank 3 can end the
  // wait.
  auto waiter =
      std::async(std::launch::async, [] { return Zav_Wait_For_Module_Interrupt(0, 3, 60000); });
  ASSERT_TRUE(AwaitBlocked(1));
  ASSERT_EQ(zavlink_raise_interrupt(0, 2), 0);  // another bank: still waiting
  // Still blocked after 20 ms, so the bank 2 raise did not wake it.
  EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
  ASSERT_EQ(zavlink_raise_interrupt(0, 3), 0);
  EXPECT_EQ(waiter.get(), 0);
}

TEST_F(KernelInterrupts, AModuleWaitTimesOut) {
  // With nothing pending, a 20 ms wait times out. The raise that follows stays pending until one
  // wait takes it.
  EXPECT_EQ(Zav_Wait_For_Module_Interrupt(0, 1, 20), ekerneltimeout);
  // An interrupt that came before the wait is not lost.
  ASSERT_EQ(zavlink_raise_interrupt(0, 1), 0);
  EXPECT_EQ(Zav_Wait_For_Module_Interrupt(0, 1, 20), 0);
  EXPECT_EQ(Zav_Wait_For_Module_Interrupt(0, 1, 20), ekerneltimeout);
}

TEST_F(KernelInterrupts, TheWholeDeviceWaitHasNoTimeOut) {
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    // Module 255 waits on the whole device and ignores its 10 ms time-out; a raise on any bank,
    // here 7, ends it.
    EXPECT_EQ(Zav_Wait_For_Module_Interrupt(0, 255, 10), 0);
    done = true;
  });
  ASSERT_TRUE(AwaitBlocked(1));
  std::this_thread::sleep_for(50ms);  // well past the 10 ms it was given
  EXPECT_FALSE(done);
  ASSERT_EQ(zavlink_raise_interrupt(0, 7), 0);
  waiter.join();
  EXPECT_TRUE(done);
}

TEST_F(KernelInterrupts, AMultipleWaitCoversPairsOfTwoDevices) {
  // Pair i maps to bit i of the result. Raising (1, 5) matches pair 1 and pair 2, the whole of
  // device 1, giving 0x2 | 0x4 = 0x6, while pair 0 stays clear.
  t_ZavDevModPair pairs[] = {{0, 2}, {1, 5}, {1, 255}};
  DWORD bits = 0xFFFF;
  auto waiter = std::async(
      std::launch::async, [&] { return Zav_Wait_For_Multiple_Interrupts(3, pairs, 60000, &bits); });
  ASSERT_TRUE(AwaitBlocked(1));
  ASSERT_EQ(zavlink_raise_interrupt(1, 5), 0);
  ASSERT_EQ(waiter.get(), 0);
  EXPECT_EQ(bits, 0x6u);  // bank 5 of device 1, and device 1 as a whole

  // All pairs travel in one request on the first pair's device.
  const auto log = LogSince(0);
  ASSERT_FALSE(log.empty());
  const zavlink_log_entry& last = log.back();
  // Request 9 is the multiple wait, sent to device 0 with 3 as the pair count.
  EXPECT_EQ(last.op, 9u);
  EXPECT_EQ(last.dev, 0u);
  EXPECT_EQ(last.arg, 3);

  bits = 0xFFFF;
  // A time-out clears the whole bits word, even from 0xFFFF.
  EXPECT_EQ(Zav_Wait_For_Multiple_Interrupts(3, pairs, 20, &bits), ekerneltimeout);
  EXPECT_EQ(bits, 0u);
}

TEST_F(KernelInterrupts, AMultipleWaitRefusesBadPairs) {
  t_ZavDevModPair many[33];
  for (t_ZavDevModPair& p : many) p = {0, 1};
  DWORD bits = 0;
  // 33 pairs exceed the 32 a record holds. Zero pairs and null pointers are refused as well.
  EXPECT_EQ(Zav_Wait_For_Multiple_Interrupts(33, many, 10, &bits), ekernelbadparam);
  EXPECT_EQ(Zav_Wait_For_Multiple_Interrupts(0, many, 10, &bits), ekernelbadparam);
  EXPECT_EQ(Zav_Wait_For_Multiple_Interrupts(1, nullptr, 10, &bits), ekernelbadparam);
  EXPECT_EQ(Zav_Wait_For_Multiple_Interrupts(1, many, 10, nullptr), ekernelbadparam);
  struct Case {
    t_ZavDevModPair pairs[2];
    int want;
  };
  // Range checks apply to every pair, but only the first pair's device must be open: device 3
  // first gives ekerneldevicenotopen, while device 3 second simply lets the wait time out.
  const Case cases[] = {
      {{{0, 1}, {0, 9}}, ekernelbadparam},  {{{0, 1}, {32, 1}}, ekernelbadparam},
      {{{-1, 1}, {0, 1}}, ekernelbadparam}, {{{3, 1}, {0, 1}}, ekerneldevicenotopen},
      {{{0, 255}, {3, 1}}, ekerneltimeout},  // only the first device must be open
  };
  for (const Case& c : cases) {
    t_ZavDevModPair pairs[2] = {c.pairs[0], c.pairs[1]};
    SCOPED_TRACE(pairs[0].nDevice * 1000 + pairs[1].nModule);
    EXPECT_EQ(Zav_Wait_For_Multiple_Interrupts(2, pairs, 10, &bits), c.want);
  }
  // 32 pairs fill the record; the stand-in refuses leftovers other than -1.
  for (int i = 0; i < 32; ++i) many[i] = {i % 2, i % 9};
  // Pairs are (i % 2, i % 9), and only i = 17 gives (1, 8), so this raise sets bit 17 alone.
  ASSERT_EQ(zavlink_raise_interrupt(1, 8), 0);
  ASSERT_EQ(Zav_Wait_For_Multiple_Interrupts(32, many, 10, &bits), 0);
  EXPECT_EQ(bits, 1u << 17);  // the only pair (1, 8)
}

}  // namespace

// Each interrupt is reported by exactly one wait, also when it is raised
// right as a wait's time-out ends: waits of 2 ms in a row, each interrupt
// raised at a moment around the end of the slice the waiter is in.
TEST_F(KernelInterrupts, AnInterruptAtTheEndOfASliceIsReportedOnce) {
  using Clock = std::chrono::steady_clock;
  constexpr DWORD kSliceMs = 2;
  constexpr int kRounds = 400;
  struct Case {
    const char* name;
    int (*wait)();
  };
  const Case cases[] = {
      {"module wait", [] { return Zav_Wait_For_Module_Interrupt(0, 2, kSliceMs); }},
      {"multiple wait",
       [] {
         t_ZavDevModPair pairs[] = {{0, 1}, {0, 2}};
         DWORD bits = 0;
         const int rc = Zav_Wait_For_Multiple_Interrupts(2, pairs, kSliceMs, &bits);
         // Bank 2 is pair index 1, so a report must be exactly 0x2; any other bits return -1 and
         // count as wrong.
         return rc == 0 && bits != 0x2u ? -1 : rc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    std::atomic<int> reported{0}, wrong{0};
    std::atomic<int64_t> sliceStart{0};  // steady-clock ticks as the current wait began
    // Runs timed waits back to back. Time-outs are expected, and any code other than 0 or a
    // time-out counts as wrong.
    std::thread waiter([&] {
      while (!stop) {
        sliceStart = Clock::now().time_since_epoch().count();
        const int rc = c.wait();
        if (rc == 0) ++reported;
        else if (rc != ekerneltimeout) ++wrong;
      }
    });
    int lost = 0;
    for (int k = 0; k < kRounds && lost == 0; ++k) {
      // Raise from 100 us before to 100 us after the end of a slice that
      // began after the last report.
      const int64_t seen = sliceStart;
      // Waiting for a new slice start makes the raise aim at a slice that began after the previous
      // report.
      ASSERT_TRUE(WaitUntil([&] { return sliceStart != seen; }));
      const auto end = Clock::time_point(Clock::duration(sliceStart.load())) +
                       std::chrono::milliseconds(kSliceMs);
      // The offset runs from −100 µs (k = 0) through 0 (k = 10) to +100 µs (k = 20) in 10 µs
      // steps, then repeats.
      const auto at = end + std::chrono::microseconds(k % 21 * 10 - 100);
      // Busy-waits because a sleep cannot reliably hit a point within a few microseconds.
      while (Clock::now() < at) {
      }
      ASSERT_EQ(zavlink_raise_interrupt(0, 2), 0);
      // An interrupt not reported within 2 s counts as lost and ends the rounds.
      if (!WaitUntil([&] { return reported == k + 1; }, 2s)) ++lost;
    }
    stop = true;
    waiter.join();
    EXPECT_EQ(lost, 0) << "an interrupt was consumed without a wait reporting it";
    EXPECT_EQ(wrong, 0);
    // A wait with zero time-out finding nothing shows that no interrupt was left pending after all
    // rounds.
    EXPECT_EQ(Zav_Wait_For_Module_Interrupt(0, 2, 0), ekerneltimeout) << "nothing left pending";
  }
}
