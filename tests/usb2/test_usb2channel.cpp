// test_usb2channel.cpp: the USB 2 transport end to end: the channel engine
// over libfifo2, the stand-in and simulated bridges with the device model
// behind them.
#include "usb2channel.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "errcodes.h"
#include "filetext.h"
#include "simdevice.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usbtestkit.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using zavsim::Usb2Call;

constexpr const char* kJx = "ZAV-1553QORB/Jx";
constexpr const char* kVyk = "KEZ-429QORB/Vyk";
constexpr WORD kVid = 0x0403;
constexpr WORD kPid = 0x6010;

zavsim::Usb2BridgeConfig Bridge(const std::string& serial, const std::string& model = kJx) {
  return usbtest::Bridge<zavsim::Usb2BridgeConfig>(serial, model);
}

// Reaches what the transport keeps for itself.
class Probe : public CUsbFtd2xx {
 public:
  using CUsbFtd2xx::CUsbFtd2xx;
  ZAV_USB_HANDLE handle() const { return mEUHandle; }
  BYTE letter() const { return mDataOrIntFlag; }
  const char* deviceId() const { return mMLoopThreadParams.deviceIdString; }
  std::string additional() { return usbtest::AdditionalText(*this); }
};

// The 50 ms reply time-out of the data channel, shortened: replies are queued
// before the request's write returns, so waiting long only slows failures.
uint32_t ShortTimeouts(uint32_t ms) { return ms == 50 ? 10 : ms; }

class Usb2Transport : public ::testing::Test {
 protected:
  explicit Usb2Transport(uint32_t commOptions = 0) : device(Config(commOptions)) { InitOptions(); }
  static zavsim::DeviceConfig Config(uint32_t commOptions) {
    zavsim::DeviceConfig c;
    c.commOptions = commOptions;
    return c;
  }
  void TearDown() override { InitOptions(); }
  ScopedWaitHooks hooks{nullptr, ShortTimeouts};
  zavsim::SimDevice device;
  zavsim::Usb2Front front;
  zavsim::ScopedUsb2Socket env{front};
  int bridge = zavsim::AddSimBridge(front, Bridge("QJ1"), device);
};

TEST_F(Usb2Transport, OpensByStarOrBySerialAndTellsWhatIsAttached) {
  {
    Probe star(kVid, kPid, kJx, 'A');
    EXPECT_EQ(star.GetLastError(), 0);
    EXPECT_TRUE(star.IsReady());
    EXPECT_STREQ(star.deviceId(), "Vid_0403&Pid_6010#QJ1A");
    EXPECT_EQ(front.LastOpenText(), "ZAV-1553QORB/Jx A");
  }
  EXPECT_FALSE(front.Stats(bridge, 'A').open) << "the destructor closes";
  {
    Probe bySerial(kVid, kPid, "QJ1", kJx, 'A');
    EXPECT_TRUE(bySerial.IsReady());
    EXPECT_EQ(front.LastOpenText(), "QJ1A");
  }
  front.AddBridge(Bridge("VY7", kVyk));
  Probe missing(kVid, kPid, "NOPE", kJx, 'A');
  EXPECT_FALSE(missing.IsReady());
  EXPECT_EQ(missing.GetLastError(), -3102);
  EXPECT_EQ(
      missing.additional(),
      "[CUsbFtd2xx::mOpen] Error calling Init_Usb2xx: Device with requested serial number was not "
      "found.; [CUsbFtd2xx::mOpen] (These serial-numbered devices were found: \"QJ1\",\"VY7\")");
  EXPECT_EQ(missing.handle(), -1);
}

