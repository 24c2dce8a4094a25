// test_qorbservice.cpp: CQORBInterface against the simulated device over
// UDP on loopback and over the USB 2 stand-in: the connect roads and their
// codes, peeks and pokes, the debug log's lines, registry questions, the USB
// listing, and transfers racing a disconnect.
#include "qorbservice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errcodes.h"
#include "servicefixture.h"
#include "simdevice.h"
#include "simmgmt.h"
#include "simudp.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usb3front.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using servicetest::Matches;
using servicetest::NetEntry;
using servicetest::ShortTimeout;
using servicetest::UsbEntry;

constexpr char kJx[] = "ZAV-1553QORB/Jx";

// Builds a USB 2 bridge configuration that carries only the given serial and the kJx model text.
// Every other field keeps its default.
zavsim::Usb2BridgeConfig Bridge(const std::string& serial) {
  zavsim::Usb2BridgeConfig c;
  c.serial = serial;
  c.model = kJx;
  return c;
}

// The USB 3 counterpart of Bridge sets the serial alone and gives no model text.
zavsim::Usb3BridgeConfig Bridge3(const std::string& serial) {
  zavsim::Usb3BridgeConfig c;
  c.serial = serial;
  return c;
}

// A UDP port on loopback where nothing listens.
uint16_t DeadPort() {
  // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads that choice
  // back. Closing the socket then leaves the port with no listener, so a datagram sent there gets
  // no reply.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Registry(), inherited from RegistryTest, installs the registry text that DevConnect_Qorb reads
// for a device number.
class Connect : public servicetest::RegistryTest {};

TEST_F(Connect, ByRegistryNumberEachRoadAndItsCode) {
  // The ShortTimeout wait setting is held for the whole test, so cases that wait on a silent port
  // end quickly.
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  zavsim::UdpSim sim;
  ASSERT_TRUE(sim.ok()) << sim.why();
  zavsim::Usb2Front front;
  zavsim::ScopedUsb2Socket usb{front};
  // The USB 2 bridge QJ1 is attached to the same simulated device that the UDP sim serves, so the
  // NET and USB cases reach one device.
  zavsim::AddSimBridge(front, Bridge("QJ1"), sim.device());
  const uint16_t dead = DeadPort();

  // Each row replaces the registry, then gives the code DevConnect_Qorb must return for device 5
  // and the type it must report afterwards. Rows with syntactically bad ids or addresses fail with
  // the eMissing codes before any lookup, while a well-formed entry whose device is absent fails
  // with the NotFound code.
  struct Case {
    const char* name;
    std::string entry;  // registry entry of device 5
    int want;
    ConnectionType type;
  } cases[] = {
      {"not in the registry", "", eDeviceNotListedAsQorb, CONNECT_TYPE_NONE},
      {"not remote", "[DEV5]\nIsRemote=0\nConnectType=NET\n", eDeviceNotListedAsQorb,
       CONNECT_TYPE_NONE},
      {"unknown connection type", "[DEV5]\nIsRemote=1\nConnectType=SERIAL\n",
       eInvalidQorbConnectType, CONNECT_TYPE_NONE},
      {"USB vendor id 0", UsbEntry(5, "USB", "0", "6010", "QJ1"), eMissingUsbRegData,
       CONNECT_TYPE_NONE},
      {"USB product id without hex digits", UsbEntry(5, "USB", "0403", "xyz", "QJ1"),
       eMissingUsbRegData, CONNECT_TYPE_NONE},
      {"USB device not attached", UsbEntry(5, "USB", "0403", "6010", "NOPE"),
       eUsbQorbDeviceNotFound, CONNECT_TYPE_NONE},
      {"NET port 0", NetEntry(5, 0), eMissingNetRegData, CONNECT_TYPE_NONE},
      {"NET address not a dotted quad", NetEntry(5, sim.port(), "localhost"), eMissingNetRegData,
       CONNECT_TYPE_NONE},
      {"NET address 0.0.0.0", NetEntry(5, sim.port(), "0.0.0.0"), eMissingNetRegData,
       CONNECT_TYPE_NONE},
      {"NET device not answering", NetEntry(5, dead), eNetQorbDeviceNotFound, CONNECT_TYPE_NONE},
      {"NET device", NetEntry(5, sim.port()), 0, CONNECT_TYPE_NET},
      {"USB 2 device", UsbEntry(5, "USB", "0403", "6010", "QJ1"), 0, CONNECT_TYPE_USB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty entry installs a registry that lists only DEV1, so device 5 is missing rather than
    // the registry being empty.
    Registry(c.entry.empty() ? "[DEV1]\nIsRemote=1\n" : c.entry);
    // A fresh object for each case keeps one case's connection from reaching the next.
    CQORBInterface qorb;
    EXPECT_EQ(qorb.DevConnect_Qorb(5), c.want);
    // The type starts at USB3XX, a value no case expects, so the check proves the call writes it,
    // and writes NONE on failure.
    ConnectionType type = CONNECT_TYPE_USB3XX;
    // After a failed connect, both the type query and a peek answer eDeviceNotConnected rather
    // than repeating the connect's own code.
    EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), c.want == 0 ? 0 : eDeviceNotConnected);
    EXPECT_EQ(type, c.type);
    WORD w = 0;
    EXPECT_EQ(qorb.PeekWORD_Qorb(0, 0, &w), c.want == 0 ? 0 : eDeviceNotConnected);
  }
}

