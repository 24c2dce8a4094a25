// bench_udp.cpp: a remote read through the UDP channel against a raw UDP
// request/reply loop of identical sizes, written plainly here, both answered
// by the same simulated device on loopback. Each pair is named "<case>:raw"
// and "<case>:sdk"; bench/run prints sdk rate / raw rate with the target the
// sdk benchmark carries in its "target" counter.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "dbgoptions.h"
#include "simudp.h"
#include "udpchannel.h"

namespace {

constexpr unsigned kModule = 2;
constexpr unsigned kWordsPerMessage = 720;
constexpr unsigned kWordsIn64K = 32768;

// One device for every benchmark of the run.
zavsim::UdpSim& Sim() {
  static zavsim::UdpSim* sim = [] {
    zavsim::DeviceConfig config;
    config.recordRequests = false;
    return new zavsim::UdpSim(config);
  }();
  return *sim;
}

// The plain loop: one socket, sendto, blocking recv.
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
    const unsigned char req[6] = {static_cast<unsigned char>(cmd), static_cast<unsigned char>(cmd >> 8),
                                  static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8),
                                  static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8)};
    sendto(fd_, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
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

void Finish(benchmark::State& state, int64_t bytes, double target) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
  if (target > 0) state.counters["target"] = target;
}

void WordRawBench(benchmark::State& state) {
  RawClient raw;
  for (auto _ : state) benchmark::DoNotOptimize(raw.Read(0x0010 | kModule, 0x40, 1, 8));
  Finish(state, 2, 0);
}

void WordSdkBench(benchmark::State& state) {
  auto ch = OpenChannel();
  for (auto _ : state) benchmark::DoNotOptimize(ch->ReadWordFromDpr(kModule, 0x40));
  if (ch->GetLastError() != 0) state.SkipWithError("read failed");
  Finish(state, 2, 0.85);
}

void Buffer720RawBench(benchmark::State& state) {
  RawClient raw;
  for (auto _ : state) benchmark::DoNotOptimize(raw.Read(0x0010 | kModule, 0, kWordsPerMessage, 6 + 2 * kWordsPerMessage));
  Finish(state, 2 * kWordsPerMessage, 0);
}

void Buffer720SdkBench(benchmark::State& state) {
  auto ch = OpenChannel();
  std::vector<WORD> words(kWordsPerMessage);
  for (auto _ : state) ch->ReadWordBufferFromDpr(kModule, 0, words.data(), kWordsPerMessage, 0);
  if (ch->GetLastError() != 0) state.SkipWithError("read failed");
  Finish(state, 2 * kWordsPerMessage, 0.9);
}

void Read64KRawBench(benchmark::State& state) {
  RawClient raw;
  for (auto _ : state) {
    for (unsigned done = 0; done < kWordsIn64K; done += kWordsPerMessage) {
      const unsigned n = kWordsIn64K - done < kWordsPerMessage ? kWordsIn64K - done : kWordsPerMessage;
      benchmark::DoNotOptimize(raw.Read(0x0010 | kModule, static_cast<uint16_t>(2 * done), static_cast<uint16_t>(n), 6 + 2 * n));
    }
  }
  Finish(state, 2 * kWordsIn64K, 0);
}

void Read64KSdkBench(benchmark::State& state) {
  auto ch = OpenChannel();
  std::vector<WORD> words(kWordsIn64K);
  for (auto _ : state) ch->ReadWordBufferFromDpr(kModule, 0, words.data(), kWordsIn64K, 0);
  if (ch->GetLastError() != 0) state.SkipWithError("read failed");
  Finish(state, 2 * kWordsIn64K, 0.9);
}

// Raw and sdk of one case run next to each other, so that both see the
// machine in the same state.
BENCHMARK(WordRawBench)->Name("udp_word_read:raw")->MinTime(1.0)->UseRealTime();
BENCHMARK(WordSdkBench)->Name("udp_word_read:sdk")->MinTime(1.0)->UseRealTime();
BENCHMARK(Buffer720RawBench)->Name("udp_720_word_read:raw")->MinTime(1.0)->UseRealTime();
BENCHMARK(Buffer720SdkBench)->Name("udp_720_word_read:sdk")->MinTime(1.0)->UseRealTime();
BENCHMARK(Read64KRawBench)->Name("udp_64k_read:raw")->MinTime(1.0)->UseRealTime();
BENCHMARK(Read64KSdkBench)->Name("udp_64k_read:sdk")->MinTime(1.0)->UseRealTime();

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
