// test_bridgeaccess.cpp: memory access through the bridge: plain memory for
// handle -1 and entries that are not remote, remote modules over UDP against
// the simulated device, FIFO transfers and their probe, open-access-release,
// the queries, the stubs and the trace lines.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridgedebug.h"
#include "bridgefixture.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "dprmsgheader.h"
#include "errcodes.h"
#include "simdevice.h"
#include "simudp.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using bridgetest::AnyLineMatches;
using bridgetest::BridgeLogLines;
using bridgetest::kPrefix;
using bridgetest::LocalDevice;
using bridgetest::NetDevice;
using bridgetest::UsbDevice;
using zavsim::FaultKind;
using zavsim::FaultSpec;
using zavsim::RequestRecord;

// Passed to ScopedWaitHooks, it caps each channel wait at 5 ms so dropped replies fail fast.
// Shorter waits pass through unchanged.
uint32_t ShortTimeout(uint32_t ms) { return ms < 5 ? ms : 5; }

// The b2drm calls take addresses as DWORD_PTR, and for plain handles the address is host memory,
// so test buffers are passed this way.
DWORD_PTR Addr(const void* p) { return reinterpret_cast<DWORD_PTR>(p); }

// ---- plain memory ----------------------------------------------------------------

class LocalAccess : public bridgetest::BridgeFixture {};

// Handle -1, entry 5 (never connected) and entry 12 (set up as a local module) all read and write
// the named host address directly.
TEST_F(LocalAccess, PlainHandlesAccessTheAddress) {
  Registry(LocalDevice(0));
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(0, 1, 12), 0);
  for (int handle : {-1, 5 /* never connected */, 12 /* registered local module */}) {
    SCOPED_TRACE(handle);
    alignas(8) BYTE mem[64] = {};
    b2drmSetBaseAddress(0x100, handle);  // ignored for -1, unused by plain access
    b2drmWriteByteToDpr(Addr(mem + 1), 0xA5, "b", handle);
    b2drmWriteWordToDpr(Addr(mem + 2), 0xBEEF, "w", handle);
    b2drmWriteDWordToDpr(Addr(mem + 4), 0x12345678, "d", handle);
    EXPECT_EQ(b2drmReadByteFromDpr(Addr(mem + 1), "b", handle), 0xA5);
    EXPECT_EQ(b2drmReadWordFromDpr(Addr(mem + 2), "w", handle), 0xBEEF);
    EXPECT_EQ(b2drmReadDWordFromDpr(Addr(mem + 4), "d", handle), 0x12345678u);

    const WORD words[3] = {1, 2, 3};
    b2drmWriteWordBufferToDpr(Addr(mem + 16), words, 3, "wb", handle);
    WORD back[3] = {};
    b2drmReadWordBufferFromDpr(Addr(mem + 16), back, 3, "wb", handle);
    EXPECT_EQ(memcmp(back, words, sizeof words), 0);
    const DWORD dwords[2] = {0xA0A0A0A0, 0x0B0B0B0B};
    b2drmWriteDWordBufferToDpr(Addr(mem + 32), dwords, 2, "db", handle);
    DWORD dback[2] = {};
    b2drmReadDWordBufferFromDpr(Addr(mem + 32), dback, 2, "db", handle);
    EXPECT_EQ(memcmp(dback, dwords, sizeof dwords), 0);
    const BYTE bytes[3] = {7, 8, 9};
    b2drmWriteByteBufferToDpr(Addr(mem + 48), bytes, 3, "bb", handle);
    BYTE bback[3] = {};
    b2drmReadByteBufferFromDpr(Addr(mem + 48), bback, 3, "bb", handle);
    EXPECT_EQ(memcmp(bback, bytes, sizeof bytes), 0);

    // A FIFO is one address: every element goes there, the last one stays.
    int status = 99;
    const WORD fifo[3] = {0x11, 0x22, 0x33};
    b2drmWriteWordFifoToDpr(Addr(mem + 60), fifo, 3, "f", handle, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b2drmReadWordFromDpr(Addr(mem + 60), "w", handle), 0x33);
    WORD fback[2] = {};
    b2drmReadWordFifoFromDpr(Addr(mem + 60), fback, 2, "f", handle, &status);
    EXPECT_EQ(fback[0], 0x33);
    EXPECT_EQ(fback[1], 0x33);

    WORD eom[2] = {0xDEAD, 0xBEEF};
    b2drmReadWordBufferFromDpr_AndClearEOMStatus(Addr(mem), eom, 2, "e", handle);
    EXPECT_EQ(eom[0], 0xDEAD) << "nothing is read on a local module";
  }
}

