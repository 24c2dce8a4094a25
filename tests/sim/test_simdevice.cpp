// test_simdevice.cpp: the simulated device keeps the protocol as the wire
// forms state it, seen from a plain UDP client: header forms, echoed reads,
// silent writes, FIFO and hooks, every fault, interrupts, and the program.
#include "simdevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simprocess.h"
#include "simudp.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zavsim::FaultKind;
using zavsim::FaultSpec;
using zavsim::Port;

// A plain UDP client on 127.0.0.1.
class RawClient {
 public:
  // Binding to loopback port 0 gives the client a system-chosen source port that replies can
  // return to.
  RawClient() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~RawClient() { close(fd_); }
  void Send(uint16_t port, const Bytes& b) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // One datagram within `ms`, or false.
  bool Recv(Bytes* out, int ms, sockaddr_in* from = nullptr) {
    // Each call waits up to `ms` on its own; the buffer is grown to the largest datagram and then
    // cut to the received length.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    out->resize(65536);
    sockaddr_in f{};
    socklen_t fl = sizeof f;
    const ssize_t n =
        recvfrom(fd_, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&f), &fl);
    if (n < 0) return false;
    out->resize(static_cast<size_t>(n));
    if (from) *from = f;
    return true;
  }
  // Stops after the first silent gap of `ms`, so the total wait is at least `ms` even when nothing
  // arrives.
  std::vector<Bytes> RecvAll(int ms) {
    std::vector<Bytes> all;
    Bytes b;
    while (Recv(&b, ms)) all.push_back(b);
    return all;
  }

 private:
  int fd_ = -1;
};

