// test_a429irig.cpp: IRIG time words decoded with every carry, printed and
// built from binary; the module's own clock read on local and remote
// modules, and refused where the module keeps none.
#include <string.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "a429irig.h"
#include "a429target.h"
#include "discrete.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

struct Clock {
  unsigned days, hours, minutes, seconds, micro;
};

// Counts a year as leap only when divisible by four, using the host's local calendar year; the
// expected day-of-year wrap and the February text below both follow this answer.
bool LocalYearIsLeap() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) % 4 == 0;
}

// Compares every field with EXPECT rather than ASSERT, so one run reports all the fields that
// differ.
void ExpectTime(const t_IrigOnModuleTime& t, const Clock& c) {
  EXPECT_EQ(t.days, c.days);
  EXPECT_EQ(t.hours, c.hours);
  EXPECT_EQ(t.minutes, c.minutes);
  EXPECT_EQ(t.seconds, c.seconds);
  EXPECT_EQ(t.microsecs, c.micro);
}

// Each case is encoded into four IRIG words and decoded; the decoded time is one second later,
// with the carry running into minutes, hours and days while microseconds stay as given. For
// example, day 100 23:59:59 becomes day 101 0:00:00.
TEST(A429Irig, DecodingAddsOneSecondWithEveryCarry) {
  // Day 365 rolls over to day 366 in a leap year and to day 1 otherwise; day 366 always rolls over
  // to day 1.
  const unsigned lastDay = LocalYearIsLeap() ? 366 : 365;
  struct Case {
    Clock words, decoded;
  };
  const Case cases[] = {
      {{32, 12, 30, 45, 7}, {32, 12, 30, 46, 7}},
      {{1, 0, 0, 59, 999999}, {1, 0, 1, 0, 999999}},     // seconds
      {{10, 5, 59, 59, 123456}, {10, 6, 0, 0, 123456}},  // minutes
      {{100, 23, 59, 59, 0}, {101, 0, 0, 0, 0}},         // hours
      {{365, 23, 59, 59, 999999},
       {lastDay == 366 ? 366u : 1u, 0, 0, 0, 999999}},    // the year's end by the clock
      {{366, 23, 59, 59, 999999}, {1, 0, 0, 0, 999999}},  // a day 366 is a leap year's last
  };
  for (const Case& c : cases) {
    WORD words[4];
    zavsim::A429IrigWords(c.words.days, c.words.hours, c.words.minutes, c.words.seconds,
                          c.words.micro, words);
    t_IrigOnModuleTime t{};
    // The decoder returns 0 on success.
    ASSERT_EQ(Convert_IrigTimetag_BCD_to_Decimal_Vyk(words, &t), 0);
    // Traces the case's day so that a failure names the case it came from.
    SCOPED_TRACE(c.words.days);
    ExpectTime(t, c.decoded);
    // The discrete library decodes its FIFO's time tags alike.
    t_IrigOnModuleTime d{};
    ASSERT_EQ(Convert_IrigTimetag_BCD_to_Decimal_DISCR(words, &d), 0);
    ExpectTime(d, c.decoded);
  }
  t_IrigOnModuleTime t{};
  // A null words pointer is refused with -2.
  EXPECT_EQ(Convert_IrigTimetag_BCD_to_Decimal_Vyk(nullptr, &t), -2);
}

// Both printers must give the same text: PrintIRIGtime works from the four raw words and
// PrintIRIGtime_Vyk from a struct. Neither adds the second that decoding adds, so day 32 with 45
// seconds prints as "1 Feb 12:30:45.000007".
TEST(A429Irig, PrintsDayOfMonthAndTime) {
  const bool leap = LocalYearIsLeap();
  const std::string leapFeb = leap ? "29 Feb" : "1 Mar";
  const unsigned yearDays = leap ? 366 : 365;
  struct Case {
    Clock c;
    std::string text;
  };
  const Case cases[] = {
      {{32, 12, 30, 45, 7}, "1 Feb 12:30:45.000007"},
      {{1, 0, 0, 0, 0}, "1 Jan 0:00:00.000000"},
      {{60, 8, 5, 9, 999999}, leapFeb + " 8:05:09.999999"},
      {{366, 23, 59, 59, 1}, "31 Dec 23:59:59.000001"},  // a day 366 makes February 29 days
      {{367, 1, 2, 3, 4},
       std::to_string(367 - yearDays) + " ??? 1:02:03.000004"},  // past the year: no month
      {{999, 0, 0, 0, 0}, std::to_string(999 - yearDays) + " ??? 0:00:00.000000"},
  };
  for (const Case& c : cases) {
    WORD w[4];
    zavsim::A429IrigWords(c.c.days, c.c.hours, c.c.minutes, c.c.seconds, c.c.micro, w);
    char out[64];
    // Filling the buffer with 'x' means the expected string matches only if the printer writes its
    // own terminator.
    memset(out, 'x', sizeof out);
    PrintIRIGtime(w[0], w[1], w[2], w[3], out);
    EXPECT_EQ(std::string(out), c.text);
    // The struct is built straight from the case, not decoded, so it carries no added second.
    t_IrigOnModuleTime t{static_cast<WORD>(c.c.days), static_cast<WORD>(c.c.hours),
                         static_cast<WORD>(c.c.minutes), static_cast<WORD>(c.c.seconds), c.c.micro};
    memset(out, 'x', sizeof out);
    PrintIRIGtime_Vyk(&t, out);
    EXPECT_EQ(std::string(out), c.text);
  }
  // This runs after every case has printed, including day 366, so it checks that no case leaves
  // the shared month table changed.
  EXPECT_EQ(daysInMonth[1], 29);  // the table is read, never rewritten
  EXPECT_STREQ(MonthNames[11], "Dec");
}

