// test_bridgeconnect.cpp: connecting, sharing and releasing bridge handles
// through the device registry in the isolated /etc: NET against the
// simulated device over UDP, USB 2 over the bridge stand-in, local modules;
// temporary handles; the start-up object.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridgedebug.h"
#include "bridgefixture.h"
#include "bridgeio.h"
#include "bridgelog.h"
#include "bridgetable.h"
#include "errcodes.h"
#include "simdevice.h"
#include "simudp.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usb3front.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using bridgetest::AnyLineMatches;
using bridgetest::BridgeLogLines;
using bridgetest::kPrefix;
using bridgetest::LocalDevice;
using bridgetest::NetDevice;
using bridgetest::ShortTimeout;
using bridgetest::UsbDevice;
using zavsim::FaultKind;
using zavsim::FaultSpec;
using zavsim::Port;
using zavsim::Usb2Call;

// The model every simulated USB 2 bridge reports; registry entries that name another model, such
// as ZAV-QORB2 over plain USB, are refused with eInvalidQorbConnectType.
constexpr const char* kJx = "ZAV-1553QORB/Jx";

// Builds a USB 2 bridge that reports the given serial and the Jx model. Tests use it to attach a
// second bridge, which makes a "*" serial ambiguous, or to attach one with a long serial.
zavsim::Usb2BridgeConfig Bridge(const std::string& serial) {
  zavsim::Usb2BridgeConfig c;
  c.serial = serial;
  c.model = kJx;
  return c;
}

// True only when every field that a connection sets is back at its free value: not allocated, no
// remote access, no channels, no current device number and no holders. Tests check it after
// releases and after each failed connect, so a leaked channel or a count left behind shows up
// here.
bool EntryIsFree(int h) {
  const t_RemoteDeviceInfo& e = remoteDevices[h];
  return e.allocated == 0 && !e.remoteAccess && e.pHostToDeviceRawMemory == nullptr &&
         e.pHostToDeviceInterrupt == nullptr && e.currentDeviceNum == kBridgeNoDeviceNum &&
         e.connectCount == 0;
}

// A UDP port that nobody answers on, and a bound socket that holds a port.
struct HeldPort {
  // Binding to port 0, which value-initialisation leaves in sin_port, lets the system choose a
  // free port, and getsockname reads back which one. While fd stays open nobody else can bind that
  // port, and nothing ever reads from the socket, so requests sent there get no answer.
  HeldPort() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  // Closing the socket frees the port again.
  ~HeldPort() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

// Members are built in declaration order. That order means front is constructed before env and
// bridge take it, and otherDevice is destroyed only after front.
class Connect : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(sim.ok()) << sim.why();
    // The low bits give the module type the tests read back. 0x24 is 0x20 plus type 4, and 0x0D is
    // type 13. The USB device's modules 0 and 1 read back as types 5 and 4.
    sim.device().SetModuleInfo(0, 0x24);  // type 4, 32-bit wide
    sim.device().SetModuleInfo(1, 0x0D);  // type 13
    usbDevice.SetModuleInfo(0, 0x05);
    usbDevice.SetModuleInfo(1, 0x04);
  }
  // These are the UDP device's recorded requests, which tests inspect to see which reads and
  // writes a call sent.
  std::vector<zavsim::RequestRecord> Requests() { return sim.device().Requests(); }

  zavsim::UdpSim sim;
  zavsim::SimDevice usbDevice;
  zavsim::SimDevice otherDevice;  // behind a second bridge; outlives the front
  zavsim::Usb2Front front;
  zavsim::ScopedUsb2Socket env{front};
  // The bridge index that FailCall and Stats take to address this bridge's channels A and B.
  int bridge = zavsim::AddSimBridge(front, Bridge("QJ1"), usbDevice);
};

