// test_bridgeirq.cpp: remote interrupt wait, stop and count against the
// simulated device over UDP, and the multiple-interrupt wait over remote
// connections and local modules (kernel driver stand-in) mixed, with
// interrupts raised from another thread.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "errcodes.h"
#include "kernelboard.h"
#include "kerneldev.h"
#include "simdevice.h"
#include "simudp.h"
#include "waituntil.h"
#include "zolterrcodes.h"

namespace {

using namespace std::chrono_literals;
using bridgetest::LocalDevice;
using bridgetest::NetDevice;
using zavsim::Port;

constexpr int kRemote0 = 100;  // device 3 module 0, type 4
constexpr int kRemote1 = 101;  // device 3 module 1, type 13
constexpr int kLocal1 = 7;     // device 0 module 1 (bank 1)
constexpr int kLocal5 = 8;     // device 0 module 5 (bank 6)
// Long enough that these waits end on the raised interrupt, not on the deadline.
constexpr DWORD kLongDeadline = 20000;

class BridgeInterrupts : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(sim.ok()) << sim.why();
    // LoadBoard returns an empty string when it succeeds.
    ASSERT_EQ(LoadBoard(kTwoCarriers), "");
    ASSERT_EQ(OpenKernelDevice(0), 0);
    dev().SetModuleInfo(0, 0x04);
    dev().SetModuleInfo(1, 0x0D);
    dev().SetModuleInfo(2, 0x03);  // type 3: no interrupt offsets
    // The registry lists NET device 3 and local device 0. Each test then starts with the two
    // remote connections and the two local registrations in place.
    Registry(NetDevice(3, sim.port()) + LocalDevice(0));
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, kRemote0), 0);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 1, kRemote1), 0);
    ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(0, 1, kLocal1), 0);
    ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(0, 5, kLocal5), 0);
    // Cleared so each test sees only the requests it causes.
    dev().ClearRequests();
  }
  void TearDown() override {
    BridgeFixture::TearDown();
    // The kernel devices are closed only after the fixture's own teardown.
    CloseAllKernelDevices();
  }
  zavsim::SimDevice& dev() { return sim.device(); }

  // Raises the module's interrupt once its wait has armed it.
  void RaiseRemoteWhenArmed(unsigned module) {
    ASSERT_TRUE(WaitUntil([&] { return dev().IsArmed(module); }));
    dev().RaiseInterrupt(module);
  }
  static void RaiseLocalWhenBlocked(int bank) {
    ASSERT_TRUE(WaitUntil([] { return zavlink_blocked_waiters() >= 1; }));
    ASSERT_EQ(zavlink_raise_interrupt(0, bank), 0);
  }
  // Runs the multiple wait on another thread; the caller raises meanwhile.
  std::future<std::pair<int, uint64_t>> StartWait(std::vector<int> handles, DWORD timeout) {
    // The handles are copied into the task, so the caller's list may be a temporary.
    return std::async(std::launch::async, [handles, timeout]() mutable {
      // Bits start as all ones, so a wait that never writes them shows up.
      uint64_t bits = ~uint64_t{0};
      const int rc = b2drmWait_For_Multiple_Interrupts_Jx(static_cast<int>(handles.size()),
                                                          handles.data(), timeout, &bits);
      return std::make_pair(rc, bits);
    });
  }
  // Also: no entry still names the finished wait, whose state is gone.
  static bool NoThreadRuns() {
    // Only the remote handles own notification threads, so only their parameters are checked.
    for (int h : {kRemote0, kRemote1}) {
      const t_InterruptThreadParams& p = remoteDevices[h].intThreadParams;
      if (p.running || p.subscribe || p.wait != nullptr) return false;
    }
    return true;
  }

  zavsim::UdpSim sim;
};

TEST_F(BridgeInterrupts, ARemoteWaitEndsOnTheInterruptOrAfterOneSlice) {
  auto wait = std::async(std::launch::async,
                         [] { return b2drmWaitForModuleInterrupt(kRemote0, kLongDeadline); });
  RaiseRemoteWhenArmed(0);
  EXPECT_EQ(wait.get(), 0);
  EXPECT_EQ(remoteDevices[kRemote0].lastInterruptDataByte, kBridgeNoInterruptDataByte)
      << "UDP delivers no data byte";
  bool armedAtTheRequestOffset = false;
  // The wait armed module 0 by writing at 0xFF86 on the interrupt port.
  for (const auto& r : dev().Requests())
    armedAtTheRequestOffset |= r.port == Port::Interrupt && r.header.offset == 0xFF86;
  EXPECT_TRUE(armedAtTheRequestOffset);

  // A time-out of 0 still waits one slice and then reports ekerneltimeout.
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kRemote1, 0), ekerneltimeout) << "time-out 0: one slice";
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kNumRemoteDevices, 0), eBadRDHandle);
  EXPECT_EQ(b2drmWaitForModuleInterrupt(kLocal1, 0), eBadHandle) << "no interrupt channel";
}

TEST_F(BridgeInterrupts, StopDisarmsAtTheRequestOffsetOnly) {
  EXPECT_EQ(b2drmStopInterruptWait(kRemote1), 0);
  ASSERT_TRUE(WaitUntil([&] { return !dev().Requests().empty(); }));
  const auto r = dev().Requests().front();
  EXPECT_EQ(r.port, Port::Interrupt);
  // A type 13 module's request offset is 0x7012, and the stop writes there.
  EXPECT_EQ(r.header.offset, 0x7012u);
  EXPECT_TRUE(r.header.write());

  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 2, 102), 0);
  dev().Poke8(2, 0, 0x77);
  dev().ClearRequests();
  EXPECT_EQ(b2drmStopInterruptWait(102), 0);
  // Type 3 has no request offset, so the stop sends nothing. The byte is unchanged, and the only
  // recorded request is this read.
  EXPECT_EQ(b2drmReadByteFromDpr(0, "b", 102), 0x77) << "type 3 has no request offset";
  EXPECT_EQ(dev().Requests().size(), 1u);
  EXPECT_EQ(b2drmStopInterruptWait(-1), eBadRDHandle);
}

