// bench_bridge.cpp: what the bridge adds on its two roads, each measured in
// alternation with what it is compared with (paired.h). Local: a word read
// of mapped memory through the bridge against the least any exported call
// can cost (a call of a function, compiled apart, that does one volatile
// load), and a buffer read against plain volatile loads of the same
// memory. Remote: a word read through the bridge against the same read on
// the bare channel, both over loopback to the simulated device. And the
// wake-up of the multiple-interrupt wait: from the simulated device sending
// the interrupt reply to the caller's return, with its median and 99th
// percentile.
//
// The remote entry is filled in here rather than connected through the
// registry, which a benchmark cannot write.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bridgeio.h"
#include "bridgetable.h"
#include "dbgoptions.h"
#include "floorcall.h"
#include "paired.h"
#include "simudp.h"
#include "udpchannel.h"

namespace {

constexpr unsigned kModule = 2;
constexpr int kRemoteHandle = 100;
constexpr int kLocalHandle = 7;
constexpr unsigned kWords = 256;
constexpr unsigned kInterruptModuleType = 13;  // request offset 0x7012

zavsim::UdpSim& Sim() {
  static zavsim::UdpSim* sim = [] {
    zavsim::DeviceConfig config;
    config.recordRequests = false;
    return new zavsim::UdpSim(config);
  }();
  return *sim;
}

// One page of memory standing in for a mapped module bank.
volatile WORD* Bank() {
  static void* page =
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile WORD*>(page);
}

// Puts a connection to the simulated device into the bridge entry, as a
// connect would, with channels of its own.
void ConnectRemoteEntry() {
  static bool done = false;
  if (done) return;
  done = true;
  InitOptions();
  t_RemoteDeviceInfo& e = remoteDevices[kRemoteHandle];
  e.pHostToDeviceRawMemory = new CLinuxNicHost2Dpr("127.0.0.1", Sim().port(), "0.0.0.0", 0);
  auto* interrupt = new CLinuxNicHost2Dpr("127.0.0.1", Sim().port() + 1, "0.0.0.0", 0);
  interrupt->SetInterruptState(true);
  e.pHostToDeviceInterrupt = interrupt;
  e.currentDeviceNum = 3;
  e.currentModuleNum = kModule;
  e.moduleType = kInterruptModuleType;
  e.isNetConnection = true;
  e.allocated = 1;
  e.connectCount = 1;
  e.remoteAccess = true;
  remoteDevices[kLocalHandle].allocated = 1;  // a registered local module
}

// ---- local ---------------------------------------------------------------------

// One access per unit: a word of the bank, the next each time.
void LocalWord(benchmark::State& state) {
  ConnectRemoteEntry();
  volatile WORD* bank = Bank();
  const DWORD_PTR base = reinterpret_cast<DWORD_PTR>(bank);
  unsigned i = 0;
  unsigned j = 0;
  zavbench::PairedOptions o;
  o.perBlock = 20000;
  o.pairs = 2000;
  o.target = 0.9;
  zavbench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(ZavBenchFloorReadWord(bank + (i++ % kWords))); },
      [&] {
        benchmark::DoNotOptimize(
            b2drmReadWordFromDpr(base + 2 * (j++ % kWords), "pDpr->word", kLocalHandle));
      },
      o);
}

// One buffer of kWords words per unit.
void LocalBuffer(benchmark::State& state) {
  ConnectRemoteEntry();
  volatile WORD* bank = Bank();
  const DWORD_PTR base = reinterpret_cast<DWORD_PTR>(bank);
  WORD words[kWords];
  zavbench::PairedOptions o;
  o.perBlock = 200;
  o.pairs = 2000;
  o.target = 1 / 1.3;
  zavbench::RunPaired(
      state,
      [&] {
        for (unsigned k = 0; k < kWords; ++k) benchmark::DoNotOptimize(bank[k]);
      },
      [&] {
        b2drmReadWordBufferFromDpr(base, words, kWords, "Read_Buffer", kLocalHandle);
        benchmark::ClobberMemory();
      },
      o);
}

// ---- remote -------------------------------------------------------------------------

void RemoteWord(benchmark::State& state) {
  ConnectRemoteEntry();
  CHost2Dpr* channel = remoteDevices[kRemoteHandle].pHostToDeviceRawMemory;
  const zavbench::PairedOptions o =
      zavbench::RemoteExchanges(50, 1200, 1 / 1.05, [] { return Sim().device().RequestCount(); });
  zavbench::RunPaired(
      state, [&] { benchmark::DoNotOptimize(channel->ReadWordFromDpr(kModule, 0x40)); },
      [&] { benchmark::DoNotOptimize(b2drmReadWordFromDpr(0x40, "pDpr->word", kRemoteHandle)); },
      o);
  if (channel->GetLastError() != 0) state.SkipWithError("read failed");
}

// ---- interrupt wake-up ------------------------------------------------------------------

// Raises the module's interrupt once per round, as soon as the round's wait
// has armed it, and notes when the device sent the reply.
class Raiser {
 public:
  Raiser() : thread_([this] { Run(); }) {}
  ~Raiser() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void StartRound() {
    std::lock_guard<std::mutex> lock(mu_);
    ++round_;
    cv_.notify_all();
  }
  std::chrono::steady_clock::time_point SentAt() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return raised_ == round_; });
    return sentAt_;
  }

 private:
  void Run() {
    uint64_t done = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stop_ || round_ > done; });
        if (stop_) return;
      }
      while (!Sim().device().IsArmed(kModule)) std::this_thread::yield();
      const auto now = std::chrono::steady_clock::now();
      Sim().device().RaiseInterrupt(kModule);
      std::lock_guard<std::mutex> lock(mu_);
      sentAt_ = now;
      raised_ = ++done;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t round_ = 0;
  uint64_t raised_ = 0;
  bool stop_ = false;
  std::chrono::steady_clock::time_point sentAt_;
  std::thread thread_;
};

void InterruptWakeUp(benchmark::State& state) {
  ConnectRemoteEntry();
  Raiser raiser;
  std::vector<double> micros;
  int handles[] = {kRemoteHandle};
  for (auto _ : state) {
    raiser.StartRound();
    uint64_t bits = 0;
    b2drmWait_For_Multiple_Interrupts_Jx(1, handles, 5000, &bits);
    const auto returned = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(returned - raiser.SentAt()).count();
    if (bits != 1) {
      state.SkipWithError("the wait ended without the interrupt");
      break;
    }
    micros.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["limit_us"] = 1000;
}

ZAV_PAIRED_BENCHMARK(LocalWord, "bridge_local_word");
ZAV_PAIRED_BENCHMARK(LocalBuffer, "bridge_local_buffer");
ZAV_PAIRED_BENCHMARK(RemoteWord, "bridge_remote_word");
BENCHMARK(InterruptWakeUp)->Name("bridge_interrupt_wakeup")->Iterations(300)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Sim().ok()) {
    fprintf(stderr, "bench_bridge: %s\n", Sim().why().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
