// test_connectrefusals.cpp: one registry entry, connected through the bridge
// and through the service interface, is refused by both with the same code
// or accepted by both: the two read and check a device's entry in one place.
#include <string>

#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "errcodes.h"
#include "qorbservice.h"
#include "simdevice.h"
#include "simudp.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usb3front.h"
#include "waithooks_testhooks.h"

namespace {

using bridgetest::LocalDevice;
using bridgetest::NetDevice;
using bridgetest::ShortTimeout;
using bridgetest::UsbDevice;

// Model of both simulated USB 2 bridges, also used as DeviceType in the USB entries.
constexpr const char* kJx = "ZAV-1553QORB/Jx";
// Must stay 5 to match the "[DEV5]" section that NetEntry and UsbEntry write by hand.
constexpr int kDevice = 5;
// Handle the bridge connects on. Its table entry shows whether a connect left it allocated.
constexpr int kHandle = 100;

// A NET entry of device 5 with these value lines.
std::string NetEntry(const std::string& values) {
  // Only the value lines passed in are written, which lets a case drop a single key, as "no
  // address" and "no UDP port" do.
  return "[DEV5]\nIsRemote=1\nConnectType=NET\nDeviceType=ZAV-QORB1\n" + values;
}

// The USB counterpart of NetEntry, used by "no vendor id" and "no serial" to leave out one key.
std::string UsbEntry(const std::string& values) {
  return "[DEV5]\nIsRemote=1\nConnectType=USB\nDeviceType=ZAV-1553QORB/Jx\n" + values;
}

// A UDP simulator and the USB 2 and USB 3 bridges are all live together, so every case finds
// whatever kind of device its entry names.
class BothSides : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(sim.ok()) << sim.why();
    // Two of one model: "*" cannot choose between them.
    zavsim::Usb2BridgeConfig config2;
    config2.model = kJx;
    config2.serial = "QJ1";
    zavsim::AddSimBridge(front2, config2, usb2Device);
    config2.serial = "QJ2";
    // The second bridge, QJ2, has the same model as QJ1. This is what makes "serial * with two
    // attached" ambiguous.
    zavsim::AddSimBridge(front2, config2, otherDevice);
    zavsim::Usb3BridgeConfig config;
    config.serial = "Q3";
    // Serial Q3 is the one the "USB 3 device" case names.
    zavsim::AddSimUsb3Bridge(front3, config, usb3Device);
  }

  zavsim::UdpSim sim;
  zavsim::SimDevice usb2Device, otherDevice, usb3Device;
  zavsim::Usb2Front front2;
  // Members are built in declaration order, so front2 and front3 must stay declared before the
  // sockets built from them.
  zavsim::ScopedUsb2Socket usb2{front2};
  zavsim::Usb3Front front3;
  zavsim::ScopedUsb3Socket usb3{front3};
};

TEST_F(BothSides, TheSameEntryGetsTheSameAnswer) {
  // Swaps in ShortTimeout as the wait timeout for the length of the test, keeping waits on refused
  // devices short.
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  const std::string port = std::to_string(sim.port());
  // Both NET cases that leave out a key still give the MAC line, so only the address or the port
  // is missing.
  const std::string mac = "MACAddress=00:11:22:33:44:55\n";
  struct Case {
    const char* name;
    std::string registry;
    int want;
  };
  const Case cases[] = {
      {"not remote", LocalDevice(kDevice), eDeviceNotListedAsQorb},
      {"no connection type", "[DEV5]\nIsRemote=1\n", eZavRegKeyNotFound},
      {"unknown connection type", UsbDevice(kDevice, "QJ1", "SERIAL"), eInvalidQorbConnectType},
      {"USB for a ZAV-QORB2", UsbDevice(kDevice, "QJ1", "USB", "ZAV-QORB2"),
       eInvalidQorbConnectType},
      {"vendor id above 16 bits", UsbDevice(kDevice, "QJ1", "USB", kJx, "10403"),
       eMissingUsbRegData},
      {"product id above 16 bits", UsbDevice(kDevice, "QJ1", "USB", kJx, "0403", "16010"),
       eMissingUsbRegData},
      {"USB 3 vendor id above 16 bits",
       UsbDevice(kDevice, "Q3", "USB3XX", "ZAV-QORB2", "10403", "601F"), eMissingUsbRegData},
      {"vendor id 0", UsbDevice(kDevice, "QJ1", "USB", kJx, "0"), eMissingUsbRegData},
      {"product id without hex digits", UsbDevice(kDevice, "QJ1", "USB", kJx, "0403", "xyz"),
       eMissingUsbRegData},
      {"empty serial", UsbDevice(kDevice, ""), eMissingUsbRegData},
      {"no vendor id", UsbEntry("ProductID=6010\nSerial_Number=QJ1\n"), eZavRegKeyNotFound},
      {"no serial", UsbEntry("VendorID=0403\nProductID=6010\n"), eZavRegKeyNotFound},
      {"serial not attached", UsbDevice(kDevice, "NOPE"), eUsbQorbDeviceNotFound},
      {"serial * with two attached", UsbDevice(kDevice, "*"), eUsbQorbMultipleDevsAsStar},
      {"address not a dotted quad", NetDevice(kDevice, sim.port(), 0, "localhost"),
       eMissingNetRegData},
      {"address cut short", NetDevice(kDevice, sim.port(), 0, "127.0.0"), eMissingNetRegData},
      {"address 0.0.0.0", NetDevice(kDevice, sim.port(), 0, "0.0.0.0"), eMissingNetRegData},
      {"empty address", NetDevice(kDevice, sim.port(), 0, ""), eMissingNetRegData},
      {"UDP port 0", NetDevice(kDevice, 0), eMissingNetRegData},
      {"no address", NetEntry(mac + "UDPPort=" + port + "\n"), eZavRegKeyNotFound},
      {"no UDP port", NetEntry(mac + "IPAddress=127.0.0.1\n"), eZavRegKeyNotFound},
      {"USB 2 device", UsbDevice(kDevice, "QJ1"), 0},
      {"USB 3 device", UsbDevice(kDevice, "Q3", "USB3XX", "ZAV-QORB2", "0403", "601F"), 0},
      {"NET device", NetDevice(kDevice, sim.port()), 0},
  };
  // Each case replaces the whole registry, then connects the same device through both paths.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry(c.registry);
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, kHandle), c.want) << "bridge";
    // An entry is allocated only after a successful connect. A refusal must leave it free.
    EXPECT_EQ(remoteDevices[kHandle].allocated, c.want == 0 ? 1 : 0);
    // Runs after refusals too, so an accepted case never leaves handle 100 held into the next
    // case.
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, kHandle);

    // The service reports every USB data channel that did not open as "not
    // found"; the bridge tells a "*" among several bridges apart.
    const int wantService = c.want == eUsbQorbMultipleDevsAsStar ? eUsbQorbDeviceNotFound : c.want;
    // Built anew for every case, inside the loop.
    CQORBInterface qorb;
    EXPECT_EQ(qorb.DevConnect_Qorb(kDevice), wantService) << "service";
    ConnectionType type = CONNECT_TYPE_NONE;
    // Asking for the connection type succeeds only after an accepted DevConnect_Qorb. After a
    // refusal it gives eDeviceNotConnected.
    EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), c.want == 0 ? 0 : eDeviceNotConnected);
  }
}

}  // namespace
