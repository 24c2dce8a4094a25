// test_udpdeepsocket.cpp: UDP reads while the channel's socket, its receive
// buffer raised, holds thousands of copies of an earlier answer: queued all
// at once before the read, or sent without end while the read runs. A copy
// is byte for byte what the device answers to the next request, old data
// included, so only its place in the queue tells it apart. A read takes the
// device's new answer or fails with a code; it never hands on the old value
// as good.
#include "udpchannel.h"

#include <linux/sock_diag.h>
#include <poll.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridgedebug.h"
#include "dbgoptions.h"
#include "errcodes.h"
#include "filetext.h"
#include "simdevice.h"
#include "simudp.h"
#include "udpflood.h"
#include "udpsimfixture.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using udpflood::Bytes;
using udpflood::Flood;
using udpflood::OneProcessor;
using udpflood::RunStarved;

constexpr unsigned short kModule = 2;
constexpr unsigned kOffset = 0x64;
constexpr WORD kOld = 0x0A0A;
constexpr WORD kNew = 0x5B5B;
// Room for about 20,000 small datagrams.
constexpr int kDeepBuffer = 8 << 20;

// The read time-out: far more than draining the deepest socket takes,
// sanitizers included, so only a stream that never ends reaches it. Changed
// only while no read runs.
constexpr uint32_t kGenerousMs = 1000;
std::atomic<uint32_t> readTimeoutMs{kGenerousMs};
uint32_t ReadTimeout(uint32_t) { return readTimeoutMs.load(); }

class DeepChannel : public CLinuxNicHost2Dpr {
 public:
  explicit DeepChannel(uint16_t port) : CLinuxNicHost2Dpr("127.0.0.1", port, "0.0.0.0", 0) {}
  int Socket() const { return mSocketDescriptorSaR; }
  uint16_t Port() const { return mMyUdpPort; }
};

// Raises the receive buffer, past the system's cap where the test may, and
// returns the size the socket got.
int Deepen(int fd, int bytes) {
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int got = 0;
  socklen_t len = sizeof got;
  getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len);
  return got;
}

// Datagrams the socket has thrown away because its buffer was full.
uint32_t Drops(int fd) {
  uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t len = sizeof info;
  EXPECT_EQ(getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len), 0);
  return info[SK_MEMINFO_DROPS];
}

// What the channel logs when it gives up dropping before a read.
constexpr const char* kGiveUp =
    "[CLinuxNicHost2Dpr::mDiscardStaleMessages] Datagrams were still waiting or arriving when the read time-out ran out; the request was not sent";

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

struct HeaderMode {
  const char* name;
  uint32_t commOptions;  // the header version the device speaks
  int debugByte;         // option_MsgHeader_DebugByte; -1: a counter
  // The copies carry the debug byte of the next request, not of the one
  // they answered, so the counter cannot tell them apart either.
  bool nextDebugByte;
};

const HeaderMode kModes[] = {
    {"6-byte header", 0, 0, false},
    {"8-byte header, fixed debug byte", 1, 0x5A, false},
    {"8-byte header, debug-byte counter, copies of the last answer", 1, -1, false},
    {"8-byte header, debug-byte counter, copies of the next answer", 1, -1, true},
};

class DeepSocket : public UdpSimTest {
 protected:
  // Opens a channel in the mode with a deepened socket, reads kOld once and
  // takes the copy of that answer the device sends again; `copy` is what
  // the mode queues. The socket is empty again when this returns.
  void Open(const HeaderMode& m, std::unique_ptr<DeepChannel>* ch, Bytes* copy) {
    iniOptions.option_MsgHeader_DebugByte = m.debugByte;
    dev().SetCommOptions(m.commOptions);
    dev().ClearFaults();
    *ch = std::make_unique<DeepChannel>(sim.port());
    ASSERT_FALSE(!**ch) << (*ch)->GetLastError();
    depth_ = Deepen((*ch)->Socket(), kDeepBuffer);
    dev().Poke16(kModule, kOffset, kOld);
    zavsim::FaultSpec repeat;
    repeat.kind = zavsim::FaultKind::DuplicateReply;
    dev().AddFault(repeat);
    const uint64_t sent = sim.front().DatagramsSent();
    ASSERT_EQ((*ch)->ReadWordFromDpr(kModule, kOffset), kOld);
    ASSERT_EQ((*ch)->GetLastError(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sim.front().DatagramsSent() >= sent + 2; }));
    ASSERT_TRUE(WaitUntil([&] { return Readable((*ch)->Socket()); }));
    uint8_t buf[64];
    const ssize_t n = recv((*ch)->Socket(), buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    copy->assign(buf, buf + n);
    ASSERT_FALSE(Readable((*ch)->Socket()));
    if (m.nextDebugByte) {
      zavsim::Header h;
      ASSERT_TRUE(zavsim::DecodeHeader(copy->data(), copy->size(), &h));
      ++h.debug;
      zavsim::EncodeHeader(h, copy->data());
    }
    dev().Poke16(kModule, kOffset, kNew);
    dev().ClearRequests();
  }

