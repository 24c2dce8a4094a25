// test_udpforeigninterrupt.cpp: UDP interrupt waits while datagrams from
// another address reach the interrupt socket: one, a trickle, or streams
// from several senders at full speed, some carrying the very bytes of the
// interrupt reply the wait expects. The wait refuses them all and lasts its
// time-out, on the channel and through the bridge, and the device's
// interrupt sent meanwhile is reported. The bridge's multiple wait, after
// the device's own mismatching reply, waits again at once, so a trickle
// that fills a socket left unread does not crowd out the interrupt.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bridgedebug.h"
#include "bridgefixture.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "errcodes.h"
#include "simdevice.h"
#include "simudp.h"
#include "udpchannel.h"
#include "udpflood.h"
#include "waituntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using udpflood::Bytes;
using zavsim::Port;

constexpr int kDevice = 3;
constexpr int kHandle = 100;
constexpr unsigned short kModule = 0;  // an ARINC 429 module (type 4)
constexpr unsigned kRequest = 0xFF86;  // where type 4 is armed
constexpr uint32_t kWaitMs = 300;
constexpr auto kWait = std::chrono::milliseconds(kWaitMs);
// What a wait may overrun its time-out by here: the bridge's one 50 ms slice
// with room for a loaded machine, and far less than the streams' 20 s.
constexpr auto kOverrun = 2s;

// The local port of a UDP channel the bridge opened.
struct UdpPortOf : CLinuxNicHost2Dpr {
  static uint16_t Of(CHost2Dpr* channel) {
    return static_cast<CLinuxNicHost2Dpr*>(channel)->*(&UdpPortOf::mMyUdpPort);
  }
};

class InterruptChannel : public CLinuxNicHost2Dpr {
 public:
  explicit InterruptChannel(uint16_t port) : CLinuxNicHost2Dpr("127.0.0.1", port, "0.0.0.0", 0) {
    SetInterruptState(true);
  }
  uint16_t Port() const { return mMyUdpPort; }
};

// The interrupt reply a wait of kModule expects (version 0 header, one data
// byte): from the device's address it would be the interrupt.
Bytes ExpectedReply() {
  zavsim::Header h;
  h.cmd = static_cast<uint16_t>(kModule | zavsim::kCmdInterrupt);
  h.offset = kRequest;
  h.count = 1;
  Bytes b(h.size() + 1, 1);
  zavsim::EncodeHeader(h, b.data());
  return b;
}

Bytes OtherBytes() { return Bytes(7, 0x5A); }

// The two roads of a remote module's interrupt wait.
struct Waiter {
  const char* name;
  bool throughBridge;
};
constexpr Waiter kChannelWait{"the channel's wait", false};
constexpr Waiter kBridgeWait{"the bridge's wait", true};

enum class Stream { One, Trickle, FullSpeed };

struct StreamCase {
  const char* name;
  Stream stream;
  bool interruptHalfWay;
};
const StreamCase kStreams[] = {
    {"one datagram with the reply's bytes", Stream::One, false},
    {"one datagram with the reply's bytes, then the interrupt", Stream::One, true},
    {"a trickle", Stream::Trickle, false},
    {"a trickle, and the interrupt", Stream::Trickle, true},
    {"three senders at full speed, one with the reply's bytes", Stream::FullSpeed, false},
};

struct Outcome {
  int result = 1;
  Clock::duration took{};
  bool streamWentOn = true;  // still sending when the wait ended
};

