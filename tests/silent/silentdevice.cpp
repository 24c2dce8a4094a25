// silentdevice.cpp: the device of the tests, its two roads and the case runner.
#include "silentdevice.h"

#include <memory>

#include "a429remote.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "discremote.h"
#include "dprchannel.h"
#include "errtextchecks.h"
#include "etcisolation.h"
#include "simcarrier.h"
#include "simudp.h"
#include "simusb2.h"
#include "usb2front.h"
#include "waithooks_testhooks.h"

namespace silent {

namespace {

constexpr WORD kUdpDev = 3;
constexpr WORD kUsbDev = 5;
constexpr char kUsbSerial[] = "QSILENT";

// Short enough that a read the device does not answer fails in half a
// second, long enough for every answer on loopback.
uint32_t ShortTimeout(uint32_t ms) { return ms < 10 ? ms : 10; }
uint32_t NoSleep(uint32_t) { return 0; }

// Made at first use and taken down at exit, after every test has released
// its connections, so that the fronts' threads end with the program.
struct World {
  World() {
    device.SetBoardType(0x5505);  // a remote ARINC 429 device
    device.SetModuleInfo(kA429Module, 4);
    device.SetModuleInfo(kDiscModule, 13);
    a429 = std::make_unique<zavsim::A429RemoteModule>(device, kA429Module);
    disc = std::make_unique<zavsim::DiscRemoteModule>(device, kDiscModule);
    ok = udp.Start(&why);
    socket = std::make_unique<zavsim::ScopedUsb2Socket>(usb);
    zavsim::Usb2BridgeConfig bridge;
    bridge.serial = kUsbSerial;
    bridge.model = "ZAV-1553QORB/Jx";
    zavsim::AddSimBridge(usb, bridge, device);
  }

  zavsim::SimDevice device;
  zavsim::SimCarrierFirmware carrier{device};
  std::unique_ptr<zavsim::A429RemoteModule> a429;
  std::unique_ptr<zavsim::DiscRemoteModule> disc;
  zavsim::SimUdpFront udp{device};
  zavsim::Usb2Front usb;
  std::unique_ptr<zavsim::ScopedUsb2Socket> socket;
  std::string why;
  bool ok = false;
};

World& TheWorld() {
  static World world;
  return world;
}

}  // namespace

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::Udp ? "Udp" : "Usb2";
}

zavsim::SimDevice& Device() { return TheWorld().device; }
zavsim::A429Model& A429() { return TheWorld().a429->model(); }
zavsim::DiscModel& Disc() { return TheWorld().disc->model(); }

std::string Text(long long v) { return std::to_string(v); }

WORD SilentDevice::dev() const { return GetParam() == Road::Udp ? kUdpDev : kUsbDev; }

void SilentDevice::SetUp() {
  BridgeFixture::SetUp();
  ASSERT_TRUE(EtcIsIsolated());
  World& w = TheWorld();
  ASSERT_TRUE(w.ok) << w.why;
  Registry(bridgetest::NetDevice(kUdpDev, w.udp.DataPort()) +
           bridgetest::UsbDevice(kUsbDev, kUsbSerial));
  w.device.ClearFaults();
  // Before any connection: a USB channel takes its read time-out as it is
  // made.
  SetSleepHook(NoSleep);
  SetTimeoutHook(ShortTimeout);
  // The error a bare read of the road reports once the device is silent.
  int h = -1;
  ASSERT_EQ(b2drmInitRemoteDeviceModule(dev(), 4, &h), 0);
  Silence(true);
  b2drmReadWordFromDpr(0, "probe", h);
  channelError_ = remoteDevices[h].pHostToDeviceRawMemory->GetLastError();
  Silence(false);
  b2drmReleaseRemoteAccessToDevice(dev(), 4, h);
  ASSERT_LT(channelError_, 0);
}

void SilentDevice::TearDown() {
  Device().ClearFaults();
  BridgeFixture::TearDown();  // every connection goes before the hooks
  SetSleepHook(nullptr);
  SetTimeoutHook(nullptr);
}

void SilentDevice::Silence(bool on, zavsim::FaultKind kind) {
  Device().ClearFaults();
  if (on) {
    zavsim::FaultSpec drop;
    drop.kind = kind;
    drop.port = static_cast<int>(zavsim::Port::Data);
    drop.count = -1;
    Device().AddFault(drop);
  }
}

void SilentDevice::ExpectExplained(int code, const std::vector<TextCall>& texts) {
  if (texts.empty()) return;
  ASSERT_TRUE(AccessLayerLists(code)) << code << ": " << Print_Error_QORB(code);
  for (const TextCall& t : texts) {
    EXPECT_EQ(t.text(code), Print_Error_QORB(code) + t.ending) << t.name;
  }
}

void SilentDevice::RunCases(const std::vector<Case>& cases, const std::vector<TextCall>& texts) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome answered = c.call();
    EXPECT_EQ(answered.rc, c.answeredRc);
    EXPECT_EQ(answered.value, c.answeredValue);
    Silence(true);
    const Outcome silent = c.call();
    Silence(false);
    EXPECT_LT(silent.rc, 0) << "a silent device read as success";
    if (!c.connects) {
      EXPECT_EQ(silent.rc, ChannelError()) << "not the data channel's error";
    }
    ExpectExplained(silent.rc, texts);
    answered = c.call();
    EXPECT_EQ(answered.rc, c.answeredRc) << "after the device answers again";
    EXPECT_EQ(answered.value, c.answeredValue) << "after the device answers again";
  }
}

}  // namespace silent
