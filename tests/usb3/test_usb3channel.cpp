// test_usb3channel.cpp: the USB 3 transport end to end over libfifo3, the
// stand-in and a simulated bridge with the device model behind it: opening,
// interrupt waits with their data byte and the re-arm rule, parked replies,
// and a data exchange beside an interrupt wait on the one object. Reads and
// writes of every kind run in the body all transports share (tests/transports).
#include "usb3channel.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "errcodes.h"
#include "simdevice.h"
#include "usb3front.h"
#include "usbtestkit.h"
#include "waituntil.h"

namespace {

constexpr WORD kVid = 0x0403;
constexpr WORD kPid = 0x601F;

zavsim::Usb3BridgeConfig Bridge(const std::string& serial,
                                const std::string& model = USB3XX_MODEL_QORB2) {
  return usbtest::Bridge<zavsim::Usb3BridgeConfig>(serial, model);
}

class Probe : public CUsbFtd3xx {
 public:
  using CUsbFtd3xx::CUsbFtd3xx;
  std::string additional() { return usbtest::AdditionalText(*this); }
  bool timedOut(unsigned m) const { return mReadIntMessageLastCallTimedOutFlag[m]; }
};

zavsim::DeviceConfig Version(unsigned v) {
  zavsim::DeviceConfig c;
  c.commOptions = v;
  return c;
}

// Interrupt arm and disarm writes the device has seen.
size_t InterruptWrites(const zavsim::SimDevice& device) {
  size_t n = 0;
  for (const auto& r : device.Requests())
    n += (r.header.cmd & zavsim::kCmdInterrupt) && r.header.write();
  return n;
}

class Usb3Transport : public ::testing::TestWithParam<unsigned> {
 protected:
  Usb3Transport() : device(Version(GetParam())) { InitOptions(); }
  zavsim::SimDevice device;
  zavsim::SimDevice other;  // a second device, for the tests that attach one
  zavsim::Usb3Front front;
  zavsim::ScopedUsb3Socket env{front};
  int bridge = zavsim::AddSimUsb3Bridge(front, Bridge("Q3"), device);
};

TEST_P(Usb3Transport, StarRefusesTwoQorb2DevicesAndASerialOpensItsOwn) {
  zavsim::AddSimUsb3Bridge(front, Bridge("Q4"), other);
  Probe star(kVid, kPid, USB3XX_MODEL_QORB2, 'A');
  EXPECT_EQ(star.GetLastError(), eUsbQorbMultipleDevsAsStar);
  EXPECT_FALSE(star.IsReady());
  EXPECT_EQ(star.additional(), "\"Q3\",\"Q4\"");

  Probe mine(kVid, kPid, "Q4", USB3XX_MODEL_QORB2, 'A');
  EXPECT_EQ(mine.GetLastError(), 0);
  EXPECT_TRUE(mine.IsReady());
  EXPECT_EQ(mine.GetMsgHeaderVersion(), 0u) << "the other device speaks version 0";
  EXPECT_EQ(mine.GetMaxMessageSizeSupported(), 224u);

  Probe missing(kVid, kPid, "NOPE", USB3XX_MODEL_QORB2, 'A');
  EXPECT_EQ(missing.GetLastError(), -3102);
  EXPECT_EQ(
      missing.additional(),
      "[CUsbFtd3xx::mOpen] Error calling Init_Usb3xx: Device with requested serial number was not found.; "
      "[CUsbFtd3xx::mOpen] (These serial-numbered devices were found: \"Q3\",\"Q4\")");
  Probe letterB(kVid, kPid, "Q3", USB3XX_MODEL_QORB2, 'b');
  EXPECT_EQ(letterB.GetLastError(), -3116);
  EXPECT_FALSE(letterB.IsReady());
}

TEST_P(Usb3Transport, AWaitReturnsTheDataByteAndArmsOnlyWhenNoArmIsPending) {
  Probe chan(kVid, kPid, "Q3", USB3XX_MODEL_QORB2, 'A');
  ASSERT_TRUE(chan.IsReady());
  EXPECT_EQ(chan.GetMsgHeaderVersion(), GetParam());
  int result = 0;
  device.ClearRequests();
  chan.Wait_For_Module_Interrupt(1, 0x10, 500, &result);
  EXPECT_EQ(result, ekerneltimeout);
  EXPECT_TRUE(chan.timedOut(1));
  EXPECT_EQ(InterruptWrites(device), 1u);
  EXPECT_TRUE(device.IsArmed(1));

  // The arm is still pending: the next wait sends none and takes the reply.
  device.RaiseInterrupt(1, 5);
  chan.Wait_For_Module_Interrupt(1, 0x10, 500, &result);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(InterruptWrites(device), 1u);
  EXPECT_FALSE(chan.timedOut(1));

  // A reply read: the next wait arms again.
  std::thread firmware([&] {
    if (WaitUntil([&] { return device.IsArmed(1); })) device.RaiseInterrupt(1, 0xA7);
  });
  result = ekerneltimeout;
  for (int i = 0; i < 100 && result == ekerneltimeout; ++i)
    chan.Wait_For_Module_Interrupt(1, 0x10, 500, &result);
  firmware.join();
  EXPECT_EQ(result, 0xA7);
  EXPECT_EQ(InterruptWrites(device), 2u);
}

// The bridge disarms a module when it is released; opened again, its first
// wait must arm it, though its last wait timed out.
TEST_P(Usb3Transport, ADisarmedModuleIsArmedAgainByItsNextWait) {
  Probe chan(kVid, kPid, "Q3", USB3XX_MODEL_QORB2, 'A');
  ASSERT_TRUE(chan.IsReady());
  int result = 0;
  chan.Wait_For_Module_Interrupt(6, 0x7E, 500, &result);
  EXPECT_EQ(result, ekerneltimeout);
  chan.WriteByteToDpr(6, 0x7E, 0, false);
  ASSERT_TRUE(WaitUntil([&] { return !device.IsArmed(6); }));
  device.RaiseInterrupt(6, 9);  // pending in the device until the next arm
  result = ekerneltimeout;
  for (int i = 0; i < 100 && result == ekerneltimeout; ++i)
    chan.Wait_For_Module_Interrupt(6, 0x7E, 500, &result);
  EXPECT_EQ(result, 9) << "the wait armed the module and the pending interrupt answered";
}

TEST_P(Usb3Transport, AParkedReplyIsTakenWithItsDataByte) {
  Probe chan(kVid, kPid, "Q3", USB3XX_MODEL_QORB2, 'A');
  ASSERT_TRUE(chan.IsReady());
  int result = 0;
  chan.Wait_For_Module_Interrupt(3, 0x30, 500, &result);  // arms module 3; times out
  EXPECT_EQ(result, ekerneltimeout);
  device.RaiseInterrupt(3, 0x33);
  // Module 0's wait reads module 3's reply and parks it.
  chan.Wait_For_Module_Interrupt(0, 0x60, 500, &result);
  EXPECT_EQ(result, ekerneltimeout);
  const size_t reads = front.Stats(bridge).read_offers[1].size();
  chan.Wait_For_Module_Interrupt(3, 0x30, 500, &result);
  EXPECT_EQ(result, 0x33);
  EXPECT_EQ(front.Stats(bridge).read_offers[1].size(), reads) << "taken without a read";
  EXPECT_FALSE(chan.timedOut(3)) << "the reply answered the pending arm";

  // A parked reply whose offset differs is dropped with the mismatch code.
  chan.Wait_For_Module_Interrupt(2, 0x20, 500, &result);
  device.RaiseInterrupt(2, 1);
  chan.Wait_For_Module_Interrupt(0, 0x60, 500, &result);
  chan.Wait_For_Module_Interrupt(2, 0x22, 500, &result);
  EXPECT_EQ(result, eIntReplyMismatch);
}

// A data exchange and an interrupt wait on the one object run at once on two
// threads, on the two FIFOs.
TEST_P(Usb3Transport, DataExchangesGoOnBesideAnInterruptWait) {
  Probe chan(kVid, kPid, "Q3", USB3XX_MODEL_QORB2, 'A');
  ASSERT_TRUE(chan.IsReady());
  device.Poke16(2, 0x40, 0x1234);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, interrupts{0};
  std::thread waiter([&] {
    while (!stop) {
      int result = 0;
      chan.Wait_For_Module_Interrupt(5, 0x50, 500, &result);
      if (result == 0x55) {
        ++interrupts;
      } else if (result != ekerneltimeout) {
        ++wrong;
      }
    }
  });
  std::thread firmware([&] {
    while (!stop) {
      if (device.IsArmed(5)) device.RaiseInterrupt(5, 0x55);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int i = 0; i < 100; ++i) {
    if (chan.ReadWordFromDpr(2, 0x40) != 0x1234) ++wrong;
    chan.WriteWordToDpr(2, 0x42, static_cast<WORD>(i));
  }
  WaitUntil([&] { return interrupts > 2; });
  stop = true;
  waiter.join();
  firmware.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(interrupts, 0);
  EXPECT_EQ(chan.ReadWordFromDpr(2, 0x42), 99);
}

// A failed data exchange keeps its error for its caller while an interrupt
// wait on the same object arms a module in between (the bridge reads the
// error of a FIFO transfer after the transfer, beside a multiple wait).
TEST_P(Usb3Transport, AnInterruptWaitLeavesTheDataExchangesLastError) {
  Probe chan(kVid, kPid, "Q3", USB3XX_MODEL_QORB2, 'A');
  ASSERT_TRUE(chan.IsReady());
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    while (!stop) {
      int result = 0;
      chan.Wait_For_Module_Interrupt(5, 0x50, 500, &result);
    }
  });
  std::thread firmware([&] {
    while (!stop) {
      if (device.IsArmed(5)) device.RaiseInterrupt(5, 0x55);  // so that every wait arms anew
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  front.FailCall(zavsim::Usb3Call::ReadPipe, 4, -1, bridge, 0);  // every reply of the data FIFO
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    WORD words[4] = {};
    chan.ReadWordBufferFromDpr(2, 0x40, words, 4, CMDWORD_FIFO);
    const int failed = chan.GetLastError();
    EXPECT_LT(failed, 0);
    const size_t arms = InterruptWrites(device);
    ASSERT_TRUE(WaitUntil([&] { return InterruptWrites(device) >= arms + 2; }));
    EXPECT_EQ(chan.GetLastError(), failed) << "an arm in between made the failure a success";
  }
  stop = true;
  waiter.join();
  firmware.join();
  front.ClearFaults();
}

TEST_P(Usb3Transport, TriggerPulsesTheLine) {
  Probe chan(kVid, kPid, "Q3", USB3XX_MODEL_QORB2, 'A');
  ASSERT_TRUE(chan.IsReady());
  chan.mtrigger_GPIO();
  const auto setup = front.Stats(bridge).setup;
  ASSERT_GE(setup.size(), 2u);
  EXPECT_EQ(setup[setup.size() - 2], "write 1 1");
  EXPECT_EQ(setup.back(), "write 1 0");
}

INSTANTIATE_TEST_SUITE_P(HeaderVersions, Usb3Transport, ::testing::Values(0u, 1u));

}  // namespace
