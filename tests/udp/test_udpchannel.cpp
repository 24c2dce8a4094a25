// test_udpchannel.cpp: the channel engine and the UDP transport over real
// loopback sockets, against the simulated device running as a thread.
#include "udpchannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridgedebug.h"
#include "dbgoptions.h"
#include "errcodes.h"
#include "filetext.h"
#include "simudp.h"
#include "udpsimfixture.h"
#include "waithooks_testhooks.h"
#include "waituntil.h"

namespace {

using zavsim::FaultKind;
using zavsim::FaultSpec;
using zavsim::Port;
using zavsim::RequestRecord;

// The UDP channel with a message size of choice, so that chunking can be
// seen at the USB transports' sizes over the same real sockets.
class TestChannel : public CLinuxNicHost2Dpr {
 public:
  // Connects to the loopback destination on the given port and binds the local end to any address
  // with port 0, so the system chooses the local port. A maxMessage of 0 keeps the channel's own
  // message size; any other value replaces it before any transfer.
  TestChannel(uint16_t port, unsigned maxMessage = 0)
      : CLinuxNicHost2Dpr("127.0.0.1", port, "0.0.0.0", 0) {
    if (maxMessage != 0) mMaxMessageSizeSupported = maxMessage;
  }
  // Accessors exposing protected channel state, so tests can check the chosen port, poll the
  // socket directly and read back how names were truncated.
  unsigned short MyPort() const { return mMyUdpPort; }
  unsigned int DestAddr() const { return mDestIpAddr; }
  int Socket() const { return mSocketDescriptorSaR; }
  const char* Name() const { return mChannelName; }
  const char* LogName() const { return mLogFileName; }
  // Writes straight into the additional-info buffer, bypassing the channel's own setters, so the
  // test can check how GetLastErrorAdditionalDbgInfo truncates it for a small caller buffer.
  void SetAdditionalInfo(const char* text) { strcpy(mLastErrorAdditionalDbgInfo, text); }
};

// Caps every receive wait at 10 ms and passes shorter waits through: 500 becomes 10, 3 stays 3.
// Tests install it so that retry budgets run out in milliseconds.
uint32_t ShortTimeout(uint32_t ms) { return ms < 10 ? ms : 10; }
// For reads that are meant to fail.
uint32_t TinyTimeout(uint32_t ms) { return ms < 1 ? ms : 1; }

// Builds a fault spec with only kind and count set; every other field keeps its default. The tests
// use a count of -1 for a fault that keeps hitting until ClearFaults.
FaultSpec Fault(FaultKind kind, int count = 1) {
  FaultSpec f;
  f.kind = kind;
  f.count = count;
  return f;
}

// Fixture that opens channels against the simulated device started by UdpSimTest.
class Udp : public UdpSimTest {
 protected:
  // Constructing the channel already sends the probe and register reads, so the request log is
  // cleared afterwards and only requests made by the test itself are counted.
  std::unique_ptr<TestChannel> Open(unsigned maxMessage = 0, uint16_t port = 0) {
    auto ch = std::make_unique<TestChannel>(port != 0 ? port : sim.port(), maxMessage);
    sim.device().ClearRequests();
    return ch;
  }
  std::vector<RequestRecord> Requests() { return sim.device().Requests(); }
  // Writes are not answered: waits until the device has seen `n` requests.
  std::vector<RequestRecord> Settle(size_t n) {
    // Writes get no reply, so the log may still be short when the write call returns; polling for
    // at least n entries avoids a race with the device thread.
    WaitUntil([&] { return Requests().size() >= n; });
    return Requests();
  }
};

// ---- construction and header version -------------------------------------

TEST_F(Udp, ConstructionBindsProbesAndChoosesTheVersion) {
  // Each case sets the device's comm options and board type plus the ini override, then checks
  // both the version the channel reports and the header length it actually sends.
  struct Case {
    const char* name;
    uint32_t commOptions;
    uint16_t boardType;
    int override;
    unsigned wantVersion;
    size_t wantHeader;
  };
  const Case cases[] = {
      {"device speaks 0", 0, 0, -1, 0, 6},
      {"device speaks 1", 1, 0x1234, -1, 1, 8},
      {"board 0x5502 speaks 0", 1, 0x5502, -1, 0, 6},
      {"board 0x5507 speaks 0", 1, 0x5507, -1, 0, 6},
      {"2 to 6 mean 1", 5, 0, -1, 1, 8},
      {"7 is refused; 6-byte headers stay", 7, 0, -1, 7, 6},
      {"override 0", 1, 0, 0, 0, 6},
      {"override 1 beats the board", 0, 0x5502, 1, 1, 8},
  };
  // One device serves all cases, so each case resets the device settings and the request log
  // before constructing a fresh channel.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dev().SetCommOptions(c.commOptions);
    dev().SetBoardType(c.boardType);
    iniOptions.option_MsgHeader_VersionOverride = c.override;
    dev().ClearRequests();
    TestChannel ch(sim.port());
    ASSERT_FALSE(!ch) << ch.GetLastError();
    EXPECT_NE(ch.MyPort(), 0) << "the system-chosen port is kept";
    EXPECT_EQ(ch.GetMsgHeaderVersion(), c.wantVersion);
    const auto reqs = Requests();
    // Construction sends exactly one probe and two register reads, at offsets 260 and 50,
    // regardless of which version is chosen afterwards.
    ASSERT_EQ(reqs.size(), 3u);
    // The probe and both register reads go out in version 0.
    EXPECT_EQ(reqs[0].header.cmd, 0x0000);
    EXPECT_EQ(reqs[0].header.offset, 0u);
    EXPECT_EQ(reqs[1].header.cmd, 0x0014);
    EXPECT_EQ(reqs[1].header.offset, 260u);
    EXPECT_EQ(reqs[1].header.count, 2);
    EXPECT_EQ(reqs[2].header.cmd, 0x0014);
    EXPECT_EQ(reqs[2].header.offset, 50u);
    dev().ClearRequests();
    // A single-word read sends only a header, so the request's length equals the header size: 6
    // bytes for version 0 and 8 for version 1.
    ch.ReadWordFromDpr(1, 2);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].length, c.wantHeader);
  }
}