TEST_F(Connect, NetConnectionReadsTheModuleTypeAndOwnsItsChannels) {
  // Handles 100 and 101 each connect one module of NET device 3. Each handle gets its own data and
  // interrupt channel.
  Registry(NetDevice(3, sim.port()));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 1, 101), 0);
  const t_RemoteDeviceInfo& a = remoteDevices[100];
  const t_RemoteDeviceInfo& b = remoteDevices[101];
  EXPECT_TRUE(a.remoteAccess && a.isNetConnection && !a.isUsb2xxConnection);
  EXPECT_EQ(a.allocated, 1);
  EXPECT_EQ(a.connectCount, 1);
  // Type 4 comes from the low bits of 0x24. The width bit does not change the type.
  EXPECT_EQ(a.moduleType, 4);
  EXPECT_TRUE(a.deviceModule32bitAccess) << "module bit 5 and options bit 2";
  EXPECT_EQ(b.moduleType, 13);
  EXPECT_FALSE(b.deviceModule32bitAccess);
  EXPECT_NE(a.pHostToDeviceRawMemory, a.pHostToDeviceInterrupt);
  EXPECT_NE(a.pHostToDeviceRawMemory, b.pHostToDeviceRawMemory) << "NET never shares";
  EXPECT_EQ(b2drmIsRemoteAccessFlag(100), 1);
  EXPECT_EQ(b2drmIsRemote(100), 1);
  EXPECT_EQ(b2drmIsUSB(100), 0);

  b2drmReleaseRemoteAccessToDevice(3, 0, 100);
  b2drmReleaseRemoteAccessToDevice(3, 1, 101);
  EXPECT_TRUE(EntryIsFree(100));
  EXPECT_TRUE(EntryIsFree(101));
}

TEST_F(Connect, TheCarrierBlockHasTypeZeroWithoutARead) {
  Registry(NetDevice(5, sim.port()));
  ASSERT_EQ(b2drmOpenQorbDevice(5), 0);
  // The carrier block is reached through a handle offset from the device number and is treated as
  // module 4.
  const t_RemoteDeviceInfo& e = remoteDevices[5 + kBridgeQorbDeviceHandleOffset];
  EXPECT_EQ(e.moduleType, 0);
  EXPECT_EQ(e.currentModuleNum, 4);
  for (const auto& r : Requests())
    EXPECT_FALSE(r.header.module() == 4 && r.header.offset == 8) << "no module information read";
  EXPECT_EQ(b2drmOpenQorbDevice(316), eBadRDHandle);

  // Releasing the carrier block must not write a stop byte: module 4 has no
  // interrupt request offset, and byte 0 of the carrier is a register.
  sim.device().ClearRequests();
  b2drmReleaseQorbDevice(5);
  EXPECT_TRUE(EntryIsFree(5 + kBridgeQorbDeviceHandleOffset));
  for (const auto& r : Requests()) EXPECT_FALSE(r.header.write()) << "offset " << r.header.offset;
}

TEST_F(Connect, ReleaseDisarmsAModuleWithAnInterrupt) {
  Registry(NetDevice(3, sim.port()));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0);
  sim.device().ClearRequests();
  b2drmReleaseRemoteAccessToDevice(3, 0, 100);
  // The disarm write reaches the simulated device asynchronously, so the test waits for it instead
  // of reading the list at once.
  ASSERT_TRUE(WaitUntil([&] { return !Requests().empty(); }));
  const auto r = Requests().front();
  EXPECT_EQ(r.port, Port::Interrupt);
  EXPECT_TRUE(r.header.write());
  EXPECT_EQ(r.header.offset, 0xFF86u) << "the ARINC 429 request offset";
  // The device really stored 0 at the request offset, so module 0 is left disarmed.
  EXPECT_EQ(sim.device().Peek8(0, 0xFF86), 0);
}

TEST_F(Connect, ModulesFourToSevenAreIdentifiedFromTheSecondGroup) {
  sim.device().SetModuleInfo(5, 0x17);  // type 23 at carrier offset 58
  sim.device().Poke16(4, 18, 0x0D);     // what a read at 2 * (5 + 4) would find
  Registry(NetDevice(3, sim.port()));
  // Expecting 23 rather than the decoy 13 shows that module 5's type was read from offset 58, not
  // from 2 * (5 + 4) = 18.
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 5, 100), 0);
  EXPECT_EQ(remoteDevices[100].moduleType, 23);
}

