// test_silent_board.cpp: the carrier-board API's reads of a remote device's
// register block and modules when the device stops answering, and its texts
// for the codes they return.
#include <string.h>

#include "boardlocal.h"
#include "boardqorbinfo_testhooks.h"
#include "silentdevice.h"
#include "zavzolt.h"

namespace silent {
namespace {

// The module number under which SetUp pokes the carrier's registers; no module is set up under it
// in the shared device.
constexpr unsigned kCarrier = 4;

// The API's text calls: the printed text ends with the board texts'
// newline, the copy takes the remote-access text as it stands.
const std::vector<TextCall> kBoardTexts = {
    Printed("Print_Error_Zolt", Print_Error_Zolt, "\n"),
    Copied("Get_Error_String_Zolt", Get_Error_String_Zolt, ""),
};

class CarrierSilent : public SilentDevice {
 protected:
  // Runs after the base SetUp, so the device is already answering and the registers below are in
  // place before any case reads them.
  void SetUp() override {
    SilentDevice::SetUp();
    ResetQorbInfoCacheForTest();
    // The timer cases expect 15 from this control word, prescale and counter.
    Device().Poke16(kCarrier, ZOLT_REG(TMcontrol), 0x2);
    Device().Poke16(kCarrier, ZOLT_REG(TMprescale), 3);
    Device().Poke16(kCarrier, ZOLT_REG(TMcounter), 5);
    Device().Poke16(kCarrier, ZOLT_REG(IRcommand), 0x0400);
    // GetIrigSeconds_Zolt is expected to give 100 from this register.
    Device().Poke16(kCarrier, ZOLT_REG(IRsecondsOfDay), 99);
    Device().Poke16(kCarrier, ZOLT_REG(IRdaysHours), 0x0041);  // day 1, hour 1
    // With the day and hour word above, GetIrigTime_Zolt is expected to give day 1, hour 1, minute
    // 1, second 3.
    Device().Poke16(kCarrier, ZOLT_REG(IRminsSecs), 0x0102);   // 1 min, 2 s (+1)
    // GetIrigControl_Zolt is expected to give 0x10002, control 1 in the upper half and control 2
    // in the lower.
    Device().Poke16(kCarrier, ZOLT_REG(IRcontrol1), 0x0001);
    Device().Poke16(kCarrier, ZOLT_REG(IRcontrol2), 0x0002);
    // Get_ZoltModule_Info is expected to hand this 8 on as the module's family.
    Device().Poke16(kA429Module, 0xFFFC, 8);  // the module's Quaz mark
  }
  void TearDown() override {
    // The timers go before the base TearDown, which drops every connection and then the shortened
    // hooks.
    if (timers_ >= 0) Release_Timers_Zolt(timers_);
    SilentDevice::TearDown();
  }
  int timers_ = -1;
};

TEST_P(CarrierSilent, EveryReadReportsTheChannelsError) {
  // Opened while the device answers, so only the reads inside the cases meet the silence.
  ASSERT_EQ(Init_Timers_Zolt(dev(), &timers_), 0);
  const int t = timers_;
  const WORD d = dev();
  const std::vector<Case> cases = {
      Through<unsigned long>(
          "ReadTimerValue_Zolt", [t](unsigned long* v) { return ReadTimerValue_Zolt(t, v); }, 0,
          "15"),
      Through<BOOL>(
          "IsTimerRunning_Zolt (the error through its out-argument)",
          [t](BOOL* running) {
            // Starts at 0 so that a call which leaves it untouched counts as a success.
            int err = 0;
            *running = IsTimerRunning_Zolt(t, &err);
            return err;
          },
          0, "0"),
      Status(
          "StartTimer_Zolt (the running test; no time to count)",
          [t] {
            int offset = 0;
            return StartTimer_Zolt(t, 0, 0, 0, 0, &offset);
          },
          0),
      Through<unsigned long>(
          "StopTimer_Zolt", [t](unsigned long* v) { return StopTimer_Zolt(t, v); }, 0, "15"),
      Through<int>(
          "IsIrigTimeavail_Zolt", [t](int* v) { return IsIrigTimeavail_Zolt(t, v); }, 0, "1"),
      Through<unsigned long>(
          "GetIrigSeconds_Zolt", [t](unsigned long* v) { return GetIrigSeconds_Zolt(t, v); }, 0,
          "100"),
      Through<long long>(
          "GetIrigTime_Zolt (days, hours, minutes, seconds as decimal digits)",
          [t](long long* v) {
            t_IrigTime time{};
            const int rc = GetIrigTime_Zolt(t, &time);
            *v = ((time.days * 100LL + time.hours) * 100 + time.minutes) * 100 + time.seconds;
            return rc;
          },
          0, "1010103"),
      Through<unsigned long>(
          "GetIrigControl_Zolt", [t](unsigned long* v) { return GetIrigControl_Zolt(t, v); }, 0,
          Text(0x10002)),
      Through<WORD>(
          "Get_ZoltModule_Info (the module's family mark)",
          [d](WORD* family) {
            t_ModuleInfo info;
            // Zeroed so that moduleFamily has a value even when the call fills nothing in.
            memset(&info, 0, sizeof info);
            const int rc = Get_ZoltModule_Info(d, kA429Module, &info);
            *family = info.moduleFamily;
            return rc;
          },
          0, "8", true),
      Through<WORD>(
          "PeekWORD_Zolt", [d](WORD* v) { return PeekWORD_Zolt(d, ZOLT_REG(TMprescale), v); }, 0,
          "3", true),
  };
  // Each silenced code must also be explained by both board text calls.
  RunCases(cases, kBoardTexts);
}

// Every case runs once over UDP and once over the USB 2 bridge.
INSTANTIATE_TEST_SUITE_P(Roads, CarrierSilent, ::testing::Values(Road::Udp, Road::Usb2), RoadName);

}  // namespace
}  // namespace silent