// Covers three routes to a channel that is not ready: a silent device, an unparsable destination,
// and a local port already taken.
TEST_F(Udp, ConstructionFailuresLeaveTheChannelNotReady) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  // With every request dropped, the probe exhausts its five sends and construction ends with
  // eConnectFailed.
  dev().AddFault(Fault(FaultKind::DropRequest, -1));
  TestChannel silent(sim.port());
  EXPECT_TRUE(!silent);
  EXPECT_EQ(silent.GetLastError(), eConnectFailed);
  EXPECT_EQ(Requests().size(), 5u) << "the probe's five sends";

  dev().ClearRequests();
  // A channel that is not ready returns 0 and eDevNotReady without touching the socket, so the
  // request log stays empty.
  EXPECT_EQ(silent.ReadWordFromDpr(0, 0), 0);
  EXPECT_EQ(silent.GetLastError(), eDevNotReady);
  silent.WriteWordToDpr(0, 0, 1);
  EXPECT_EQ(silent.GetLastError(), eDevNotReady);
  EXPECT_TRUE(Requests().empty()) << "nothing is sent when not ready";

  // An address that does not parse leaves no destination; the channel then skips the probe and
  // still reports ready.
  CLinuxNicHost2Dpr noDest("not an address", sim.port(), "0.0.0.0", 0);
  EXPECT_FALSE(!noDest) << "no destination: ready without a probe";
  EXPECT_TRUE(Requests().empty());

  dev().ClearFaults();
  TestChannel first(sim.port());
  ASSERT_FALSE(!first);
  // Binding to the port the first channel already holds fails, which shows up as
  // eBindInvalidSocket.
  CLinuxNicHost2Dpr clash("127.0.0.1", sim.port(), "127.0.0.1", first.MyPort());
  EXPECT_TRUE(!clash);
  EXPECT_EQ(clash.GetLastError(), eBindInvalidSocket);
}

// ---- reads and writes ------------------------------------------------------

TEST_F(Udp, SingleAndBufferTransfersReachTheMemory) {
  // Comm options 1 make the device speak version 1, so these transfers use 8-byte headers.
  dev().SetCommOptions(1);
  auto ch = Open();
  ASSERT_FALSE(!*ch);
  ch->WriteByteToDpr(2, 0x10, 0xA5, false);
  ch->WriteWordToDpr(2, 0x12, 0xBEEF);
  ch->WriteDWordToDpr(2, 0x14, 0x12345678);
  EXPECT_EQ(ch->ReadByteFromDpr(2, 0x10), 0xA5);
  EXPECT_EQ(ch->ReadWordFromDpr(2, 0x12), 0xBEEF);
  EXPECT_EQ(ch->ReadDWordFromDpr(2, 0x14), 0x12345678u);
  EXPECT_EQ(ch->GetLastError(), 0);
  EXPECT_EQ(dev().Peek16(2, 0x12), 0xBEEF);

  // 500 dwords is 2000 bytes, and 3000 bytes further on, are both more than one UDP message holds,
  // so these buffer transfers are split into chunks and reassembled. Each dword carries its index
  // in its low and high bytes.
  std::vector<DWORD> dwords(500);
  for (size_t i = 0; i < dwords.size(); ++i)
    dwords[i] = 0x01000000u * static_cast<DWORD>(i) + static_cast<DWORD>(i);
  ch->WriteDWordBufferToDpr(6, 0x1000, dwords.data(), static_cast<unsigned>(dwords.size()), 0);
  std::vector<DWORD> back(dwords.size());
  ch->ReadDWordBufferFromDpr(6, 0x1000, back.data(), static_cast<unsigned>(back.size()), 0);
  EXPECT_EQ(back, dwords);
  std::vector<BYTE> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  ch->WriteByteBufferToDpr(7, 0x20, bytes.data(), static_cast<unsigned>(bytes.size()));
  std::vector<BYTE> bytesBack(bytes.size());
  ch->ReadByteBufferFromDpr(7, 0x20, bytesBack.data(), static_cast<unsigned>(bytesBack.size()));
  EXPECT_EQ(bytesBack, bytes);
  // Dump checks the device memory itself, not just the round trip through the channel.
  EXPECT_EQ(dev().Dump(7, 0x20, bytes.size()), bytes);

  dev().ClearRequests();
  // A zero count returns without error and without sending any request.
  ch->ReadByteBufferFromDpr(1, 0, bytesBack.data(), 0);
  EXPECT_EQ(ch->GetLastError(), 0);
  EXPECT_TRUE(Requests().empty()) << "a count of 0 sends nothing";
}

// Compares the whole error log, byte for byte, against the expected trace of a read, a write, a
// buffer write and a byte read whose first reply is dropped.
TEST_F(Udp, HeaderTracesNameEachStep) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  // Turns on the message-header trace, so every send and receive writes its header and body to the
  // channel's error log.
  iniOptions.option_Debug_MsgHeaders = 1;
  // The dropped reply of the byte read costs the first send's ten receives.
  auto ByteRetries = [] {
    std::string lines;
    for (int r = 2; r <= 10; ++r)
      lines += "CHost2Dpr::ReadByteFromDpr: Retry attempt #" + std::to_string(r) + " \n";
    return lines;
  };
  auto ch = Open();
  ch->EnableErrorLog("trace.log");
  dev().Poke16(2, 0x104, 0x1234);
  EXPECT_EQ(ch->ReadWordFromDpr(2, 0x104), 0x1234);
  ch->WriteWordToDpr(2, 0x104, 0xABCD);
  const WORD words[3] = {1, 2, 3};
  ch->WriteWordBufferToDpr(2, 0x200, words, 3, 0);
  dev().AddFault(Fault(FaultKind::DropReply));
  EXPECT_EQ(ch->ReadByteFromDpr(2, 0x104), 0xCD);
  // The hex dump pads each row to 16 bytes of three characters plus one: two bytes use 6 of the 49
  // columns, leaving 43 spaces.
  const std::string blank16 = std::string(16 * 3 + 1 - 6, ' ');
  const std::string want =
      "Beginning Host2Dpr Error Log...\n\n"
      "CHost2Dpr::ReadWordFromDpr: Retry WRITE attempt #1 \n"
      "CHost2Dpr::ReadWordFromDpr: MsgHeader sent to the device was 0012 0104 0001 \n"
      "CHost2Dpr::ReadWordFromDpr: Retry READ attempt #1 \n"
      "CHost2Dpr::ReadWordFromDpr: MsgHeader received from the device was 0012 0104 0001 \n"
      "CHost2Dpr::ReadWordFromDpr: ReplyMsgHeader MATCHED the RequestMsgHeader\n"
      "CHost2Dpr::ReadWordFromDpr: Received message body is:\n"
      "0x0000:  34 12 " +
      blank16 +
      "\n"
      "\n"
      "CHost2Dpr::WriteWordToDpr: Write-Request MsgHeader sent to the device was 001A 0104 0001 \n"
      "CHost2Dpr::WriteWordToDpr: Write-Request message body is:\n"
      "0x0000:  CD AB " +
      blank16 +
      "\n"
      "\n"
      "CHost2Dpr::WriteWordBufferToDpr: Write-Request MsgHeader sent to the device was 001A 0200 0003 \n"
      "CHost2Dpr::WriteWordBufferToDpr: Write-Request message body is 3 words; the first (up to 32 bytes) are:\n"
      "0x0000:  01 00 02 00 03 00 " +
      std::string(16 * 3 + 1 - 18, ' ') +
      "\n"
      "\n" +
      ByteRetries() +
      "CHost2Dpr::ReadByteFromDpr: Retry WRITE attempt #2 \n"
      "CHost2Dpr::ReadByteFromDpr: MsgHeader sent to the device was 0002 0104 0001 \n"
      "CHost2Dpr::ReadByteFromDpr: MsgHeader received from the device was 0002 0104 0001 \n"
      "CHost2Dpr::ReadByteFromDpr: ReplyMsgHeader MATCHED the RequestMsgHeader\n"
      "CHost2Dpr::ReadByteFromDpr: Received message body is:\n"
      "0x0000:  CD " +
      std::string(16 * 3 + 1 - 3, ' ') +
      "\n"
      "\n";
  EXPECT_EQ(ReadWholeFile("trace.log"), want);
}

