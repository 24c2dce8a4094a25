// paired.cpp: the statistics of the pairs and the counters bench/run reads.
#include "paired.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace zavbench {

namespace {

// Every thread of the program, the simulated device's included (started
// later, it inherits this), runs on the one processor the program started
// on. An exchange then costs the work of both ends and two switches, rather
// than wake-ups across processors, whose latency follows the load of the
// machine and the sleep states of its processors and would move the ratios
// from run to run. A program already held to one processor stays there.
const bool kOnOneProcessor = [] {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  if (CPU_COUNT(&set) == 1) return true;
  const int cpu = sched_getcpu();
  if (cpu < 0) return false;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}();

// The value at quantile q (0 to 1) of v, interpolated; v is sorted here.
double Quantile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

}  // namespace

PairedOptions RemoteExchanges(int perBlock, int pairs, double target,
                              std::function<uint64_t()> deviceRequests) {
  PairedOptions o;
  o.perBlock = perBlock;
  o.pairs = pairs;
  o.target = target;
  o.deviceRequests = std::move(deviceRequests);
  o.countedUnits = perBlock;
  o.syscallFloor = 2;
  o.allocFloor = 0;
  return o;
}

void ReportPaired(benchmark::State& state, const std::vector<double>& ratios,
                  std::vector<double>& rawNs, std::vector<double>& sdkNs,
                  std::vector<double>& addedNs, const PairedOptions& options) {
  std::vector<double> r = ratios;
  state.counters["ratio"] = Quantile(r, 0.5);
  state.counters["ratio_q1"] = Quantile(r, 0.25);
  state.counters["ratio_q3"] = Quantile(r, 0.75);
  state.counters["raw_ns"] = Quantile(rawNs, 0.5);
  state.counters["sdk_ns"] = Quantile(sdkNs, 0.5);
  state.counters["added_ns"] = Quantile(addedNs, 0.5);
  state.counters["pairs"] = static_cast<double>(ratios.size());
  state.counters["one_processor"] = kOnOneProcessor ? 1 : 0;
  if (options.target > 0) state.counters["target"] = options.target;
  if (options.syscallFloor >= 0) state.counters["syscalls_floor"] = options.syscallFloor;
  if (options.allocFloor >= 0) state.counters["allocs_floor"] = options.allocFloor;
}

void ReportCounts(benchmark::State& state, const char* side, const Counts& counts) {
  if (counts.exchanges == 0) return;
  const double n = static_cast<double>(counts.exchanges);
  state.counters[std::string("syscalls_") + side] = static_cast<double>(counts.syscalls) / n;
  state.counters[std::string("allocs_") + side] = static_cast<double>(counts.allocations) / n;
}

}  // namespace zavbench