TEST_F(Usb2Transport, StarRefusesTwoDevicesOfItsModel) {
  front.AddBridge(Bridge("VY7", kVyk));
  {
    // Another model beside it does not matter.
    Probe one(kVid, kPid, kJx, 'A');
    EXPECT_TRUE(one.IsReady());
  }
  front.AddBridge(Bridge("QJ2", kJx));
  const int opens = front.Calls(Usb2Call::OpenEx);
  Probe two(kVid, kPid, kJx, 'A');
  EXPECT_EQ(two.GetLastError(), eUsbQorbMultipleDevsAsStar);
  EXPECT_FALSE(two.IsReady());
  EXPECT_EQ(two.additional(), "\"QJ1\",\"VY7\",\"QJ2\"");
  EXPECT_EQ(front.Calls(Usb2Call::OpenEx), opens) << "nothing is opened";

  // A model that is none of the four is not tested: the open goes ahead by
  // its description.
  zavsim::SimDevice otherDevice;
  zavsim::Usb2Front otherFront;
  zavsim::ScopedUsb2Socket otherEnv(otherFront);
  zavsim::AddSimBridge(otherFront, Bridge("OT1", "SOME-OTHER-MODL"), otherDevice);
  zavsim::AddSimBridge(otherFront, Bridge("OT2", "SOME-OTHER-MODL"), otherDevice);
  Probe other(kVid, kPid, "SOME-OTHER-MODL", 'A');
  EXPECT_EQ(otherFront.LastOpenText(), "SOME-OTHER-MODL A");
  EXPECT_TRUE(other.IsReady());
}