// Modules 8, 9 and 12 are all rejected with ekappluey before anything is sent, for reads, writes,
// buffer reads and interrupt waits alike; the device memory stays unchanged.
TEST_F(Udp, ModuleAboveSevenIsRefusedBeforeSending) {
  auto ch = Open();
  dev().Poke16(0, 0, 0x1111);
  EXPECT_EQ(ch->ReadWordFromDpr(8, 0), 0);
  EXPECT_EQ(ch->GetLastError(), ekappluey);
  ch->WriteWordToDpr(12, 0, 0x5555);
  EXPECT_EQ(ch->GetLastError(), ekappluey);
  WORD buf[4] = {};
  ch->ReadWordBufferFromDpr(9, 0, buf, 4, 0);
  EXPECT_EQ(ch->GetLastError(), ekappluey);
  int err = 0;
  ch->Wait_For_Module_Interrupt(8, 0x40, 10, &err);
  EXPECT_EQ(err, ekappluey);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(dev().Peek16(0, 0), 0x1111);
}

// A bad reply is told apart by its code and costs one read attempt; when
// every reply is bad the read ends after the full budget with the last
// receive's time-out, and the link recovers as soon as the device answers
// properly again.
TEST_F(Udp, BadRepliesAreToldApartAndTheLinkRecovers) {
  // Raising the debug level starts the bridge log, Bridge2DeviceRawMemory.log, where each bad
  // reply writes one error line.
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  auto ch = Open();
  ch->EnableErrorLog("chan.log");
  dev().Poke16(3, 0x30, 0x4321);
  struct Case {
    const char* name;
    FaultKind fault;
    const char* logged;  // the bridge log line of each bad reply
  };
  const Case cases[] = {
      {"reply dropped", FaultKind::DropReply, nullptr},
      {"request dropped", FaultKind::DropRequest, nullptr},
      {"reply cut short", FaultKind::ShortReply,
       "+++ [CLinuxNicHost2Dpr::mReadMessageFromDpr] : Recv-packet call returned fewer bytes than expected/requested [eReceivedFewerBytePkt]\n"},
      {"reply too long", FaultKind::LongReply,
       "+++ [CLinuxNicHost2Dpr::mReadMessageFromDpr] : Recv-packet call returned more bytes than expected/requested [eReceivedGreaterBytePkt]\n"},
      {"header corrupted", FaultKind::CorruptHeader,
       "+++ [CHost2Dpr::ReadWordFromDpr]: ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]\n"},
  };
  // Each case keeps its fault on for every request, so the read uses up five sends and fails with
  // eReadPacketTimeout. The fault is then cleared and the next read must succeed at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dev().ClearFaults();
    dev().AddFault(Fault(c.fault, -1));
    dev().ClearRequests();
    // The bridge log accumulates across cases, so the count of matching lines is taken before the
    // read and only the difference is checked.
    const size_t before =
        c.logged ? CountOf(ReadWholeFile("Bridge2DeviceRawMemory.log"), c.logged) : 0;
    EXPECT_EQ(ch->ReadWordFromDpr(3, 0x30), 0);
    EXPECT_EQ(ch->GetLastError(), eReadPacketTimeout);
    EXPECT_EQ(Requests().size(), 5u) << "five sends";
    if (c.logged) {
      EXPECT_EQ(CountOf(ReadWholeFile("Bridge2DeviceRawMemory.log"), c.logged) - before, 5u);
    }
    dev().ClearFaults();
    EXPECT_EQ(ch->ReadWordFromDpr(3, 0x30), 0x4321);
    EXPECT_EQ(ch->GetLastError(), 0);
  }
  b2drmStopDebug(-1);
  // One bad reply costs one read attempt, not the read.
  for (FaultKind k : {FaultKind::ShortReply, FaultKind::LongReply, FaultKind::DropReply,
                      FaultKind::CorruptHeader}) {
    // With a fault count of 1 only the first reply is bad; a later receive or send in the same
    // read gets the good reply.
    dev().AddFault(Fault(k, 1));
    EXPECT_EQ(ch->ReadWordFromDpr(3, 0x30), 0x4321);
    EXPECT_EQ(ch->GetLastError(), 0);
  }
}

TEST_F(Udp, SilentDeviceCostsFiveSendsOfTenReceives) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  auto ch = Open();
  ch->EnableErrorLog("chan.log");
  dev().AddFault(Fault(FaultKind::DropReply, -1));
  EXPECT_EQ(ch->ReadWordFromDpr(0, 4), 0);
  EXPECT_EQ(ch->GetLastError(), eReadPacketTimeout);
  EXPECT_EQ(Requests().size(), 5u);
  const std::string log = ReadWholeFile("chan.log");
  EXPECT_EQ(log.rfind("Beginning Host2Dpr Error Log...\n", 0), 0u) << log;
  // Read attempts 2 to 10 of each send are traced; the exit line counts on.
  EXPECT_EQ(CountOf(log, "CHost2Dpr::ReadWordFromDpr: Retry READ attempt #"), 45u);
  EXPECT_EQ(CountOf(log, "CHost2Dpr::ReadWordFromDpr: Retry WRITE attempt #"), 4u);
  EXPECT_NE(
      log.find(
          "CHost2Dpr::ReadWordFromDpr: Exiting after 6 write attempts and 11 read attempts to read\n"),
      std::string::npos)
      << log;
}

// A signal that interrupts the wait for a reply resumes it with the time that
// is left: a steady stream of signals cannot stretch a read for ever.
void IgnoreSignal(int) {}