TEST_F(Connect, EveryFailureReturnsItsCodeAndLeavesTheEntryFree) {
  // Installs ShortTimeout for this scope so the cases that wait for an answer fail quickly.
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  HeldPort silent;  // nobody answers there
  HeldPort taken;   // the interrupt channel's local port is in use
  // A second attached bridge makes "*" match two devices.
  zavsim::AddSimBridge(front, Bridge("QJ2"), otherDevice);
  struct Case {
    const char* name;
    std::string registry;
    int device, module, handle;
    int want;
  };
  // The handle kNumRemoteDevices is one past the last entry. In the last case the third NetDevice
  // argument is one below the held port, so the interrupt channel's local port, one above it,
  // lands on the port that is already bound.
  const Case cases[] = {
      {"handle above the table", NetDevice(1, sim.port()), 1, 0, kNumRemoteDevices, eBadRDHandle},
      {"handle below the table", NetDevice(1, sim.port()), 1, 0, -1, eBadRDHandle},
      {"module above 7", NetDevice(1, sim.port()), 1, 8, 100, ekappluey},
      {"not remote", LocalDevice(1), 1, 0, 100, eDeviceNotListedAsQorb},
      {"not in the registry", LocalDevice(2), 1, 0, 100, eDeviceNotListedAsQorb},
      {"unknown connection type", UsbDevice(1, "QJ1", "SERIAL"), 1, 0, 100,
       eInvalidQorbConnectType},
      {"USB for a ZAV-QORB2", UsbDevice(1, "QJ1", "USB", "ZAV-QORB2"), 1, 0, 100,
       eInvalidQorbConnectType},
      {"vendor id 0", UsbDevice(1, "QJ1", "USB", kJx, "0"), 1, 0, 100, eMissingUsbRegData},
      {"product id not hex", UsbDevice(1, "QJ1", "USB", kJx, "0403", "xyz"), 1, 0, 100,
       eMissingUsbRegData},
      {"serial not attached", UsbDevice(1, "NOPE"), 1, 0, 100, eUsbQorbDeviceNotFound},
      {"star with two attached", UsbDevice(1, "*"), 1, 0, 100, eUsbQorbMultipleDevsAsStar},
      {"no IP address",
       "[DEV1]\nIsRemote=1\nConnectType=NET\nMACAddress=x\nIPAddress=\nUDPPort=5\n", 1, 0, 100,
       eMissingNetRegData},
      {"UDP port 0", NetDevice(1, 0), 1, 0, 100, eMissingNetRegData},
      {"nobody answers", NetDevice(1, silent.port), 1, 0, 100, eNetQorbDeviceNotFound},
      {"interrupt port taken", NetDevice(1, sim.port(), static_cast<uint16_t>(taken.port - 1)), 1,
       0, 100, eNetQorbIntChanConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registry(c.registry);
    // Set before each attempt because every failure must leave the caller's base address alone
    // instead of resetting the whole entry.
    b2drmSetBaseAddress(0x40, 100);
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(c.device, c.module, c.handle), c.want);
    const t_RemoteDeviceInfo& e = remoteDevices[100];
    EXPECT_EQ(e.allocated, 0);
    EXPECT_FALSE(e.remoteAccess) << "no remote entry without channels";
    EXPECT_EQ(e.pHostToDeviceRawMemory, nullptr);
    EXPECT_EQ(e.connectCount, 0);
    EXPECT_EQ(e.baseAddress, 0x40u) << "the caller's base address stays";
    // Access through the failed handle stays local: it must not crash.
    WORD word = 0x1234;
    // With no remote entry the address is used as a local pointer, so reading this stack word
    // returns its value.
    EXPECT_EQ(b2drmReadWordFromDpr(reinterpret_cast<DWORD_PTR>(&word), "w", 100), 0x1234);
  }
}

TEST_F(Connect, TheUsbInterruptChannelFailureDeletesBothChannels) {
  Registry(UsbDevice(1, "QJ1"));
  // Makes the open of channel B, the interrupt channel, fail on this bridge. Channel A has already
  // opened by then, so the failure path must close it again.
  front.FailCall(Usb2Call::OpenEx, 2, 1, bridge, 'B');
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(1, 0, 100), eUsbQorbIntChanConnect);
  EXPECT_TRUE(EntryIsFree(100));
  EXPECT_FALSE(front.Stats(bridge, 'A').open) << "the data channel was closed again";
}

TEST_F(Connect, AFailedModuleTypeReadFailsTheConnection) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  Registry(NetDevice(3, sim.port()));
  FaultSpec drop;
  drop.kind = FaultKind::DropRequest;
  drop.module = 4;
  drop.offset = 8;
  // The drop applies to every module-type read at module 4, offset 8, so the type read for module
  // 0 times out.
  drop.count = -1;
  sim.device().AddFault(drop);
  // The time-out code of the type read is returned as the connect's result, and the half-made
  // connection is torn down.
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), eReadPacketTimeout);
  EXPECT_TRUE(EntryIsFree(100));
}