TEST_F(BridgeInterrupts, CountsComeFromTheModuleCounter) {
  // The counters sit at 0xFF88 for type 4 and at 0x7013 for type 13.
  dev().Poke32(0, 0xFF88, 1234567);
  dev().Poke32(1, 0x7013, 42);
  DWORD count = 0;
  EXPECT_EQ(b2drmGetModuleInterruptCount(kRemote0, &count), 0);
  EXPECT_EQ(count, 1234567u);
  EXPECT_EQ(b2drmGetModuleInterruptCount(kRemote1, &count), 0);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(b2drmGetModuleInterruptCount(200, &count), -33) << "never connected";
  EXPECT_EQ(b2drmGetModuleInterruptCount(574, &count), eBadRDHandle);
}

TEST_F(BridgeInterrupts, TheMultipleWaitWakesOnARemoteInterrupt) {
  auto wait = StartWait({kLocal1, kRemote0, kRemote1}, kLongDeadline);
  RaiseRemoteWhenArmed(1);
  const auto [rc, bits] = wait.get();
  EXPECT_EQ(rc, 0);
  // Position 2 of the list is kRemote1, which is module 1.
  EXPECT_EQ(bits, uint64_t{1} << 2) << "position 2 holds the handle that fired";
  EXPECT_TRUE(NoThreadRuns()) << "every notification thread is joined";
}

TEST_F(BridgeInterrupts, TheMultipleWaitWakesOnALocalInterruptOfItsBank) {
  auto wait = StartWait({kRemote0, kLocal1, kLocal5}, kLongDeadline);
  // Bits follow positions in the list: kLocal5 sits at position 2.
  RaiseLocalWhenBlocked(6);  // module 5 sits in bank 6
  const auto [rc, bits] = wait.get();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(bits, uint64_t{1} << 2);
  EXPECT_TRUE(NoThreadRuns());

  auto onlyLocal = StartWait({kLocal1}, kLongDeadline);
  RaiseLocalWhenBlocked(1);
  EXPECT_EQ(onlyLocal.get().second, 1u);
}

TEST_F(BridgeInterrupts, ADuplicateHandleFiresEveryPosition) {
  auto wait = StartWait({kRemote0, kLocal1, kRemote0}, kLongDeadline);
  RaiseRemoteWhenArmed(0);
  // kRemote0 sits at positions 0 and 2, so one interrupt sets both bits.
  EXPECT_EQ(wait.get().second, 0b101u);
}

TEST_F(BridgeInterrupts, TheMultipleWaitReturnsZeroAtItsDeadline) {
  uint64_t bits = 99;
  int handles[] = {kRemote0, kLocal1};
  // Reaching the deadline is not an error. It returns 0 with no bits set, and a count of 0 also
  // returns 0.
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(2, handles, 150, &bits), 0);
  EXPECT_EQ(bits, 0u);
  EXPECT_TRUE(NoThreadRuns());
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(0, handles, 10, &bits), 0);
}

TEST_F(BridgeInterrupts, ListsThatCannotBeWaitedForAreRefused) {
  uint64_t bits = 0;
  int bad[] = {kRemote0, kNumRemoteDevices};
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(2, bad, 10, &bits), eBadRDHandle);
  int freeEntry[] = {300};
  // Handle 300 is inside the table but not held, so it has nothing to wait on.
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(1, freeEntry, 10, &bits), eBadHandle);
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(-1, bad, 10, &bits), ekappluey);
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(1, nullptr, 10, &bits), ekappluey);

  // 33 distinct local modules do not fit in one kernel wait.
  std::vector<int> many;
  for (int i = 0; i < 33; ++i) {
    const int h = 400 + i;
    ASSERT_EQ(
        b2drmInitNonRemoteAccessToDevice(static_cast<WORD>(4 + i / 8), static_cast<WORD>(i % 8), h),
        0);
    many.push_back(h);
  }
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(33, many.data(), 10, &bits), ekappluey);
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(32, many.data(), 10, &bits), 0)
      << "32 pairs are waited for (the kernel refuses devices that are not open: the deadline ends it)";
}

// A local registration holds the module number; the kernel is asked for
// the module's bank. Modules 0-7 of one board in one wait: each bank's
// interrupt sets the bit of its own module only, and the carrier's bank 4
// sets none.
TEST_F(BridgeInterrupts, EachLocalModuleIsWaitedForOnItsOwnBank) {
  // Modules 0-3 use banks 0-3 and modules 4-7 use banks 5-8, which leaves bank 4 to the carrier.
  constexpr int kBankOfModule[8] = {0, 1, 2, 3, 5, 6, 7, 8};
  std::vector<int> handles;
  for (int m = 0; m < 8; ++m) {
    const int h = 20 + m;
    ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(0, static_cast<WORD>(m), h), 0);
    handles.push_back(h);
  }
  std::vector<BankRaise> steps;
  for (int m = 0; m < 8; ++m) steps.push_back({kBankOfModule[m], uint64_t{1} << m});
  // Raising bank 4 must set no bit, because no module in the list sits on it.
  steps.push_back({4, 0});
  // Each step raises its bank and expects exactly its bits from the wait passed in here.
  ExpectEachBankSetsItsBits(0, steps, [&](DWORD timeout, uint64_t* bits) {
    return b2drmWait_For_Multiple_Interrupts_Jx(8, handles.data(), timeout, bits);
  });
}

}  // namespace
