// test_udpforeignstream.cpp: UDP reads while datagrams from another address
// stream at the channel's socket from several senders, started once the
// device has the request. The senders run beside the reader on every
// processor, so whenever the reader refuses one datagram, more have come: a
// receive that went on until it found the socket empty would last as long
// as the stream. Each receive ends at its deadline instead, so a read ends
// within its budget of 5 sends of 10 receives, and it never takes a refused
// datagram's value.
#include "udpchannel.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "errcodes.h"
#include "simdevice.h"
#include "udpflood.h"
#include "udpsimfixture.h"
#include "waithooks_testhooks.h"

namespace {

using udpflood::Bytes;

constexpr unsigned short kModule = 2;
constexpr unsigned kOffset = 0x64;
constexpr WORD kOld = 0x0A0A;
constexpr WORD kNew = 0x5B5B;
constexpr int kSenders = 3;

// A short read time-out keeps the budget short: 5 x 10 x 20 ms = 1 s.
constexpr uint32_t kReadTimeoutMs = 20;
uint32_t ReadTimeout(uint32_t) { return kReadTimeoutMs; }
constexpr auto kBudget = std::chrono::milliseconds(5 * 10 * kReadTimeoutMs);
// The bound the tests hold a read to: the budget with room for a loaded
// machine, and far less than the stream's 20 s.
constexpr auto kBound = 5 * kBudget;

class Channel : public CLinuxNicHost2Dpr {
 public:
  explicit Channel(uint16_t port) : CLinuxNicHost2Dpr("127.0.0.1", port, "0.0.0.0", 0) {}
  uint16_t Port() const { return mMyUdpPort; }
};

struct Outcome {
  WORD value = 0;
  int error = 0;
  bool streamStarted = false;
  bool streamWentOn = false;  // still running when the read ended
  std::chrono::steady_clock::duration took{};
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

class ForeignStream : public UdpSimTest {
 protected:
  // What the device answers to the word read of kModule at kOffset when it
  // holds kOld (6-byte headers): taken from the device's address, it would
  // pass for the answer.
  static Bytes OldAnswer() {
    zavsim::Header h;
    h.cmd = static_cast<uint16_t>(kModule | 0x10);
    h.offset = kOffset;
    h.count = 1;
    Bytes b(h.size() + 2);
    zavsim::EncodeHeader(h, b.data());
    b[h.size()] = kOld & 0xFF;
    b[h.size() + 1] = kOld >> 8;
    return b;
  }

  // One word read; copies of the old answer stream from the other address
  // from the moment the device has the read's first request.
  Outcome ReadDuringStream(Channel& ch) {
    Outcome o;
    const uint64_t before = dev().RequestCount();
    udpflood::Flood flood(ch.Port(), OldAnswer(), udpflood::AnyProcessor(), udpflood::kOtherAddress,
                          kSenders, [&] { return dev().RequestCount() > before; });
    const auto start = std::chrono::steady_clock::now();
    o.value = ch.ReadWordFromDpr(kModule, kOffset);
    o.error = ch.GetLastError();
    o.took = std::chrono::steady_clock::now() - start;
    o.streamWentOn = flood.Running();
    o.streamStarted = flood.Started();
    flood.Stop();
    return o;
  }

  ScopedWaitHooks hooks_{nullptr, ReadTimeout};
};

TEST_F(ForeignStream, ReadOfASilentDeviceEndsWithinItsBudget) {
  Channel ch(sim.port());
  ASSERT_FALSE(!ch) << ch.GetLastError();
  dev().Poke16(kModule, kOffset, kOld);
  zavsim::FaultSpec silent;
  silent.kind = zavsim::FaultKind::DropRequest;
  silent.count = -1;
  dev().AddFault(silent);
  dev().ClearRequests();

  const Outcome o = ReadDuringStream(ch);
  EXPECT_TRUE(o.streamStarted);
  EXPECT_TRUE(o.streamWentOn) << "the read ended only because the stream did";
  EXPECT_LT(o.took, kBound) << Seconds(o.took) << " s";
  EXPECT_EQ(o.value, 0);
  EXPECT_EQ(o.error, eReadPacketTimeout);
  EXPECT_EQ(dev().Requests().size(), 5u) << "every send attempt went out";
}

// The device answers with the new value, a little late so that the stream
// is on by then: the read takes the new value, or fails clearly once its
// budget is spent (the stream may crowd the answers out of the socket); it
// never takes the old value.
TEST_F(ForeignStream, ReadOfAnAnsweringDeviceTakesItsAnswerOrFails) {
  Channel ch(sim.port());
  ASSERT_FALSE(!ch) << ch.GetLastError();
  dev().Poke16(kModule, kOffset, kNew);
  zavsim::FaultSpec late;
  late.kind = zavsim::FaultKind::DelayReply;
  late.delayMs = kReadTimeoutMs / 2;
  late.count = -1;
  dev().AddFault(late);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("read " + std::to_string(i + 1));
    const Outcome o = ReadDuringStream(ch);
    EXPECT_TRUE(o.streamStarted);
    EXPECT_TRUE(o.streamWentOn) << "the read ended only because the stream did";
    EXPECT_LT(o.took, kBound) << Seconds(o.took) << " s";
    EXPECT_NE(o.value, kOld) << "a datagram from another address was taken for the answer";
    if (o.error == 0) {
      EXPECT_EQ(o.value, kNew);
    } else {
      EXPECT_EQ(o.error, eReadPacketTimeout);
      EXPECT_EQ(o.value, 0);
    }
  }
}

}  // namespace