// The header is encoded into an 8-byte buffer and cut to the length EncodeHeader returns: 6 bytes
// for version 0 and 8 for version 1, as the first test shows.
Bytes Request(unsigned version, uint16_t cmd, uint32_t offset, uint16_t count,
              const Bytes& data = {}, uint8_t debug = 0) {
  zavsim::Header h;
  h.version = version;
  h.cmd = cmd;
  h.offset = offset;
  h.count = count;
  h.debug = debug;
  Bytes b(8);
  b.resize(zavsim::EncodeHeader(h, b.data()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SimHeader, WireFormsOfBothVersions) {
  // A one-word read of module 2 at 0x0104.
  EXPECT_EQ(Request(0, 0x0012, 0x0104, 1), (Bytes{0x12, 0x00, 0x04, 0x01, 0x01, 0x00}));
  // Version 1 has 0x20 as its second byte, where version 0 has 0x00, and two more bytes; the
  // decode below puts the first of these into the offset's high byte and the second into debug.
  EXPECT_EQ(Request(1, 0x0012, 0x0104, 1), (Bytes{0x12, 0x20, 0x01, 0x00, 0x04, 0x01, 0x00, 0x00}));
  zavsim::Header h;
  const Bytes v1{0x12, 0x20, 0x01, 0x00, 0x04, 0x01, 0x02, 0x7F};
  ASSERT_TRUE(zavsim::DecodeHeader(v1.data(), v1.size(), &h));
  EXPECT_EQ(h.offset, 0x020104u);
  EXPECT_EQ(h.debug, 0x7F);
  EXPECT_EQ(h.count, 1);
  const Bytes v2{0x12, 0x40, 0, 0, 0, 0};
  // A second byte of 0x40 does not decode as either form.
  EXPECT_FALSE(zavsim::DecodeHeader(v2.data(), v2.size(), &h));
  const Bytes write = Request(0, 0x0018, 0, 3, Bytes(6, 0));
  // A 6-byte header with count 3 and six data bytes gives 12; with only 5 bytes even the header is
  // incomplete, so the result is 0.
  EXPECT_EQ(zavsim::RequestLength(write.data(), 6), 12u);
  EXPECT_EQ(zavsim::RequestLength(write.data(), 5), 0u);
}

class SimUdp : public ::testing::Test {
 protected:
  // Asserting here stops each test with the bind failure's reason.
  void SetUp() override { ASSERT_TRUE(sim.ok()) << sim.why(); }
  // The member is built before SetUp runs, so the front is already serving when the test body
  // starts.
  zavsim::UdpSim sim{Config()};
  RawClient client;
  static zavsim::DeviceConfig Config() {
    zavsim::DeviceConfig c;
    c.boardType = 0x5507;
    c.commOptions = 1;
    c.moduleBytes = 0x20000;
    return c;
  }
};

TEST_F(SimUdp, ReadsEchoTheHeaderWritesAreSilent) {
  auto& dev = sim.device();
  dev.Poke32(2, 0x100, 0x44332211);
  dev.Poke16(2, 0x10000, 0xBEEF);
  EXPECT_EQ(dev.Peek16(4, zavsim::kRegBoardType), 0x5507);
  EXPECT_EQ(dev.Peek32(4, zavsim::kRegCommOptions), 1u);

  struct Case {
    const char* name;
    unsigned version;
    uint16_t cmd;
    uint32_t offset;
    uint16_t count;
    Bytes data;
  };
  const Case cases[] = {
      {"bytes v0", 0, 0x0002, 0x100, 3, {0x11, 0x22, 0x33}},
      {"words v0", 0, 0x0012, 0x100, 2, {0x11, 0x22, 0x33, 0x44}},
      {"dword v1", 1, 0x0102, 0x100, 1, {0x11, 0x22, 0x33, 0x44}},
      {"v1 above 64 KiB", 1, 0x0012, 0x10000, 1, {0xEF, 0xBE}},
      {"v0 cuts the offset", 0, 0x0012, 0x10000, 1, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes req = Request(c.version, c.cmd, c.offset, c.count);
    client.Send(sim.port(), req);
    Bytes reply;
    ASSERT_TRUE(client.Recv(&reply, 2000));
    // A read reply is the request echoed and then the data in little-endian order: the poked
    // 0x44332211 reads back as 11 22 33 44.
    EXPECT_EQ(reply, Cat(req, c.data));
  }

  client.Send(sim.port(), Request(0, 0x0019, 0x20, 2, {0x01, 0x02, 0x03, 0x04}));
  client.Send(sim.port(), Request(1, 0x010B, 0x10100, 1, {0xAA, 0xBB, 0xCC, 0xDD}));
  Bytes reply;
  client.Send(sim.port(), Request(0, 0x0011, 0x20, 2));  // a read after the writes orders them
  ASSERT_TRUE(client.Recv(&reply, 2000));
  // Ten bytes are the 6-byte header plus four data bytes, so this reply is the read's and not a
  // write's.
  EXPECT_EQ(reply.size(), 10u) << "the writes were answered";
  EXPECT_EQ(dev.Peek32(1, 0x20), 0x04030201u);
  EXPECT_EQ(dev.Peek32(3, 0x10100), 0xDDCCBBAAu);
  // 50 ms of silence shows that neither write sent a late reply.
  EXPECT_FALSE(client.Recv(&reply, 50));
}

TEST_F(SimUdp, FifoReadsPopThroughTheHookAndClearEomIsSeen) {
  auto& dev = sim.device();
  // The hooks run on the device's thread; the socket gives no order that the
  // thread checker sees, so their record is locked.
  std::mutex mu;
  uint16_t next = 100;
  std::vector<uint32_t> written;
  int eoms = 0;
  dev.SetReadHook(0, 0x40, [&](unsigned, uint32_t, unsigned, uint32_t) {
    std::lock_guard<std::mutex> lock(mu);
    // Each hooked word read takes the next counter value, so three words come back as 100, 101,
    // 102, each low byte first.
    return next++;
  });
  dev.SetWriteHook(0, 0x42, [&](unsigned, uint32_t, unsigned, uint32_t v) {
    std::lock_guard<std::mutex> lock(mu);
    written.push_back(v);
  });
  dev.SetClearEomHook([&](unsigned module, uint32_t offset) {
    std::lock_guard<std::mutex> lock(mu);
    if (module == 0 && offset == 0x40) ++eoms;
  });
  const Bytes req = Request(0, 0x0090, 0x40, 3);
  client.Send(sim.port(), req);
  Bytes reply;
  ASSERT_TRUE(client.Recv(&reply, 2000));
  EXPECT_EQ(reply, Cat(req, {100, 0, 101, 0, 102, 0}));
  client.Send(sim.port(), Request(0, 0x0098, 0x42, 2, {7, 0, 8, 0}));
  // The reply to this read shows that the hooked write before it has been handled; it also
  // triggers the one end-of-message clear the hook counts.
  client.Send(sim.port(), Request(0, 0x0050, 0x40, 1));
  ASSERT_TRUE(client.Recv(&reply, 2000));
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(written, (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(eoms, 1);
  }
  const auto reqs = dev.Requests();
  // The device records every request in arrival order: the FIFO read, the write and this read.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].header.cmd, 0x0098);
}

TEST_F(SimUdp, EachFaultShapesTheReplies) {
  auto& dev = sim.device();
  dev.Poke16(0, 0x10, 0x1234);
  const Bytes req = Request(0, 0x0010, 0x10, 1);
  const Bytes good = Cat(req, {0x34, 0x12});
  // The stale reply answers a read at 0x12 instead and arrives before the good one.
  Bytes stale = Request(0, 0x0010, 0x12, 1);
  stale = Cat(stale, {0xCB, 0xED});
  Bytes corrupt = good;
  // Corruption flips every bit of the reply's third byte.
  corrupt[2] ^= 0xFF;
  struct Case {
    const char* name;
    FaultSpec fault;
    std::vector<Bytes> want;
  };
  auto spec = [](FaultKind k, uint32_t bytes = 0) {
    FaultSpec f;
    f.kind = k;
    f.bytes = bytes;
    return f;
  };
  const Case cases[] = {
      {"drop request", spec(FaultKind::DropRequest), {}},
      {"drop reply", spec(FaultKind::DropReply), {}},
      {"duplicate", spec(FaultKind::DuplicateReply), {good, good}},
      {"stale first", spec(FaultKind::StaleFirst), {stale, good}},
      {"short", spec(FaultKind::ShortReply), {Bytes(good.begin(), good.end() - 1)}},
      {"short by 3", spec(FaultKind::ShortReply, 3), {Bytes(good.begin(), good.end() - 3)}},
      {"long", spec(FaultKind::LongReply), {Cat(good, {0xEE, 0xEE})}},
      {"corrupt header", spec(FaultKind::CorruptHeader), {corrupt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing between cases leaves each case with only its own fault.
    dev.ClearFaults();
    dev.AddFault(c.fault);
    client.Send(sim.port(), req);
    EXPECT_EQ(client.RecvAll(100), c.want);
    client.Send(sim.port(), req);  // the fault is used up
    EXPECT_EQ(client.RecvAll(100), std::vector<Bytes>{good});
  }

  dev.ClearFaults();
  FaultSpec late = spec(FaultKind::DelayReply);
  late.delayMs = 150;
  // skip = 1 lets the first matching request through undelayed.
  late.skip = 1;
  dev.AddFault(late);
  client.Send(sim.port(), req);  // skipped: answered at once
  Bytes reply;
  ASSERT_TRUE(client.Recv(&reply, 2000));
  // t0 is taken before the delayed request is sent, so the measured time cannot be shorter than
  // the delay.
  const auto t0 = std::chrono::steady_clock::now();
  dev.Poke16(0, 0x10, 0x1234);
  client.Send(sim.port(), req);
  // Within 60 ms nothing arrives: the reply is still held back.
  EXPECT_FALSE(client.Recv(&reply, 60));
  dev.Poke16(0, 0x10, 0x5678);  // the delayed reply holds the data of its request
  ASSERT_TRUE(client.Recv(&reply, 2000));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(reply, good);

  dev.ClearFaults();
  dev.AddFault(spec(FaultKind::ForeignSender));
  client.Send(sim.port(), req);
  sockaddr_in from{};
  ASSERT_TRUE(client.Recv(&reply, 2000, &from));
  EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x7F000002u);
  // The copy from the foreign sender differs from the true reply, which arrives next from the
  // device's own address and data port.
  EXPECT_NE(reply, Cat(req, {0x78, 0x56}));
  ASSERT_TRUE(client.Recv(&reply, 2000, &from));
  EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(ntohs(from.sin_port), sim.port());
  EXPECT_EQ(reply, Cat(req, {0x78, 0x56}));
  // The counter shows that exactly one datagram left the foreign socket.
  EXPECT_EQ(sim.front().ForeignDatagramsSent(), 1u);
}

TEST_F(SimUdp, InterruptsAnswerTheArmFromTheInterruptPort) {
  auto& dev = sim.device();
  const uint16_t intPort = sim.front().InterruptPort();
  const Bytes arm = Request(1, 0x002B, 0x80, 1, {1}, 9);
  // The interrupt reply echoes the arm's offset, count and debug byte, with command 0x0023,
  // followed by the data byte 1.
  const Bytes want = Cat(Request(1, 0x0023, 0x80, 1, {}, 9), {1});
  client.Send(intPort, arm);
  Bytes reply;
  EXPECT_FALSE(client.Recv(&reply, 50)) << "no interrupt yet";
  EXPECT_TRUE(dev.IsArmed(3));
  dev.RaiseInterrupt(3);
  sockaddr_in from{};
  ASSERT_TRUE(client.Recv(&reply, 2000, &from));
  EXPECT_EQ(reply, want);
  // It leaves from the interrupt port because Send picks the interrupt socket for Port::Interrupt.
  EXPECT_EQ(ntohs(from.sin_port), intPort);
  EXPECT_FALSE(dev.IsArmed(3)) << "one reply per arm";

  dev.RaiseInterrupt(3, 0x55);  // pending until the next arm
  dev.SetInterruptDebugDelta(1);
  client.Send(intPort, arm);
  ASSERT_TRUE(client.Recv(&reply, 2000));
  // The debug delta of 1 turns the arm's 9 into 10, and the byte raised earlier, 0x55, is the
  // data.
  EXPECT_EQ(reply, Cat(Request(1, 0x0023, 0x80, 1, {}, 10), {0x55}));

  client.Send(intPort, arm);
  client.Send(intPort, Request(1, 0x002B, 0x80, 1, {0}));  // disarm
  client.Send(intPort, Request(0, 0x0000, 0, 1));          // the interrupt port answers reads too
  ASSERT_TRUE(client.Recv(&reply, 2000));
  // Seven bytes are a 6-byte version-0 header plus one data byte.
  EXPECT_EQ(reply.size(), 7u);
  dev.RaiseInterrupt(3);
  // After the disarm, a raised interrupt brings no reply within 50 ms.
  EXPECT_FALSE(client.Recv(&reply, 50));

  FaultSpec bad;
  bad.kind = FaultKind::CorruptHeader;
  bad.port = static_cast<int>(Port::Interrupt);
  dev.AddFault(bad);
  dev.RaiseInterrupt(3);  // pending again: answered, corrupted, at the next arm
  client.Send(intPort, arm);
  ASSERT_TRUE(client.Recv(&reply, 2000));
  // Only the 8 header bytes are compared, since the corruption fault alters the header.
  EXPECT_NE(Bytes(reply.begin(), reply.begin() + 8), Bytes(want.begin(), want.begin() + 8));
}

TEST(SimFront, RefusesAddressesOffLoopback) {
  zavsim::UdpFrontConfig front;
  front.address = "10.0.0.1";
  zavsim::UdpSim sim(zavsim::DeviceConfig(), front);
  EXPECT_FALSE(sim.ok());
  EXPECT_NE(sim.why().find("not a loopback"), std::string::npos);
}

TEST(SimFault, ParsesTheCommandLineForm) {
  FaultSpec f;
  std::string why;
  // The form is a kind, a colon, then comma-separated key=value pairs.
  ASSERT_TRUE(zavsim::ParseFault("delay-reply:ms=200,count=5,port=int,module=3", &f, &why));
  EXPECT_EQ(f.kind, FaultKind::DelayReply);
  EXPECT_EQ(f.delayMs, 200u);
  EXPECT_EQ(f.count, 5);
  EXPECT_EQ(f.port, static_cast<int>(Port::Interrupt));
  EXPECT_EQ(f.module, 3);
  // An unknown kind, a key without a value and an unknown key are each refused.
  EXPECT_FALSE(zavsim::ParseFault("melt", &f, &why));
  EXPECT_FALSE(zavsim::ParseFault("drop-reply:count", &f, &why));
  EXPECT_FALSE(zavsim::ParseFault("drop-reply:colour=2", &f, &why));
}

TEST(SimProgram, ServesAsItsOwnProcessAndStops) {
  int out = -1;
  const pid_t pid =
      zavsim::SpawnSim(ZAVSIM_PROGRAM,
                       {"--pattern", "2=words", "--board-type", "0x5502", "--header-version", "1",
                        "--fault", "duplicate-reply:offset=8", "--lifetime", "30"},
                       &out);
  ASSERT_GT(pid, 0);
  // Start-up is allowed up to 10 s to print its port line.
  const int port = zavsim::ReadSimPort(out, 10000);
  ASSERT_GT(port, 0);
  RawClient client;
  const Bytes req = Request(1, 0x0012, 8, 2);
  client.Send(static_cast<uint16_t>(port), req);
  // The duplicate-reply fault is limited to offset 8, which this read matches, so its reply comes
  // twice.
  EXPECT_EQ(client.RecvAll(200),
            (std::vector<Bytes>{Cat(req, {4, 0, 5, 0}), Cat(req, {4, 0, 5, 0})}));
  const Bytes comm = Request(0, 0x0014, 260, 2);
  client.Send(static_cast<uint16_t>(port), comm);
  // This read is at offset 260, which the offset-8 fault does not match, so a single reply comes.
  EXPECT_EQ(client.RecvAll(200), std::vector<Bytes>{Cat(comm, {1, 0, 0, 0})});
  kill(pid, SIGTERM);
  // After SIGTERM the program is expected to exit with status 0.
  EXPECT_EQ(zavsim::WaitSimExit(pid, 10000), 0);
  close(out);

  const pid_t brief = zavsim::SpawnSim(ZAVSIM_PROGRAM, {"--lifetime", "1"}, &out);
  ASSERT_GT(brief, 0);
  EXPECT_GT(zavsim::ReadSimPort(out, 10000), 0);
  // A lifetime of 1 ends the program with no signal from the test.
  EXPECT_EQ(zavsim::WaitSimExit(brief, 10000), 0) << "stops by itself";
  close(out);

  const pid_t refused = zavsim::SpawnSim(ZAVSIM_PROGRAM, {"--address", "192.0.2.1"}, &out);
  EXPECT_EQ(zavsim::WaitSimExit(refused, 10000), 2);
  close(out);
}

}  // namespace