  // True when the request the device received is the one the copies answer.
  static bool CopiesAnswer(const zavsim::RequestRecord& request, const Bytes& copy) {
    uint8_t wire[8];
    const size_t n = zavsim::EncodeHeader(request.header, wire);
    return copy.size() > n && memcmp(wire, copy.data(), n) == 0;
  }

  int depth_ = 0;  // the receive buffer of the last socket opened, in bytes
};

TEST_F(DeepSocket, ReadTakesItsOwnAnswerBehindThousandsOfWaitingCopies) {
  ScopedWaitHooks hooks(nullptr, ReadTimeout);
  for (const auto& m : kModes) {
    for (const int copies : {1100, 3000}) {
      SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(copies) + " copies");
      std::unique_ptr<DeepChannel> ch;
      Bytes copy;
      Open(m, &ch, &copy);
      if (HasFatalFailure()) return;
      const int fd = ch->Socket();
      const uint32_t dropsBefore = Drops(fd);
      udpflood::Sender sender(ch->Port(), udpflood::kDeviceAddress);
      for (int i = 0; i < copies; ++i) ASSERT_TRUE(sender.Send(copy));
      if (Drops(fd) != dropsBefore) {
        GTEST_SKIP() << "a receive buffer of " << depth_ << " bytes holds fewer than " << copies
                     << " datagrams";
      }
      const WORD got = ch->ReadWordFromDpr(kModule, kOffset);
      const int outcome = ch->GetLastError();
      EXPECT_FALSE(got == kOld && outcome == 0)
          << "a copy that waited before the read was taken for its answer";
      EXPECT_EQ(got, kNew);
      EXPECT_EQ(outcome, 0);
      const auto requests = dev().Requests();
      EXPECT_EQ(requests.size(), 1u);
      if (!requests.empty()) {
        EXPECT_EQ(CopiesAnswer(requests[0], copy), m.debugByte != -1 || m.nextDebugByte)
            << "the copies are what the device would answer to this request";
      }
      EXPECT_FALSE(Readable(fd)) << "the read left copies behind";
    }
  }
}

// The reader runs at the lowest priority on the flood's processor, so the
// copies come faster than it can drop them and the socket never empties
// during the read, on any machine. The read must end by itself, fail with
// the code of a silent device, send nothing, and take its answer once the
// stream has stopped.
TEST_F(DeepSocket, StreamThatNeverEndsFailsTheReadWithoutSending) {
  ScopedWaitHooks hooks(nullptr, ReadTimeout);
  iniOptions.option_Debug_AlwaysOn = 1;
  struct BridgeLog {
    BridgeLog() { b2drmStartDebug(-1); }
    ~BridgeLog() { b2drmStopDebug(-1); }
  } bridgeLog;
  const std::string logged =
      "+++ " + std::string(kGiveUp) +
      ": NIC Select function timed out while waiting for a read [eReadPacketTimeout]\n";
  const cpu_set_t cpu = OneProcessor();
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.name);
    std::unique_ptr<DeepChannel> ch;
    Bytes copy;
    Open(m, &ch, &copy);
    if (HasFatalFailure()) return;
    if (depth_ < kDeepBuffer) {
      GTEST_SKIP() << "the receive buffer could be raised to " << depth_ << " bytes only";
    }
    ch->EnableErrorLog("chan.log");
    const int fd = ch->Socket();
    const uint32_t dropsBefore = Drops(fd);
    Flood flood(ch->Port(), copy, cpu);
    ASSERT_TRUE(WaitUntil([&] { return Drops(fd) != dropsBefore; }))
        << "the flood never filled the socket";
    const size_t loggedBefore = CountOf(ReadWholeFile("Bridge2DeviceRawMemory.log"), logged);
    const size_t chanBefore = CountOf(ReadWholeFile("chan.log"), kGiveUp);
    WORD got = 0;
    int outcome = 0;
    // The stream outlasts any time-out; a short one keeps the test short.
    readTimeoutMs = 100;
    const bool lowest = RunStarved(cpu, [&] {
      got = ch->ReadWordFromDpr(kModule, kOffset);
      outcome = ch->GetLastError();
    });
    readTimeoutMs = kGenerousMs;
    const bool streamWentOn = flood.Running();
    flood.Stop();
    if (!lowest) GTEST_SKIP() << "a thread cannot take the lowest priority here";
    EXPECT_TRUE(streamWentOn) << "the read ended only because the stream did";
    EXPECT_FALSE(got == kOld && outcome == 0)
        << "a copy that waited before the read was taken for its answer";
    EXPECT_EQ(got, 0);
    EXPECT_EQ(outcome, eReadPacketTimeout);
    EXPECT_TRUE(dev().Requests().empty()) << "a request went out while the stream lasted";
    EXPECT_EQ(CountOf(ReadWholeFile("Bridge2DeviceRawMemory.log"), logged) - loggedBefore, 1u);
    EXPECT_EQ(CountOf(ReadWholeFile("chan.log"), kGiveUp) - chanBefore, 1u)
        << "the channel log says why the read failed";

    EXPECT_EQ(ch->ReadWordFromDpr(kModule, kOffset), kNew);
    EXPECT_EQ(ch->GetLastError(), 0);
  }
}

