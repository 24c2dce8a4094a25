// test_boardtimers_local.cpp: timer handles, the timer, the watchdog kick,
// IRIG-B and the carrier interrupt of local carriers, with a model of the
// carrier firmware writing the stand-in's memory.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "boardirig.h"
#include "boardtimer.h"
#include "boardtimers.h"
#include "boardtimers_testhooks.h"
#include "kernelboard.h"
#include "kerneldev.h"
#include "kernelinternal.h"
#include "localfirmware.h"
#include "zavlink.h"
#include "zavzolt.h"

namespace {

// Byte offset of a field of t_globalRegsZolt, so SetReg and Reg name a carrier's registers by
// field instead of by raw number.
#define REG(name) offsetof(t_globalRegsZolt, name)

// Devices 0 to 16 are ordinary carriers, one more than the 16 handle slots, so device 16 can find
// the table full.
constexpr int kCarriers = 17;
constexpr int kOldPci = 17;    // a PCI carrier whose interface has no timer
constexpr int kZavard = 18;    // an express card: no IRIG-B
constexpr int kStranger = 19;  // not a carrier

// Builds the text LoadBoard parses: one CarrierBoard entry for each device from 0 to 19, with the
// first 17 sharing one pair of ids and the last three each having their own.
std::string Boards() {
  std::string text;
  for (int dev = 0; dev < kCarriers; ++dev) text += CarrierBoard(dev, 0x4001, 0x4000);
  text += CarrierBoard(kOldPci, 0x4001, 0x4001);
  text += CarrierBoard(kZavard, 0xE401, 0xE401);
  text += CarrierBoard(kStranger, 0x1201, 0);
  return text;
}

class LocalTimers : public ::testing::Test {
 protected:
  // Devices are closed and the handle table reset first, so one test's handles never reach the
  // next. The revisions must be set before Init, since they decide which carriers it accepts.
  // Every test then starts holding h_ on device 0.
  void SetUp() override {
    CloseAllKernelDevices();
    ResetTimerHandlesForTest();
    ASSERT_EQ(LoadBoard(Boards().c_str()), "");
    for (int dev = 0; dev < kCarriers; ++dev) SetReg(dev, REG(fpgaRevision), 0x22);
    SetReg(kOldPci, REG(fpgaRevision), 0x21);
    ASSERT_EQ(Init_Timers_Zolt(0, &h_), 0);
  }
  // Each Init on the same device adds a reference, so releasing until the call fails drops them
  // all. The check over all 20 devices then catches any other handle a test left open.
  void TearDown() override {
    while (Release_Timers_Zolt(h_) == 0) {
    }
    for (int dev = 0; dev < 20; ++dev) EXPECT_FALSE(KernelDeviceIsOpen(dev)) << dev;
  }
  int h_ = -1;
};

// A second Init returns the same slot and counts 2 references. The device closes only when the
// second release brings the count to zero. After that the handle is refused, and the lookup clears
// its out pointer.
TEST_F(LocalTimers, OneHandlePerDeviceKeepsItOpenUntilTheLastRelease) {
  int again = -1;
  ASSERT_EQ(Init_Timers_Zolt(0, &again), 0);
  EXPECT_EQ(again, h_);
  INSTANCE_ZAVZOLT* card = nullptr;
  ASSERT_EQ(Get_PtrBoardInstance_Zolt(h_, &card), 0);
  EXPECT_EQ(card->allocCounter, 2);
  EXPECT_EQ(card->device_num, 0);
  EXPECT_NE(card->globreg, nullptr);
  EXPECT_EQ(Release_Timers_Zolt(h_), 0);
  EXPECT_TRUE(KernelDeviceIsOpen(0));
  EXPECT_EQ(Release_Timers_Zolt(h_), 0);
  EXPECT_FALSE(KernelDeviceIsOpen(0));
  EXPECT_EQ(Release_Timers_Zolt(h_), ebaddevhandle);
  EXPECT_EQ(Get_PtrBoardInstance_Zolt(h_, &card), ebaddevhandle);
  EXPECT_EQ(card, nullptr);
}

// Slots fill from 0 in device order, so each handle equals its device number. Device 16 is refused
// without being left open, and once slot 5 is freed it takes that slot.
TEST_F(LocalTimers, SixteenDevicesFillTheTable) {
  int handles[kCarriers];
  handles[0] = h_;
  for (int dev = 1; dev < 16; ++dev) {
    ASSERT_EQ(Init_Timers_Zolt(dev, &handles[dev]), 0);
    EXPECT_EQ(handles[dev], dev);
  }
  int h = -1;
  EXPECT_EQ(Init_Timers_Zolt(16, &h), edevtoomany);
  EXPECT_FALSE(KernelDeviceIsOpen(16));
  EXPECT_EQ(Release_Timers_Zolt(handles[5]), 0);
  EXPECT_EQ(Init_Timers_Zolt(16, &h), 0);
  EXPECT_EQ(h, 5);
  handles[5] = h;
  for (int dev = 1; dev < 16; ++dev) EXPECT_EQ(Release_Timers_Zolt(handles[dev]), 0);
}

// Each refusal leaves *h at 77. kOldPci fails at revision 0x21 and at 0xFF alike, kStranger is not
// a carrier, and device 25 is missing from the board text, so its open fails.
TEST_F(LocalTimers, InitRefusals) {
  int h = 77;
  EXPECT_EQ(Init_Timers_Zolt(kOldPci, &h), enotimersirig);
  SetReg(kOldPci, REG(fpgaRevision), 0xFF);
  EXPECT_EQ(Init_Timers_Zolt(kOldPci, &h), enotimersirig);
  EXPECT_EQ(Init_Timers_Zolt(kStranger, &h), ekernelnotZoltcard);
  EXPECT_EQ(Init_Timers_Zolt(25, &h), eopenkernel);
  EXPECT_EQ(h, 77);
  // A PCI Express board has the timer at any interface revision.
  SetReg(kZavard, REG(fpgaRevision), 0);
  EXPECT_EQ(Init_Timers_Zolt(kZavard, &h), 0);
  EXPECT_EQ(Release_Timers_Zolt(h), 0);
}

// Slot 1 is free because only device 0 is open, and 16 lies past the table. The timer calls still
// zero their out value when they refuse. IsTimerRunning returns FALSE and puts the error code in
// its int.
TEST_F(LocalTimers, EveryCallRefusesABadHandle) {
  unsigned long ul = 5;
  int i = 5;
  unsigned u = 5;
  t_IrigTime t{};
  for (int bad : {-1, 1, 16, 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Release_Timers_Zolt(bad), ebaddevhandle);
    EXPECT_EQ(SetIrig_Zolt(bad, 0x100), ebaddevhandle);
    EXPECT_EQ(IsIrigTimeavail_Zolt(bad, &i), ebaddevhandle);
    EXPECT_EQ(GetIrigSeconds_Zolt(bad, &ul), ebaddevhandle);
    EXPECT_EQ(GetIrigTime_Zolt(bad, &t), ebaddevhandle);
    EXPECT_EQ(GetIrigControl_Zolt(bad, &ul), ebaddevhandle);
    i = 5;
    EXPECT_EQ(StartTimer_Zolt(bad, 100, 0, 0, 0, &i), ebaddevhandle);
    EXPECT_EQ(i, 0);
    ul = 5;
    EXPECT_EQ(StopTimer_Zolt(bad, &ul), ebaddevhandle);
    EXPECT_EQ(ul, 0u);
    ul = 5;
    EXPECT_EQ(ReadTimerValue_Zolt(bad, &ul), ebaddevhandle);
    EXPECT_EQ(ul, 0u);
    EXPECT_EQ(IsTimerRunning_Zolt(bad, &i), FALSE);
    EXPECT_EQ(i, ebaddevhandle);
    EXPECT_EQ(ResetWatchdogTimer_Zolt(bad), ebaddevhandle);
    EXPECT_EQ(InitializeInterrupt_PZolt(bad), ebaddevhandle);
    EXPECT_EQ(Wait_for_Interrupt_PZolt(bad, 1), ebaddevhandle);
    EXPECT_EQ(Get_Interrupt_Count_PZolt(bad, &u), ebaddevhandle);
  }
}

// The cases fit prescale = us / 65535 rounded up, preload = us / prescale and leftover = the
// remainder. For example, 131071 gives prescale 3, preload 43690 and leftover 1, since 3 x 43690 =
// 131070.
TEST(TimerArithmetic, PrescalePreloadAndLeftover) {
  const struct {
    unsigned long us;
    WORD prescale;
    WORD preload;
    int leftover;
  } cases[] = {{1, 1, 1, 0},
               {65535, 1, 65535, 0},
               {65536, 2, 32768, 0},
               {100000, 2, 50000, 0},
               {131071, 3, 43690, 1},
               {131070, 2, 65535, 0},
               {4294836225UL, 65535, 65535, 0},
               {4294836224UL, 65535, 65534, 65534}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.us);
    WORD prescale = 0, preload = 0;
    int leftover = -1;
    ASSERT_TRUE(TimerSetting(c.us, &prescale, &preload, &leftover));
    EXPECT_EQ(prescale, c.prescale);
    EXPECT_EQ(preload, c.preload);
    EXPECT_EQ(leftover, c.leftover);
  }
  WORD prescale = 7, preload = 7;
  int leftover = 7;
  // Above 65535 x 65535 the prescale needs 17 bits; at 65535 x 65536 it
  // would be cut to 0 and divide by it.
  for (unsigned long us : {0UL, 4294836226UL, 65535UL * 65536UL, ~0UL}) {
    EXPECT_FALSE(TimerSetting(us, &prescale, &preload, &leftover)) << us;
  }
  // 0 and every value above 65535 x 65535 = 4294836225 are refused, and a refusal leaves the
  // outputs at 7.
  EXPECT_EQ(prescale, 7);
}