TEST_F(Connect, ByIpAddress) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  zavsim::UdpSim sim;
  ASSERT_TRUE(sim.ok()) << sim.why();
  // The sim's port is cast to the enum type that NETConnect_Qorb takes.
  const auto port = static_cast<eQorbUDPport>(sim.port());
  struct Case {
    const char* ip;
    eQorbUDPport port;
    int want;
  } cases[] = {
      {"127.0.0.1", port, 0},
      {"not.an.ip.addr", port, eNetQorbDeviceNotFound},
      {"127.0.0", port, eNetQorbDeviceNotFound},
      {"0.0.0.0", port, eNetQorbDeviceNotFound},
      {"", port, eNetQorbDeviceNotFound},
      {"127.0.0.1", static_cast<eQorbUDPport>(DeadPort()), eNetQorbDeviceNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    CQORBInterface qorb;
    const uint64_t before = sim.device().RequestCount();
    // NETConnect_Qorb takes a mutable char pointer, so the literal is copied. For the empty case,
    // data() still points at a terminating zero.
    std::string ip = c.ip;
    EXPECT_EQ(qorb.NETConnect_Qorb(ip.data(), c.port), c.want);
    // Starting from USB means a failed connect must actively write NONE for the check to pass.
    ConnectionType type = CONNECT_TYPE_USB;
    qorb.GetThisConnectionType_Qorb(&type);
    EXPECT_EQ(type, c.want == 0 ? CONNECT_TYPE_NET : CONNECT_TYPE_NONE);
    // A refused address never makes a channel that waits for any sender.
    if (c.want != 0 && c.port == port) {
      EXPECT_EQ(sim.device().RequestCount(), before);
    }
  }
}

TEST_F(Connect, ByUsbSerialString) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  zavsim::SimDevice device;
  zavsim::Usb2Front front;
  zavsim::ScopedUsb2Socket usb{front};
  CQORBInterface qorb;
  // A serial of "*" asks for the single attached bridge, whatever its serial is.
  char star[] = "*";
  // No bridge is attached yet, so "*" has nothing to choose.
  EXPECT_EQ(qorb.USBConnect_Qorb(star), eUsbQorbDeviceNotFound) << "nothing attached";

  // The bridge index is kept so the bridge can be unplugged at the end.
  const int bridge = zavsim::AddSimBridge(front, Bridge("CZAV1553000042"), device);
  EXPECT_EQ(qorb.USBConnect_Qorb(star), 0) << "the only bridge";
  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), 0);
  EXPECT_EQ(type, CONNECT_TYPE_USB);

  char serial[] = "CZAV1553000042";
  // Connecting again on a connected object replaces the link. The front records that the bridge
  // was opened with the serial plus a trailing "A".
  EXPECT_EQ(qorb.USBConnect_Qorb(serial), 0) << "reconnect by serial";
  EXPECT_STREQ(front.LastOpenText().c_str(), "CZAV1553000042A");
  char other[] = "CZAV1553000099";
  // A failed reconnect leaves the object disconnected rather than on its previous link.
  EXPECT_EQ(qorb.USBConnect_Qorb(other), eUsbQorbDeviceNotFound);
  EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), eDeviceNotConnected);

  // Two bridges: "*" cannot choose.
  zavsim::SimDevice second;
  zavsim::AddSimBridge(front, Bridge("CZAV1553000043"), second);
  EXPECT_EQ(qorb.USBConnect_Qorb(star), eUsbQorbDeviceNotFound);
  front.Unplug(bridge);
}

