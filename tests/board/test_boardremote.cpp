// test_boardremote.cpp: the carrier-board API on remote devices: the
// simulated device over UDP on loopback, its register block played by the
// carrier firmware hooks, reached through the bridge's connections.
#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boardnames.h"
#include "boardqorbinfo.h"
#include "boardqorbinfo_testhooks.h"
#include "boardtimers.h"
#include "boardtimers_testhooks.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "etcisolation.h"
#include "kernelboard.h"
#include "kerneldev.h"
#include "kernelinternal.h"
#include "localfirmware.h"
#include "simcarrier.h"
#include "simdevice.h"
#include "simudp.h"
#include "waithooks_testhooks.h"
#include "zavzolt.h"

namespace {

using zavsim::SimCarrierFirmware;
using zavsim::SimDevice;
using zavsim::SimUdpFront;

// The byte offset of a register field, as the uint32_t that the simulated device's writes and
// faults are keyed by.
#define REG(name) static_cast<uint32_t>(offsetof(t_globalRegsZolt, name))

constexpr WORD kDev = 3;  // remote devices 0 to 19 all reach the one simulated device
constexpr int kRemoteDevices = 20;
constexpr WORD kLocalDev = 20;   // a local carrier, for comparison
constexpr WORD kSilentDev = 21;  // listed as remote, on a port where nothing answers
constexpr unsigned kModule4 = 4;

// With these hooks, ScopedWaitHooks makes every timeout 30 and every sleep 0, so tests that drop
// replies fail quickly instead of waiting out normal timeouts.
uint32_t FastTimeout(uint32_t) { return 30; }
uint32_t NoSleep(uint32_t) { return 0; }

// The simulated device and its front live for the whole program: the
// registry that names its port is read once and kept open.
struct Remote {
  // device must be declared first. firmware and front are built from it, and members are
  // constructed in declaration order.
  SimDevice device;
  SimCarrierFirmware firmware{device};
  SimUdpFront front{device};
  std::string why;
  bool ok = false;
};

Remote& TheRemote() {
  // The Remote is created on first use and never deleted. It is still alive through static
  // destruction for the bridge that talks to its port.
  static Remote* r = [] {
    auto* remote = new Remote;
    // If the UDP front cannot start, the object is returned with ok false and the reason in why.
    // SetUp reports that reason.
    remote->ok = remote->front.Start(&remote->why);
    if (!remote->ok) return remote;
    std::string registry;
    auto net = [&](int dev, unsigned port) {
      registry += "[DEV" + std::to_string(dev) +
                  "]\nIsRemote=1\nConnectType=NET\nDeviceType=ZAV-QORB1\n"
                  "MACAddress=00:11:22:33:44:55\nIPAddress=127.0.0.1\nUDPPort=" +
                  std::to_string(port) + "\n";
    };
    // All 20 remote devices name the same data port. Distinct device numbers still take separate
    // cache entries, which the cache-full test relies on.
    for (int dev = 0; dev < kRemoteDevices; ++dev) net(dev, remote->front.DataPort());
    net(kSilentDev, 9);  // discard: nothing answers there
    remote->ok = WriteRegistryFile(registry);
    if (!remote->ok) remote->why = "cannot write the registry";
    return remote;
  }();
  return *r;
}

// A register block as the carrier holds it: board, modules, and the control
// block of a remote device.
std::vector<uint8_t> Block(WORD boardType, WORD sigId) {
  std::vector<uint8_t> b(sizeof(t_globalRegsZolt), 0);
  auto put = [&](uint32_t off, WORD v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(REG(boardSigId), sigId);
  put(REG(boardType), boardType);
  put(REG(fpgaRevision), 0x0031);
  put(REG(clocksourceSelect), 1);
  // Module info words are two bytes apart: module 3 sits at +6. Modules 4 to 7 are in the second
  // group, so module 5 is at +2 there. Slots left at 0 read back as type 31.
  put(REG(moduleInfo) + 0, 4);             // module 0: ARINC 429, Quaz mark below
  put(REG(moduleInfo) + 2, 1);             // module 1: no mark word
  put(REG(moduleInfo) + 6, 13);            // module 3: mark word that is not 8
  put(REG(moduleInfoSecondGroup) + 2, 2);  // module 5
  put(REG(OptionsReg), 0x7);
  put(REG(SerialNumber), 1234);
  put(REG(ZavZoltFwRevMajor), 3);
  put(REG(ZavZoltFwRevMinor), 17);
  put(482, 0x0011);
  put(484, 0x2233);
  put(486, 0x4455);
  put(496, 0xC0A8);
  put(498, 0x0102);
  return b;
}

class RemoteBoard : public ::testing::Test {
 protected:
  // The order matters: the cache and timer handles are cleared before loading, so the first
  // identification call in each test reads the device afresh.
  void SetUp() override {
    ASSERT_TRUE(EtcIsIsolated());
    Remote& r = TheRemote();
    ASSERT_TRUE(r.ok) << r.why;
    ResetQorbInfoCacheForTest();
    ResetTimerHandlesForTest();
    CloseAllKernelDevices();
    sim().ClearFaults();
    // The carrier register block sits at offset 0 of module 4, with board type 0x5505 and
    // signature 0x5502.
    sim().Load(kModule4, 0, Block(0x5505, 0x5502));
    sim().Poke16(0, 0xFFFC, 8);  // module 0 is of the Quaz family
    // Module 3's mark word holds 7 rather than 8, so module 3 stays outside the Quaz family.
    sim().Poke16(3, 0x00FC, 7);
    // With no ticks per read, timer reads return exactly what was written.
    firmware().SetTicksPerRead(0);
    firmware().ClearWrites();
  }
  // Every temporary connection and timer handle is given back.
  void TearDown() override {
    // remoteDevices also holds the bridge's timer handles. A nonzero allocated flag means a
    // connection or handle was not given back.
    for (int h = 0; h < kNumRemoteDevices; ++h) EXPECT_EQ(remoteDevices[h].allocated, 0) << h;
  }
  SimDevice& sim() { return TheRemote().device; }
  // From now on the device answers no read of register `offset`.
  void DropReplies(uint32_t offset) {
    zavsim::FaultSpec drop;
    drop.kind = zavsim::FaultKind::DropReply;
    drop.module = kModule4;
    drop.offset = offset;
    // A count of -1 drops every read of that offset in module 4 until ClearFaults.
    drop.count = -1;
    sim().AddFault(drop);
  }
  SimCarrierFirmware& firmware() { return TheRemote().firmware; }
  // The register writes the device has received once it holds at least
  // `atLeast` (writes are not answered, so they may still be on their way).
  std::vector<std::pair<uint32_t, uint16_t>> Writes(size_t atLeast) {
    // The wait is capped at 10 seconds. If fewer writes arrive, the short list is returned and the
    // comparison fails instead of hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (firmware().Writes().size() < atLeast && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return firmware().Writes();
  }
  // Only writes whose offset lies from TMprescale to TMcounter are kept, which drops reset and
  // clock-source writes. With the default of 0 it returns at once, which lets a test check that
  // nothing was written.
  std::vector<std::pair<uint32_t, uint16_t>> TimerWrites(size_t atLeast = 0) {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    for (const auto& w : Writes(atLeast)) {
      if (w.first >= REG(TMprescale) && w.first <= REG(TMcounter)) out.push_back(w);
    }
    return out;
  }
};

TEST_F(RemoteBoard, IdentificationComesFromTheCacheFilledOnce) {
  // This first call fills the cache entry for kDev.
  EXPECT_TRUE(IsQorbFamilyDevice_Zolt(kDev));
  WORD w = 0;
  ASSERT_EQ(Get_ZoltBoard_Type(kDev, &w), 0);
  EXPECT_EQ(w, 0x5505);  // a remote model: no family test
  // The request count is taken after the cache is filled. Every call below must be answered
  // without a new request.
  const uint64_t after = sim().RequestCount();
  char name[ZAV_ZOLT_BOARD_NAME_SIZE];
  EXPECT_EQ(Get_ZoltBoard_Name(kDev, name), 0);
  EXPECT_STREQ(name, "ZAV-RQORB");
  EXPECT_EQ(Get_ZoltBoard_Type(kDev, &w), 0);
  EXPECT_EQ(Get_UniqueID_PZolt(kDev, &w), 0);
  // 2 matches the low bits of the signature 0x5502, as carrier 0's 0x4003 gave 3 locally.
  EXPECT_EQ(w, 2);
  EXPECT_EQ(Get_ZoltInterface_Rev(kDev, &w), 0);
  EXPECT_EQ(w, 0x31);
  EXPECT_EQ(Get_Time_Tag_Source_Zolt(kDev, &w), 0);
  EXPECT_EQ(w, 1);
  const WORD types[8] = {4, 1, 0, 13, 31, 2, 31, 31};
  for (WORD m = 0; m < 8; ++m) {
    EXPECT_EQ(Get_ZoltModule_Type(kDev, m, &w), 0);
    EXPECT_EQ(w, types[m]) << m;
  }
  EXPECT_EQ(sim().RequestCount(), after);  // nothing asked of the device again
  EXPECT_EQ(Lookup_Qorb_Info_Zolt(kDev), 0);
  // Entry 0 belongs to kDev because SetUp emptied the cache.
  EXPECT_EQ(zavQorbInfo[0].device_num, kDev);
}

TEST_F(RemoteBoard, ThreadsAskingAtOnceShareOneCacheEntry) {
  constexpr int kThreads = 6;
  WORD types[kThreads] = {};
  int results[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { results[i] = Get_ZoltBoard_Type(kDev, &types[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], 0);
    EXPECT_EQ(types[i], 0x5505);
  }
  int taken = 0;
  // The six concurrent first calls must together allocate exactly one entry.
  for (const t_INSTANCE_ZAVQORBINFO& e : zavQorbInfo) taken += e.allocatedUIhandle;
  EXPECT_EQ(taken, 1);
}

TEST_F(RemoteBoard, ExtendedInformation) {
  // Both firmware revisions are set to 65535, the widest value a WORD can show in decimal.
  sim().Poke16(kModule4, REG(ZavZoltFwRevMajor), 65535);
  sim().Poke16(kModule4, REG(ZavZoltFwRevMinor), 65535);
  t_INSTANCE_EXTENDED_ZAVQORBINFO x;
  memset(&x, 0x55, sizeof x);
  ASSERT_EQ(Get_Extended_Qorb_Info(kDev, &x), 0);
  EXPECT_EQ(x.SerialNumber, 1234);
  EXPECT_EQ(x.OptionsReg, 0x7);
  EXPECT_EQ(x.CommOptions, 0u);
  // "65535.65535" does not fit QorbControlFwStr's 10 bytes, so 9 characters and a terminator are
  // kept.
  EXPECT_STREQ(x.QorbControlFwStr, "65535.655");  // cut to its 10 bytes
  EXPECT_STREQ(x.MACaddrStr, "00:11:22:33:44:55");
  EXPECT_STREQ(x.IPaddrStr, "192.168.1.2");
  const char zeros[sizeof x.reserved] = {};
  EXPECT_EQ(memcmp(x.reserved, zeros, sizeof zeros), 0);

  sim().Poke16(kModule4, REG(ZavZoltFwRevMinor), 7);
  // Clearing the cache makes the next call read the changed minor revision from the device.
  ResetQorbInfoCacheForTest();
  ASSERT_EQ(Get_Extended_Qorb_Info(kDev, &x), 0);
  EXPECT_STREQ(x.QorbControlFwStr, "65535.7");
}

TEST_F(RemoteBoard, ModuleInformation) {
  const struct {
    WORD module;
    WORD type;
    WORD family;
    const char* name;
  } cases[] = {{0, 4, 8, "MQK429Vyk"},    {1, 1, 0, "MZK561"},    {2, 31, 0, "(no module found)"},
               {3, 13, 4, "MZKDiscrete"}, {5, 2, 0, "MZKSerial"}, {6, 31, 0, "(no module found)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    t_ModuleInfo info;
    memset(&info, 0x55, sizeof info);
    EXPECT_EQ(Get_ZoltModule_Info(kDev, c.module, &info), 0);
    EXPECT_EQ(info.moduleType, c.type);
    EXPECT_EQ(info.numOfBitsAccess, 16);  // the cache keeps only the type bits
    EXPECT_EQ(info.moduleFamily, c.family);
    EXPECT_STREQ(info.moduleNameStr, c.name);
  }
  t_ZavModuleInfo zinfo;
  char name[10];
  // A 10-byte buffer holds "MQK429Vyk" exactly: 9 characters and its terminator.
  EXPECT_EQ(Get_ZavModule_Info_Zolt(kDev, 0, &zinfo, name, sizeof name), 0);
  EXPECT_STREQ(name, "MQK429Vyk");
  EXPECT_EQ(zinfo.moduleFamily, 8);
}

TEST_F(RemoteBoard, ADeviceThatDoesNotAnswerIsNotCached) {
  ScopedWaitHooks fast(NoSleep, FastTimeout);
  WORD w = 0;
  // kSilentDev's port has nothing listening, so the call can only time out, and the fast hooks
  // keep that short.
  EXPECT_LT(Get_ZoltBoard_Type(kSilentDev, &w), 0);
  // The board words come back, the control block does not: nothing is kept.
  DropReplies(256);
  const int rc = Get_ZoltBoard_Type(kDev, &w);
  EXPECT_LT(rc, 0);
  // A failed fill must not look like a full cache, and the loop below checks that it left no entry
  // allocated.
  EXPECT_NE(rc, edevtoomany);
  for (const t_INSTANCE_ZAVQORBINFO& e : zavQorbInfo) EXPECT_EQ(e.allocatedUIhandle, 0);
  sim().ClearFaults();
  ASSERT_EQ(Get_ZoltBoard_Type(kDev, &w), 0);
  EXPECT_EQ(w, 0x5505);
  EXPECT_EQ(Lookup_Qorb_Info_Zolt(kDev), 0);  // the first entry, nothing leaked
}

TEST_F(RemoteBoard, TheSeventeenthDeviceFindsTheCacheFull) {
  WORD w = 0;
  // Devices 0 to 15 take entries 0 to 15 in order, which fills all sixteen entries.
  for (WORD dev = 0; dev < 16; ++dev) ASSERT_EQ(Lookup_Qorb_Info_Zolt(dev), dev);
  char name[ZAV_ZOLT_BOARD_NAME_SIZE];
  t_ModuleInfo info;
  t_INSTANCE_EXTENDED_ZAVQORBINFO x;
  EXPECT_EQ(Lookup_Qorb_Info_Zolt(16), edevtoomany);
  // Every call for the seventeenth device reports edevtoomany. The name still gets "No Board
  // Recognized" and the module type gets 31.
  EXPECT_EQ(Get_ZoltBoard_Type(16, &w), edevtoomany);
  EXPECT_EQ(Get_ZoltBoard_Name(16, name), edevtoomany);
  EXPECT_STREQ(name, "No Board Recognized");
  EXPECT_EQ(Get_UniqueID_PZolt(16, &w), edevtoomany);
  EXPECT_EQ(Get_ZoltInterface_Rev(16, &w), edevtoomany);
  EXPECT_EQ(Get_Time_Tag_Source_Zolt(16, &w), edevtoomany);
  EXPECT_EQ(Get_ZoltModule_Type(16, 0, &w), edevtoomany);
  EXPECT_EQ(Get_ZoltModule_Info(16, 0, &info), edevtoomany);
  EXPECT_EQ(info.moduleType, 31);
  EXPECT_EQ(Get_Extended_Qorb_Info(16, &x), edevtoomany);
  EXPECT_EQ(IsDMASupported_Zolt(16), 0);
  EXPECT_EQ(Get_ZoltBoard_Type(15, &w), 0);  // the cached ones still answer
}

TEST_F(RemoteBoard, WritesGoToTheRegisterBlock) {
  // The bits match the local ones: module 4 gives 0x20, module 3 gives 0x08 and the time-tag reset
  // gives 0x10.
  EXPECT_EQ(Reset_Module_Zolt(kDev, 4), 0);
  EXPECT_EQ(Reset_Module_Zolt(kDev, 3), 0);
  EXPECT_EQ(Reset_Timetags_On_All_Modules_Zolt(kDev), 0);
  // The refused module number and the refused source write nothing, so only four writes are
  // expected below.
  EXPECT_EQ(Reset_Module_Zolt(kDev, 8), emodnum);
  EXPECT_EQ(Select_Time_Tag_Source_Zolt(kDev, 2), einvalttagsource);
  WORD source = 9;
  ASSERT_EQ(Get_Time_Tag_Source_Zolt(kDev, &source), 0);  // fills the cache
  EXPECT_EQ(source, 1);
  EXPECT_EQ(Select_Time_Tag_Source_Zolt(kDev, 0), 0);
  const std::vector<std::pair<uint32_t, uint16_t>> want = {{REG(softwareReset), 0x20},
                                                           {REG(softwareReset), 0x08},
                                                           {REG(softwareReset), 0x10},
                                                           {REG(clocksourceSelect), 0}};
  EXPECT_EQ(Writes(want.size()), want);
  // The cache follows what was selected.
  EXPECT_EQ(Get_Time_Tag_Source_Zolt(kDev, &source), 0);
  EXPECT_EQ(source, 0);
}

TEST_F(RemoteBoard, PeekAndPoke) {
  // The odd address 0x1F1 reaches the device as 0x1F0, rounded down as on a local carrier.
  EXPECT_EQ(PokeWORD_Zolt(kDev, 0x1F1, 0xBEEF), 0);
  const std::vector<std::pair<uint32_t, uint16_t>> poked = {{0x1F0, 0xBEEF}};
  EXPECT_EQ(Writes(1), poked);
  WORD w = 0;
  EXPECT_EQ(PeekWORD_Zolt(kDev, 0x1F0, &w), 0);
  EXPECT_EQ(w, 0xBEEF);
  WORD words[3] = {};
  EXPECT_EQ(PeekWORDBuffer_Zolt(kDev, REG(SerialNumber), words, 3), 0);
  EXPECT_EQ(words[0], 1234);
  EXPECT_EQ(PeekWORDBuffer_Zolt(kDev, 0, words, -1), ekernelbadparam);

  // A read that the device does not answer is reported, not read as 0.
  ScopedWaitHooks fast(NoSleep, FastTimeout);
  DropReplies(0x1F0);
  w = 7;
  EXPECT_LT(PeekWORD_Zolt(kDev, 0x1F0, &w), 0);
}

TEST_F(RemoteBoard, TimerThroughTheBridge) {
  int h = -1;
  // The first Init gives a handle. A second Init on the same device returns that same handle, and
  // Release must then be called twice.
  ASSERT_EQ(Init_Timers_Zolt(kDev, &h), 0);
  int again = -1;
  ASSERT_EQ(Init_Timers_Zolt(kDev, &again), 0);
  EXPECT_EQ(again, h);
  INSTANCE_ZAVZOLT* card = nullptr;
  ASSERT_EQ(Get_PtrBoardInstance_Zolt(h, &card), 0);
  // A remote handle has no mapped register block, so globreg is null and all timer access goes
  // through the bridge.
  EXPECT_EQ(card->globreg, nullptr);
  EXPECT_EQ(remoteDevices[kBridgeTimerHandleOffset + h].allocated, 1);

  int offset = -1;
  // The call is refused with enotforqorb when its fourth argument is 1, and nothing reaches the
  // timer registers.
  EXPECT_EQ(StartTimer_Zolt(h, 100000, 1, 1, 0, &offset), enotforqorb);
  EXPECT_TRUE(TimerWrites().empty());
  ASSERT_EQ(StartTimer_Zolt(h, 100000, 1, 0, 0, &offset), 0);
  std::vector<std::pair<uint32_t, uint16_t>> want = {
      {REG(TMprescale), 2}, {REG(TMpreload), 50000}, {REG(TMcontrol), 0x3}};
  EXPECT_EQ(TimerWrites(want.size()), want);
  EXPECT_TRUE(IsTimerRunning_Zolt(h, &offset));
  EXPECT_EQ(StartTimer_Zolt(h, 10, 0, 0, 0, &offset), etimerrunning);

  firmware().SetTicksPerRead(1000);
  unsigned long us = 0;
  EXPECT_EQ(ReadTimerValue_Zolt(h, &us), 0);
  // With 1000 ticks per read, 98000 equals 100000 minus 1000 times the prescale of 2.
  EXPECT_EQ(us, 98000u);
  firmware().SetTicksPerRead(0);

  // The kick: stop, rewrite the preload, run again, in that order.
  firmware().ClearWrites();
  g_preloadval = 0;
  EXPECT_EQ(ResetWatchdogTimer_Zolt(h), 0);
  // The kick reads the preload back from the device, and g_preloadval ends holding the 50000 it
  // wrote again.
  EXPECT_EQ(g_preloadval, 50000);
  want = {{REG(TMcontrol), 0x2}, {REG(TMpreload), 50000}, {REG(TMcontrol), 0x3}};
  EXPECT_EQ(TimerWrites(want.size()), want);

  firmware().ClearWrites();
  EXPECT_EQ(StopTimer_Zolt(h, &us), 0);
  // With ticks back at 0, the value read on stop is the full 100000.
  EXPECT_EQ(us, 100000u);
  want = {{REG(TMcontrol), 0x2}};
  EXPECT_EQ(TimerWrites(want.size()), want);
  EXPECT_EQ(ResetWatchdogTimer_Zolt(h), etimernotrunning);

  unsigned count = 0;
  EXPECT_EQ(InitializeInterrupt_PZolt(h), 0);
  // Interrupt setup succeeds on a remote handle, but waiting and counting are refused with
  // ekernelbadparam.
  EXPECT_EQ(Wait_for_Interrupt_PZolt(h, 10), ekernelbadparam);
  EXPECT_EQ(Get_Interrupt_Count_PZolt(h, &count), ekernelbadparam);

  EXPECT_EQ(Release_Timers_Zolt(h), 0);
  // The first Release only drops the second Init's claim. The slot is freed by the second Release.
  EXPECT_EQ(remoteDevices[kBridgeTimerHandleOffset + h].allocated, 1);
  EXPECT_EQ(Release_Timers_Zolt(h), 0);
  EXPECT_EQ(remoteDevices[kBridgeTimerHandleOffset + h].allocated, 0);
}

TEST_F(RemoteBoard, AWatchdogKickWhoseReadsFailDoesNotDisarmIt) {
  int h = -1;
  ASSERT_EQ(Init_Timers_Zolt(kDev, &h), 0);
  int offset = 0;
  ASSERT_EQ(StartTimer_Zolt(h, 30000, 1, 0, 1, &offset), 0);  // control 0xB
  // Waiting for the three start writes keeps them from landing after ClearWrites and spoiling the
  // list below.
  ASSERT_EQ(TimerWrites(3).size(), 3u);                       // the start has landed
  ScopedWaitHooks fast(NoSleep, FastTimeout);
  DropReplies(REG(TMpreload));
  firmware().ClearWrites();
  EXPECT_LT(ResetWatchdogTimer_Zolt(h), 0);
  // No preload of 0 written; the control word it read is put back.
  std::vector<std::pair<uint32_t, uint16_t>> want = {{REG(TMcontrol), 0xA}, {REG(TMcontrol), 0xB}};
  EXPECT_EQ(TimerWrites(want.size()), want);
  EXPECT_EQ(sim().Peek16(kModule4, REG(TMpreload)), 30000);

  sim().ClearFaults();
  DropReplies(REG(TMcontrol));
  firmware().ClearWrites();
  // When the control word itself cannot be read, the kick writes nothing at all.
  EXPECT_LT(ResetWatchdogTimer_Zolt(h), 0);
  EXPECT_TRUE(TimerWrites().empty());
  sim().ClearFaults();
  EXPECT_EQ(sim().Peek16(kModule4, REG(TMcontrol)), 0xB);
  EXPECT_EQ(Release_Timers_Zolt(h), 0);
}

TEST_F(RemoteBoard, IrigThroughTheBridge) {
  // These registers are poked before Init_Timers, so the IRIG reads below see them through the
  // bridge.
  sim().Poke16(kModule4, REG(IRcommand), 0x0401);
  sim().Poke16(kModule4, REG(IRsecondsOfDay), 0x517F);
  sim().Poke16(kModule4, REG(IRdaysHours), 0xD963);
  sim().Poke16(kModule4, REG(IRminsSecs), 0x5959);
  sim().Poke16(kModule4, REG(IRcontrol1), 0x0801);
  sim().Poke16(kModule4, REG(IRcontrol2), 0x0002);
  int h = -1;
  ASSERT_EQ(Init_Timers_Zolt(kDev, &h), 0);
  int avail = 0;
  EXPECT_EQ(IsIrigTimeavail_Zolt(h, &avail), 0);
  EXPECT_EQ(avail, 1);
  unsigned long v = 7;
  EXPECT_EQ(GetIrigSeconds_Zolt(h, &v), 0);
  EXPECT_EQ(v, 0u);  // 86399 + 1: the next day begins
  t_IrigTime t{9, 9, 9, 9};
  EXPECT_EQ(GetIrigTime_Zolt(h, &t), 0);
  EXPECT_EQ(t.days + t.hours + t.minutes + t.seconds, 0);
  EXPECT_EQ(GetIrigControl_Zolt(h, &v), 0);
  // The test expects IRcontrol1 and IRcontrol2 together to read back as 0x10002.
  EXPECT_EQ(v, 0x10002u);
  firmware().ClearWrites();
  // Of the 0x1FF passed, only 0x100 is expected to reach IRcommand.
  EXPECT_EQ(SetIrig_Zolt(h, 0x1FF), 0);
  const std::vector<std::pair<uint32_t, uint16_t>> want = {{REG(IRcommand), 0x100}};
  EXPECT_EQ(Writes(want.size()), want);
  EXPECT_EQ(Release_Timers_Zolt(h), 0);
}

// A local carrier and a remote device that hold the same registers answer
// the identification calls alike.
TEST_F(RemoteBoard, LocalAndRemoteBoardsAnswerAlike) {
  // Both devices get the same block: board type 0xE400, signature 0xE405.
  const std::vector<uint8_t> block = Block(0xE400, 0xE405);
  sim().Load(kModule4, 0, block);
  ASSERT_EQ(LoadBoard(CarrierBoard(kLocalDev, 0xE405, 0xE400,
                                   "bank 0 0x60000000 0x10000\nbank 3 0x60010000 0x1000\n")
                          .c_str()),
            "");
  ASSERT_EQ(zavlink_write_bank(kLocalDev, 4, 0, block.data(), block.size()), 0);
  // The same marks as on the remote device: module 0 marked 8, module 3 marked 7.
  SetBankWord(kLocalDev, 0, 0xFFFC, 8);
  SetBankWord(kLocalDev, 3, 0x00FC, 7);
  // Only the remote device counts as Qorb family, even though the registers are identical.
  for (WORD dev : {kDev, kLocalDev}) EXPECT_EQ(IsQorbFamilyDevice_Zolt(dev), dev == kDev);

  // Every return code and value goes into one string, so a single comparison shows any difference
  // between local and remote.
  auto answers = [](WORD dev) {
    std::string out;
    WORD w = 0;
    char name[ZAV_ZOLT_BOARD_NAME_SIZE] = {};
    out += std::to_string(Get_ZoltBoard_Type(dev, &w)) + ":" + std::to_string(w) + " ";
    out += std::to_string(Get_ZoltBoard_Name(dev, name)) + ":" + name + " ";
    out += std::to_string(Get_UniqueID_PZolt(dev, &w)) + ":" + std::to_string(w) + " ";
    out += std::to_string(Get_ZoltInterface_Rev(dev, &w)) + ":" + std::to_string(w) + " ";
    out += std::to_string(Get_Time_Tag_Source_Zolt(dev, &w)) + ":" + std::to_string(w) + " ";
    out += std::to_string(IsDMASupported_Zolt(dev)) +
           std::to_string(IsRepetitiveDMASupported_Zolt(dev));
    for (WORD m = 0; m < 4; ++m) {
      t_ModuleInfo info;
      const int rc = Get_ZoltModule_Info(dev, m, &info);
      // A module type without a mark word has no family on a remote device.
      const int family = ZoltModIdOffset(info.moduleType) != 0 ? info.moduleFamily : -1;
      out += " " + std::to_string(rc) + ":" + std::to_string(info.moduleType) + "/" +
             std::to_string(family) + "/" + info.moduleNameStr;
      const int typeRc = Get_ZoltModule_Type(dev, m, &w);
      out += " " + std::to_string(typeRc) + ":" + std::to_string(w);
    }
    return out;
  };
  const std::string local = answers(kLocalDev);
  EXPECT_EQ(answers(kDev), local);
  EXPECT_NE(local.find("ZAV-ZoltPCIe"), std::string::npos) << local;
  EXPECT_NE(local.find("MQK429Vyk"), std::string::npos) << local;
  // The identification calls open and close the local carrier themselves, and they leave it
  // closed.
  EXPECT_FALSE(KernelDeviceIsOpen(kLocalDev));
}

}  // namespace