TEST_F(Connect, TheModulesOfOneUsbDeviceShareItsChannels) {
  Registry(UsbDevice(1, "QJ1"));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(1, 0, 100), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(1, 1, 101), 0);
  const t_RemoteDeviceInfo& a = remoteDevices[100];
  const t_RemoteDeviceInfo& b = remoteDevices[101];
  EXPECT_TRUE(a.isUsb2xxConnection && b.isUsb2xxConnection);
  EXPECT_EQ(b2drmIsUSB(101), 1);
  EXPECT_EQ(a.pHostToDeviceRawMemory, b.pHostToDeviceRawMemory);
  EXPECT_EQ(a.pHostToDeviceInterrupt, b.pHostToDeviceInterrupt);
  EXPECT_NE(a.pHostToDeviceRawMemory, a.pHostToDeviceInterrupt);
  EXPECT_EQ(a.moduleType, 5);
  // Only the channels are shared. Each connection still reads the type of its own module.
  EXPECT_EQ(b.moduleType, 4) << "the borrower reads its own module's type";
  EXPECT_STREQ(b.serialNumStr, "QJ1");
  EXPECT_EQ(b.vendorId, 0x0403);
  // One open per channel shows that the second connect borrowed the first connect's channels
  // instead of opening new ones.
  EXPECT_EQ(front.Stats(bridge, 'A').opens, 1);
  EXPECT_EQ(front.Stats(bridge, 'B').opens, 1);

  b2drmReleaseRemoteAccessToDevice(1, 0, 100);
  EXPECT_TRUE(EntryIsFree(100));
  EXPECT_TRUE(front.Stats(bridge, 'A').open) << "101 still holds the channels";
  // After the first holder is released, the remaining handle still reads through the shared
  // channels.
  EXPECT_EQ(b2drmReadWordFromDpr(0x10, "w", 101), usbDevice.Peek16(1, 0x10));
  b2drmReleaseRemoteAccessToDevice(1, 1, 101);
  EXPECT_TRUE(EntryIsFree(101));
  EXPECT_FALSE(front.Stats(bridge, 'A').open) << "the last release deletes them";
  EXPECT_FALSE(front.Stats(bridge, 'B').open);
}

TEST_F(Connect, UsbInterruptsWakeTheWaitOnTheInterruptChannel) {
  Registry(UsbDevice(1, "QJ1"));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(1, 1, 100), 0);  // type 4
  // For a type 4 module the interrupt counter sits at offset 0xFF88, and GetModuleInterruptCount
  // reads it.
  usbDevice.Poke32(1, 0xFF88, 77);
  DWORD count = 0;
  EXPECT_EQ(b2drmGetModuleInterruptCount(100, &count), 0);
  EXPECT_EQ(count, 77u);
  std::thread raiser([&] {
    // The raise waits until the wait has armed the module, so it cannot land before the module is
    // armed.
    ASSERT_TRUE(WaitUntil([&] { return usbDevice.IsArmed(1); }));
    usbDevice.RaiseInterrupt(1, 0x5A);
  });
  int handles[] = {100};
  uint64_t bits = 0;
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(1, handles, 20000, &bits), 0);
  raiser.join();
  // Bit 0 stands for position 0 of the handle list, which is the only handle.
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(remoteDevices[100].lastInterruptDataByte, kBridgeNoInterruptDataByte)
      << "USB 2 delivers no data byte";
  // USB 2 arms through channel B, so channel B must show writes.
  EXPECT_GT(front.Stats(bridge, 'B').writes, 0) << "armed through channel B";
}

TEST_F(Connect, AStarSerialBorrowsAnyConnectedDeviceOfTheSameKind) {
  Registry(UsbDevice(1, "QJ1") + UsbDevice(2, "*"));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(1, 0, 100), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(2, 1, 150), 0);
  // The "*" entry borrows QJ1's open channels, so there is still one open of channel A.
  EXPECT_EQ(remoteDevices[150].pHostToDeviceRawMemory, remoteDevices[100].pHostToDeviceRawMemory);
  EXPECT_STREQ(remoteDevices[150].serialNumStr, "QJ1");
  EXPECT_EQ(front.Stats(bridge, 'A').opens, 1);
}

TEST_F(Connect, ALongSerialIsCutAndTerminated) {
  const std::string serial(40, 'S');
  zavsim::AddSimBridge(front, Bridge(serial), otherDevice);
  Registry(UsbDevice(1, serial));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(1, 0, 100), 0);
  // serialNumStr keeps 25 characters and then a terminator, so reading it as a C string yields
  // exactly the first 25 S's.
  EXPECT_EQ(std::string(remoteDevices[100].serialNumStr), serial.substr(0, 25));
}

