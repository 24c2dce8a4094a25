// test_devregistry.cpp: every registry reader against registry files written
// into the test's private /etc.
#include "devregistry.h"

#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errcodes.h"
#include "etcisolation.h"

namespace {

// SetUp stops any test that would run outside the private /etc, so no test can touch a real
// registry. TearDown deletes the file, so the next test starts without one.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EtcIsIsolated()) << "needs the private /etc"; }
  void TearDown() override { RemoveRegistryFile(); }
  // An ASSERT inside this helper ends only the helper, not the calling test; that test goes on
  // after a failed write, with the failure recorded.
  static void Write(const std::string& text) { ASSERT_TRUE(WriteRegistryFile(text)); }
};

constexpr char kFill = '\x5a';

// A caller buffer larger than the contract, filled so that writes show.
struct Buffer {
  // 300 bytes is more than the 255 the readers may fill, so bytes 255 to 299 still holding kFill
  // prove nothing was written past that limit.
  std::vector<char> bytes = std::vector<char>(300, kFill);
  char* data() { return bytes.data(); }
  bool Untouched() const {
    for (char c : bytes) {
      if (c != kFill) return false;
    }
    return true;
  }
};

// With no registry file at all, every reader that returns a code gives eZavRegKeyNotOpened and
// leaves its outputs as they were.
TEST_F(Registry, MissingFileFailsEveryReader) {
  RemoveRegistryFile();
  Buffer a, b, c;
  DWORD dw = 77;
  WORD w1 = 7, w2 = 7;
  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(GetRegVal_SZ(0, "DeviceType", 255, a.data()), eZavRegKeyNotOpened);
  EXPECT_EQ(GetRegVal_DWORD(0, "IsRemote", &dw), eZavRegKeyNotOpened);
  EXPECT_EQ(dw, 77u);
  EXPECT_EQ(GetConnectionType(0, &type), eZavRegKeyNotOpened);
  EXPECT_EQ(GetNetInfo(0, a.data(), b.data(), &w1), eZavRegKeyNotOpened);
  EXPECT_EQ(GetNetInfoEx(0, a.data(), b.data(), &w1, &w2), eZavRegKeyNotOpened);
  EXPECT_EQ(GetUsbInfo(0, a.data(), b.data(), c.data()), eZavRegKeyNotOpened);
  EXPECT_TRUE(a.Untouched() && b.Untouched() && c.Untouched());
  EXPECT_EQ(w1, 7);
  EXPECT_EQ(w2, 7);
  EXPECT_EQ(type, CONNECT_TYPE_NONE);
  // GetDeviceTypeReg is the one reader here that writes on failure: a terminator in the first
  // byte.
  EXPECT_EQ(GetDeviceTypeReg(0, a.data()), eZavRegKeyNotOpened);
  EXPECT_EQ(a.bytes[0], '\0') << "the device type is emptied first";
  // These readers return a BOOL, not a code, so a missing file reads the same as a device that is
  // not remote, has no key or has debugging off.
  EXPECT_EQ(IsRemoteDevice(0), 0);
  EXPECT_EQ(IsDeviceKeyExist(0), 0);
  EXPECT_EQ(IsDebugDeviceEnabled(0), 0);
  EXPECT_EQ(IsDebugModuleEnabled(0, 0), 0);
}

// A missing [DEV7] heading and a [DEV0] heading without ConnectType both give eZavRegKeyNotFound,
// which differs from the eZavRegKeyNotOpened of a missing file.
TEST_F(Registry, MissingHeadingOrKey) {
  Write("[DEV0]\nIsRemote=1\n");
  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(IsRemoteDevice(7), 0);
  EXPECT_EQ(IsDeviceKeyExist(7), 0);
  EXPECT_EQ(GetConnectionType(7, &type), eZavRegKeyNotFound);
  EXPECT_EQ(GetConnectionType(0, &type), eZavRegKeyNotFound) << "heading without the key";
  EXPECT_EQ(type, CONNECT_TYPE_NONE);
  Buffer dev;
  EXPECT_EQ(GetDeviceTypeReg(0, dev.data()), eZavRegKeyNotFound);
  EXPECT_EQ(dev.bytes[0], '\0');
  // The same file answers for device 0, so the failures above come from the missing names and not
  // from an unreadable file.
  EXPECT_EQ(IsRemoteDevice(0), 1);
}