// A USB3XX registry type is reported as CONNECT_TYPE_USB3XX. USBConnect_Qorb also searches USB 3
// bridges, both by serial and by "*", and "*" counts bridges across both fronts.
TEST_F(Connect, UsbThreeRoad) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  zavsim::SimDevice device, other;
  zavsim::Usb3Front front3;
  zavsim::ScopedUsb3Socket usb3{front3};
  zavsim::AddSimUsb3Bridge(front3, Bridge3("CZAVQORB200001"), device);
  // The USB 3 bridge is reachable here by registry number, by serial and by "*", and the
  // connection type must stay USB3XX each time.
  Registry(UsbEntry(5, "USB3XX", "0403", "601f", "CZAVQORB200001"));
  CQORBInterface qorb;
  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(qorb.DevConnect_Qorb(5), 0);
  EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), 0);
  EXPECT_EQ(type, CONNECT_TYPE_USB3XX);

  char serial[] = "CZAVQORB200001";
  EXPECT_EQ(qorb.USBConnect_Qorb(serial), 0);
  EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), 0);
  EXPECT_EQ(type, CONNECT_TYPE_USB3XX);
  char star[] = "*";
  EXPECT_EQ(qorb.USBConnect_Qorb(star), 0) << "the only bridge, a USB 3 one";
  EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), 0);
  EXPECT_EQ(type, CONNECT_TYPE_USB3XX);

  // One USB 2 and one USB 3 bridge: "*" cannot choose.
  zavsim::Usb2Front front2;
  zavsim::ScopedUsb2Socket usb2{front2};
  // Adding a USB 2 bridge gives two bridges in all, which "*" refuses.
  zavsim::AddSimBridge(front2, Bridge("CZAV1553000042"), other);
  EXPECT_EQ(qorb.USBConnect_Qorb(star), eUsbQorbDeviceNotFound);
  char missing[] = "CZAVQORB200002";
  EXPECT_EQ(qorb.USBConnect_Qorb(missing), eUsbQorbDeviceNotFound);
}

// Disconnect_Qorb returns 0 whether or not a connection exists, including twice in a row.
TEST_F(Connect, DisconnectResetsAndAlwaysSucceeds) {
  zavsim::UdpSim sim;
  ASSERT_TRUE(sim.ok()) << sim.why();
  CQORBInterface qorb;
  EXPECT_EQ(qorb.Disconnect_Qorb(), 0);
  char ip[] = "127.0.0.1";
  ASSERT_EQ(qorb.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim.port())), 0);
  EXPECT_EQ(qorb.Disconnect_Qorb(), 0);
  EXPECT_EQ(qorb.Disconnect_Qorb(), 0);
  ConnectionType type = CONNECT_TYPE_NET;
  EXPECT_EQ(qorb.GetThisConnectionType_Qorb(&type), eDeviceNotConnected);
  EXPECT_EQ(type, CONNECT_TYPE_NONE);
  // The value 7 proves that a refused peek leaves the caller's output untouched.
  WORD w = 7;
  EXPECT_EQ(qorb.PeekWORD_Qorb(0, 0, &w), eDeviceNotConnected);
  EXPECT_EQ(w, 7);
  // Once disconnected, no channel object exists, so the last-error text is the fixed message for a
  // missing channel.
  char msg[255];
  qorb.GetLastH2DErrorMsg_Qorb(msg);
  EXPECT_STREQ(msg, "<CHost2Dpr object does not exist>");
}

// One body for each road; only the opening differs.
enum class Road { Net, Usb2, Usb3 };