TEST_F(Connect, TemporaryHandlesAreReusedAndRunOut) {
  Registry(UsbDevice(1, "QJ1"));
  int h1 = -1, h2 = -1, h3 = -1;
  ASSERT_EQ(b2drmInitRemoteDeviceModule(1, 0, &h1), 0);
  // A temporary handle comes from the range kBridgeFirstTempHandle to kBridgeLastTempHandle.
  EXPECT_EQ(h1, kBridgeFirstTempHandle);
  ASSERT_EQ(b2drmInitRemoteDeviceModule(1, 0, &h2), 0);
  // A second request for the same device and module returns the same temporary handle and adds a
  // holder to it.
  EXPECT_EQ(h2, h1);
  EXPECT_EQ(remoteDevices[h1].connectCount, 2);
  b2drmReleaseRemoteAccessToDevice(1, 0, h1);
  EXPECT_EQ(remoteDevices[h1].connectCount, 1) << "the first release only drops a holder";
  EXPECT_EQ(remoteDevices[h1].allocated, 1);

  // Every other temporary handle is marked held. h1 still belongs to module 0, so module 1 finds
  // no free temporary handle.
  for (int h = kBridgeFirstTempHandle + 1; h <= kBridgeLastTempHandle; ++h) {
    remoteDevices[h].allocated = 1;  // held by other connections
    remoteDevices[h].connectCount = 1;
  }
  h3 = 12345;
  EXPECT_EQ(b2drmInitRemoteDeviceModule(1, 1, &h3), ekappluey);
  EXPECT_EQ(h3, 12345) << "no handle on failure";
  // Puts the entries that were marked by hand back to their initial state, because no release
  // would ever clear them.
  for (int h = kBridgeFirstTempHandle + 1; h <= kBridgeLastTempHandle; ++h)
    CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
}

TEST_F(Connect, ReleaseWithOtherNumbersKeepsTheConnection) {
  // Turns on the always-on log, so the connect and release lines below are written to the log that
  // BridgeLogLines reads.
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  Registry(NetDevice(3, sim.port()));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0);
  // Module 1 does not match the module that handle 100 holds, so this release only logs an error.
  b2drmReleaseRemoteAccessToDevice(3, 1, 100);
  EXPECT_EQ(remoteDevices[100].allocated, 1);
  EXPECT_TRUE(remoteDevices[100].remoteAccess);
  b2drmReleaseRemoteAccessToDevice(3, 0, 100);
  const auto lines = BridgeLogLines();
  EXPECT_TRUE(AnyLineMatches(
      lines,
      kPrefix +
          R"(b2drm: b2drmInitRemoteAccessToDevice succeeded to deviceNum \[3\] and to moduleNum \[0\])"));
  EXPECT_TRUE(AnyLineMatches(
      lines,
      kPrefix +
          R"(b2drm: b2drmReleaseRemoteAccessToDevice ERROR:  remoteModuleHandle did not match deviceNum \[3\] and to moduleNum \[1\]\. No release was done )"));
  EXPECT_TRUE(AnyLineMatches(
      lines,
      kPrefix +
          R"(b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum \[3\])"));
  EXPECT_TRUE(AnyLineMatches(
      lines,
      kPrefix +
          R"(b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum \[3\] and to moduleNum \[0\])"));
  // The per-channel log file is named after the device and module numbers, here device 3 and
  // module 0.
  std::ifstream data("DebugDev3Mod0_HostToRemoteDataChannel.log");
  EXPECT_TRUE(data.good()) << "channel logs are on while the always-on log is open";
}

TEST_F(Connect, NetFailureLinesNameTheAddressAndTheFirewall) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  HeldPort silent;
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  Registry(NetDevice(7, silent.port));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(7, 2, 100), eNetQorbDeviceNotFound);
  const auto lines = BridgeLogLines();
  EXPECT_TRUE(AnyLineMatches(
      lines,
      kPrefix +
          R"(b2drm: b2drmInitRemoteAccessToDevice Failed to initialize NET Data-Channel connection \[IP=127\.0\.0\.1, UDP Port=)" +
          std::to_string(silent.port) +
          R"(\] on deviceNum \[7\] and to moduleNum \[2\] because: errorNum=-3283 .+)"));
  // The firewall hint is matched without the prefix, so the test passes whether or not the line
  // carries the prefix.
  EXPECT_TRUE(AnyLineMatches(lines, R"(b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!)"));
}