// The control words show one bit per setting: 0x1 starts the timer, 0x2 is reload, 0x4 is
// interrupt and 0x8 is global reset. 131071 us leaves offset 1, as in TimerArithmetic.
TEST_F(LocalTimers, StartWritesPrescalePreloadAndControlBits) {
  const struct {
    int reload, interrupt, globreset;
    WORD control;
  } cases[] = {{0, 0, 0, 0x1}, {1, 1, 0, 0x7}, {0, 0, 1, 0x9}, {1, 0, 1, 0xB}, {1, 1, 1, 0xF}};
  for (const auto& c : cases) {
    // Cleared on each pass, because StartTimer refuses a control word whose start bit is set, as
    // the end of StartRefusalsWriteNothing shows.
    SetReg(0, REG(TMcontrol), 0);
    int offset = -1;
    EXPECT_EQ(StartTimer_Zolt(h_, 131071, c.reload, c.interrupt, c.globreset, &offset), 0);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(Reg(0, REG(TMprescale)), 3);
    EXPECT_EQ(Reg(0, REG(TMpreload)), 43690);
    EXPECT_EQ(Reg(0, REG(TMcontrol)), c.control);
    EXPECT_TRUE(IsTimerRunning_Zolt(h_, &offset));
    EXPECT_EQ(offset, 0);
  }
}