// Parameterised by road, SetUp opens the connection through that road. Each road reaches
// sim_.device(), so device() always shows the memory the service talks to. Members are destroyed
// in reverse order: qorb_ first, then the USB sockets and fronts, then sim_.
class Memory : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.ok()) << sim_.why();
    if (GetParam() == Road::Net) {
      char ip[] = "127.0.0.1";
      ASSERT_EQ(qorb_.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim_.port())), 0);
    } else if (GetParam() == Road::Usb2) {
      // The socket holders are created only for their own road and stay null on the others.
      usb_ = std::make_unique<zavsim::ScopedUsb2Socket>(front_);
      zavsim::AddSimBridge(front_, Bridge("CZAV1553000042"), sim_.device());
      char serial[] = "CZAV1553000042";
      ASSERT_EQ(qorb_.USBConnect_Qorb(serial), 0);
    } else {
      usb3_ = std::make_unique<zavsim::ScopedUsb3Socket>(front3_);
      zavsim::AddSimUsb3Bridge(front3_, Bridge3("CZAVQORB200042"), sim_.device());
      char serial[] = "CZAVQORB200042";
      ASSERT_EQ(qorb_.USBConnect_Qorb(serial), 0);
    }
  }
  zavsim::SimDevice& device() { return sim_.device(); }

  zavsim::UdpSim sim_;
  zavsim::Usb2Front front_;
  std::unique_ptr<zavsim::ScopedUsb2Socket> usb_;
  zavsim::Usb3Front front3_;
  std::unique_ptr<zavsim::ScopedUsb3Socket> usb3_;
  CQORBInterface qorb_;
};

TEST_P(Memory, BytesWordsAndBuffersRoundTrip) {
  // Writes are not answered: each is read back before the device is looked at.
  EXPECT_EQ(qorb_.PokeBYTE_Qorb(1, 0x11, 0x41), 0);
  BYTE b = 0;
  EXPECT_EQ(qorb_.PeekBYTE_Qorb(1, 0x11, &b), 0);
  EXPECT_EQ(b, 0x41);
  // The device-side reads confirm the byte landed at 0x11 only, with its neighbour at 0x10 still
  // zero.
  EXPECT_EQ(device().Peek8(1, 0x11), 0x41);
  EXPECT_EQ(device().Peek8(1, 0x10), 0);

  EXPECT_EQ(qorb_.PokeWORD_Qorb(7, 0x20, 0xBEEF), 0);
  WORD w = 0;
  EXPECT_EQ(qorb_.PeekWORD_Qorb(7, 0x20, &w), 0);
  EXPECT_EQ(w, 0xBEEF);
  EXPECT_EQ(device().Peek16(7, 0x20), 0xBEEF);
  // The device writes near the top of the 16-bit offset range, and the service must read it back.
  device().Poke16(0, 0xFFFE, 0x1234);
  EXPECT_EQ(qorb_.PeekWORD_Qorb(0, 0xFFFE, &w), 0);
  EXPECT_EQ(w, 0x1234);

  // Long enough to be split into several messages on every road.
  std::vector<WORD> out(700), in(700, 0);
  // Each word differs from the next: word i is i*7+3, so word 699 is 4896.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<WORD>(i * 7 + 3);
  EXPECT_EQ(qorb_.PokeWORDBuffer_Qorb(3, 700, 0x100, out.data()), 0);
  EXPECT_EQ(qorb_.PeekWORDBuffer_Qorb(3, 700, 0x100, in.data()), 0);
  EXPECT_EQ(in, out);
  // Offsets count bytes, so word 699 sits at 0x100 + 2*699 = 0x676 on the device.
  EXPECT_EQ(device().Peek16(3, 0x100 + 2 * 699), out[699]);
}