// SIGUSR1 arrives every 2 ms while each receive waits up to 10 ms, so almost every receive is
// interrupted. If each interruption restarted the full wait, the read would never finish; it must
// end after five sends.
TEST_F(Udp, SignalsDuringTheWaitDoNotStretchIt) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: the receive sees EINTR
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  auto ch = Open();
  dev().AddFault(Fault(FaultKind::DropReply, -1));
  std::atomic<bool> done{false};
  // The signal is aimed at this thread, since only the thread blocked in the receive sees EINTR.
  const pthread_t reader = pthread_self();
  std::thread pester([&] {
    while (!done.load()) {
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_EQ(ch->ReadWordFromDpr(0, 4), 0);
  EXPECT_EQ(ch->GetLastError(), eReadPacketTimeout);
  // The pester thread is stopped and the old handler restored before any further assertion, so no
  // SIGUSR1 reaches the default handler.
  done = true;
  pester.join();
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(Requests().size(), 5u);
}

// StaleFirst puts an out-of-date reply ahead of every real one. Each of the 20 reads must skip it
// and still return the value just poked, and logs exactly one header mismatch.
TEST_F(Udp, StaleRepliesAreDrainedAndLogged) {
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStartDebug(-1);
  auto ch = Open();
  ch->EnableErrorLog("chan.log");
  dev().AddFault(Fault(FaultKind::StaleFirst, -1));
  for (int i = 0; i < 20; ++i) {
    dev().Poke16(1, 0x80, static_cast<uint16_t>(i + 1));
    ASSERT_EQ(ch->ReadWordFromDpr(1, 0x80), i + 1);
  }
  b2drmStopDebug(-1);
  const std::string bridge = ReadWholeFile("Bridge2DeviceRawMemory.log");
  EXPECT_EQ(
      CountOf(
          bridge,
          "+++ [CHost2Dpr::ReadWordFromDpr]: ReadRequest header and ReadReply header do NOT match [eReadHeaderMismatch]\n"),
      20u)
      << bridge;
  // The mismatch goes only to the bridge log, so the channel's own error log shows no mismatch
  // lines.
  EXPECT_EQ(CountOf(ReadWholeFile("chan.log"), "do NOT match"), 0u)
      << "error lines go to the bridge log only";
}

// The delayed replies carry the same header as a later identical request but hold the old value 1.
// The second read must return the new value 2 rather than one of these late replies.
TEST_F(Udp, LateReplyToAnIdenticalEarlierRequestIsNotTakenForNewData) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  auto ch = Open();
  dev().Poke16(5, 0x100, 0x0001);
  FaultSpec late = Fault(FaultKind::DelayReply, 5);
  // A 2000 ms delay outlasts five sends of ten 10 ms receives each, so all five late replies
  // arrive after the first read has timed out.
  late.delayMs = 2000;  // well past the whole budget of the first read
  dev().AddFault(late);
  EXPECT_EQ(ch->ReadWordFromDpr(5, 0x100), 0);
  EXPECT_EQ(ch->GetLastError(), eReadPacketTimeout);
  dev().Poke16(5, 0x100, 0x0002);
  // Wait until the five late replies (old data, same header) have been sent.
  ASSERT_TRUE(WaitUntil([&] { return sim.front().DatagramsSent() >= 5 + 3; }))
      << sim.front().DatagramsSent();
  // Five late replies sit on the socket by now; taking any of them would return 1.
  EXPECT_EQ(ch->ReadWordFromDpr(5, 0x100), 0x0002);
  EXPECT_EQ(ch->GetLastError(), 0);
}

// What arrived between two exchanges (a repeated reply, a reply that
// outlived an earlier exchange) never passes for the next answer.
class UdpBetweenExchanges : public Udp {
 protected:
  // Waits until the device has sent `n` datagrams and one waits on the
  // channel's socket.
  void WaitForQueuedReply(const TestChannel& ch, uint64_t n) {
    // First waits until the simulator counts n datagrams sent, then until the socket polls
    // readable, so the extra reply is known to be queued before the next exchange starts.
    ASSERT_TRUE(WaitUntil([&] { return sim.front().DatagramsSent() >= n; }))
        << sim.front().DatagramsSent();
    ASSERT_TRUE(WaitUntil([&] {
      pollfd p{ch.Socket(), POLLIN, 0};
      return poll(&p, 1, 0) == 1;
    }));
  }
};

// Every reply is sent twice; after each read the copy stays queued, and the next read, of a newly
// poked value, must not return it.
TEST_F(UdpBetweenExchanges, ARepeatedReplyIsNotTakenForTheNextAnswer) {
  auto ch = Open();
  dev().AddFault(Fault(FaultKind::DuplicateReply, -1));
  for (int i = 0; i < 20; ++i) {
    dev().Poke16(1, 0x80, static_cast<uint16_t>(i + 1));
    // The reply and its copy together raise the sent count by two, which is what the wait after
    // the read looks for.
    const uint64_t sent = sim.front().DatagramsSent();
    ASSERT_EQ(ch->ReadWordFromDpr(1, 0x80), i + 1);
    ASSERT_EQ(ch->GetLastError(), 0);
    WaitForQueuedReply(*ch, sent + 2);  // the copy waits on the socket
  }
}

// The first send's reply is held back 400 ms while the second send is answered at once. A settled
// read follows, then the late reply arrives, and a read after new data must return 2, not the late
// 1.
TEST_F(UdpBetweenExchanges, AReplyThatOutlivedItsExchangeIsNotTakenAfterASettledOne) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  auto ch = Open();
  dev().Poke16(5, 0x100, 0x0001);
  FaultSpec late = Fault(FaultKind::DelayReply, 1);
  late.delayMs = 400;  // past the first send's ten receives (10 ms each)
  dev().AddFault(late);
  const uint64_t sent = sim.front().DatagramsSent();
  EXPECT_EQ(ch->ReadWordFromDpr(5, 0x100), 0x0001);  // answered to the second send
  EXPECT_EQ(ch->ReadWordFromDpr(5, 0x100), 0x0001);  // settled: one send, one reply
  // sent + 3 counts the second send's reply, the settled read's reply and then the late reply.
  WaitForQueuedReply(*ch, sent + 3);                 // the late reply is queued
  dev().Poke16(5, 0x100, 0x0002);
  EXPECT_EQ(ch->ReadWordFromDpr(5, 0x100), 0x0002);
  EXPECT_EQ(ch->GetLastError(), 0);
}

