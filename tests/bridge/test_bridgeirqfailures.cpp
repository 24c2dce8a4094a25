// test_bridgeirqfailures.cpp: the multiple-interrupt wait over a remote
// module whose every wait fails at once (the device answers each arm at
// once with a reply whose header differs), over UDP, USB 2 and USB 3. The
// notification thread neither spins on such failures nor stops waiting:
// once the replies are right, the next interrupt is reported.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bridgedebug.h"
#include "bridgefixture.h"
#include "bridgeio.h"
#include "simdevice.h"
#include "simudp.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usb3front.h"

namespace {

using namespace std::chrono_literals;

// A device that answers every arm at once with an interrupt reply.
zavsim::DeviceConfig AnswersEveryArm() {
  zavsim::DeviceConfig c;
  c.autoInterruptMs = 0;
  return c;
}

struct Road {
  const char* name;
  WORD deviceNum;  // in the registry
  int handle;      // of its module 0
  zavsim::SimDevice* device;
};

class FailingWaits : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(udp.ok()) << udp.why();
    for (zavsim::SimDevice* d : {&udp.device(), &j4, &q3}) d->SetModuleInfo(0, 0x04);
    zavsim::Usb2BridgeConfig c2;
    c2.serial = "J4";
    c2.model = "ZAV-1553QORB/Jx";
    zavsim::AddSimBridge(front2, c2, j4);
    zavsim::Usb3BridgeConfig c3;
    c3.serial = "Q3";
    zavsim::AddSimUsb3Bridge(front3, c3, q3);
    Registry(bridgetest::NetDevice(3, udp.port()) + bridgetest::UsbDevice(4, "J4") +
             bridgetest::UsbDevice(2, "Q3", "USB3XX", "ZAV-QORB2", "0403", "601F"));
    for (const Road& r : Roads())
      ASSERT_EQ(b2drmInitRemoteAccessToDevice(r.deviceNum, 0, r.handle), 0) << r.name;
    iniOptions.option_Debug_AlwaysOn = 1;
    b2drmStartDebug(-1);  // one line per remote wait
  }

  std::vector<Road> Roads() {
    return {{"UDP", 3, 100, &udp.device()}, {"USB 2", 4, 120, &j4}, {"USB 3", 2, 110, &q3}};
  }

  zavsim::UdpSim udp{AnswersEveryArm()};
  zavsim::SimDevice j4{AnswersEveryArm()}, q3{AnswersEveryArm()};  // before their fronts
  zavsim::Usb2Front front2;
  zavsim::ScopedUsb2Socket env2{front2};
  zavsim::Usb3Front front3;
  zavsim::ScopedUsb3Socket env3{front3};
};

size_t MismatchLines() {
  size_t n = 0;
  for (const std::string& line : bridgetest::BridgeLogLines())
    n += line.find("b2drmWaitForModuleInterrupt error: errorNum=-3304 ") != std::string::npos;
  return n;
}

TEST_F(FailingWaits, TheThreadSpacesWaitsThatFailAtOnceAndGoesOnWaiting) {
  for (const Road& r : Roads()) {
    SCOPED_TRACE(r.name);
    zavsim::FaultSpec mismatch;
    mismatch.kind = zavsim::FaultKind::CorruptHeader;
    mismatch.port = static_cast<int>(zavsim::Port::Interrupt);
    mismatch.count = -1;
    r.device->AddFault(mismatch);
    const size_t before = MismatchLines();
    const int handle = r.handle;
    auto wait = std::async(std::launch::async, [handle] {
      int handles[] = {handle};
      uint64_t bits = 0;
      const int rc = b2drmWait_For_Multiple_Interrupts_Jx(1, handles, 20000, &bits);
      return std::make_pair(rc, bits);
    });
    std::this_thread::sleep_for(1s);
    const size_t failed = MismatchLines() - before;
    // Spaced 10 ms apart, about 100 waits fail in the second; spinning
    // would make thousands.
    EXPECT_GE(failed, 2u) << "the thread stopped waiting";
    EXPECT_LE(failed, 300u) << "the thread spins on waits that fail at once";
    r.device->ClearFaults();
    const auto [rc, bits] = wait.get();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(bits, 1u) << "the first right reply after the failures was not reported";
  }
}

}  // namespace