// Reload, interrupt and global reset accept only 0 or 1, and times past 65535 x 65535 are bad
// parameters. A zero time returns 0. None of these cases touches the registers, and each one sets
// offset to 0.
TEST_F(LocalTimers, StartRefusalsWriteNothing) {
  SetReg(0, REG(TMprescale), 0xAAAA);
  SetReg(0, REG(TMpreload), 0xBBBB);
  const struct {
    unsigned long us;
    int reload, interrupt, globreset;
    int rc;
  } cases[] = {{100, 2, 0, 0, eparmreload},
               {100, 0, -1, 0, eparminterrupt},
               {100, 0, 0, 3, eparmglobalreset},
               {4294836226UL, 0, 0, 0, ekernelbadparam},
               {65535UL * 65536UL, 0, 0, 0, ekernelbadparam},
               {0, 1, 1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.us);
    int offset = -1;
    EXPECT_EQ(StartTimer_Zolt(h_, c.us, c.reload, c.interrupt, c.globreset, &offset), c.rc);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(Reg(0, REG(TMprescale)), 0xAAAA);
    EXPECT_EQ(Reg(0, REG(TMpreload)), 0xBBBB);
    EXPECT_EQ(Reg(0, REG(TMcontrol)), 0);
  }
  SetReg(0, REG(TMcontrol), 0x3);
  int offset = -1;
  EXPECT_EQ(StartTimer_Zolt(h_, 100, 0, 0, 0, &offset), etimerrunning);
  EXPECT_EQ(Reg(0, REG(TMcontrol)), 0x3);
  EXPECT_EQ(Reg(0, REG(TMpreload)), 0xBBBB);
}