// The device ignores every request while another socket sends mismatching datagrams to the
// channel's port every 200 µs. The read must still return after its own budget, while the flood,
// which runs up to 20 s, is still going, and report eReadHeaderMismatch from the last receive.
TEST_F(Udp, FloodOfMismatchingRepliesCannotHoldTheCaller) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  auto ch = Open();
  dev().AddFault(Fault(FaultKind::DropRequest, -1));
  // A peer on the device's address keeps answering with a wrong header.
  std::atomic<bool> stop{false};
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  std::thread flood([&] {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(ch->MyPort());
    const unsigned char junk[8] = {0x10, 0x00, 0x98, 0x99, 0x01, 0x00, 0xAA, 0xBB};
    // The 20 s limit ends the flood thread even if the read never returns, so the join below
    // cannot block for ever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && std::chrono::steady_clock::now() < end) {
      sendto(fd, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      started = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ended = true;
    close(fd);
  });
  EXPECT_TRUE(WaitUntil([&] { return started.load(); })) << "the flood never began";
  EXPECT_EQ(ch->ReadWordFromDpr(0, 0x9999), 0);
  // Sampled before stop is set: if the flood had ended by itself, the read had waited out the
  // whole flood.
  const bool floodStillRunning = !ended;
  stop = true;
  flood.join();
  EXPECT_TRUE(floodStillRunning);
  EXPECT_EQ(ch->GetLastError(), eReadHeaderMismatch);
}

TEST_F(Udp, ForeignSenderIsDiscarded) {
  auto ch = Open();
  dev().Poke32(2, 0x44, 0xCAFEF00D);
  // Each reply is accompanied by a datagram from a sender other than the device. All five reads
  // must still return the device's value, and the simulator must report five foreign datagrams
  // sent.
  dev().AddFault(Fault(FaultKind::ForeignSender, -1));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ch->ReadDWordFromDpr(2, 0x44), 0xCAFEF00Du);
  EXPECT_EQ(sim.front().ForeignDatagramsSent(), 5u);
}

// ---- chunking ----------------------------------------------------------------

struct Chunk {
  // Byte offset of a chunk relative to the transfer's start, and the element count from that
  // chunk's header.
  uint32_t offset;
  uint16_t count;
  bool operator==(const Chunk& o) const { return offset == o.offset && count == o.count; }
};
// Lets gtest print chunk vectors readably when the comparison fails.
std::ostream& operator<<(std::ostream& os, const Chunk& c) {
  return os << "{" << c.offset << "," << c.count << "}";
}

// The FIFO variants set CMDWORD_FIFO, so every chunk addresses the same offset rather than moving
// on.
enum class Op {
  ReadWords,
  ReadWordsFifo,
  ReadDWords,
  ReadBytes,
  WriteWords,
  WriteWordsFifo,
  WriteDWords
};

// maxMessage is passed to TestChannel, and version is set on the device as comm options before the
// channel is opened.
struct ChunkCase {
  const char* name;
  unsigned maxMessage;
  unsigned version;
  Op op;
  unsigned count;
  std::vector<Chunk> want;  // relative to the start offset
};

// Offsets advance in bytes: udp v1 words reads 720 words, then starts the next chunk at 1440 = 720
// × 2. FIFO cases stay at offset 0, and byte reads advance by their count, 1463.
TEST_F(Udp, TransfersSplitAtTheTransportsMessageSize) {
  const ChunkCase cases[] = {
      {"udp v1 words", 1471, 1, Op::ReadWords, 1500, {{0, 720}, {1440, 720}, {2880, 60}}},
      {"udp v1 fifo words", 1471, 1, Op::ReadWordsFifo, 1500, {{0, 596}, {0, 596}, {0, 308}}},
      {"udp v0 fifo words", 1471, 0, Op::ReadWordsFifo, 700, {{0, 597}, {0, 103}}},
      {"udp v0 dwords", 1471, 0, Op::ReadDWords, 400, {{0, 360}, {1440, 40}}},
      {"udp v1 bytes", 1471, 1, Op::ReadBytes, 1500, {{0, 1463}, {1463, 37}}},
      {"udp v1 word write", 1471, 1, Op::WriteWords, 800, {{0, 731}, {1462, 69}}},
      {"usb2 v0 word write", 256, 0, Op::WriteWords, 300, {{0, 125}, {250, 125}, {500, 50}}},
      {"usb2 v0 word write fits", 256, 0, Op::WriteWords, 100, {{0, 100}}},
      {"usb2 v1 words", 256, 1, Op::ReadWords, 300, {{0, 124}, {248, 124}, {496, 52}}},
      {"usb2 v0 fifo write", 256, 0, Op::WriteWordsFifo, 200, {{0, 125}, {0, 75}}},
      {"usb3 v1 dwords", 224, 1, Op::ReadDWords, 100, {{0, 54}, {216, 46}}},
      {"usb3 v0 dword write", 224, 0, Op::WriteDWords, 60, {{0, 54}, {216, 6}}},
      {"usb3 v0 bytes", 224, 0, Op::ReadBytes, 500, {{0, 218}, {218, 218}, {436, 64}}},
  };
  const uint32_t start = 0x200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dev().SetCommOptions(c.version);
    auto ch = Open(c.maxMessage);
    ASSERT_EQ(ch->GetMsgHeaderVersion(), c.version);
    // A FIFO at the start offset counts up on each element read.
    uint16_t fifo = 0;
    dev().ClearHooks();
    if (c.op == Op::ReadWordsFifo) {
      // The read hook makes each word read at the start offset return the next counter value, so a
      // FIFO read must yield 0, 1, 2 and so on, which is checked at the end.
      dev().SetReadHook(3, start,
                        [&fifo](unsigned, uint32_t, unsigned, uint32_t) { return fifo++; });
    }
    // Four bytes per element covers the widest element, dwords, so one buffer serves every
    // operation.
    std::vector<BYTE> data(c.count * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 13 + 1);
    dev().Load(3, start, data);
    std::vector<BYTE> got(data.size(), 0);
    const bool write =
        c.op == Op::WriteWords || c.op == Op::WriteWordsFifo || c.op == Op::WriteDWords;
    switch (c.op) {
      case Op::ReadWords:
        ch->ReadWordBufferFromDpr(3, start, reinterpret_cast<WORD*>(got.data()), c.count, 0);
        break;
      case Op::ReadWordsFifo:
        ch->ReadWordBufferFromDpr(3, start, reinterpret_cast<WORD*>(got.data()), c.count,
                                  CMDWORD_FIFO);
        break;
      case Op::ReadDWords:
        ch->ReadDWordBufferFromDpr(3, start, reinterpret_cast<DWORD*>(got.data()), c.count, 0);
        break;
      case Op::ReadBytes: ch->ReadByteBufferFromDpr(3, start, got.data(), c.count); break;
      case Op::WriteWords:
        ch->WriteWordBufferToDpr(3, start, reinterpret_cast<const WORD*>(data.data()), c.count, 0);
        break;
      case Op::WriteWordsFifo:
        ch->WriteWordBufferToDpr(3, start, reinterpret_cast<const WORD*>(data.data()), c.count,
                                 CMDWORD_FIFO);
        break;
      case Op::WriteDWords:
        ch->WriteDWordBufferToDpr(3, start, reinterpret_cast<const DWORD*>(data.data()), c.count,
                                  0);
        break;
    }
    EXPECT_EQ(ch->GetLastError(), 0);
    std::vector<Chunk> chunks;
    std::vector<size_t> confirmAfter;
    // Settle waits for at least one request per expected chunk; writes also produce confirmation
    // reads, which may still be on their way.
    for (const auto& r : Settle(c.want.size())) {
      EXPECT_EQ(r.header.module(), 3u);
      // A split write puts a one-word read of the module at offset 0 between chunks. Its position
      // is recorded as the number of chunks already seen.
      if (write && !r.header.write()) {
        EXPECT_EQ(r.header.cmd & 0x1FFF, 0x0013) << "a one-word read of the module";
        EXPECT_EQ(r.header.offset, 0u);
        confirmAfter.push_back(chunks.size());
        continue;
      }
      chunks.push_back(Chunk{r.header.offset - start, r.header.count});
      EXPECT_EQ(r.header.version, c.version);
      // Read requests carry only a header of at most 8 bytes, while a write request with its data
      // must fit in maxMessage.
      EXPECT_LE(r.length, write ? c.maxMessage : 8u);
      EXPECT_EQ((r.header.cmd & CMDWORD_FIFO) != 0,
                c.op == Op::ReadWordsFifo || c.op == Op::WriteWordsFifo);
    }
    EXPECT_EQ(chunks, c.want);
    // For n chunks the confirmations come after chunks 1 to n; a write that fits in one message,
    // or any read, has none.
    if (write && c.want.size() > 1) {
      std::vector<size_t> each;
      for (size_t i = 1; i <= c.want.size(); ++i) each.push_back(i);
      EXPECT_EQ(confirmAfter, each) << "one confirmation read after each chunk";
    } else {
      EXPECT_TRUE(confirmAfter.empty());
    }
    if (c.op == Op::ReadWordsFifo) {
      for (unsigned i = 0; i < c.count; ++i) ASSERT_EQ(reinterpret_cast<WORD*>(got.data())[i], i);
    } else if (!write) {
      // Element sizes 4, 1 or 2 give the byte span to compare, since got was sized for dwords.
      const size_t bytes = c.count * (c.op == Op::ReadDWords ? 4 : c.op == Op::ReadBytes ? 1 : 2);
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + bytes, data.begin()));
    }
  }
}