// Each channel that does not open has its own line; only a USB data channel
// that did not find its serial number lists the ones found, and only a NET
// interrupt channel's firewall hint has the prefix.
TEST_F(Connect, EachChannelFailureHasItsLines) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  HeldPort taken;
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  const std::string lead = kPrefix + "b2drm: b2drmInitRemoteAccessToDevice Failed to initialize ";
  const std::string more = "b2drm: b2drmInitRemoteAccessToDevice Additional error info: .*";
  const std::string firewall = "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!";
  struct Case {
    const char* name;
    std::string registry;
    int want;
    std::string failure;  // the failure line up to "because: "
    bool additional;
    std::string hint;  // the whole firewall line, or empty
  };
  const Case cases[] = {
      {"USB data channel", UsbDevice(1, "NOPE"), eUsbQorbDeviceNotFound,
       R"(USB Data-Channel connection \[VID=0403, PID=6010\] on deviceNum \[1\] and to moduleNum \[0\] because: errorNum=-3102 .*)",
       true, ""},
      {"USB interrupt channel", UsbDevice(1, "QJ1"), eUsbQorbIntChanConnect,
       R"(USB Interrupt-Channel connection \[VID=0403, PID=6010\] on deviceNum \[1\] and to moduleNum \[0\] because: errorNum=-3102 .*)",
       false, ""},
      {"NET interrupt channel", NetDevice(1, sim.port(), static_cast<uint16_t>(taken.port - 1)),
       eNetQorbIntChanConnect,
       R"(NET Interrupt-Channel connection \[IP=127\.0\.0\.1, UDP Port=)" +
           std::to_string(sim.port() + 1) +
           R"(\] on deviceNum \[1\] and to moduleNum \[0\] because: errorNum=-[0-9]+ .*)",
       false, kPrefix + firewall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stopping the log, deleting its file and starting it again gives each case a fresh log.
    // ENOENT only means that no log file existed yet.
    b2drmStopDebug(-1);  // each case in a log of its own
    ASSERT_TRUE(remove("Bridge2DeviceRawMemory.log") == 0 || errno == ENOENT);
    b2drmStartDebug(-1);
    Registry(c.registry);
    // The same channel B fault is set for every case. It only affects the USB interrupt case: the
    // USB data case fails earlier on the serial, and NET never uses the USB 2 front.
    front.FailCall(Usb2Call::OpenEx, 2, 1, bridge, 'B');
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(1, 0, 100), c.want);
    // Cleared so the fault does not carry over into the next case.
    front.ClearFaults();
    const auto lines = BridgeLogLines();
    EXPECT_TRUE(AnyLineMatches(lines, lead + c.failure));
    EXPECT_EQ(AnyLineMatches(lines, more), c.additional);
    // The optional prefix catches the firewall line in either form. It must appear only where a
    // hint is expected, and the check below then requires the prefixed form.
    EXPECT_EQ(AnyLineMatches(lines, "(" + kPrefix + ")?" + firewall), !c.hint.empty());
    if (!c.hint.empty()) {
      EXPECT_TRUE(AnyLineMatches(lines, c.hint));
    }
  }
}

TEST_F(Connect, APerHandleLogClosesWithItsRelease) {
  // With DebugTheseModules set, the connection opens a per-handle log, and its release is expected
  // to close that log again.
  Registry(NetDevice(3, sim.port()) + "DebugTheseModules=1\n");
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0);
  EXPECT_TRUE(remoteDevices[100].debugOn);
  EXPECT_TRUE(QorbLog_FileIsOpen);
  b2drmReleaseRemoteAccessToDevice(3, 0, 100);
  EXPECT_FALSE(QorbLog_FileIsOpen);
}

TEST_F(Connect, LocalRegistrationNeverTakesAnotherHoldersEntry) {
  Registry(LocalDevice(0) + NetDevice(3, sim.port()));
  // kNumRemoteDevices is one past the table, so the registration is refused before any entry is
  // touched.
  EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(0, 1, kNumRemoteDevices), eBadRDHandle);
  // Device 3 is listed as remote in the registry, so a local registration of it is refused.
  EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(3, 1, 7), eNonQorbDeviceListedAsQorb);
  b2drmSetBaseAddress(0x80, 7);
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(0, 1, 7), 0);
  const t_RemoteDeviceInfo& e = remoteDevices[7];
  EXPECT_EQ(e.allocated, 1);
  EXPECT_FALSE(e.remoteAccess);
  EXPECT_EQ(e.currentModuleNum, 1);
  EXPECT_EQ(e.baseAddress, 0x80u) << "left as it was";
  // Registering the same device and module again on entry 7 adds a holder instead of refusing.
  EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(0, 1, 7), 0);
  EXPECT_EQ(e.connectCount, 2);
  // Entry 7 is held for module 1, so registering module 2 on it is refused.
  EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(0, 2, 7), eBadHandle) << "another module's entry";
  EXPECT_EQ(b2drmIsRemote(7), 0);

  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0);
  EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(0, 0, 100), eBadHandle)
      << "a remote connection's entry";
  EXPECT_TRUE(remoteDevices[100].remoteAccess);
  // A remote connect may not take entry 7 while a local registration holds it. A second connect of
  // the same remote module only adds a holder.
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 7), eBadHandle) << "a local module's entry";
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0) << "another holder of the same module";
  EXPECT_EQ(remoteDevices[100].connectCount, 2);
}