// The read is the remaining count times the prescale. 50000 - 1000 = 49000, and 49000 x 2 = 98000
// us; after 500 more, 48500 x 2 = 97000. Stopping clears only the start bit, which leaves the
// reload bit 0x2.
TEST_F(LocalTimers, TheCountIsReadInMicrosecondsAndStopKeepsTheModeBits) {
  LocalTimerFirmware firmware(0);
  int offset = 0;
  ASSERT_EQ(StartTimer_Zolt(h_, 100000, 1, 0, 0, &offset), 0);  // prescale 2, preload 50000
  firmware.Tick(1000);
  unsigned long us = 0;
  EXPECT_EQ(ReadTimerValue_Zolt(h_, &us), 0);
  EXPECT_EQ(us, 98000u);
  EXPECT_TRUE(IsTimerRunning_Zolt(h_, &offset));
  firmware.Tick(500);
  EXPECT_EQ(StopTimer_Zolt(h_, &us), 0);
  EXPECT_EQ(us, 97000u);
  EXPECT_EQ(Reg(0, REG(TMcontrol)), 0x2);
  EXPECT_FALSE(IsTimerRunning_Zolt(h_, &offset));
  firmware.Tick(10);  // a stopped timer does not count
  EXPECT_EQ(ReadTimerValue_Zolt(h_, &us), 0);
  EXPECT_EQ(us, 97000u);
}

// The kick is refused while the control word is clear. Once the timer runs, the kick writes the
// preload of 30000 back to TMpreload and to g_preloadval, which is zeroed first so the write
// shows, and it leaves control at 0x9.
TEST_F(LocalTimers, WatchdogKickRewritesThePreloadAndKeepsTheTimerRunning) {
  EXPECT_EQ(ResetWatchdogTimer_Zolt(h_), etimernotrunning);
  LocalTimerFirmware firmware(0);
  int offset = 0;
  ASSERT_EQ(StartTimer_Zolt(h_, 30000, 0, 0, 1, &offset), 0);  // prescale 1, global reset
  firmware.Tick(29000);
  g_preloadval = 0;
  EXPECT_EQ(ResetWatchdogTimer_Zolt(h_), 0);
  EXPECT_EQ(g_preloadval, 30000);
  EXPECT_EQ(Reg(0, REG(TMpreload)), 30000);
  EXPECT_EQ(Reg(0, REG(TMcontrol)), 0x9);
}

// The cases fit ((command & 1) << 16 | s) + 1, taken modulo 86400. For example, command 1 with
// 0x517F gives 65536 + 20863 + 1 = 86400, which wraps to 0. 0x0401 acts as 1 because its low bit
// is set.
TEST(IrigDecoding, SecondsOfDayStayInsideTheDay) {
  EXPECT_EQ(IrigSecondsOfDay(0, 0), 1u);
  EXPECT_EQ(IrigSecondsOfDay(0x0401, 0x517E), 86399u);  // 86398 + 1
  EXPECT_EQ(IrigSecondsOfDay(1, 0x517F), 0u);           // 86399 + 1 is the next day's 0
  EXPECT_EQ(IrigSecondsOfDay(1, 0xFFFF), 131072u % 86400u);
  for (WORD command : {0, 1}) {
    for (unsigned s = 0; s <= 0xFFFF; s += 97) EXPECT_LT(IrigSecondsOfDay(command, s), 86400u);
  }
}

// The cases fit BCD days in the top ten bits of daysHours, BCD hours in its low six, and minutes
// and seconds in the two bytes of minsSecs, plus one second. For example, 0x48D2 >> 6 = 0x123 and
// 0x48D2 & 0x3F = 0x12.
TEST(IrigDecoding, BcdWordsWithCarries) {
  const struct {
    WORD daysHours, minsSecs;
    WORD days, hours, minutes, seconds;
  } cases[] = {
      {0x0000, 0x0000, 0, 0, 0, 1},     {0x48D2, 0x3458, 123, 12, 34, 59},  // 1|2|3 days, 1|2 hours
      {0x48D2, 0x3459, 123, 12, 35, 0},  // seconds carry into the minute
      {0x48D2, 0x5959, 123, 13, 0, 0},   // and on into the hour
      {0x48E3, 0x5959, 124, 0, 0, 0},    // hour 23 carries into the day
      {0xD963, 0x5959, 0, 0, 0, 0},      // day 365 23:59:59 ends the year
      {0xD9A3, 0x5959, 0, 0, 0, 0},      // day 366 too
      {0xFFFF, 0x7F7F, 0, 22, 26, 26},   // no BCD at all: every field in range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.daysHours << " " << c.minsSecs);
    const t_IrigTime t = IrigTimeOfYear(c.daysHours, c.minsSecs);
    EXPECT_EQ(t.days, c.days);
    EXPECT_EQ(t.hours, c.hours);
    EXPECT_EQ(t.minutes, c.minutes);
    EXPECT_EQ(t.seconds, c.seconds);
  }
}

