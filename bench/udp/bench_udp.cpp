// bench_udp.cpp: a remote read through the UDP channel against a raw UDP
// request/reply loop of identical sizes, written plainly here, both answered
// by the same simulated device on loopback and measured in alternation
// (paired.h). The raw loop is what a program with a read time-out would
// write: sendto, poll for the reply with the time-out, recv.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "dbgoptions.h"
#include "paired.h"
#include "simudp.h"
#include "udpchannel.h"

namespace {

constexpr unsigned kModule = 2;
constexpr unsigned kWordsPerMessage = 720;
constexpr unsigned kWordsIn64K = 32768;
constexpr int kTimeoutMs = 1000;

// One device for every benchmark of the run.
zavsim::UdpSim& Sim() {
  static zavsim::UdpSim* sim = [] {
    zavsim::DeviceConfig config;
    config.recordRequests = false;
    return new zavsim::UdpSim(config);
  }();
  return *sim;
}

// The plain loop: one socket; sendto, poll with the channel's time-out,
// recv.
class RawClient {
 public:
  RawClient() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me);
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(Sim().port());
  }
  ~RawClient() { close(fd_); }
  // A version 0 read request of `count` elements; returns the reply length.
  long Read(uint16_t cmd, uint16_t offset, uint16_t count, size_t replySize) {
    const unsigned char req[6] = {
        static_cast<unsigned char>(cmd),    static_cast<unsigned char>(cmd >> 8),
        static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8),
        static_cast<unsigned char>(count),  static_cast<unsigned char>(count >> 8)};
    sendto(fd_, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kTimeoutMs) != 1) return -1;
    return recv(fd_, reply_, replySize, 0);
  }

 private:
  int fd_ = -1;
  sockaddr_in to_{};
  unsigned char reply_[2048];
};

std::unique_ptr<CLinuxNicHost2Dpr> OpenChannel() {
  InitOptions();
  return std::make_unique<CLinuxNicHost2Dpr>("127.0.0.1", Sim().port(), "0.0.0.0", 0);
}

zavbench::PairedOptions Remote(int perBlock, int pairs, double target) {
  return zavbench::RemoteExchanges(perBlock, pairs, target,
                                   [] { return Sim().device().RequestCount(); });
}

void CheckChannel(benchmark::State& state, const CHost2Dpr& ch) {
  if (ch.GetLastError() != 0) state.SkipWithError("read failed");
}

void Read64KRaw(RawClient& raw) {
  for (unsigned done = 0; done < kWordsIn64K; done += kWordsPerMessage) {
    const unsigned n =
        kWordsIn64K - done < kWordsPerMessage ? kWordsIn64K - done : kWordsPerMessage;
    benchmark::DoNotOptimize(raw.Read(0x0010 | kModule, static_cast<uint16_t>(2 * done),
                                      static_cast<uint16_t>(n), 6 + 2 * n));
  }
}

void WordRead(benchmark::State& state) {
  RawClient raw;
  auto ch = OpenChannel();
  zavbench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(raw.Read(0x0010 | kModule, 0x40, 1, 8)); },
      [&] { benchmark::DoNotOptimize(ch->ReadWordFromDpr(kModule, 0x40)); },
      Remote(50, 1200, 0.85));
  CheckChannel(state, *ch);
}

void Buffer720Read(benchmark::State& state) {
  RawClient raw;
  auto ch = OpenChannel();
  std::vector<WORD> words(kWordsPerMessage);
  zavbench::RunPaired(
      state,
      [&] {
        benchmark::DoNotOptimize(
            raw.Read(0x0010 | kModule, 0, kWordsPerMessage, 6 + 2 * kWordsPerMessage));
      },
      [&] {
        ch->ReadWordBufferFromDpr(kModule, 0, words.data(), kWordsPerMessage, 0);
        benchmark::ClobberMemory();
      },
      Remote(50, 1200, 0.9));
  CheckChannel(state, *ch);
}

void Read64K(benchmark::State& state) {
  RawClient raw;
  auto ch = OpenChannel();
  std::vector<WORD> words(kWordsIn64K);
  zavbench::PairedOptions o = Remote(2, 600, 0.9);
  o.countedUnits = 10;
  zavbench::RunPaired(
      state, [&] { Read64KRaw(raw); },
      [&] {
        ch->ReadWordBufferFromDpr(kModule, 0, words.data(), kWordsIn64K, 0);
        benchmark::ClobberMemory();
      },
      o);
  CheckChannel(state, *ch);
}

ZAV_PAIRED_BENCHMARK(WordRead, "udp_word_read");
ZAV_PAIRED_BENCHMARK(Buffer720Read, "udp_720_word_read");
ZAV_PAIRED_BENCHMARK(Read64K, "udp_64k_read");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Sim().ok()) {
    fprintf(stderr, "bench_udp: %s\n", Sim().why().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