// Mapped memory is reached at the byte address a caller names, whatever the
// width: each access is one of that width, and a defined one (the sanitizer
// build checks the alignment of every access).
TEST_F(LocalAccess, AddressesOffTheirWidthAreReachedAsTheyStand) {
  alignas(8) BYTE mem[64] = {};
  const int handle = kBridgePlainMemoryHandle;
  b2drmWriteWordToDpr(Addr(mem + 3), 0xBEEF, "w", handle);
  b2drmWriteDWordToDpr(Addr(mem + 6), 0x12345678, "d", handle);
  b2drmWriteDWordToDpr(Addr(mem + 13), 0x9ABCDEF0, "d", handle);
  // Values are stored little-endian at odd addresses. For example, 0xBEEF at 3 lands as EF BE, and
  // 0x9ABCDEF0 at 13 lands as F0 DE BC 9A at bytes 13 to 16.
  const BYTE want[] = {0,    0, 0, 0xEF, 0xBE, 0,    0x78, 0x56, 0x34,
                       0x12, 0, 0, 0,    0xF0, 0xDE, 0xBC, 0x9A, 0};
  EXPECT_EQ(memcmp(mem, want, sizeof want), 0);
  EXPECT_EQ(b2drmReadWordFromDpr(Addr(mem + 3), "w", handle), 0xBEEF);
  EXPECT_EQ(b2drmReadDWordFromDpr(Addr(mem + 6), "d", handle), 0x12345678u);
  EXPECT_EQ(b2drmReadDWordFromDpr(Addr(mem + 13), "d", handle), 0x9ABCDEF0u);

  // Buffers: every element at its own odd address.
  const WORD words[3] = {1, 2, 3};
  b2drmWriteWordBufferToDpr(Addr(mem + 21), words, 3, "wb", handle);
  EXPECT_EQ(memcmp(mem + 21, words, sizeof words), 0);
  WORD back[3] = {};
  // The words sit at 21, 23 and 25, so two words read from 23 are 2 and 3.
  b2drmReadWordBufferFromDpr(Addr(mem + 23), back, 2, "wb", handle);
  EXPECT_EQ(back[1], 3);
  const DWORD dwords[2] = {0xA0A1A2A3, 0x0B0C0D0E};
  b2drmWriteDWordBufferToDpr(Addr(mem + 33), dwords, 2, "db", handle);
  DWORD dback = 0;
  b2drmReadDWordBufferFromDpr(Addr(mem + 35), &dback, 1, "db", handle);
  // Bytes 33 to 40 hold A3 A2 A1 A0 0E 0D 0C 0B, so the dword at 35 reads A1 A0 0E 0D, which is
  // 0x0D0EA0A1.
  EXPECT_EQ(dback, 0x0D0EA0A1u);
  int status = 99;
  b2drmWriteWordFifoToDpr(Addr(mem + 51), words, 3, "f", handle, &status);
  EXPECT_EQ(status, 0);
  b2drmReadWordFifoFromDpr(Addr(mem + 51), back, 2, "f", handle, &status);
  EXPECT_EQ(back[0], 3);
  EXPECT_EQ(back[1], 3);
}