class ForeignDatagrams : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(sim.ok()) << sim.why();
    dev().SetModuleInfo(kModule, 0x04);
    Registry(bridgetest::NetDevice(kDevice, sim.port()));
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, kModule, kHandle), 0);
    channel = std::make_unique<InterruptChannel>(sim.front().InterruptPort());
    ASSERT_FALSE(!*channel) << channel->GetLastError();
  }

  zavsim::SimDevice& dev() { return sim.device(); }
  bool Armed() { return dev().IsArmed(kModule); }

  uint16_t SocketPort(const Waiter& w) {
    return w.throughBridge ? UdpPortOf::Of(remoteDevices[kHandle].pHostToDeviceInterrupt)
                           : channel->Port();
  }

  int Wait(const Waiter& w, uint32_t timeoutMs) {
    if (w.throughBridge) return b2drmWaitForModuleInterrupt(kHandle, timeoutMs);
    int result = 1;
    channel->Wait_For_Module_Interrupt(kModule, kRequest, timeoutMs, &result);
    return result;
  }

  // Disarms the module as its waiter would, so the next case starts afresh.
  void Disarm(const Waiter& w) {
    if (w.throughBridge) b2drmStopInterruptWait(kHandle);
    else channel->WriteByteToDpr(kModule, kRequest, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return !Armed(); }));
  }

  // One wait of kWaitMs with the case's stream from 127.0.0.2, started when
  // the wait begins; the device raises the interrupt half-way if asked.
  Outcome WaitDuring(const Waiter& w, const StreamCase& c) {
    const uint16_t port = SocketPort(w);
    const auto start = Clock::now();
    std::thread one, raiser;
    std::unique_ptr<udpflood::Trickle> trickle;
    std::unique_ptr<udpflood::Flood> replies, others;
    const auto armed = [this] { return Armed(); };
    switch (c.stream) {
      case Stream::One:
        one = std::thread([&] {
          udpflood::Sender sender(port, udpflood::kOtherAddress);
          std::this_thread::sleep_until(start + kWait / 4);
          EXPECT_TRUE(sender.Send(ExpectedReply()));
        });
        break;
      case Stream::Trickle:
        trickle = std::make_unique<udpflood::Trickle>(port, OtherBytes(), 300us);
        EXPECT_TRUE(trickle->ok());
        break;
      case Stream::FullSpeed:
        replies = std::make_unique<udpflood::Flood>(port, ExpectedReply(), udpflood::AnyProcessor(),
                                                    udpflood::kOtherAddress, 1, armed);
        others = std::make_unique<udpflood::Flood>(port, OtherBytes(), udpflood::AnyProcessor(),
                                                   udpflood::kOtherAddress, 2, armed);
        break;
    }
    if (c.interruptHalfWay) {
      raiser = std::thread([&] {
        std::this_thread::sleep_until(start + kWait / 2);
        dev().RaiseInterrupt(kModule);
      });
    }
    Outcome o;
    o.result = Wait(w, kWaitMs);
    o.took = Clock::now() - start;
    if (replies) {
      o.streamWentOn = replies->Running() && others->Running();
      EXPECT_TRUE(replies->Started() && others->Started());
    }
    if (one.joinable()) one.join();
    if (raiser.joinable()) raiser.join();
    return o;
  }

  zavsim::UdpSim sim;
  std::unique_ptr<InterruptChannel> channel;
};

long long Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST_F(ForeignDatagrams, AWaitLastsItsTimeOutAndReportsOnlyTheDevicesInterrupt) {
  for (const Waiter& w : {kChannelWait, kBridgeWait}) {
    for (const StreamCase& c : kStreams) {
      SCOPED_TRACE(std::string(w.name) + ", " + c.name);
      const Outcome o = WaitDuring(w, c);
      EXPECT_LT(o.took, kWait + kOverrun) << Ms(o.took) << " ms";
      if (c.interruptHalfWay) {
        EXPECT_EQ(o.result, 0) << "the device's interrupt was not reported";
      } else {
        EXPECT_EQ(o.result, ekerneltimeout);
        EXPECT_GE(o.took, kWait) << "ended early, after " << Ms(o.took) << " ms";
        EXPECT_TRUE(o.streamWentOn) << "the wait ended only because the stream did";
      }
      Disarm(w);
    }
  }
}

// The device sends a reply whose header differs, from its own address, and
// the interrupt 40 ms later, while a trickle from another address reaches
// the socket: left unread for 100 ms after the failed wait, the socket
// would fill and the kernel would drop the interrupt.
TEST_F(ForeignDatagrams, TheMultipleWaitReportsTheInterruptThatFollowsAMismatchingReply) {
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  udpflood::Trickle trickle(SocketPort(kBridgeWait), OtherBytes(), 100us);
  ASSERT_TRUE(trickle.ok());
  auto wait = std::async(std::launch::async, [] {
    int handles[] = {kHandle};
    uint64_t bits = 0;
    const int rc = b2drmWait_For_Multiple_Interrupts_Jx(1, handles, 5000, &bits);
    return std::make_pair(rc, bits);
  });
  ASSERT_TRUE(WaitUntil([&] { return Armed(); }));
  // The wait has read the socket for longer than any pause after a failure.
  std::this_thread::sleep_for(20ms);
  zavsim::FaultSpec mismatchFirst;
  mismatchFirst.kind = zavsim::FaultKind::StaleFirst;  // another offset: the header differs
  mismatchFirst.port = static_cast<int>(Port::Interrupt);
  mismatchFirst.delayMs = 40;
  dev().AddFault(mismatchFirst);
  dev().RaiseInterrupt(kModule);
  const auto [rc, bits] = wait.get();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(bits, 1u) << "the interrupt after the mismatching reply was not reported";
  EXPECT_TRUE(bridgetest::AnyLineMatches(bridgetest::BridgeLogLines(),
                                         ".*b2drmWaitForModuleInterrupt error: errorNum=-3304 .*"))
      << "the device's mismatching reply failed no wait";
}

}  // namespace