// Modules outside 0 to 7, an offset of 2^32 and a null output pointer are all refused with
// ekappluey. RequestCount rising by exactly one proves that only the final good read sent
// anything.
TEST_P(Memory, BadModuleOrOffsetNeverReachesTheDevice) {
  const uint64_t before = device().RequestCount();
  WORD w = 9;
  BYTE b = 9;
  WORD buf[4] = {};
  EXPECT_EQ(qorb_.PeekWORD_Qorb(8, 0, &w), ekappluey);
  EXPECT_EQ(qorb_.PeekWORD_Qorb(-1, 0, &w), ekappluey);
  EXPECT_EQ(qorb_.PokeWORD_Qorb(12, 0, 1), ekappluey);  // 12 & 7 would be module 4
  EXPECT_EQ(qorb_.PeekBYTE_Qorb(100, 0, &b), ekappluey);
  EXPECT_EQ(qorb_.PokeBYTE_Qorb(8, 0, 1), ekappluey);
  EXPECT_EQ(qorb_.PeekWORDBuffer_Qorb(8, 4, 0, buf), ekappluey);
  EXPECT_EQ(qorb_.PokeWORDBuffer_Qorb(8, 4, 0, buf), ekappluey);
  // An offset of 2^32 is refused, while 0xFFFE was accepted in the test above.
  EXPECT_EQ(qorb_.PeekWORD_Qorb(0, DWORD_PTR{1} << 32, &w), ekappluey);
  EXPECT_EQ(qorb_.PeekWORD_Qorb(0, 0, nullptr), ekappluey);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(b, 9);
  // One good read after them: the device has seen that request alone.
  EXPECT_EQ(qorb_.PeekWORD_Qorb(0, 0, &w), 0);
  EXPECT_EQ(device().RequestCount(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Roads, Memory, ::testing::Values(Road::Net, Road::Usb2, Road::Usb3),
                         [](const auto& info) {
                           return info.param == Road::Net    ? "Udp"
                                  : info.param == Road::Usb2 ? "Usb2"
                                                             : "Usb3";
                         });

TEST(DebugLog, MemoryOperationLinesAsTheyStand) {
  zavsim::UdpSim sim;
  ASSERT_TRUE(sim.ok()) << sim.why();
  // The device is preloaded so the logged read values are known: 0x41 and 0xbeef.
  sim.device().Poke8(1, 0x10, 0x41);
  sim.device().Poke16(2, 0x2A, 0xBEEF);
  CQORBInterface qorb;
  qorb.QorbStartDebug("service.log");
  char ip[] = "127.0.0.1";
  ASSERT_EQ(qorb.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim.port())), 0);
  BYTE b = 0;
  WORD w = 0;
  WORD buf[3] = {1, 2, 3};
  qorb.PeekBYTE_Qorb(1, 0x10, &b);
  qorb.PokeBYTE_Qorb(1, 0x11, 0x7);
  qorb.PeekWORD_Qorb(2, 0x2A, &w);
  qorb.PokeWORD_Qorb(2, 0x2C, 0xA);
  qorb.PokeWORDBuffer_Qorb(3, 3, 0x200, buf);
  qorb.PeekWORDBuffer_Qorb(3, 3, 0x200, buf);
  qorb.PeekWORD_Qorb(9, 0x4, &w);
  qorb.PokeWORDBuffer_Qorb(8, 3, 0x10, buf);
  qorb.QorbStopDebug();
  qorb.PeekWORD_Qorb(2, 0x2A, &w);  // log off: no line
  // Logged values are lowercase hex without zero padding (0x7, 0xa). A failed read logs 0x0, and
  // the out-of-range modules 9 and 8 give Error lines.
  EXPECT_EQ(
      ReadWholeFile("service.log"),
      "[PeekBYTE_Qorb] Info: Read BYTE from [module 1, offset 0x10] = 0x41\n"
      "[PokeBYTE_Qorb] Info: Wrote BYTE to [module 1, offset 0x11] = 0x7\n"
      "[PeekWORD_Qorb] Info: Read WORD from [module 2, offset 0x2a] = 0xbeef\n"
      "[PokeWORD_Qorb] Info: Wrote WORD to [module 2, offset 0x2c] = 0xa\n"
      "[PokeWORDBuffer_Qorb] Info: Wrote WORD buffer to [module 3, beginning at offset 0x200]\n"
      "[PeekWORDBuffer_Qorb] Info: Read WORD buffer from [module 3, beginning at offset 0x200]\n"
      "[PeekWORD_Qorb] Error: Failed to read WORD from [module 9, offset 0x4] = 0x0\n"
      "[PokeWORDBuffer_Qorb] Error: Failed to write WORD buffer to [module 8, beginning at offset 0x10]\n");
  // The channel of an object with the log on keeps its own log.
  EXPECT_NE(ReadWholeFile("QorbInterface_HostToRemoteDataChannel.log")
                .find("Beginning Host2Dpr Error Log"),
            std::string::npos);
}