// Handles below -1, or at or past kNumRemoteDevices, reach nothing. Reads give 0, writes and FIFO
// reads leave memory as it was, and the FIFO status comes back 0.
TEST_F(LocalAccess, HandlesOutsideTheTableReachNothing) {
  WORD word = 0x1234;
  for (int handle : {-2, kNumRemoteDevices, 100000}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(b2drmReadWordFromDpr(Addr(&word), "w", handle), 0);
    b2drmWriteWordToDpr(Addr(&word), 0x5555, "w", handle);
    EXPECT_EQ(word, 0x1234);
    int status = 7;
    b2drmReadWordFifoFromDpr(Addr(&word), &word, 1, "f", handle, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(word, 0x1234);
  }
}

TEST_F(LocalAccess, TraceLinesShowLabelOffsetAndValue) {
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  alignas(4) WORD mem[2] = {5, 0};
  // Entry 20 is never connected, so it accesses plain memory. Its base of mem - 16 makes the trace
  // show offset 16.
  b2drmSetBaseAddress(Addr(mem) - 16, 20);
  EXPECT_EQ(b2drmReadWordFromDpr(Addr(mem), "pGlobal->status", 20), 5);
  const WORD buffer[2] = {0x12, 0xABC};
  b2drmWriteWordBufferToDpr(Addr(mem), buffer, 2, "Write_Stack", 20);
  WORD eom[1];
  b2drmReadWordBufferFromDpr_AndClearEOMStatus(Addr(mem), eom, 0, "Eom", 20);
  const auto lines = BridgeLogLines();
  // The read line holds a second running-time prefix before its value.
  EXPECT_TRUE(AnyLineMatches(
      lines, kPrefix + R"(b2drm: read Word \(pGlobal->status\) offset\[ 16, 0x10 \] = value \[ )" +
                 kPrefix + R"(5, 0x5 \] )"));
  EXPECT_TRUE(AnyLineMatches(
      lines,
      kPrefix +
          R"(b2drm: write \(2\) words to WORD Buffer \[Write_Stack\] starts at offset\[ 16, 0x10 \])"));
  // Buffer contents are traced in lower-case hex, with no leading zeros.
  EXPECT_TRUE(AnyLineMatches(lines, kPrefix + R"(           Hex buffer content \{ 12 abc \})"));
  EXPECT_TRUE(AnyLineMatches(
      lines,
      kPrefix +
          R"(b2drm: read & ClearEOMStatus Error: 'Message-Read with EOM-Clear' not supported in local Zav-Zolt Family devices \[eEomClearNotSupported\])"));
}

// ---- remote modules over UDP --------------------------------------------------------

class RemoteAccess : public bridgetest::BridgeFixture {
 protected:
  // Entries 100 and 101 connect to modules 0 and 1 of device 3 at the simulated device's UDP port.
  // The requests made during setup are then cleared, so each test counts only its own.
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(sim.ok()) << sim.why();
    dev().SetModuleInfo(0, 0x24);  // type 4, 32-bit accesses
    dev().SetModuleInfo(1, 0x07);  // type 7 (ARINC 708), 16-bit
    Registry(NetDevice(3, sim.port()));
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 100), 0);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 1, 101), 0);
    dev().ClearRequests();
  }
  zavsim::SimDevice& dev() { return sim.device(); }
  std::vector<RequestRecord> Requests() { return dev().Requests(); }
  // Writes are not answered: waits until the device has seen `n` requests.
  std::vector<RequestRecord> Settle(size_t n) {
    WaitUntil([&] { return Requests().size() >= n; });
    return Requests();
  }

  zavsim::UdpSim sim;
};

TEST_F(RemoteAccess, AddressesBecomeOffsetsFromTheBase) {
  dev().Poke16(0, 0x10, 0x4321);
  EXPECT_EQ(b2drmReadWordFromDpr(0x10, "w", 100), 0x4321) << "base 0: the address is the offset";
  b2drmSetBaseAddress(0x1000, 100);
  EXPECT_EQ(b2drmReadWordFromDpr(0x1010, "w", 100), 0x4321);
  b2drmWriteWordToDpr(0x1012, 0x9876, "w", 100);
  // The three requests are the read at base 0, the read at 0x1010 - 0x1000 = 16, and the
  // unanswered write at 18, which Settle waits for.
  const auto reqs = Settle(3);
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].header.offset, 16u);
  EXPECT_EQ(reqs[1].header.module(), 0u);
  EXPECT_EQ(reqs[2].header.offset, 18u);
  EXPECT_TRUE(reqs[2].header.write());
  EXPECT_EQ(dev().Peek16(0, 0x12), 0x9876);
}