// A nonzero IRcommand reports time available, and the seconds are (1 << 16 | 2) + 1 = 65539. The
// control value puts IRcontrol1 masked to 0x7FF above IRcontrol2. SetIrig passes only bits 0x300
// of its argument to IRcommand.
TEST_F(LocalTimers, IrigCallsReadAndWriteTheDecoderRegisters) {
  SetReg(0, REG(IRcommand), 0x0401);
  SetReg(0, REG(IRsecondsOfDay), 0x0002);
  SetReg(0, REG(IRdaysHours), 0x48D2);
  SetReg(0, REG(IRminsSecs), 0x3458);
  SetReg(0, REG(IRcontrol1), 0xFFFF);
  SetReg(0, REG(IRcontrol2), 0x1234);
  int avail = 0;
  EXPECT_EQ(IsIrigTimeavail_Zolt(h_, &avail), 0);
  EXPECT_EQ(avail, 1);
  unsigned long v = 0;
  EXPECT_EQ(GetIrigSeconds_Zolt(h_, &v), 0);
  EXPECT_EQ(v, 65539u);
  EXPECT_EQ(GetIrigControl_Zolt(h_, &v), 0);
  EXPECT_EQ(v, 0x7FF1234u);
  t_IrigTime t{};
  EXPECT_EQ(GetIrigTime_Zolt(h_, &t), 0);
  EXPECT_EQ(t.days, 123);
  EXPECT_EQ(t.seconds, 59);
  EXPECT_EQ(SetIrig_Zolt(h_, 0xFFFF), 0);
  EXPECT_EQ(Reg(0, REG(IRcommand)), 0x300);
  SetReg(0, REG(IRcommand), 0);
  EXPECT_EQ(IsIrigTimeavail_Zolt(h_, &avail), 0);
  EXPECT_EQ(avail, 0);
}

// Each IRIG call answers enotforzavard, and IRcommand stays zero. This handle is released here
// because TearDown releases only h_.
TEST_F(LocalTimers, ExpressCardsHaveNoIrig) {
  int h = -1;
  ASSERT_EQ(Init_Timers_Zolt(kZavard, &h), 0);
  unsigned long v = 0;
  int avail = 0;
  t_IrigTime t{};
  EXPECT_EQ(SetIrig_Zolt(h, 0x100), enotforzavard);
  EXPECT_EQ(Reg(kZavard, REG(IRcommand)), 0);
  EXPECT_EQ(IsIrigTimeavail_Zolt(h, &avail), enotforzavard);
  EXPECT_EQ(GetIrigSeconds_Zolt(h, &v), enotforzavard);
  EXPECT_EQ(GetIrigTime_Zolt(h, &t), enotforzavard);
  EXPECT_EQ(GetIrigControl_Zolt(h, &v), enotforzavard);
  int offset = 0;
  EXPECT_EQ(StartTimer_Zolt(h, 10, 0, 0, 0, &offset), 0);  // the timer is there
  EXPECT_EQ(Release_Timers_Zolt(h), 0);
}

// With nothing raised, the wait times out. Once zavlink raises an interrupt on device 0, the wait
// returns and the handle's count reads 1.
TEST_F(LocalTimers, CarrierInterruptOfTheHandlesDevice) {
  EXPECT_EQ(InitializeInterrupt_PZolt(h_), 0);
  EXPECT_EQ(Wait_for_Interrupt_PZolt(h_, 10), ekerneltimeout);
  ASSERT_EQ(zavlink_raise_interrupt(0, 4), 0);
  EXPECT_EQ(Wait_for_Interrupt_PZolt(h_, 10000), 0);
  unsigned count = 0;
  EXPECT_EQ(Get_Interrupt_Count_PZolt(h_, &count), 0);
  EXPECT_EQ(count, 1u);
}

}  // namespace
