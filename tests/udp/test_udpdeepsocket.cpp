// test_udpdeepsocket.cpp: UDP reads while the channel's socket, its receive
// buffer raised, holds thousands of copies of an earlier answer: queued all
// at once before the read, or sent without end while the read runs. A copy
// is byte for byte what the device answers to the next request, old data
// included, so only its place in the queue tells it apart. A read takes the
// device's new answer or fails with a code; it never hands on the old value
// as good.
#include "udpchannel.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridgedebug.h"
#include "dbgoptions.h"
#include "errcodes.h"
#include "filetext.h"
#include "simdevice.h"
#include "simudp.h"
#include "udpsimfixture.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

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

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A socket on the device's address that sends to the channel's port. The
// channel checks only the sender's address, so its datagrams pass for the
// device's.
class DeviceAddressSender {
 public:
  explicit DeviceAddressSender(uint16_t channelPort) : fd_(zavsim::LoopbackSocket()) {
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(channelPort);
  }
  ~DeviceAddressSender() { close(fd_); }
  DeviceAddressSender(const DeviceAddressSender&) = delete;
  DeviceAddressSender& operator=(const DeviceAddressSender&) = delete;

  // Loopback delivers (or drops) the datagram before this returns.
  bool Send(const Bytes& b) {
    return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
                  sizeof to_) == static_cast<ssize_t>(b.size());
  }

 private:
  int fd_;
  sockaddr_in to_{};
};

// The first processor this program may run on, alone.
cpu_set_t OneProcessor() {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  return one;
}

// Sends one copy after another, without pause, from a thread on `cpu`,
// until stopped or 20 s have passed.
class Flood {
 public:
  Flood(uint16_t channelPort, Bytes copy, cpu_set_t cpu)
      : thread_([this, channelPort, copy = std::move(copy), cpu] {
          pthread_setaffinity_np(pthread_self(), sizeof cpu, &cpu);
          DeviceAddressSender sender(channelPort);
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (!stop_ && std::chrono::steady_clock::now() < end) sender.Send(copy);
          ended_ = true;
        }) {}
  ~Flood() { Stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Running() const { return !ended_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;  // last: it starts once the flags exist
};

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
      DeviceAddressSender sender(ch->Port());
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
      "+++ [CLinuxNicHost2Dpr::mDiscardStaleMessages] Datagrams kept arriving for the whole read time-out; the request was not sent: NIC Select function timed out while waiting for a read [eReadPacketTimeout]\n";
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
    WORD got = 0;
    int outcome = 0;
    bool lowest = false;
    // The stream outlasts any time-out; a short one keeps the test short.
    readTimeoutMs = 100;
    std::thread reader([&] {
      pthread_setaffinity_np(pthread_self(), sizeof cpu, &cpu);
      sched_param none{};
      lowest = pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0;
      if (!lowest) return;
      got = ch->ReadWordFromDpr(kModule, kOffset);
      outcome = ch->GetLastError();
    });
    reader.join();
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

    EXPECT_EQ(ch->ReadWordFromDpr(kModule, kOffset), kNew);
    EXPECT_EQ(ch->GetLastError(), 0);
  }
}

}  // namespace