// 300 words at a 256-byte message size make the first chunk 125 words. The fault drops replies
// only to requests at offset 0, which here means the confirmation reads, so the write must stop
// after one chunk with eReadPacketTimeout.
TEST_F(Udp, ConfirmationReadsThatFailStopTheSplitWrite) {
  ScopedWaitHooks hooks(nullptr, TinyTimeout);
  auto ch = Open(256);
  FaultSpec noConfirm = Fault(FaultKind::DropReply, -1);
  noConfirm.offset = 0;
  dev().AddFault(noConfirm);
  std::vector<WORD> words(300, 0x7777);
  ch->WriteWordBufferToDpr(1, 0x400, words.data(), 300, 0);
  EXPECT_EQ(ch->GetLastError(), eReadPacketTimeout);
  unsigned writes = 0;
  unsigned reads = 0;
  for (const auto& r : Requests()) (r.header.write() ? writes : reads)++;
  EXPECT_EQ(writes, 1u) << "no chunk after an unconfirmed one";
  EXPECT_EQ(reads, 50u) << "10 confirmation reads of 5 sends each";
  // 0x400 + 2 × 125 is the first word of the second chunk, which would be 0x7777 had that chunk
  // been written.
  EXPECT_EQ(dev().Peek16(1, 0x400 + 2 * 125), 0) << "the second chunk was never sent";
}

// ---- write throttle ------------------------------------------------------------

TEST_F(Udp, ThrottleKeepsTenWritesAtMostBetweenReads) {
  // Twenty single writes with no read in between: the channel inserts one read of offset 0 before
  // the eleventh, giving 21 requests, and logs that it did.
  auto ch = Open();
  ch->EnableErrorLog("chan.log");
  for (int i = 0; i < 20; ++i) ch->WriteWordToDpr(2, 0x10 + 2 * i, static_cast<WORD>(i));
  auto reqs = Settle(21);
  ASSERT_EQ(reqs.size(), 21u);
  EXPECT_FALSE(reqs[10].header.write()) << "the extra read goes before the eleventh write";
  EXPECT_EQ(reqs[10].header.cmd, 0x0012);
  EXPECT_EQ(reqs[10].header.offset, 0u);
  EXPECT_NE(
      ReadWholeFile("chan.log")
          .find(
              "ConsecutiveWriteCounter = 11, hence Prep2Write is inserting a extra read (module 2, offset: 0x0000)\n"),
      std::string::npos);

  // Over a long run no more than ten write messages pass without a read.
  dev().ClearRequests();
  for (int i = 0; i < 35; ++i) ch->WriteWordToDpr(2, 0x10, static_cast<WORD>(i));
  ch->ReadWordFromDpr(2, 0x10);  // a read starts the count again
  for (int i = 0; i < 10; ++i) ch->WriteByteToDpr(2, 0x10, 1, false);
  // run counts consecutive writes and resets at each read; longest records the worst run over the
  // whole log.
  int run = 0;
  int longest = 0;
  int reads = 0;
  for (const auto& r : Settle(35 + 3 + 1 + 10)) {
    run = r.header.write() ? run + 1 : 0;
    reads += r.header.write() ? 0 : 1;
    longest = std::max(longest, run);
  }
  EXPECT_EQ(longest, 10);
  // The count went on from the first run (10 writes since its read).
  EXPECT_EQ(reads, 4 + 1) << "reads before writes 1, 11, 21, 31, and the caller's";

  // An interrupt channel is never throttled and marks every request.
  auto intr = Open();
  intr->SetInterruptState(true);
  for (int i = 0; i < 20; ++i) intr->WriteWordToDpr(2, 0x10, 1);
  reqs = Settle(20);
  ASSERT_EQ(reqs.size(), 20u);
  for (const auto& r : reqs) EXPECT_EQ(r.header.cmd, 0x003A);
}

// ---- interrupts --------------------------------------------------------------------

class UdpInterrupt : public Udp {
 protected:
  // Opens a channel on the simulator's interrupt port and puts it in interrupt state, as both the
  // wait tests and the throttle exemption require.
  std::unique_ptr<TestChannel> OpenInterruptChannel() {
    auto ch = Open(0, sim.front().InterruptPort());
    ch->SetInterruptState(true);
    return ch;
  }
};