TEST_F(Usb2Transport, LetterBMakesAnInterruptChannelAndAnythingElseADataChannel) {
  const struct {
    BYTE given;
    BYTE used;
  } cases[] = {{'b', 'B'}, {'B', 'B'}, {'x', 'A'}, {'a', 'A'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Probe chan(kVid, kPid, "QJ1", kJx, c.given);
    EXPECT_EQ(chan.letter(), c.used);
    EXPECT_TRUE(front.Stats(bridge, static_cast<char>(c.used)).open);
    EXPECT_EQ(front.Stats(bridge, static_cast<char>(c.used)).read_timeout_ms,
              c.used == 'B' ? 0xFFFFFFFFu : 10u);
  }
}

TEST_F(Usb2Transport, OpenFailuresLeaveTheChannelNotReady) {
  const struct {
    const char* name;
    Usb2Call call;
    uint32_t status;
    int want;
  } cases[] = {
      {"open", Usb2Call::OpenEx, 4, -3104},
      {"reset", Usb2Call::ResetDevice, 5, -3105},
      {"time-outs", Usb2Call::SetTimeouts, 4, eLibFt_SetTimeouts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    front.FailCall(c.call, c.status);
    {
      Probe chan(kVid, kPid, "QJ1", kJx, 'A');
      EXPECT_EQ(chan.GetLastError(), c.want);
      EXPECT_FALSE(chan.IsReady());
      EXPECT_EQ(chan.ReadWordFromDpr(0, 0), 0);
      EXPECT_EQ(chan.GetLastError(), eDevNotReady);
    }
    // A channel left open by the failed time-outs is closed by the destructor.
    EXPECT_FALSE(front.Stats(bridge, 'A').open);
    front.ClearFaults();
  }
}

// Reads and writes of every kind, in both header versions, run in the body
// that every transport shares (tests/transports).

TEST_F(Usb2Transport, AShortWriteSendsOnlyTheMissingBytes) {
  Probe chan(kVid, kPid, "QJ1", kJx, 'A');
  ASSERT_TRUE(chan.IsReady());
  chan.EnableErrorLog("usb2.log");
  const size_t before = front.Stats(bridge, 'A').host_bytes.size();
  front.ShortWrite(bridge, 'A', 3, 2);  // 3 bytes, then 3 more, then the rest
  chan.WriteWordToDpr(2, 0x20, 0x5A5A);
  EXPECT_EQ(chan.GetLastError(), 0);
  EXPECT_EQ(device.Peek16(2, 0x20), 0x5A5A);
  EXPECT_EQ(front.Stats(bridge, 'A').host_bytes.size() - before, 8u) << "the message went once";
  // The stream is still framed: the next request is understood.
  device.Poke16(2, 0x22, 0x1234);
  EXPECT_EQ(chan.ReadWordFromDpr(2, 0x22), 0x1234);
  const std::string log = ReadWholeFile("usb2.log");
  EXPECT_NE(log.find("3 bytes were written instead of 8."), std::string::npos) << log;
  EXPECT_NE(log.find("6 bytes were written instead of 8."), std::string::npos) << log;

  // A bridge that takes nothing any more: the write is reported, not lost.
  front.ShortWrite(bridge, 'A', 0, -1);
  chan.WriteWordToDpr(2, 0x20, 0x0101);
  EXPECT_EQ(chan.GetLastError(), eWriteTimeout);
}

TEST_F(Usb2Transport, LibraryFailuresBecomeTheLastError) {
  Probe chan(kVid, kPid, "QJ1", kJx, 'A');
  ASSERT_TRUE(chan.IsReady());
  front.FailCall(Usb2Call::Write, 4);
  chan.WriteWordToDpr(2, 0, 1);
  EXPECT_EQ(chan.GetLastError(), -3104);
  front.FailCall(Usb2Call::Read, 10, -1);
  EXPECT_EQ(chan.ReadWordFromDpr(2, 0), 0);
  EXPECT_EQ(chan.GetLastError(), -3110);
}

TEST_F(Usb2Transport, LeftoverBytesOfABrokenReplyDoNotPrefixTheNextOnes) {
  Probe chan(kVid, kPid, "QJ1", kJx, 'A');
  ASSERT_TRUE(chan.IsReady());
  device.Poke32(1, 0x40, 0xA1B2C3D4);
  // No reply within the read attempts; one turns up after the read gave up.
  device.AddFault(zavsim::FaultSpec{zavsim::FaultKind::DropReply, -1, 1, 0x40, 0, -1, 0, 0});
  EXPECT_EQ(chan.ReadDWordFromDpr(1, 0x40), 0u);
  EXPECT_EQ(chan.GetLastError(), eReadTimeout);
  device.ClearFaults();
  const std::string late = std::string("\x01\x01\x40\x00\x01\x00", 6) + "\xD4\xC3\xB2\xA1";
  front.Push(bridge, 'A', late);
  // Read 8 bytes at a time, the late 10-byte reply would misframe the next
  // reply and cost mismatches and another send.
  const uint64_t requests = device.RequestCount();
  EXPECT_EQ(chan.ReadWordFromDpr(1, 0x42), 0xA1B2);
  EXPECT_EQ(chan.GetLastError(), 0);
  EXPECT_EQ(device.RequestCount() - requests, 1u);

  // A reply split across reads.
  front.SplitRead(bridge, 'A', 3);
  EXPECT_EQ(chan.ReadDWordFromDpr(1, 0x40), 0xA1B2C3D4u);
  EXPECT_EQ(chan.ReadWordFromDpr(1, 0x42), 0xA1B2);
  EXPECT_EQ(chan.GetLastError(), 0);
  EXPECT_EQ(front.Stats(bridge, 'A').rx_pending, 0u);
}

// A data channel and an interrupt channel on one device, as the bridge sets
// them up.
class Usb2Interrupts : public Usb2Transport {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.IsReady());
    ASSERT_TRUE(ints.IsReady());
    ints.SetMsgHeaderVersion(data.GetMsgHeaderVersion());
    ints.SetInterruptState(true);
    ints.EnableErrorLog("ints.log");
  }
  // Arms the module through the interrupt channel and raises it, so that its
  // reply waits on channel B.
  void ReplyWaiting(unsigned short module, unsigned offset) {
    ints.WriteByteToDpr(module, offset, 1, false);
    ASSERT_TRUE(device.IsArmed(module));
    device.RaiseInterrupt(module);
  }
  Probe data{kVid, kPid, "QJ1", kJx, 'A'};
  Probe ints{kVid, kPid, "QJ1", kJx, 'B'};
};