// Each width and buffer that is written comes back unchanged when read from module 0.
TEST_F(RemoteAccess, EveryWidthAndBufferReachesTheModule) {
  b2drmWriteByteToDpr(0x20, 0x5A, "b", 100);
  b2drmWriteDWordToDpr(0x24, 0xCAFEF00D, "d", 100);
  const WORD words[4] = {1, 2, 3, 4};
  b2drmWriteWordBufferToDpr(0x40, words, 4, "wb", 100);
  const BYTE bytes[3] = {9, 8, 7};
  b2drmWriteByteBufferToDpr(0x50, bytes, 3, "bb", 100);
  const DWORD dwords[2] = {0x11111111, 0x22222222};
  b2drmWriteDWordBufferToDpr(0x60, dwords, 2, "db", 100);
  EXPECT_EQ(b2drmReadByteFromDpr(0x20, "b", 100), 0x5A);
  EXPECT_EQ(b2drmReadDWordFromDpr(0x24, "d", 100), 0xCAFEF00Du);
  WORD wback[4] = {};
  b2drmReadWordBufferFromDpr(0x40, wback, 4, "wb", 100);
  EXPECT_EQ(memcmp(wback, words, sizeof words), 0);
  BYTE bback[3] = {};
  b2drmReadByteBufferFromDpr(0x50, bback, 3, "bb", 100);
  EXPECT_EQ(memcmp(bback, bytes, sizeof bytes), 0);
  DWORD dback[2] = {};
  b2drmReadDWordBufferFromDpr(0x60, dback, 2, "db", 100);
  EXPECT_EQ(memcmp(dback, dwords, sizeof dwords), 0);

  dev().ClearRequests();
  WORD eom[2] = {};
  dev().Poke16(0, 0x70, 0xE0E0);
  // The EOM read goes as a single request with the clear-EOM bit set in its command.
  b2drmReadWordBufferFromDpr_AndClearEOMStatus(0x70, eom, 2, "eom", 100);
  EXPECT_EQ(eom[0], 0xE0E0);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_NE(Requests()[0].header.cmd & zavsim::kCmdClearEom, 0);
}

// A dword goes as one 4-byte request only to a 32-bit module with option_DWordAs2Words clear.
// Otherwise it goes as two 2-byte words, joined low word first on a read. The last case leaves the
// option set until TearDown restores it.
TEST_F(RemoteAccess, DWordsGoAsTwoWordsWithoutThirtyTwoBitAccess) {
  struct Case {
    const char* name;
    int handle;
    int option;
    bool wantTwoWords;
  };
  const Case cases[] = {
      {"32-bit module", 100, 0, false},
      {"16-bit module", 101, 0, true},
      {"option set", 100, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    iniOptions.option_DWordAs2Words = c.option;
    const unsigned module = c.handle == 100 ? 0 : 1;
    dev().Poke32(module, 0x80, 0xAAAA5555);
    dev().ClearRequests();
    EXPECT_EQ(b2drmReadDWordFromDpr(0x80, "d", c.handle), 0xAAAA5555u) << "low word first";
    b2drmWriteDWordToDpr(0x84, 0x01020304, "d", c.handle);
    const auto reqs = Settle(2);
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
      EXPECT_EQ(r.header.width(), c.wantTwoWords ? 2u : 4u);
      EXPECT_EQ(r.header.count, c.wantTwoWords ? 2 : 1);
    }
    EXPECT_EQ(dev().Peek32(module, 0x84), 0x01020304u);
  }
}

// For module type 7, once lastInterruptDataByte is set, reads of offsets 10 and 1034 are answered
// from that byte: 0x5A gives its low nibble 0xA and its high nibble 5. Writes to 12 and 1036 are
// not sent; only offset 14 reaches the device.
TEST_F(RemoteAccess, Arinc708StatusWordsComeFromTheLastInterruptByte) {
  ASSERT_EQ(remoteDevices[101].moduleType, 7);
  dev().Poke16(1, 10, 0x0777);
  EXPECT_EQ(b2drmReadWordFromDpr(10, "s", 101), 0x0777) << "no interrupt yet: read";
  remoteDevices[101].lastInterruptDataByte = 0x5A;
  dev().ClearRequests();
  EXPECT_EQ(b2drmReadWordFromDpr(10, "s", 101), 0xA);
  EXPECT_EQ(b2drmReadWordFromDpr(1034, "s", 101), 5);
  b2drmWriteWordToDpr(12, 1, "c", 101);
  b2drmWriteWordToDpr(1036, 1, "c", 101);
  EXPECT_EQ(b2drmReadWordFromDpr(14, "s", 101), 0) << "other offsets are read";
  EXPECT_EQ(Requests().size(), 1u) << "only the read of offset 14 was sent";
  EXPECT_EQ(dev().Peek16(1, 12), 0);
}