// Covers a wait that is answered, one that times out, a corrupted reply, and a reply with a data
// byte of 0.
TEST_F(UdpInterrupt, WaitEndsInSuccessTimeoutOrMismatch) {
  auto ch = OpenInterruptChannel();
  ASSERT_FALSE(!*ch);
  int err = 1;
  // Raised while the wait is on.
  std::thread raiser([&] {
    // The raiser waits until the channel's arm request has reached the device, so the interrupt is
    // raised during the wait rather than before it.
    EXPECT_TRUE(WaitUntil([&] { return dev().IsArmed(5); })) << "the wait never armed the module";
    dev().RaiseInterrupt(5, 0x42);
  });
  ch->Wait_For_Module_Interrupt(5, 0x7E, 10000, &err);
  raiser.join();
  EXPECT_EQ(err, 0);
  auto reqs = Requests();
  // A successful wait sends exactly one arm request, on the interrupt port, with the given offset
  // in its header.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].port, Port::Interrupt);
  EXPECT_EQ(reqs[0].header.cmd, 0x002D);
  EXPECT_EQ(reqs[0].header.offset, 0x7Eu);

  dev().ClearRequests();
  CloseTimeStampLog();  // the timing log opens again here, in this test's directory
  iniOptions.option_Debug_MeasureIntTiming = 1;
  ch->Wait_For_Module_Interrupt(5, 0x7E, 30, &err);
  iniOptions.option_Debug_MeasureIntTiming = 0;
  EXPECT_EQ(err, ekerneltimeout);
  // With timing measurement on, a timed-out wait writes four entries to QorbTiming.log.
  EXPECT_EQ(CountOf(ReadWholeFile("QorbTiming.log"), "mWait_For_Module_Interrupt::"), 4u)
      << "arm, arm completed, wait, time-out";
  EXPECT_EQ(ch->GetLastError(), ekerneltimeout);
  EXPECT_EQ(Requests().size(), 1u) << "the arm byte went once";
  // A timed-out wait leaves the module armed; writing 0 to the arm offset clears it. Settle(2)
  // waits for the arm and this write.
  ch->WriteByteToDpr(5, 0x7E, 0, false);  // disarm, as the bridge does
  Settle(2);
  EXPECT_FALSE(dev().IsArmed(5));

  FaultSpec bad = Fault(FaultKind::CorruptHeader);
  bad.port = static_cast<int>(Port::Interrupt);
  dev().AddFault(bad);
  // The interrupt is held by the device and answered at the next arm, whose reply then carries a
  // corrupted header.
  dev().RaiseInterrupt(5);  // pending: answered at the next arm
  ch->Wait_For_Module_Interrupt(5, 0x7E, 10000, &err);
  EXPECT_EQ(err, eIntReplyMismatch);

  dev().RaiseInterrupt(5, 0);  // a data byte other than 1 is fine
  ch->Wait_For_Module_Interrupt(5, 0x7E, 10000, &err);
  EXPECT_EQ(err, 0);
}

TEST_F(UdpInterrupt, VersionOneReplyMustCarryTheNextDebugByte) {
  // A debug byte of -1 lets the channel choose the debug byte itself. In version 1 the interrupt
  // reply must carry the arm's debug byte plus one; an echo fails with eIntReplyMismatch until the
  // device is set to add 1.
  iniOptions.option_MsgHeader_DebugByte = -1;
  dev().SetCommOptions(1);
  auto ch = OpenInterruptChannel();
  ASSERT_EQ(ch->GetMsgHeaderVersion(), 1u);
  int err = 1;
  dev().RaiseInterrupt(1);
  ch->Wait_For_Module_Interrupt(1, 0x20, 10000, &err);
  EXPECT_EQ(err, eIntReplyMismatch) << "the reply repeats the arm's debug byte";
  dev().SetInterruptDebugDelta(1);
  dev().RaiseInterrupt(1);
  ch->Wait_For_Module_Interrupt(1, 0x20, 10000, &err);
  EXPECT_EQ(err, 0);
}

TEST_F(UdpInterrupt, InterruptCountIsReadAsFourBytes) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  // A plain data channel is enough here; the count is read from the given module and offset.
  auto ch = Open();
  dev().Poke32(6, 0x58, 123456789);
  unsigned count = 7;
  ch->Get_Module_Interrupt_Count(6, 0x58, &count);
  EXPECT_EQ(count, 123456789u);
  dev().AddFault(Fault(FaultKind::DropReply, -1));
  count = 7;
  // With every reply dropped the read fails, count keeps its earlier 7, and the error is
  // eReadPacketTimeout.
  ch->Get_Module_Interrupt_Count(6, 0x58, &count);
  EXPECT_EQ(count, 7u) << "left alone on failure";
  EXPECT_EQ(ch->GetLastError(), eReadPacketTimeout);
}

// ---- concurrency -------------------------------------------------------------

TEST_F(Udp, ConcurrentCallersNeverInterleave) {
  // Four threads share one channel. Each reads its own module and writes module t + 4, so a reply
  // delivered to the wrong caller would show up as a wrong value.
  auto ch = Open();
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < 64; ++i) dev().Poke16(t, 2 * i, static_cast<uint16_t>(t * 1000 + i));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      WORD buf[64];
      for (int r = 0; r < kRounds; ++r) {
        const int i = r % 64;
        const WORD v =
            ch->ReadWordFromDpr(static_cast<unsigned short>(t), static_cast<unsigned>(2 * i));
        if (v != t * 1000 + i) ++wrong;
        ch->ReadWordBufferFromDpr(static_cast<unsigned short>(t), 0, buf, 64, 0);
        for (int k = 0; k < 64; ++k)
          if (buf[k] != t * 1000 + k) ++wrong;
        ch->WriteWordToDpr(static_cast<unsigned short>(t + 4), static_cast<unsigned>(2 * i),
                           static_cast<WORD>(r));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The throttle counted the writes of all threads together.
  int run = 0;
  int longest = 0;
  // Each round sends one word read, one 64-word buffer read and one write: 4 × 150 × 3 = 1800
  // requests at least, plus any reads the throttle inserted.
  for (const auto& r : Settle(kThreads * kRounds * 3)) {
    run = r.header.write() ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 10);
}