// Lower-case headings and keys, blanks around keys and values, and a negative device number show
// that lookups ignore case, values are trimmed and the heading is built from the number's decimal
// text.
TEST_F(Registry, NamesIgnoreCaseAndValuesAreTrimmed) {
  Write("[dev2]\nisremote=1\n  devicetype  =   ZAV-QORB2  \n[DEV-1]\nIsRemote=1\n");
  EXPECT_EQ(IsRemoteDevice(2), 1);
  Buffer dev;
  EXPECT_EQ(GetDeviceTypeReg(2, dev.data()), 0);
  EXPECT_STREQ(dev.data(), "ZAV-QORB2");
  // "ZAV-QORB2" is nine characters, so its terminator is byte 9 and byte 10 keeps the fill:
  // GetDeviceTypeReg does not pad, unlike the net readers below.
  EXPECT_EQ(dev.bytes[10], kFill) << "the text and its terminator only";
  EXPECT_EQ(IsRemoteDevice(-1), 1) << "device -1 is heading DEV-1";
}

// IsRemoteDevice is 1 only when the value reads as the number 1, so 2 gives 0. IsDeviceKeyExist
// only needs the value to read as a number, so 2 gives 1, but "yes" and an empty value give 0.
TEST_F(Registry, IsRemoteValues) {
  const struct {
    const char* line;
    BOOL remote;
    BOOL exists;
    int dwordRc;
  } cases[] = {
      {"IsRemote=1", 1, 1, 0},
      {"IsRemote=0", 0, 1, 0},
      {"IsRemote=2", 0, 1, 0},
      {"IsRemote= 1 ", 1, 1, 0},
      {"IsRemote=yes", 0, 0, eZavRegValNotRead},
      {"IsRemote=", 0, 0, eZavRegValNotRead},
      {"IsRemote=0\nIsRemote=1", 1, 1, 0},        // the later duplicate wins
      {";IsRemote=1", 0, 0, eZavRegKeyNotFound},  // no comments: a key named ";IsRemote"
  };
  // Each case rewrites the whole file, so no row sees the line of an earlier one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Write(std::string("[DEV4]\n") + c.line + "\n");
    DWORD v = 99;
    EXPECT_EQ(GetRegVal_DWORD(4, "IsRemote", &v), c.dwordRc);
    if (c.dwordRc != 0) {
      EXPECT_EQ(v, 99u) << "written only on success";
    }
    EXPECT_EQ(IsRemoteDevice(4), c.remote);
    EXPECT_EQ(IsDeviceKeyExist(4), c.exists);
  }
}