// With replies dropped, the read returns 0 after the capped wait and logs a +++ line naming
// eReadPacketTimeout. Once the fault is cleared, the same entry reads again.
TEST_F(RemoteAccess, AFailedReadReturnsZeroAndIsLogged) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  // Channel logs are enabled at connect while the always-on log is open.
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 102), 0);
  dev().Poke16(0, 0x30, 0x7777);
  FaultSpec drop;
  drop.kind = FaultKind::DropReply;
  drop.count = -1;
  dev().AddFault(drop);
  EXPECT_EQ(b2drmReadWordFromDpr(0x30, "w", 102), 0);
  dev().ClearFaults();
  EXPECT_EQ(b2drmReadWordFromDpr(0x30, "w", 102), 0x7777) << "the link recovers";
  EXPECT_TRUE(AnyLineMatches(BridgeLogLines(), kPrefix + R"(\+\+\+ .*\[eReadPacketTimeout\])"));
}

// The first FIFO read on entry 100 probes the device through a temporary handle, marks the entry
// checked and frees the handle. Every element reads the one address, so in[2] is 0x4444.
TEST_F(RemoteAccess, FifoTransfersProbeTheDeviceOnce) {
  dev().Poke16(0, 0x90, 0x4444);
  int status = 1;
  WORD in[3] = {};
  b2drmReadWordFifoFromDpr(0x90, in, 3, "fifo", 100, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(in[2], 0x4444);
  bool sawFifo = false;
  for (const auto& r : Requests())
    sawFifo |= r.header.module() == 0 && (r.header.cmd & zavsim::kCmdFifo);
  EXPECT_TRUE(sawFifo);
  EXPECT_TRUE(remoteDevices[100].qorbFifoRWSupport_HasBeenChecked);
  EXPECT_EQ(remoteDevices[kBridgeFirstTempHandle].allocated, 0) << "the probe released its handle";

  // A device without FIFO support: -3239 on every call, probed once.
  dev().Poke16(4, zavsim::kRegOptionsReg, 0x5);
  // Entry 103 is probed afresh. Across three writes, the options register is read once, each write
  // reports eFifoRWNotSupported, and module 0 keeps 0x4444.
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, 103), 0);
  dev().ClearRequests();
  const WORD out[2] = {1, 2};
  for (int i = 0; i < 3; ++i) {
    status = 0;
    b2drmWriteWordFifoToDpr(0x90, out, 2, "fifo", 103, &status);
    EXPECT_EQ(status, eFifoRWNotSupported);
  }
  int probes = 0;
  for (const auto& r : Settle(1))
    probes += r.header.module() == 4 && r.header.offset == zavsim::kRegOptionsReg;
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(dev().Peek16(0, 0x90), 0x4444) << "nothing written";
}

// Each Open...Close call connects device 3 through an entry in the temporary range and then frees
// it. Once device 3 is registered as local, the call fails with eDeviceNotListedAsQorb, leaves
// word untouched and logs a connect error.
TEST_F(RemoteAccess, OpenAccessReleaseUsesATemporaryHandle) {
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  dev().Poke16(2, 0x44, 0x1357);
  WORD word = 0;
  EXPECT_EQ(b2drmOpenReadWORDClose(3, 2, 0x44, "peek", &word, 0), 0);
  EXPECT_EQ(word, 0x1357);
  EXPECT_EQ(b2drmOpenWriteWORDClose(3, 2, 0x46, "poke", 0x2468, 0), 0);
  const WORD buffer[3] = {4, 5, 6};
  EXPECT_EQ(b2drmOpenWriteWORDBufferClose(3, 2, 0x50, "pokes", buffer, 3, 0), 0);
  WORD back[3] = {};
  EXPECT_EQ(b2drmOpenReadWORDBufferClose(3, 2, 0x50, "peeks", back, 3, 0), 0);
  EXPECT_EQ(memcmp(back, buffer, sizeof buffer), 0);
  EXPECT_EQ(dev().Peek16(2, 0x46), 0x2468);
  for (int h = kBridgeFirstTempHandle; h <= kBridgeLastTempHandle; ++h)
    EXPECT_EQ(remoteDevices[h].allocated, 0) << h;

  Registry(LocalDevice(3));
  word = 0xFFFF;
  EXPECT_EQ(b2drmOpenReadWORDClose(3, 2, 0x44, "peek", &word, 0), eDeviceNotListedAsQorb);
  EXPECT_EQ(word, 0xFFFF);
  const auto lines = BridgeLogLines();
  EXPECT_TRUE(AnyLineMatches(
      lines, kPrefix + R"(\[b2drmOpenReadWORDClose\] Successfully connected to Qorb device 3)"));
  EXPECT_TRUE(AnyLineMatches(
      lines, kPrefix + R"(\[b2drmOpenWriteWORDClose\] Successfully connected to Qorb device 3)"));
  EXPECT_TRUE(AnyLineMatches(
      lines, kPrefix + R"(\[b2drmOpenReadWORDClose\] Error connecting to Qorb device 3: .*)"));
}