TEST_F(Usb2Interrupts, AReplyForAnotherModuleIsParkedForIt) {
  ReplyWaiting(2, 0x30);
  int result = 1;
  ints.Wait_For_Module_Interrupt(1, 0x10, 500, &result);
  EXPECT_EQ(result, ekerneltimeout);
  const int reads = front.Stats(bridge, 'B').reads;
  ints.Wait_For_Module_Interrupt(2, 0x30, 500, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(front.Stats(bridge, 'B').reads, reads) << "the parked reply is taken without a read";
  EXPECT_TRUE(device.IsArmed(2)) << "the wait armed the module first";

  // Module 1's own reply now comes through.
  device.RaiseInterrupt(1);
  ints.Wait_For_Module_Interrupt(1, 0x10, 500, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(Usb2Interrupts, AMismatchingReplyIsDroppedAndATimeOutIsReported) {
  iniOptions.option_Debug_LogUsbIntTimeouts = 1;
  ReplyWaiting(3, 0x50);
  int result = 1;
  ints.Wait_For_Module_Interrupt(3, 0x52, 500, &result);
  EXPECT_EQ(result, eIntReplyMismatch);
  ints.Wait_For_Module_Interrupt(3, 0x52, 20, &result);
  EXPECT_EQ(result, ekerneltimeout) << "the mismatching reply is gone";

  const unsigned before = CUsbFtd2xx::visitNum.load();
  ints.Wait_For_Module_Interrupt(0, 0x60, 20, &result);
  EXPECT_EQ(result, ekerneltimeout);
  EXPECT_EQ(CUsbFtd2xx::visitNum.load(), before + 1);
}

TEST_F(Usb2Interrupts, APartialInterruptReplyDoesNotSpoilTheNextOne) {
  // The reply's first 4 bytes are read; its last 3 stay on channel B.
  front.SplitRead(bridge, 'B', 4);
  ReplyWaiting(1, 0x10);
  int result = 1;
  ints.Wait_For_Module_Interrupt(1, 0x10, 50, &result);
  EXPECT_EQ(result, ekerneltimeout);
  // The next reply comes once the next wait has armed the module and
  // dropped the stale bytes: it then sets its own read time-out for the read
  // that takes the reply.
  constexpr unsigned kWaitMs = 2000;
  std::thread firmware([&] {
    EXPECT_TRUE(WaitUntil([&] {
      return device.IsArmed(1) && front.Stats(bridge, 'B').read_timeout_ms == kWaitMs;
    })) << "the wait never came to its read";
    device.RaiseInterrupt(1);
  });
  ints.Wait_For_Module_Interrupt(1, 0x10, kWaitMs, &result);
  firmware.join();
  EXPECT_EQ(result, 0);
}

TEST_F(Usb2Interrupts, ThreadsWaitingOnTwoModulesTakeTurns) {
  device.SetInterruptDebugDelta(0);
  std::atomic<bool> stop{false};
  // The device's firmware: raises whatever is armed, until the waits end.
  std::thread firmware([&] {
    while (!stop) {
      for (unsigned m : {1u, 2u}) {
        if (device.IsArmed(m)) device.RaiseInterrupt(m);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::atomic<int> wrong{0};
  auto waiter = [&](unsigned short module, std::atomic<int>* got) {
    for (int i = 0; i < 20; ++i) {
      int result = 1;
      ints.Wait_For_Module_Interrupt(module, 0x10 * module, 1000, &result);
      if (result == 0) {
        ++*got;
      } else if (result != ekerneltimeout) {
        ++wrong;
      }
    }
  };
  std::atomic<int> got1{0}, got2{0};
  std::thread t1(waiter, 1, &got1);
  std::thread t2(waiter, 2, &got2);
  t1.join();
  t2.join();
  stop = true;
  firmware.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(got1, 0);
  EXPECT_GT(got2, 0);
}

}  // namespace