// Only the exact upper-case texts NET, USB and USB3XX are accepted after trimming; anything else
// gives eInvalidQorbConnectType and leaves the type unwritten.
TEST_F(Registry, ConnectionTypeTexts) {
  const struct {
    const char* text;
    int rc;
    ConnectionType type;
  } cases[] = {
      {"NET", 0, CONNECT_TYPE_NET},
      {"USB", 0, CONNECT_TYPE_USB},
      {"USB3XX", 0, CONNECT_TYPE_USB3XX},
      {"   USB3XX  ", 0, CONNECT_TYPE_USB3XX},
      {"USB2XX", eInvalidQorbConnectType, CONNECT_TYPE_NONE},
      {"net", eInvalidQorbConnectType, CONNECT_TYPE_NONE},
      {"usb3xx", eInvalidQorbConnectType, CONNECT_TYPE_NONE},
      {"", eInvalidQorbConnectType, CONNECT_TYPE_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Write(std::string("[DEV1]\nConnectType=") + c.text + "\n");
    // Reset in each case, so a failing case shows that the type was not written, rather than a
    // value left over from the case before.
    ConnectionType type = CONNECT_TYPE_NONE;
    EXPECT_EQ(GetConnectionType(1, &type), c.rc);
    EXPECT_EQ(type, c.type);
  }
  // USB2XX is not accepted as text but has the same value as USB, so an entry of USB stands for
  // both.
  EXPECT_EQ(CONNECT_TYPE_USB2XX, CONNECT_TYPE_USB);
}

// DEV0 has a port too large for a WORD and no HostUDPPort; DEV1 has a host port too large; DEV2
// has no MACAddress; DEV3 has a port that is not a number.
TEST_F(Registry, NetInfo) {
  Write(
      "[DEV0]\nMACAddress=00:11:22:33:44:55\nIPAddress=10.0.0.7\nUDPPort=65536\n"
      "[DEV1]\nMACAddress=m\nIPAddress=1.2.3.4\nUDPPort=5000\nHostUDPPort=70000\n"
      "[DEV2]\nIPAddress=1.2.3.4\nUDPPort=5000\nHostUDPPort=5001\n"
      "[DEV3]\nMACAddress=m\nIPAddress=1.2.3.4\nUDPPort=none\n");
  Buffer mac, ip;
  // Both start at 1, so reading 0 afterwards shows that the reader wrote them.
  WORD port = 1, host = 1;
  ASSERT_EQ(GetNetInfoEx(0, mac.data(), ip.data(), &port, &host), 0);
  EXPECT_STREQ(mac.data(), "00:11:22:33:44:55");
  EXPECT_STREQ(ip.data(), "10.0.0.7");
  EXPECT_EQ(port, 0) << "65536 keeps its low 16 bits";
  EXPECT_EQ(host, 0) << "no HostUDPPort is no error";
  EXPECT_EQ(mac.bytes[254], '\0') << "texts are padded to 255 bytes";
  EXPECT_EQ(mac.bytes[255], kFill) << "and never go beyond";

  ASSERT_EQ(GetNetInfoEx(1, mac.data(), ip.data(), &port, &host), 0);
  EXPECT_EQ(port, 5000);
  // 70000 is 0x11170; its low 16 bits are 0x1170, that is 4464.
  EXPECT_EQ(host, 70000 & 0xFFFF);
  // Reset, so the 5000 below comes from GetNetInfo and not from the GetNetInfoEx call before it.
  port = 1;
  ASSERT_EQ(GetNetInfo(1, mac.data(), ip.data(), &port), 0);
  EXPECT_EQ(port, 5000);

  Buffer mac2, ip2;
  port = 9;
  host = 9;
  EXPECT_EQ(GetNetInfoEx(2, mac2.data(), ip2.data(), &port, &host), eZavRegKeyNotFound);
  EXPECT_EQ(GetNetInfo(2, mac2.data(), ip2.data(), &port), eZavRegKeyNotFound);
  // DEV3 has MACAddress and IPAddress, but its UDPPort is no number, so the texts already found
  // must not be copied either.
  EXPECT_EQ(GetNetInfo(3, mac2.data(), ip2.data(), &port), eZavRegValNotRead);
  EXPECT_TRUE(mac2.Untouched() && ip2.Untouched()) << "a failure writes nothing";
  EXPECT_EQ(port, 9);
  EXPECT_EQ(host, 9);
}

// DEV6 has only VendorID, so the read fails and not even that value is copied.
TEST_F(Registry, UsbInfo) {
  Write("[DEV5]\nVendorID=0403\nProductID=601f\nSerial_Number=*\n[DEV6]\nVendorID=0403\n");
  Buffer v, p, s;
  ASSERT_EQ(GetUsbInfo(5, v.data(), p.data(), s.data()), 0);
  EXPECT_STREQ(v.data(), "0403");
  EXPECT_STREQ(p.data(), "601f");
  EXPECT_STREQ(s.data(), "*");
  Buffer v2, p2, s2;
  EXPECT_EQ(GetUsbInfo(6, v2.data(), p2.data(), s2.data()), eZavRegKeyNotFound);
  EXPECT_TRUE(v2.Untouched() && p2.Untouched() && s2.Untouched());
}

// Each text reader keeps the first 254 of the 400 characters plus a terminator, 255 bytes in all.
TEST_F(Registry, LongTextsAreCutAt254) {
  const std::string longText(400, 'x');
  Write("[DEV0]\nDeviceType=" + longText + "\nMACAddress=" + longText + "\nIPAddress=" + longText +
        "\nUDPPort=1\nVendorID=" + longText + "\nProductID=1\nSerial_Number=1\n");
  Buffer dev, mac, ip, v, p, s;
  WORD port = 0;
  ASSERT_EQ(GetDeviceTypeReg(0, dev.data()), 0);
  ASSERT_EQ(GetNetInfo(0, mac.data(), ip.data(), &port), 0);
  ASSERT_EQ(GetUsbInfo(0, v.data(), p.data(), s.data()), 0);
  for (Buffer* b : {&dev, &mac, &ip, &v}) {
    EXPECT_EQ(strlen(b->data()), 254u);
    EXPECT_EQ(b->bytes[255], kFill) << "nothing beyond 255 bytes";
  }

  Buffer small;
  // The size counts the terminator: 4 gives three characters and a terminator.
  EXPECT_EQ(GetRegVal_SZ(0, "DeviceType", 4, small.data()), 0);
  EXPECT_STREQ(small.data(), "xxx");
  Buffer none;
  EXPECT_EQ(GetRegVal_SZ(0, "DeviceType", 0, none.data()), eZavRegValNotRead);
  EXPECT_EQ(GetRegVal_SZ(0, "DeviceType", -5, none.data()), eZavRegValNotRead);
  EXPECT_TRUE(none.Untouched()) << "a size of 0 or less copies nothing";
  // A null output fails with eZavRegValNotRead, for the text reader and for the DWORD reader
  // alike.
  EXPECT_EQ(GetRegVal_SZ(0, "DeviceType", 255, nullptr), eZavRegValNotRead);
  EXPECT_EQ(GetRegVal_DWORD(0, "UDPPort", nullptr), eZavRegValNotRead);
}

// DEV0 holds 5, which is bits 0 and 2. DEV3 holds all 32 bits. Module numbers are taken modulo 32,
// so 32 and -32 ask for bit 0, and 34 and -30 ask for bit 2.
TEST_F(Registry, DebugTheseModulesBits) {
  Write(
      "[DEV0]\nDebugTheseModules=5\n[DEV1]\nDebugTheseModules=0\n"
      "[DEV2]\nDebugTheseModules=2147483648\n[DEV3]\nDebugTheseModules=4294967295\n");
  EXPECT_EQ(IsDebugDeviceEnabled(0), 1);
  EXPECT_EQ(IsDebugDeviceEnabled(1), 0);
  // No [DEV9] heading reads as debugging off.
  EXPECT_EQ(IsDebugDeviceEnabled(9), 0);
  for (int m : {0, 2, 32, 34, -32, -30}) EXPECT_EQ(IsDebugModuleEnabled(0, m), 1) << m;
  for (int m : {1, 3, 31, 33, -1}) EXPECT_EQ(IsDebugModuleEnabled(0, m), 0) << m;
  EXPECT_EQ(IsDebugModuleEnabled(2, 31), 1) << "the top bit is module 31";
  EXPECT_EQ(IsDebugModuleEnabled(2, -1), 1) << "-1 modulo 32 is 31";
  EXPECT_EQ(IsDebugModuleEnabled(2, 0), 0);
  for (int m = 0; m < 32; ++m) EXPECT_EQ(IsDebugModuleEnabled(3, m), 1) << m;
}

// Each call reads the file again, so a rewrite or a removal shows at once.
TEST_F(Registry, AnEditTakesEffectAtTheNextRead) {
  Write("[DEV0]\nIsRemote=0\nConnectType=NET\n");
  EXPECT_EQ(IsRemoteDevice(0), 0);
  Write("[DEV0]\nIsRemote=1\nConnectType=USB\n");
  EXPECT_EQ(IsRemoteDevice(0), 1);
  ConnectionType type = CONNECT_TYPE_NONE;
  EXPECT_EQ(GetConnectionType(0, &type), 0);
  EXPECT_EQ(type, CONNECT_TYPE_USB);
  RemoveRegistryFile();
  EXPECT_EQ(IsRemoteDevice(0), 0);
}

// GetSharedUsbInfo, SetSharedUsbInfo and both Set writers return 0 without effect; the shared-info
// reader leaves its outputs as they were.
TEST_F(Registry, WritersAndSharedInfoDoNothing) {
  Write("[DEV0]\nIsRemote=1\n");
  Buffer guid;
  WORD port = 3;
  EXPECT_EQ(GetSharedUsbInfo(0, guid.data(), &port), 0);
  EXPECT_TRUE(guid.Untouched());
  EXPECT_EQ(port, 3);
  EXPECT_EQ(SetSharedUsbInfo(0, "g", 4), 0);
  EXPECT_EQ(SetRegVal_SZ(0, "IsRemote", "0"), 0);
  EXPECT_EQ(SetRegVal_DWORD(0, "IsRemote", 0), 0);
  EXPECT_EQ(IsRemoteDevice(0), 1) << "the registry is never written";
  std::ifstream in("/etc/ZavtronicDevices.ini");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "[DEV0]\nIsRemote=1\n");
}