// Connects and releases the modules of one USB device from several threads:
// the sharing and uniqueness tests run under the bridge lock, so the last
// release deletes the channels exactly once and no connect borrows a
// channel that is being deleted (AddressSanitizer, ThreadSanitizer).
TEST_F(Connect, ConnectAndReleaseRaceWithoutLeakOrUseAfterFree) {
  Registry(UsbDevice(1, "QJ1"));
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // Four threads use handles 100 to 103. Module t % 2 sends two threads to each module, so
    // connects, borrows and last releases of the same channels overlap.
    threads.emplace_back([t, &failures] {
      const int h = 100 + t;
      const WORD module = static_cast<WORD>(t % 2);
      for (int r = 0; r < kRounds; ++r) {
        if (b2drmInitRemoteAccessToDevice(1, module, h) != 0) {
          ++failures;
          continue;
        }
        b2drmReadWordFromDpr(0x20, "w", h);
        b2drmReleaseRemoteAccessToDevice(1, module, h);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // After all rounds every entry must be free and both channels closed. A count left behind or a
  // second delete would fail these checks or the sanitizers.
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(EntryIsFree(100 + t));
  EXPECT_FALSE(front.Stats(bridge, 'A').open);
  EXPECT_FALSE(front.Stats(bridge, 'B').open);
}

// Two threads start the first FIFO transfers of one entry at once: both may
// probe, and both must see a complete answer (ThreadSanitizer).
TEST_F(Connect, TheFifoProbeMayRunFromTwoThreadsAtOnce) {
  Registry(NetDevice(3, sim.port()));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&wrong] {
      WORD words[2];
      // Status starts at 1, so a read that never reports success counts as wrong.
      int status = 1;
      b2drmReadWordFifoFromDpr(0x90, words, 2, "fifo", 100, &status);
      if (status != 0) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // After the probe, the entry records that FIFO transfers are supported.
  EXPECT_TRUE(remoteDevices[100].isQorbFifoRWSupported);
}

// ---- USB 3: one object is the data and the interrupt channel -------------------

class ConnectUsb3 : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    device.SetModuleInfo(0, 0x07);  // ARINC 708
    device.SetModuleInfo(1, 0x04);
    zavsim::Usb3BridgeConfig config;
    config.serial = "Q3";
    bridge = zavsim::AddSimUsb3Bridge(front, config, device);
    // Device 2 names serial Q3, and device 6 uses "*". Both are listed as USB3XX ZAV-QORB2 with
    // vendor 0403 and product 601F.
    Registry(UsbDevice(2, "Q3", "USB3XX", "ZAV-QORB2", "0403", "601F") +
             UsbDevice(6, "*", "USB3XX", "ZAV-QORB2", "0403", "601F"));
  }
  zavsim::SimDevice device;
  zavsim::Usb3Front front;
  zavsim::ScopedUsb3Socket env{front};
  int bridge = -1;
};

TEST_F(ConnectUsb3, TheModulesShareOneObjectUntilTheLastRelease) {
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(2, 0, 100), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(2, 1, 101), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(6, 1, 160), 0) << "\"*\" borrows the USB 3 device";
  const t_RemoteDeviceInfo& a = remoteDevices[100];
  EXPECT_TRUE(a.isUsb3xxConnection);
  EXPECT_EQ(b2drmIsUSB3xx(100), 1);
  EXPECT_EQ(b2drmIsUSB(100), 0);
  // On USB 3 a single object serves as both the data channel and the interrupt channel, so the two
  // pointers are equal.
  EXPECT_EQ(a.pHostToDeviceRawMemory, a.pHostToDeviceInterrupt);
  EXPECT_EQ(remoteDevices[101].pHostToDeviceRawMemory, a.pHostToDeviceRawMemory);
  EXPECT_EQ(remoteDevices[160].pHostToDeviceRawMemory, a.pHostToDeviceRawMemory);
  EXPECT_EQ(a.moduleType, 7);
  EXPECT_EQ(remoteDevices[101].moduleType, 4);
  // All three connects share one open.
  EXPECT_EQ(front.Stats(bridge).opens, 1);
  device.Poke16(1, 0x22, 0xB00C);
  // Handle 160 came from the "*" entry for module 1, so it reads module 1 of the same device.
  EXPECT_EQ(b2drmReadWordFromDpr(0x22, "w", 160), 0xB00C);

  b2drmReleaseRemoteAccessToDevice(2, 0, 100);
  b2drmReleaseRemoteAccessToDevice(6, 1, 160);
  // The object stays open as long as handle 101 still holds it.
  EXPECT_TRUE(front.Stats(bridge).open);
  b2drmReleaseRemoteAccessToDevice(2, 1, 101);
  EXPECT_TRUE(EntryIsFree(101));
  EXPECT_FALSE(front.Stats(bridge).open) << "deleted once, by the last release";
}

