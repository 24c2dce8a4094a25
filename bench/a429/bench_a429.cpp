// bench_a429.cpp: reading a full merged buffer of a remote ARINC 429 module
// through the library (Read_Next_Merge_Data_Vyk: the count, the entries in
// one block read, the count again) against one buffer read of the same
// bytes on the bare channel, both over loopback to the simulated device.
// The library's time goes to the block read itself, cut into the
// channel's largest requests, plus two word reads of glb_count; its
// "trips_per_entry" counter is the requests the device saw per entry. The
// two are measured in alternation (paired.h).
//
// The module slot and the bridge entry are filled in here rather than
// opened through the registry, which a benchmark cannot write.
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "bridgeio.h"
#include "bridgetable.h"
#include "dbgoptions.h"
#include "paired.h"
#include "simudp.h"
#include "udpchannel.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr unsigned kModule = 0;
constexpr int kSlot = 3;
constexpr int kBridge = kSlot + VYK_BRIDGE_HANDLE_BASE;
constexpr unsigned kEntries = 3000;
constexpr uint32_t kStart = 0x200;

zavsim::UdpSim& Sim() {
  static zavsim::UdpSim* sim = [] {
    zavsim::DeviceConfig config;
    config.recordRequests = true;
    return new zavsim::UdpSim(config);
  }();
  return *sim;
}

// The remote module: a merged buffer of kEntries entries, all new, and
// glb_count saying so; the library's slot and bridge entry point at it.
void Connect() {
  static bool done = false;
  if (done) return;
  done = true;
  InitOptions();
  t_RemoteDeviceInfo& e = remoteDevices[kBridge];
  e.pHostToDeviceRawMemory = new CLinuxNicHost2Dpr("127.0.0.1", Sim().port(), "0.0.0.0", 0);
  e.currentDeviceNum = 3;
  e.currentModuleNum = kModule;
  e.isNetConnection = true;
  e.allocated = 1;
  e.connectCount = 1;
  e.remoteAccess = true;

  std::vector<uint8_t> mem(VYK_MODULE_BYTES, 0);
  for (unsigned i = 0; i < kEntries; ++i) {
    SEQ_DATA d = {};
    d.DataHi = static_cast<uint16_t>(i);
    d.DataLo = static_cast<uint16_t>(~i);
    d.Status = VYK_STATUS_NEW_DATA;
    memcpy(&mem[kStart + i * sizeof(SEQ_DATA)], &d, sizeof d);
  }
  const uint16_t count = kEntries;
  memcpy(&mem[offsetof(GLOBAL, glb_count)], &count, 2);
  Sim().device().Load(kModule, 0, mem);

  INSTANCE_VYK& s = cardvyk[kSlot];
  s.allocated = 1;
  s.isQorb = 1;
  s.segaddr = nullptr;
  s.module = kModule;
  s.max_channels = VYK_MAX_CHANNELS - 1;
  s.dataptr = kStart;
  s.mrcv_mode = 0;
  s.dmaAvailable = 0;
}

// Makes every entry new to the host again (the module's count stays).
void Rewind() {
  INSTANCE_VYK& s = cardvyk[kSlot];
  s.lastCountRead[VYK_MERGED] = 0;
  s.counterHi[VYK_MERGED] = 0;
  s.mBufManagement[VYK_MERGED].numMsgsInLclBuffer = 0;
}

void MergedRead(benchmark::State& state) {
  Connect();
  CHost2Dpr* channel = remoteDevices[kBridge].pHostToDeviceRawMemory;
  static bool setUp = Setup_Merge_Mode_Vyk(kSlot, kEntries, 1) == 0;
  if (!setUp) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The module's count, which the set-up cleared.
  b2drmWriteWordToDpr(VykAddr(kSlot, VYK_GLB(glb_count)), kEntries, "glb_count", kBridge);
  std::vector<WORD> words(kEntries * sizeof(SEQ_DATA) / 2);
  std::vector<usint> out(kEntries * sizeof(SEQ_DATA) / 2);
  int overwritten = 0;
  Sim().device().ClearRequests();
  Rewind();
  const int once = Read_Next_Merge_Data_Vyk(kSlot, kEntries, out.data(), &overwritten);
  const double trips = static_cast<double>(Sim().device().Requests().size()) / kEntries;
  if (once != static_cast<int>(kEntries)) {
    state.SkipWithError("merged read came short");
    return;
  }
  zavbench::RunPaired(
      state,
      [&] {
        channel->ReadWordBufferFromDpr(kModule, kStart, words.data(),
                                       static_cast<unsigned>(words.size()), 0);
        benchmark::ClobberMemory();
      },
      [&] {
        Rewind();
        benchmark::DoNotOptimize(
            Read_Next_Merge_Data_Vyk(kSlot, kEntries, out.data(), &overwritten));
      },
      zavbench::RemoteExchanges(5, 600, 0, [] { return Sim().device().RequestCount(); }));
  if (channel->GetLastError() != 0) state.SkipWithError("read failed");
  state.counters["trips_per_entry"] = trips;
}

}  // namespace

ZAV_PAIRED_BENCHMARK(MergedRead, "a429_merged_read");
BENCHMARK_MAIN();