// OpenIniFile returns 1 only when the named file opens. That file serves exactly the next read,
// which closes it; later reads go back to the registry.
TEST_F(Registry, OpenIniFileServesTheNextRead) {
  Write("[DEV0]\nIsRemote=0\n");
  { std::ofstream("other.ini") << "[DEV0]\nIsRemote=1\n"; }
  // other.ini sits in the working directory; its stream was closed in the block above, so the text
  // is on disk before it is opened.
  EXPECT_EQ(OpenIniFile("missing.ini"), 0);
  EXPECT_EQ(OpenIniFile(nullptr), 0);
  ASSERT_EQ(OpenIniFile("other.ini"), 1);
  EXPECT_EQ(IsRemoteDevice(0), 1) << "read from the file opened";
  EXPECT_EQ(IsRemoteDevice(0), 0) << "the read closed it; back to the registry";
  ASSERT_EQ(OpenIniFile("other.ini"), 1);
  // Closing without a read drops the opened file; a second close finds nothing to close and does
  // no harm.
  CloseIniFile();
  CloseIniFile();
  EXPECT_EQ(IsRemoteDevice(0), 0);
}

// The reads run in a forked child, so its mount changes stay out of the test process. It reports
// through its exit status, because a gtest failure inside the child would not reach the parent.
TEST_F(Registry, ReadsNeedNoWritableTmp) {
  Write("[DEV0]\nIsRemote=1\nConnectType=NET\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A namespace of its own, with a read-only /tmp that holds nothing.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zavrotmp", "/tmp", "tmpfs", MS_RDONLY, nullptr) != 0) {
      // Exit 2 means the namespace or the mounts could not be set up; making / private first keeps
      // the read-only /tmp from spreading back to the parent.
      _exit(2);
    }
    ConnectionType type = CONNECT_TYPE_NONE;
    const bool ok =
        IsRemoteDevice(0) == 1 && GetConnectionType(0, &type) == 0 && type == CONNECT_TYPE_NET;
    // _exit skips the atexit handlers and stdio buffers inherited from the parent, so gtest output
    // is not repeated.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 2 is an environment limit and is skipped; 1 means a read failed under the read-only
  // /tmp.
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot mount a read-only /tmp here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
