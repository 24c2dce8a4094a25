// paired.h: a raw loop and the library measured in alternation, so that both
// see the machine in the same state. One benchmark runs `pairs` pairs, each
// four blocks of `perBlock` units: raw, sdk, sdk, raw. It takes per pair the
// ratio of the sdk's rate to the raw rate; a spell of load that slows one
// block slows the others of its pair alike, and each side runs once right
// after the other and once right after itself. It reports, as counters
// that bench/run reads:
//   ratio, ratio_q1, ratio_q3  median and quartiles of the pair ratios
//   raw_ns, sdk_ns, added_ns   medians of the time per unit, and the median
//                              of the time sdk adds per unit
//   target                     the least ratio the sdk is held to (if any)
//   syscalls_raw, syscalls_sdk, allocs_raw, allocs_sdk
//                              per exchange (request the device received),
//                              counted in a pass of their own
//   syscalls_floor, allocs_floor  the least an exchange can cost
#ifndef ZAV_BENCH_PAIRED_H
#define ZAV_BENCH_PAIRED_H

#include <stdint.h>

#include <chrono>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

#include "counting.h"

namespace zavbench {

struct PairedOptions {
  int perBlock = 100;
  int pairs = 200;
  int warmupPairs = 5;
  double target = 0;  // 0: none
  // The requests the device has received so far; when given, a pass of
  // countedUnits units of each side counts its system calls and
  // allocations per request (exchange).
  std::function<uint64_t()> deviceRequests;
  int countedUnits = 20;
  double syscallFloor = -1;  // -1: not printed
  double allocFloor = -1;
};

// Options of a remote case: counted against the device's requests, with
// the floors of one exchange (a send, and a receive that waits; nothing
// allocated).
PairedOptions RemoteExchanges(int perBlock, int pairs, double target,
                              std::function<uint64_t()> deviceRequests);

// Takes the per-pair figures and fills the counters.
void ReportPaired(benchmark::State& state, const std::vector<double>& ratios,
                  std::vector<double>& rawNs, std::vector<double>& sdkNs,
                  std::vector<double>& addedNs, const PairedOptions& options);
void ReportCounts(benchmark::State& state, const char* side, const Counts& counts);

// Nanoseconds per unit of a block of `n` units.
template <class Unit>
double TimeBlock(Unit& unit, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) unit();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / n;
}

template <class Unit>
Counts CountUnits(Unit& unit, const PairedOptions& options) {
  const uint64_t before = options.deviceRequests();
  StartCounting();
  for (int i = 0; i < options.countedUnits; ++i) unit();
  Counts c = StopCounting();
  c.exchanges = options.deviceRequests() - before;
  return c;
}

// raw and sdk are called once per unit; each does one unit of work.
template <class Raw, class Sdk>
void RunPaired(benchmark::State& state, Raw raw, Sdk sdk, const PairedOptions& options) {
  std::vector<double> ratios, rawNs, sdkNs, addedNs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int p = -options.warmupPairs; p < options.pairs; ++p) {
      // raw, sdk, sdk, raw: each side runs once right after the other and
      // once right after itself, and a steady drift weighs on both alike.
      const double r1 = TimeBlock(raw, options.perBlock);
      const double s1 = TimeBlock(sdk, options.perBlock);
      const double s2 = TimeBlock(sdk, options.perBlock);
      const double r2 = TimeBlock(raw, options.perBlock);
      if (p < 0) continue;
      const double r = (r1 + r2) / 2;
      const double s = (s1 + s2) / 2;
      ratios.push_back(r / s);
      rawNs.push_back(r);
      sdkNs.push_back(s);
      addedNs.push_back(s - r);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (options.deviceRequests) {
    ReportCounts(state, "raw", CountUnits(raw, options));
    ReportCounts(state, "sdk", CountUnits(sdk, options));
  }
  ReportPaired(state, ratios, rawNs, sdkNs, addedNs, options);
}

}  // namespace zavbench

// A paired benchmark: one run of all its pairs.
#define ZAV_PAIRED_BENCHMARK(fn, name) BENCHMARK(fn)->Name(name)->Iterations(1)->UseManualTime()

#endif  // ZAV_BENCH_PAIRED_H