// BuildBCD_Vyk(value, shift, digits) places the low decimal digits of value as nibbles starting at
// bit shift. For example, 1234 at shift 4 gives 0x12340.
TEST(A429Irig, BcdRoundTripAndShiftsWithinThirtyTwoBits) {
  EXPECT_EQ(BuildBCD_Vyk(1234, 4, 4), 0x12340u);
  EXPECT_EQ(BCDtoBinary(BuildBCD_Vyk(12345678, 0, 8)), 12345678);
  for (DWORD v : {0u, 7u, 59u, 365u, 999999u, 99999999u})
    EXPECT_EQ(BCDtoBinary(BuildBCD_Vyk(v, 0, 8)), static_cast<int>(v)) << v;
  // BCDtoBinary adds each nibble at its decimal weight without checking it, so 0xF reads as 15.
  EXPECT_EQ(BCDtoBinary(0xF), 15);                    // digits above 9 are not refused
  EXPECT_EQ(BuildBCD_Vyk(1234, 0, 2), 0x34u);         // only the low digits
  // 1234 at shift 24 puts its digits 4, 3, 2, 1 at bits 24, 28, 32 and 36; only 4 and 3 fit in 32
  // bits, giving 0x34000000.
  EXPECT_EQ(BuildBCD_Vyk(1234, 24, 4), 0x34000000u);  // digits past bit 31 dropped
  EXPECT_EQ(BuildBCD_Vyk(9, 32, 1), 0u);
  EXPECT_EQ(BuildBCD_Vyk(9, 200, 1), 0u);
  // Twelve digits are asked for, but only eight fit in 32 bits, so the leading 1 of 123456789 is
  // lost.
  EXPECT_EQ(BuildBCD_Vyk(123456789, 0, 12), 0x23456789u);  // at most eight digits
}

class A429IrigClock : public ::testing::TestWithParam<A429Kind3> {
 protected:
  // Releases every slot a test left allocated, so one parameter's modules cannot reach into the
  // next.
  void TearDown() override {
    for (int h = 0; h < VYK_SLOTS; ++h)
      if (cardvyk[h].allocated) Release_Module_Vyk(h);
  }
};

// The words written into module memory read 4:56:07 and decode to 4:56:08 with the added second.
TEST_P(A429IrigClock, ReadsTheModulesClockInItsWordOrder) {
  auto target = MakeA429Target(GetParam());
  ASSERT_TRUE(target->ok()) << target->why();
  const int h = target->Init(0x0003, 0x0002);
  ASSERT_GE(h, 0);
  t_IrigOnModuleTime t{};
  // The simulated module has no clock and refuses with -475, the same code used for a module
  // without IRIG firmware.
  if (GetParam() == A429Kind3::Simulated) {
    // Host memory keeps no clock.
    EXPECT_EQ(Get_ModuleIrigTime_Vyk(h, &t), -475);
    return;
  }
  WORD words[4];
  zavsim::A429IrigWords(123, 4, 56, 7, 890123, words);
  zavsim::A429SetIrigClock(target->model().Memory(), words);
  ASSERT_EQ(Get_ModuleIrigTime_Vyk(h, &t), 0);
  ExpectTime(t, {123, 4, 56, 8, 890123});
  // A null output gives -2. VYK_SLOTS, one past the slot table, and the unopened neighbouring slot
  // both give -33.
  EXPECT_EQ(Get_ModuleIrigTime_Vyk(h, nullptr), -2);
  EXPECT_EQ(Get_ModuleIrigTime_Vyk(VYK_SLOTS, &t), -33);
  EXPECT_EQ(Get_ModuleIrigTime_Vyk(h + 1, &t), -33);
}

TEST_P(A429IrigClock, ModuleWithoutIrigFirmwareIsRefused) {
  if (GetParam() == A429Kind3::Simulated) GTEST_SKIP() << "covered above";
  zavsim::A429ModelConfig config;
  // The board status holds only VYK_BRD_TIME_UNIT_RATES, and a module with that status refuses the
  // clock read with -475.
  config.brdStatus = VYK_BRD_TIME_UNIT_RATES;
  auto target = MakeA429Target(GetParam(), config);
  ASSERT_TRUE(target->ok()) << target->why();
  const int h = target->Init(0x0003, 0x0002);
  ASSERT_GE(h, 0);
  t_IrigOnModuleTime t{};
  EXPECT_EQ(Get_ModuleIrigTime_Vyk(h, &t), -475);
}

// Runs each clock test on the simulated, local and remote kinds, naming each instance by
// A429KindName.
INSTANTIATE_TEST_SUITE_P(Kinds, A429IrigClock,
                         ::testing::Values(A429Kind3::Simulated, A429Kind3::Local,
                                           A429Kind3::Remote),
                         [](const ::testing::TestParamInfo<A429Kind3>& i) {
                           return A429KindName(i.param);
                         });

}  // namespace