// Handle -1 counts as not remote, handles outside the table give eBadRDHandle, and a free entry
// gives eBadHandle. The device-number queries read the registry, where USB means USB 2 only.
TEST_F(RemoteAccess, QueriesAnswerFromTheEntryAndTheRegistry) {
  Registry(NetDevice(3, sim.port()) + UsbDevice(4, "X", "USB3XX") + UsbDevice(5, "Y") +
           LocalDevice(6));
  EXPECT_EQ(b2drmIsRemoteAccessFlag(-1), 0);
  EXPECT_EQ(b2drmIsRemoteAccessFlag(kNumRemoteDevices), eBadRDHandle);
  EXPECT_EQ(b2drmIsRemoteAccessFlag(100), 1);
  EXPECT_EQ(b2drmIsRemote(-1), 0);
  EXPECT_EQ(b2drmIsRemote(-5), eBadRDHandle);
  EXPECT_EQ(b2drmIsRemote(200), eBadHandle) << "a free entry";
  EXPECT_EQ(b2drmIsRemote(100), 1);
  EXPECT_EQ(b2drmIsUSB2xx(100), 0);
  EXPECT_EQ(b2drmIsUSB3xx(-1), 0);
  remoteDevices[200].isUsb3xxConnection = true;
  EXPECT_EQ(b2drmIsUSB3xx(200), 1);
  EXPECT_EQ(b2drmIsUSB(200), 0) << "USB means USB 2";
  EXPECT_EQ(b2drmIsNetDevice(3), 1);
  EXPECT_EQ(b2drmIsNetDevice(5), 0);
  EXPECT_EQ(b2drmIsUsbDevice(5), 1);
  EXPECT_EQ(b2drmIsUsbDevice(4), 0) << "USB 3 is not USB";
  EXPECT_EQ(b2drmIsUsbDevice(6), 0);
  EXPECT_EQ(b2drmIsRemoteDevice(6), 0);
  EXPECT_EQ(b2drmDeviceIsRemote(3, 999), 1);
  EXPECT_EQ(b2drmIsDeviceDefined(6), 1);
  EXPECT_EQ(b2drmIsDeviceDefined(9), 0);
  char type[256] = "junk";
  EXPECT_EQ(b2drmGetDeviceType(3, type), 0);
  EXPECT_STREQ(type, "ZAV-QORB1");
  EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(3), 1);
  EXPECT_EQ(b2drmIsQorbFifoRWSupported(3), 1);
  // After 0x2 is written to module 4's options register, the clear-EOM query answers 0, so its
  // answer follows that register.
  dev().Poke16(4, zavsim::kRegOptionsReg, 0x2);
  EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(3), 0);
  EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(6), 0);
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(3), 0);

  // b2drmStartLocalAccessToJx clears the remote flag, after which the entry reads host memory like
  // a plain handle.
  b2drmStartLocalAccessToJx(100);
  EXPECT_EQ(b2drmIsRemoteAccessFlag(100), 0);
  WORD word = 0x2222;
  EXPECT_EQ(b2drmReadWordFromDpr(Addr(&word), "w", 100), 0x2222) << "now plain memory";
  remoteDevices[100].remoteAccess = true;  // so that release finds it connected
}

// Each call returns the code shown here for these arguments, and shortptr2ptr hands back the
// pointer it is given.
TEST(BridgeStubs, AnswerTheirFixedCodes) {
  char text[16] = {};
  EXPECT_EQ(b2drmSendBruxCommand(0, 0, text, 10, text, sizeof text, text, sizeof text), 0);
  EXPECT_EQ(b2drmOpenWRCharBufferClose_H2ND(0, 0, text, 10, text), eUnsupportedFeature);
  WORD w[1] = {};
  EXPECT_EQ(b2drmReadWordBufferFromQorbDevice(0, 0, 0, w, 1), eFunctionNotImplemented);
  EXPECT_EQ(b2drmWriteWordBufferToQorbDevice(0, 0, 0, w, 1), eFunctionNotImplemented);
  volatile WORD v = 0;
  EXPECT_EQ(shortptr2ptr(&v), &v);
}

}  // namespace