// Waits use poll(): a channel whose socket lies above the select() limit,
// as it does in a process with many connections, reads and waits as usual.
TEST_F(UdpInterrupt, SocketsAboveTheSelectLimitWaitAsUsual) {
  ScopedWaitHooks hooks(nullptr, ShortTimeout);
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  // FD_SETSIZE + 64 leaves room for the fillers and both channel sockets above the select() limit.
  const rlim_t want = FD_SETSIZE + 64;
  if (lim.rlim_cur < want) {
    if (lim.rlim_max < want) GTEST_SKIP() << "the descriptor limit stays below " << want;
    rlimit raised = lim;
    raised.rlim_cur = want;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  std::vector<int> fillers;
  // Opens /dev/null until a descriptor reaches FD_SETSIZE + 8, so the sockets created next are
  // numbered above the limit; the loop also stops if open fails.
  for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < FD_SETSIZE + 8;
       fd = open("/dev/null", O_RDONLY | O_CLOEXEC))
    fillers.push_back(fd);
  auto data = Open();
  auto intr = OpenInterruptChannel();
  // The fillers only need to hold the low descriptors while the sockets are created; they are
  // closed and the limit restored before anything is checked.
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &lim);
  ASSERT_FALSE(!*data);
  ASSERT_FALSE(!*intr);
  ASSERT_GE(data->Socket(), FD_SETSIZE);
  ASSERT_GE(intr->Socket(), FD_SETSIZE);
  dev().Poke16(1, 0x10, 0x5A5A);
  EXPECT_EQ(data->ReadWordFromDpr(1, 0x10), 0x5A5A);
  dev().AddFault(Fault(FaultKind::DropReply));
  // The dropped reply is survived by a later receive or send within the same read.
  EXPECT_EQ(data->ReadWordFromDpr(1, 0x10), 0x5A5A) << "a lost reply costs one receive's wait";
  int err = 1;
  // Nothing is raised, so the 5 ms wait must time out through poll() on the high descriptor.
  intr->Wait_For_Module_Interrupt(2, 0x40, 5, &err);
  EXPECT_EQ(err, ekerneltimeout);
  dev().RaiseInterrupt(2);
  intr->Wait_For_Module_Interrupt(2, 0x40, 10000, &err);
  EXPECT_EQ(err, 0);
}

// ---- texts and helpers ----------------------------------------------------------------

TEST(UdpText, DottedQuadsConvertBothWays) {
  struct Case {
    const char* text;
    unsigned want;
  };
  // Addresses that are short or non-numeric give 0, and so does 0.0.0.0.
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001u},
      {"192.168.1.300", 0xC0A8022Cu},  // the carry of 300 lands in the third byte
      {"10.1.2", 0},
      {"not.an.ip.addr", 0},
      {"0.0.0.0", 0},
  };
  for (const auto& c : cases) {
    // Starting from 99 shows that the function writes 0 on failure rather than leaving its output
    // alone.
    unsigned v = 99;
    IP_Str2UI(c.text, &v);
    EXPECT_EQ(v, c.want) << c.text;
  }
  char buf[16];
  IP_UI2Str(0xC0A8022Cu, sizeof buf, buf);
  EXPECT_STREQ(buf, "192.168.2.44");
  char small[6];
  // A 6-byte buffer holds five characters and the terminator, so the text is cut to "192.1".
  IP_UI2Str(0xC0A8022Cu, sizeof small, small);
  EXPECT_STREQ(small, "192.1");
  EXPECT_EQ(linuxNicSendBruxCommand(0, 0, nullptr, 0, nullptr, 0, nullptr, 0), 0);
}

TEST_F(Udp, TextsAreAlwaysTerminatedAndLogsNeverFollowLinks) {
  auto ch = Open();
  // A 200-character name is cut to 79 characters and stays terminated.
  ch->SetChannelName(std::string(200, 'n').c_str());
  EXPECT_EQ(std::string(ch->Name()), std::string(79, 'n'));
  char info[4];
  memset(info, 'x', sizeof info);
  // With no additional info set, a 4-byte buffer gets an empty string; with "abcdef" set, it gets
  // "abc" and the terminator.
  ch->GetLastErrorAdditionalDbgInfo(sizeof info, info);
  EXPECT_EQ(info[0], '\0');
  ch->SetAdditionalInfo("abcdef");
  memset(info, 'x', sizeof info);
  ch->GetLastErrorAdditionalDbgInfo(sizeof info, info);
  EXPECT_STREQ(info, "abc");
  auto longName = Open();
  // A 300-character log name is kept to 259 characters; logging to it must not fail the test.
  longName->EnableErrorLog(std::string(300, 'L').c_str());
  EXPECT_EQ(std::string(longName->LogName()), std::string(259, 'L'));
  longName->AddToLog("not written: the name is too long for the file system");
  char err[256];
  ch->GetErrorString(eReadPacketTimeout, sizeof err - 1, err);
  EXPECT_STREQ(err, "NIC Select function timed out while waiting for a read [eReadPacketTimeout]");

  { std::ofstream("target.txt") << "keep"; }
  // The log name is a symbolic link to a file; logging through it must leave the target's content
  // "keep" unchanged.
  ASSERT_EQ(symlink("target.txt", "link.log"), 0);
  ch->EnableErrorLog("link.log");
  ch->AddToLog("written %d", 1);
  EXPECT_EQ(ReadWholeFile("target.txt"), "keep");

  auto quiet = Open();
  // An empty log name disables logging, so AddToLog writes nothing.
  quiet->EnableErrorLog("");
  quiet->AddToLog("nothing");
  char dw[40];
  // Each dword takes nine characters, "00000001 ", so two need 18 plus the terminator. An 18-byte
  // buffer is one short and yields an empty string.
  quiet->HexDWordString(std::vector<DWORD>{1, 0xABCDEF}.data(), 2, dw, sizeof dw);
  EXPECT_STREQ(dw, "00000001 00ABCDEF ");
  quiet->HexDWordString(std::vector<DWORD>{1, 2}.data(), 2, dw, 18);
  EXPECT_STREQ(dw, "");
}

TEST_F(Udp, HexDumpAndSetVersion) {
  auto ch = Open();
  ch->EnableErrorLog("dump.log");
  std::vector<BYTE> bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i);
  // Twenty bytes give one full row and one row of 4 bytes; 4 × 3 = 12 characters leave 37 spaces
  // of the 49-column row. A null start logs an error line instead of a dump.
  ch->HexDumpMem(bytes.data(), 0, 20);
  ch->HexDumpMem(nullptr, 0, 4);
  const std::string log = ReadWholeFile("dump.log");
  EXPECT_NE(log.find("0x0000:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("0x0010:  10 11 12 13 " + std::string(37, ' ') + "\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("HexDumpMem Error: pMemStart was set to NULL\n"), std::string::npos);

  // 9 is refused with ekappluey and the version stays 0, but 7 is accepted and then used.
  EXPECT_EQ(ch->SetMsgHeaderVersion(9), ekappluey);
  EXPECT_EQ(ch->GetMsgHeaderVersion(), 0u);
  EXPECT_EQ(ch->SetMsgHeaderVersion(7), 0);
  EXPECT_EQ(ch->GetMsgHeaderVersion(), 7u);
  dev().ClearRequests();
  dev().Poke16(0, 6, 0x0606);
  EXPECT_EQ(ch->ReadWordFromDpr(0, 6), 0x0606);
  // A single-word read sends only a header, so its length of 8 shows the 8-byte header in use.
  EXPECT_EQ(Requests().at(0).length, 8u) << "version 7 speaks 8-byte headers";
}

}  // namespace
