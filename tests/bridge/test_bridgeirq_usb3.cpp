// test_bridgeirq_usb3.cpp: the multiple-interrupt wait over USB 3 (and
// USB 2), where the modules of one device share the device's interrupt pipe:
// the interrupt of any listed module wakes the wait at once, whatever the
// number of handles per device, and on USB 3 the wait's arms leave a FIFO
// transfer's failure to it.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "bridgeio.h"
#include "errcodes.h"
#include "simdevice.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usb3front.h"
#include "waituntil.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr DWORD kLongDeadline = 20000;
// Far below the deadline and far above a 50 ms slice: a reply left parked
// until another module's thread comes round again overruns it.
constexpr auto kPrompt = 800ms;

// USB 3: device 2 ("Q3") with ARINC 429 modules 0-2 under handles 100-102,
// device 3 ("Q4") with module 0 under handle 110. USB 2 alike: device 4
// ("J4"), handles 120-122, and device 5 ("J5"), handle 130.
class BridgeUsb3Interrupts : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    for (zavsim::SimDevice* d : {&q3, &j4}) {
      for (unsigned m = 0; m < 3; ++m) d->SetModuleInfo(m, 0x04);
    }
    q4.SetModuleInfo(0, 0x04);
    j5.SetModuleInfo(0, 0x04);
    zavsim::Usb3BridgeConfig config;
    config.serial = "Q3";
    bridge3 = zavsim::AddSimUsb3Bridge(front, config, q3);
    config.serial = "Q4";
    zavsim::AddSimUsb3Bridge(front, config, q4);
    for (auto [serial, device] : {std::pair{"J4", &j4}, std::pair{"J5", &j5}}) {
      zavsim::Usb2BridgeConfig c;
      c.serial = serial;
      c.model = "ZAV-1553QORB/Jx";
      zavsim::AddSimBridge(front2, c, *device);
    }
    Registry(bridgetest::UsbDevice(2, "Q3", "USB3XX", "ZAV-QORB2", "0403", "601F") +
             bridgetest::UsbDevice(3, "Q4", "USB3XX", "ZAV-QORB2", "0403", "601F") +
             bridgetest::UsbDevice(4, "J4") + bridgetest::UsbDevice(5, "J5"));
    for (int m = 0; m < 3; ++m) {
      ASSERT_EQ(b2drmInitRemoteAccessToDevice(2, static_cast<WORD>(m), 100 + m), 0);
      ASSERT_EQ(b2drmInitRemoteAccessToDevice(4, static_cast<WORD>(m), 120 + m), 0);
    }
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 110), 0);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(5, 0, 130), 0);
  }
  // Runs the multiple wait on another thread.
  static std::future<std::pair<int, uint64_t>> StartWait(std::vector<int> handles) {
    return std::async(std::launch::async, [handles]() mutable {
      uint64_t bits = 0;
      const int rc = b2drmWait_For_Multiple_Interrupts_Jx(static_cast<int>(handles.size()),
                                                          handles.data(), kLongDeadline, &bits);
      return std::make_pair(rc, bits);
    });
  }

  zavsim::SimDevice q3, q4, j4, j5;  // before the fronts, which serve them
  zavsim::Usb3Front front;
  zavsim::ScopedUsb3Socket env{front};
  zavsim::Usb2Front front2;
  zavsim::ScopedUsb2Socket env2{front2};
  int bridge3 = -1;
};

TEST_F(BridgeUsb3Interrupts, AnyModuleWakesTheWaitAtOnceWhateverTheHandlesPerDevice) {
  struct Case {
    const char* name;
    std::vector<int> handles;
    zavsim::SimDevice* device;
    unsigned module;
    uint64_t bits;
  };
  const Case cases[] = {
      {"two handles, the second fires", {100, 101}, &q3, 1, 0b10},
      {"two handles, the first fires", {100, 101}, &q3, 0, 0b01},
      {"three handles and another device's, the third fires", {100, 101, 102, 110}, &q3, 2, 0b100},
      {"three handles and another device's, the other device fires",
       {100, 101, 102, 110},
       &q4,
       0,
       0b1000},
      {"USB 2, two handles, the second fires", {120, 121}, &j4, 1, 0b10},
      {"USB 2, three handles and another device's, the third fires",
       {120, 121, 122, 130},
       &j4,
       2,
       0b100},
      {"USB 2, three handles and another device's, the other device fires",
       {120, 121, 122, 130},
       &j5,
       0,
       0b1000},
  };
  constexpr int kRepetitions = 12;
  for (const Case& c : cases) {
    for (int rep = 0; rep < kRepetitions; ++rep) {
      SCOPED_TRACE(std::string(c.name) + ", repetition " + std::to_string(rep));
      auto wait = StartWait(c.handles);
      ASSERT_TRUE(WaitUntil([&] { return c.device->IsArmed(c.module); }));
      std::this_thread::sleep_for(250ms);  // the notification threads well into their slices
      const Clock::time_point raised = Clock::now();
      c.device->RaiseInterrupt(c.module);
      const auto [rc, bits] = wait.get();
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - raised);
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(bits, c.bits);
      EXPECT_LT(took, kPrompt) << "returned " << took.count() << " ms after the interrupt";
    }
  }
}

// A FIFO transfer whose replies fail keeps its failure while multiple waits
// on another module of the device arm and take interrupts meanwhile.
TEST_F(BridgeUsb3Interrupts, AFailedFifoTransferIsReportedBesideMultipleWaits) {
  WORD words[8] = {};
  int status = -1;
  b2drmReadWordFifoFromDpr(0x40, words, 8, "fifo", 101, &status);
  ASSERT_EQ(status, 0) << "the device takes FIFO transfers";

  std::atomic<bool> stop{false};
  std::atomic<int> woken{0}, wrong{0};
  std::thread waiter([&] {
    int handles[] = {100};
    while (!stop) {
      uint64_t bits = 0;
      const int rc = b2drmWait_For_Multiple_Interrupts_Jx(1, handles, 500, &bits);
      if (rc != 0 || bits > 1) ++wrong;
      woken += static_cast<int>(bits);
    }
  });
  std::thread firmware([&] {
    while (!stop) {
      if (q3.IsArmed(0)) q3.RaiseInterrupt(0);
      std::this_thread::sleep_for(1ms);
    }
  });
  front.FailCall(zavsim::Usb3Call::ReadPipe, 4, -1, bridge3, 0);  // every reply of the data FIFO
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const int before = woken;
    status = 0;
    b2drmReadWordFifoFromDpr(0x40, words, 8, "fifo", 101, &status);
    EXPECT_LT(status, 0) << "a failed transfer reported as a success";
    EXPECT_NE(status, eFifoRWNotSupported);
    ASSERT_TRUE(WaitUntil([&] { return woken > before; })) << "the waits go on";
  }
  front.ClearFaults();
  stop = true;
  waiter.join();
  firmware.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