TEST_F(ConnectUsb3, TheInterruptDataByteAnswersTheArinc708StatusWords) {
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(2, 0, 100), 0);
  std::thread raiser([&] {
    ASSERT_TRUE(WaitUntil([&] { return device.IsArmed(0); }));
    device.RaiseInterrupt(0, 0x5A);
  });
  int handles[] = {100};
  uint64_t bits = 0;
  EXPECT_EQ(b2drmWait_For_Multiple_Interrupts_Jx(1, handles, 20000, &bits), 0);
  raiser.join();
  EXPECT_EQ(bits, 1u);
  // Unlike USB 2 and UDP, USB 3 delivers the data byte that the interrupt was raised with.
  EXPECT_EQ(remoteDevices[100].lastInterruptDataByte, 0x5A);
  device.ClearRequests();
  // The expected values are the two halves of the data byte 0x5A: 0xA at offset 10 and 5 at offset
  // 1034. Both are served from the stored byte, with no request to the device.
  EXPECT_EQ(b2drmReadWordFromDpr(10, "status", 100), 0xA);
  EXPECT_EQ(b2drmReadWordFromDpr(1034, "status", 100), 5);
  EXPECT_TRUE(device.Requests().empty()) << "answered without a request";
}

// ---- the start-up object -------------------------------------------------------

TEST(StartUp, LoadsTheOptionsOpensTheLogAndSavesAtTheEnd) {
  // The test changes the global options, so a copy is kept and restored at the end.
  const t_IniOptions saved = iniOptions;
  {
    std::ofstream ini("ZavQorbMs.ini");
    ini << "option_Debug_AlwaysOn=1\noption_DWordAs2Words=1\n";
  }
  // Entry 9 is marked allocated by hand, so the check below shows that constructing the start-up
  // object resets every entry.
  remoteDevices[9].allocated = 1;
  {
    CInitRemoteDevicesInstance startUp;
    EXPECT_EQ(remoteDevices[9].allocated, 0) << "every entry initialised";
    EXPECT_STREQ(iniOptions.iniFileName, "ZavQorbMs.ini");
    EXPECT_EQ(iniOptions.option_DWordAs2Words, 1);
    EXPECT_TRUE(QorbLog_AlwaysOn_FileIsOpen);
    const auto lines = BridgeLogLines();
    ASSERT_GE(lines.size(), 2u);
    // The first log line is a 16-character prefix followed by the start-up message, and the second
    // line is empty.
    EXPECT_TRUE(
        AnyLineMatches({lines[0]}, R"(.{16}b2drm: Beginning CInitRemoteDevicesInstance\(\))"));
    EXPECT_EQ(lines[1], "");
    // Changed inside the scope so the destructor has a new value to save.
    iniOptions.option_DWordAs2Words = 0;
  }
  // Destroying the start-up object closes the always-on log and writes the options back to the ini
  // file.
  EXPECT_FALSE(QorbLog_AlwaysOn_FileIsOpen);
  const auto lines = BridgeLogLines();
  EXPECT_TRUE(AnyLineMatches(lines, R"(.{16}b2drm: Wrapping up ~CInitRemoteDevicesInstance\(\))"));
  std::ifstream ini("ZavQorbMs.ini");
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("option_DWordAs2Words=0"), std::string::npos) << "saved at the end";
  iniOptions = saved;
}

}  // namespace