class DebugLogFailures : public servicetest::RegistryTest {};

TEST_F(DebugLogFailures, ConnectFailureLinesNameTheRoad) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  const uint16_t dead = DeadPort();
  // Device 5 is a NET entry on the dead port, and device 6 is a USB entry whose serial matches no
  // bridge.
  Registry(NetEntry(5, dead) + UsbEntry(6, "USB", "0403", "6010", "NOPE"));
  const std::string port = std::to_string(dead);
  // A NET failure reason is a negative errorNum, some text and a bracketed e-name, and the
  // firewall line always closes it.
  const std::string error = "errorNum=-[0-9]+ [^\n]*\\[e[A-Za-z_]+\\]\n";
  const std::string firewall = "MAKE SURE YOUR FIREWALL IS OFF !!!!!\n";
  struct Case {
    const char* name;
    std::function<int(CQORBInterface&)> connect;
    std::string pattern;
  } cases[] = {
      {"NET by number", [](CQORBInterface& q) { return q.DevConnect_Qorb(5); },
       "Failed to initialize NET Data-Channel connection \\[IP=127\\.0\\.0\\.1, UDP Port=" + port +
           "\\] on deviceNum \\[5\\] because: " + error + firewall},
      {"NET by address",
       [dead](CQORBInterface& q) {
         char ip[] = "127.0.0.1";
         return q.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(dead));
       },
       "Failed to initialize NET Data-Channel connection \\[IP=127\\.0\\.0\\.1, UDP Port=" + port +
           "\\] because: " + error + firewall},
      {"USB by number", [](CQORBInterface& q) { return q.DevConnect_Qorb(6); },
       "Failed to initialize USB Data-Channel connection \\[VID=0403, PID=6010\\] on deviceNum \\[6\\] "
       "because: errorNum=-3102  \\[FT_DEVICE_NOT_FOUND\\]\n"
       "b2drm: b2drmInitRemoteAccessToDevice Additional error info: [^\n]*\n"},
      {"USB by serial",
       [](CQORBInterface& q) {
         char serial[] = "NOPE";
         return q.USBConnect_Qorb(serial);
       },
       "Failed to initialize USB Data-Channel connection \\(having USB Serial Number=NOPE\\) because: "
       "errorNum=-3102  \\[FT_DEVICE_NOT_FOUND\\]\n"
       "b2drm: b2drmInitRemoteAccessToDevice Additional error info: [^\n]*\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQORBInterface qorb;
    qorb.QorbStartDebug("connect.log");
    // Any nonzero code is enough here, since the log text is what this test checks.
    EXPECT_NE(c.connect(qorb), 0);
    qorb.QorbStopDebug();
    const std::string log = ReadWholeFile("connect.log");
    EXPECT_TRUE(Matches(log, c.pattern)) << log;
  }
}

// When the log file cannot be opened, a message goes to standard error and the log lines then go
// to standard output.
TEST(DebugLog, UnopenableFileSendsTheLogToStandardOutput) {
  CQORBInterface qorb;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  qorb.QorbStartDebug("no/such/dir/x.log");
  WORD w = 0;
  // No connection exists, so this peek yields the Error form of the line with value 0x0.
  qorb.PeekWORD_Qorb(0, 2, &w);
  qorb.QorbStopDebug();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "QorbStartDebug: failed to open no/such/dir/x.log file\n");
  EXPECT_EQ(out, "[PeekWORD_Qorb] Error: Failed to read WORD from [module 0, offset 0x2] = 0x0\n");
}

class RegistryGetters : public servicetest::RegistryTest {};

