// test_udpwallclock.cpp: UDP read exchanges while the wall clock steps back
// or forward, during a read and between two reads, on the channel and
// through the bridge. The device repeats every answer, so a copy of the
// last reply always waits on the socket when the next read begins. Whatever
// the clock does, each read must take its own answer, at its first send.
#include <poll.h>

#include <functional>

#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "bridgeio.h"
#include "simdevice.h"
#include "simudp.h"
#include "steppedwallclock.h"
#include "udpchannel.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using steppedclock::kMs;
using steppedclock::kSecond;
using zavsim::FaultKind;
using zavsim::FaultSpec;

// Long enough that only a refused answer, never a slow one, makes the
// channel send again.
uint32_t GenerousTimeout(uint32_t) { return 200; }

struct StepCase {
  const char* name;
  int64_t aheadNs;    // the wall clock's offset while the first read runs
  int64_t betweenNs;  // its step once the first read's copy waits
  int64_t duringNs;   // its step while the device handles the second read
};

const StepCase kSteps[] = {
    {"back 5 s during a read", 5 * kSecond, 0, -5 * kSecond},
    {"back 300 ms during a read", 300 * kMs, 0, -300 * kMs},
    {"back 5 s between reads", 0, -5 * kSecond, 0},
    {"back 300 ms between reads", 0, -300 * kMs, 0},
    {"forward 5 s during a read", 0, 0, 5 * kSecond},
    {"forward 5 s between reads", 0, 5 * kSecond, 0},
    {"back between reads and forward during the next", 0, -5 * kSecond, 5 * kSecond},
};

// The road a read takes: returns the word and the read's outcome.
struct Reader {
  std::function<WORD()> read;
  std::function<int()> outcome;
  // True once the copy of the last answer waits on the socket.
  std::function<bool()> copyWaits;
};

class SteppedWallClock : public bridgetest::BridgeFixture {
 protected:
  static constexpr WORD kModule = 0;
  static constexpr DWORD_PTR kOffset = 0x40;

  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_TRUE(sim.ok()) << sim.why();
  }

  zavsim::SimDevice& dev() { return sim.device(); }

  // Runs every case on one road: a first read, the copy of its answer
  // queued, the clock stepped, a new value, and a second read.
  void RunCases(const Reader& road) {
    ScopedWaitHooks hooks(nullptr, GenerousTimeout);
    FaultSpec repeat;
    repeat.kind = FaultKind::DuplicateReply;
    repeat.count = -1;
    dev().AddFault(repeat);
    WORD value = 0x1000;
    for (const auto& c : kSteps) {
      SCOPED_TRACE(c.name);
      steppedclock::ScopedOffset clock(c.aheadNs);
      dev().Poke16(kModule, kOffset, ++value);
      const uint64_t sent = sim.front().DatagramsSent();
      ASSERT_EQ(road.read(), value);
      ASSERT_EQ(road.outcome(), 0);
      ASSERT_TRUE(WaitUntil([&] { return sim.front().DatagramsSent() >= sent + 2; }));
      ASSERT_TRUE(WaitUntil(road.copyWaits));
      steppedclock::StepNs(c.betweenNs);
      dev().Poke16(kModule, kOffset, ++value);
      bool stepped = false;
      dev().SetReadHook(kModule, kOffset, [&](unsigned, uint32_t, unsigned, uint32_t stored) {
        if (!stepped) steppedclock::StepNs(c.duringNs);
        stepped = true;
        return stored;
      });
      dev().ClearRequests();
      EXPECT_EQ(road.read(), value) << "the answer to the earlier read was taken";
      EXPECT_EQ(road.outcome(), 0);
      EXPECT_EQ(dev().Requests().size(), 1u) << "an answer to this read was refused";
      dev().ClearHooks();
      // Nothing of this case is left for the next: its copy is read and dropped.
      ASSERT_TRUE(WaitUntil([&] { return sim.front().DatagramsSent() >= sent + 4; }));
    }
  }

  zavsim::UdpSim sim;
};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

class Channel : public CLinuxNicHost2Dpr {
 public:
  explicit Channel(uint16_t port) : CLinuxNicHost2Dpr("127.0.0.1", port, "0.0.0.0", 0) {}
  int Socket() const { return mSocketDescriptorSaR; }
};

TEST_F(SteppedWallClock, ChannelReadsTakeTheirOwnAnswers) {
  Channel ch(sim.port());
  ASSERT_FALSE(!ch) << ch.GetLastError();
  RunCases({[&] { return ch.ReadWordFromDpr(kModule, kOffset); }, [&] { return ch.GetLastError(); },
            [&] { return Readable(ch.Socket()); }});
}

TEST_F(SteppedWallClock, BridgeReadsTakeTheirOwnAnswers) {
  constexpr int kHandle = 100;
  Registry(bridgetest::NetDevice(3, sim.port()));
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(3, kModule, kHandle), 0);
  // The bridge's socket is its own: a queued copy is known by the count of
  // datagrams sent, which loopback delivers before the send returns.
  RunCases({[] { return b2drmReadWordFromDpr(kOffset, "word", kHandle); },
            [] { return b2drmGetLastReadError(); }, [] { return true; }});
}

}  // namespace