// Writes while the same endless stream keeps the read that paces them from
// going out: the device never gets more than ten writes without a read
// between them, and each write held back reports the read's code. Once the
// stream stops, the next write's read goes out and the write follows it.
TEST_F(DeepSocket, WritesWaitWhileThePacingReadCannotGoOut) {
  ScopedWaitHooks hooks(nullptr, ReadTimeout);
  std::unique_ptr<DeepChannel> ch;
  Bytes copy;
  Open(kModes[0], &ch, &copy);
  if (HasFatalFailure()) return;
  if (depth_ < kDeepBuffer) {
    GTEST_SKIP() << "the receive buffer could be raised to " << depth_ << " bytes only";
  }
  const int fd = ch->Socket();
  const uint32_t dropsBefore = Drops(fd);
  const cpu_set_t cpu = OneProcessor();
  Flood flood(ch->Port(), copy, cpu);
  ASSERT_TRUE(WaitUntil([&] { return Drops(fd) != dropsBefore; }))
      << "the flood never filled the socket";
  // Ten writes need no read; each one after them does. Only those run
  // starved, as each takes the reader a turn on the processor.
  std::vector<int> outcomes;
  auto write = [&](int i) {
    ch->WriteWordToDpr(kModule, 0x200 + 2 * i, static_cast<WORD>(i + 1));
    outcomes.push_back(ch->GetLastError());
  };
  for (int i = 0; i < 10; ++i) write(i);
  readTimeoutMs = 100;
  const bool lowest = RunStarved(cpu, [&] {
    for (int i = 10; i < 13; ++i) write(i);
  });
  readTimeoutMs = kGenerousMs;
  const bool streamWentOn = flood.Running();
  flood.Stop();
  if (!lowest) GTEST_SKIP() << "a thread cannot take the lowest priority here";
  EXPECT_TRUE(streamWentOn) << "the writes ended only because the stream did";

  size_t sent = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i] == 0) {
      ++sent;
    } else {
      EXPECT_EQ(outcomes[i], eReadPacketTimeout) << "write " << i + 1;
    }
  }
  EXPECT_EQ(sent, 10u) << "no read went out while the stream lasted";
  ASSERT_TRUE(WaitUntil([&] { return dev().Requests().size() >= sent; }));
  auto requests = dev().Requests();
  EXPECT_EQ(requests.size(), sent) << "a write that reported a failure reached the device";
  EXPECT_LE(zavsim::LongestWriteRun(requests), 10u);

  ch->WriteWordToDpr(kModule, 0x300, 0x4242);
  EXPECT_EQ(ch->GetLastError(), 0);
  ASSERT_TRUE(WaitUntil([&] { return dev().Peek16(kModule, 0x300) == 0x4242; }));
  requests = dev().Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_FALSE(requests[requests.size() - 2].header.write()) << "the pacing read goes first";
  EXPECT_LE(zavsim::LongestWriteRun(requests), 10u);
}

}  // namespace
