// test_bridgereaderror.cpp: the outcome of a read through the bridge as the
// libraries check it (b2drmGetLastReadError): each read sets it, for its own
// thread only.
#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "bridgeio.h"
#include "errcodes.h"
#include "simdevice.h"
#include "simudp.h"
#include "waithooks_testhooks.h"

namespace {

using zavsim::FaultKind;
using zavsim::FaultSpec;

uint32_t ShortTimeout(uint32_t ms) { return ms < 5 ? ms : 5; }

constexpr int kHandle = 100;
constexpr DWORD_PTR kAnswered = 0x40;
constexpr DWORD_PTR kDropped = 0x50;  // the device never answers a request for it

class ReadOutcome : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(sim.ok()) << sim.why();
    sim.device().SetModuleInfo(0, 0x04);  // 16-bit accesses: a double word is two words
    Registry(bridgetest::NetDevice(3, sim.port()));
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, 0, kHandle), 0);
    sim.device().Poke16(0, kAnswered, 0x1234);
    sim.device().Poke16(0, kAnswered + 2, 0x5678);
    FaultSpec drop;
    drop.kind = FaultKind::DropRequest;
    drop.offset = kDropped;
    drop.count = -1;
    sim.device().AddFault(drop);
  }
  zavsim::UdpSim sim;
};

// Every kind of read reports its failure, and the next good read of any
// kind clears it; a write leaves the outcome of the last read alone.
TEST_F(ReadOutcome, EachReadSetsItAndAGoodReadClearsIt) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  WORD words[2] = {};
  DWORD dwords[1] = {};
  BYTE bytes[2] = {};
  int fifo = 0;
  const struct {
    const char* name;
    std::function<void(DWORD_PTR)> read;
  } reads[] = {
      {"byte", [](DWORD_PTR at) { b2drmReadByteFromDpr(at, "b", kHandle); }},
      {"word", [](DWORD_PTR at) { b2drmReadWordFromDpr(at, "w", kHandle); }},
      {"double word", [](DWORD_PTR at) { b2drmReadDWordFromDpr(at, "d", kHandle); }},
      {"byte buffer",
       [&](DWORD_PTR at) { b2drmReadByteBufferFromDpr(at, bytes, 2, "bb", kHandle); }},
      {"word buffer",
       [&](DWORD_PTR at) { b2drmReadWordBufferFromDpr(at, words, 2, "wb", kHandle); }},
      {"double-word buffer",
       [&](DWORD_PTR at) { b2drmReadDWordBufferFromDpr(at, dwords, 1, "db", kHandle); }},
      {"clear-EOM buffer",
       [&](DWORD_PTR at) {
         b2drmReadWordBufferFromDpr_AndClearEOMStatus(at, words, 2, "eom", kHandle);
       }},
      {"FIFO",
       [&](DWORD_PTR at) { b2drmReadWordFifoFromDpr(at, words, 2, "fifo", kHandle, &fifo); }},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    r.read(kDropped);
    EXPECT_EQ(b2drmGetLastReadError(), eReadPacketTimeout);
    b2drmWriteWordToDpr(kAnswered + 4, 1, "w", kHandle);
    EXPECT_EQ(b2drmGetLastReadError(), eReadPacketTimeout) << "a write is no read";
    r.read(kAnswered);
    EXPECT_EQ(b2drmGetLastReadError(), 0) << "an earlier failure shows through";
  }
  b2drmReadWordFromDpr(kDropped, "w", kHandle);
  alignas(2) WORD plain = 7;
  EXPECT_EQ(b2drmReadWordFromDpr(reinterpret_cast<DWORD_PTR>(&plain), "w", -1), 7);
  EXPECT_EQ(b2drmGetLastReadError(), 0) << "a read of plain memory succeeds";
}

// One thread's failed reads on a channel never show in another thread's
// good reads of the same channel.
TEST_F(ReadOutcome, AnotherThreadsFailureStaysItsOwn) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  std::atomic<bool> failing{true};
  std::atomic<int> failures{0};
  std::thread silent([&] {
    for (int i = 0; i < 4; ++i) {
      b2drmReadWordFromDpr(kDropped, "w", kHandle);
      if (b2drmGetLastReadError() == eReadPacketTimeout) ++failures;
    }
    failing = false;
  });
  int good = 0;
  int reported = 0;
  while (failing) {
    EXPECT_EQ(b2drmReadWordFromDpr(kAnswered, "w", kHandle), 0x1234);
    if (b2drmGetLastReadError() != 0) ++reported;
    ++good;
  }
  silent.join();
  EXPECT_EQ(failures, 4);
  EXPECT_GT(good, 0);
  EXPECT_EQ(reported, 0) << "of " << good << " good reads";
}

}  // namespace