// Device 2 reads "USB2xx" and device 3 "USB3xx". An unknown type (PCI) or an absent device returns
// false and writes three spaces.
TEST_F(RegistryGetters, ConnectTypeTexts) {
  Registry(NetEntry(1, 5459) + UsbEntry(2, "USB", "0403", "6010", "S2") +
           UsbEntry(3, "USB3XX", "0403", "601f", "S3") + "[DEV4]\nIsRemote=1\nConnectType=PCI\n");
  CQORBInterface qorb;
  const struct {
    int device;
    const char* text;
    bool ok;
  } cases[] = {{1, "NET", true},
               {2, "USB2xx", true},
               {3, "USB3xx", true},
               {4, "   ", false},
               {9, "   ", false}};
  for (const auto& c : cases) {
    // The buffer is prefilled so the checks prove that the three-space text was actually written.
    char text[256] = "xxxxxxxx";
    EXPECT_EQ(qorb.GetRegConnectType(c.device, text), c.ok) << c.device;
    EXPECT_STREQ(text, c.text) << c.device;
  }
  char mac[256], ip[256], vid[256], pid[256], serial[256];
  // hostPort starts at 9 to prove that 0 is written when the entry gives no host port.
  WORD port = 0, hostPort = 9;
  EXPECT_TRUE(qorb.GetRegNetInfoEx(1, mac, ip, &port, &hostPort));
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_EQ(port, 5459);
  EXPECT_EQ(hostPort, 0);
  EXPECT_TRUE(qorb.GetRegUsbInfo(2, vid, pid, serial));
  EXPECT_STREQ(serial, "S2");
  // USB info is refused for a NET entry, and NET info is refused for an absent device.
  EXPECT_FALSE(qorb.GetRegUsbInfo(1, vid, pid, serial));
  EXPECT_FALSE(qorb.GetRegNetInfo(9, mac, ip, &port));
  char type[256];
  EXPECT_TRUE(qorb.GetRegDeviceType(2, type));
  EXPECT_STREQ(type, kJx);
}

TEST(UsbList, NothingAttached) {
  CQORBInterface qorb;
  char list[64];
  // With no front socket in scope, the list holds a fixed message and the call returns
  // eNoUsbDevicesFound.
  EXPECT_EQ(qorb.ListAllUsbDeviceSerialNums_Qorb(sizeof list, list), eNoUsbDevicesFound);
  EXPECT_STREQ(list, "No Zavtronic USB (2xx or 3xx) devices found.");
  char small[12];
  memset(small, 'x', sizeof small);
  // A length of 10 yields the first nine characters plus a terminator, so small[10] keeps its 'x'.
  EXPECT_EQ(qorb.ListAllUsbDeviceSerialNums_Qorb(10, small), eNoUsbDevicesFound);
  EXPECT_STREQ(small, "No Zavtro");
  EXPECT_EQ(small[10], 'x');
  int n2 = -1, n3 = -1;
  // The count call still succeeds, writing zero for both kinds of bridge.
  EXPECT_EQ(qorb.HowManyUsbDevicesPresent_Qorb(&n2, &n3), 0);
  EXPECT_EQ(n2, 0);
  EXPECT_EQ(n3, 0);
  EXPECT_FALSE(qorb.isAnyDataUsbCableConnected());
  EXPECT_FALSE(qorb.isMoreThanOneQorbUsbDevice());
  EXPECT_FALSE(qorb.isThisDataUsbCableConnected());
}

TEST(UsbList, JoinedAndBoundedByItsLength) {
  zavsim::Usb2Front front;
  zavsim::ScopedUsb2Socket usb{front};
  // Bridges are added without a simulated device, which is enough for listing and counting.
  front.AddBridge(Bridge("QA1"));
  front.AddBridge(Bridge("QB2"));
  zavsim::Usb3Front front3;
  zavsim::ScopedUsb3Socket usb3{front3};
  front3.AddBridge(Bridge3("Q3C"));
  CQORBInterface qorb;
  char list[64];
  EXPECT_EQ(qorb.ListAllUsbDeviceSerialNums_Qorb(sizeof list, list), 0);
  // Serials are quoted and joined by commas, USB 2 bridges before USB 3 ones.
  EXPECT_STREQ(list, "\"QA1\",\"QB2\",\"Q3C\"");
  char small[8];
  memset(small, 'x', sizeof small);
  // The quoted first serial is 5 characters, which with the terminator fill exactly the 6 bytes
  // given, so small[6] is untouched.
  EXPECT_EQ(qorb.ListAllUsbDeviceSerialNums_Qorb(6, small), 0);
  EXPECT_STREQ(small, "\"QA1\"");
  EXPECT_EQ(small[6], 'x');
  // A zero length is refused with ekappluey.
  EXPECT_EQ(qorb.ListAllUsbDeviceSerialNums_Qorb(0, small), ekappluey);
  int n2 = 0, n3 = 0;
  qorb.HowManyUsbDevicesPresent_Qorb(&n2, &n3);
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(n3, 1);
  EXPECT_TRUE(qorb.isAnyDataUsbCableConnected());
  EXPECT_TRUE(qorb.isMoreThanOneQorbUsbDevice());
}

TEST(UsbList, ThisCableMatchesTheWholeSerialString) {
  // Device serial 42 on a 1553 board: its own string is CZAV1553000042.
  zavsim::ManagementConfig config;
  config.boardType = 0x5502;
  config.moduleType0 = 5;
  config.serialNumber = 42;
  const struct {
    const char* bridge;
    bool connected;
  } cases[] = {{"CZAV1553000042", true}, {"CZAV1553000042X", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bridge);
    zavsim::SimDevice device;
    zavsim::SimManagementFirmware firmware(device, config);
    zavsim::Usb2Front front;
    zavsim::ScopedUsb2Socket usb{front};
    zavsim::AddSimBridge(front, Bridge(c.bridge), device);
    CQORBInterface qorb;
    std::string serial = c.bridge;
    ASSERT_EQ(qorb.USBConnect_Qorb(serial.data()), 0);
    EXPECT_EQ(qorb.isThisDataUsbCableConnected(), c.connected);
  }
}

TEST(Threads, TransfersRaceADisconnect) {
  zavsim::UdpSim sim;
  ASSERT_TRUE(sim.ok()) << sim.why();
  sim.device().Poke16(2, 0x40, 0x5A5A);
  CQORBInterface qorb;
  char ip[] = "127.0.0.1";
  ASSERT_EQ(qorb.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim.port())), 0);
  std::atomic<int> done{0};
  std::atomic<bool> bad{false};
  std::vector<std::thread> users;
  // Four threads run 200 peeks each, and every result must be either the preloaded 0x5A5A or
  // eDeviceNotConnected. Any other code or value sets bad.
  for (int t = 0; t < 4; ++t) {
    users.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        WORD w = 0;
        const int rc = qorb.PeekWORD_Qorb(2, 0x40, &w);
        if (!((rc == 0 && w == 0x5A5A) || rc == eDeviceNotConnected)) bad = true;
        done++;
      }
    });
  }
  // Waiting for 100 finished peeks makes the disconnect land while the threads are still running.
  EXPECT_TRUE(WaitUntil([&] { return done.load() >= 100; }));
  EXPECT_EQ(qorb.Disconnect_Qorb(), 0);
  for (auto& t : users) t.join();
  EXPECT_FALSE(bad.load());
}

TEST(Threads, LogLinesFromSeveralObjectsStayWhole) {
  zavsim::UdpSim sim;
  ASSERT_TRUE(sim.ok()) << sim.why();
  CQORBInterface a, b;
  a.QorbStartDebug("threads.log");
  b.QorbStartDebug("threads.log");  // one log for the process: b reopens it
  char ip[] = "127.0.0.1";
  // Connecting clears an object's log flag, so the log starts after it.
  ASSERT_EQ(a.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim.port())), 0);
  ASSERT_EQ(b.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim.port())), 0);
  a.QorbStartDebug("threads.log");
  b.QorbStartDebug("threads.log");
  // Each thread peeks offsets 0 to 198 in steps of 2 on its own module and object. The fresh sim
  // holds zeros there, so every line reads 0x0.
  auto run = [&](CQORBInterface* q, int module) {
    for (int i = 0; i < 100; ++i) {
      WORD w = 0;
      q->PeekWORD_Qorb(module, 2 * i, &w);
    }
  };
  std::thread ta(run, &a, 1), tb(run, &b, 2);
  ta.join();
  tb.join();
  a.QorbStopDebug();
  const std::string log = ReadWholeFile("threads.log");
  const std::string line(
      "\\[PeekWORD_Qorb\\] Info: Read WORD from \\[module [12], offset 0x[0-9a-f]+\\] = 0x0");
  size_t lines = 0, start = 0;
  // Each newline-terminated piece must match one whole log line. 200 lines means all 100 peeks of
  // each object were logged with no line split or merged.
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
    EXPECT_TRUE(Matches(log.substr(start, end - start), line)) << log.substr(start, end - start);
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
