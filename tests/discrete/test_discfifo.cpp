// The discrete library's event FIFO against the module model: records in
// plain and IRIG mode rebuilt from the words the model puts in, a FIFO that
// fills, words out of order, the FIFO interrupt's count and the status.
#include "discrete.h"

#include <time.h>

#include <vector>

#include <gtest/gtest.h>

#include "discboard.h"

namespace disctest {
namespace {

using zavsim::DiscFifoWord;
using zavsim::DiscModel;

constexpr size_t kIntCountVal = offsetof(t_zav_discr_reg, intCountVal);
constexpr size_t kIntOnFifo = offsetof(t_zav_discr_reg, intOnFifo);

class DiscFifo : public DiscTest {
 protected:
  // Opens the full module with line 4 triggering on any change; `irig`
  // selects IRIG records first.
  int OpenTriggered(bool irig) {
    const int h = Open(kFullModule);
    if (h < 0) return h;
    board_->WatchHostReads(kFullModule, h);
    if (irig) {
      EXPECT_EQ(Configure_IRIG_DISCR(h), 0);
    }
    EXPECT_EQ(Set_Discrete_Trigger_DISCR(h, 4, 3), 0);
    EXPECT_EQ(Start_Discrete_DISCR(h), 0);
    Sync();
    return h;
  }
  // One change of line 4 after `us` microseconds of model time.
  void Toggle(uint32_t us) {
    DiscModel& m = model(kFullModule);
    m.AdvanceUs(us);
    level_ = !level_;
    m.SetInput(4, level_);
    Sync();
  }
  bool level_ = false;
};

TEST_P(DiscFifo, InterruptCountFollowsTheRecordSizeOfTheMode) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  WORD v = 0;
  EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 1, 1024), DISCR_EINVAL);
  EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 1, 0), DISCR_EINVAL);
  EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 2, 1), DISCR_EINVAL);
  EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 1, 1023), 0);
  Sync();
  EXPECT_EQ(Peek_DISCR(h, kIntCountVal, &v), 0);
  EXPECT_EQ(v, 4092);
  EXPECT_EQ(Peek_DISCR(h, kIntOnFifo, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 0, 5000), 0);  // no count written when off
  Sync();
  EXPECT_EQ(Peek_DISCR(h, kIntCountVal, &v), 0);
  EXPECT_EQ(v, 4092);
  EXPECT_EQ(Peek_DISCR(h, kIntOnFifo, &v), 0);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(Configure_IRIG_DISCR(h), 0);
  EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 1, 2), 0);
  Sync();
  EXPECT_EQ(Peek_DISCR(h, kIntCountVal, &v), 0);
  EXPECT_EQ(v, 12);
}

TEST_P(DiscFifo, StatusRanksItsBitsAndUsageCountsWords) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  DiscModel& m = model(kFullModule);
  int status = -1;
  WORD usage = 99;
  EXPECT_EQ(Get_FIFO_Status_DISCR(h, &status), 0);
  EXPECT_EQ(status, 1);  // empty
  std::vector<DiscFifoWord> words(zavsim::kDiscFifoWords / 2, DiscFifoWord{0, 0});
  m.PushFifoWords(words.data(), static_cast<unsigned>(words.size()));
  Sync();
  EXPECT_EQ(Get_FIFO_Status_DISCR(h, &status), 0);
  EXPECT_EQ(status, 4);  // half full
  EXPECT_EQ(Get_FIFO_Usage_DISCR(h, &usage), 0);
  EXPECT_EQ(usage, zavsim::kDiscFifoWords / 2);
  m.PushFifoWords(words.data(), static_cast<unsigned>(words.size()) - 2);
  Sync();
  EXPECT_EQ(Get_FIFO_Status_DISCR(h, &status), 0);
  EXPECT_EQ(status, 8);              // full: half full too, but full ranks first
  m.PushFifoWords(words.data(), 4);  // does not fit: lost
  Sync();
  EXPECT_EQ(Get_FIFO_Status_DISCR(h, &status), 0);
  EXPECT_EQ(status, 2);  // lost ranks above all
  EXPECT_EQ(Get_FIFO_Usage_DISCR(h, &usage), 0);
  EXPECT_EQ(usage, zavsim::kDiscFifoWords - 2);
  EXPECT_EQ(Get_FIFO_Status_DISCR(h, nullptr), DISCR_EINVAL);
}

TEST_P(DiscFifo, ReadersRefuseTheOtherMode) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  DWORD data = 0, tag = 0;
  WORD w[4];
  t_IrigOnModuleTime irig;
  EXPECT_EQ(Read_FIFO_Discretes_IRIG_DISCR(h, &data, &w[0], &w[1], &w[2], &w[3]),
            DISCR_ENOIRIGMODESET);
  EXPECT_EQ(Read_FIFO_Discretes_IRIGttag_DISCR(h, &data, &irig), DISCR_ENOIRIGMODESET);
  ASSERT_EQ(Configure_IRIG_DISCR(h), 0);
  EXPECT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), DISCR_EIRIGTIMETAGSET);
  EXPECT_EQ(Read_FIFO_Discretes_DISCR(-1, &data, &tag), DISCR_EBADHANDLE);
}

TEST_P(DiscFifo, AFifoThatNeverEmptiesDoesNotHoldTheReader) {
  if (GetParam() != Front::Local) GTEST_SKIP() << "the remote device always takes words out";
  // Unwatched, the local bank shows the same word however often it is read.
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  const DiscFifoWord record[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};
  model(kFullModule).PushFifoWords(record, 4);
  Sync();
  DWORD data = 0, tag = 0;
  EXPECT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), DISCR_EDISFIFOEMPTY);
  EXPECT_EQ(model(kFullModule).FifoWords(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Fronts, DiscFifo, ::testing::Values(Front::Local, Front::Remote),
                         FrontName);

// Records are taken out of the FIFO by reads the module sees: through the
// simulated device's hooks, or on a local bank through the watched page.
class DiscFifoRecords : public DiscFifo {};

TEST_P(DiscFifoRecords, PlainRecordsCarryValuesAndTimeTags) {
  const int h = OpenTriggered(false);
  ASSERT_GE(h, 0);
  DiscModel& m = model(kFullModule);
  m.SetInput(12, true);  // an untriggered line shows in the records' values
  Toggle(0x12345);       // up at 0x12345 us
  Toggle(0x10000);       // down at 0x22345 us
  WORD usage = 0;
  EXPECT_EQ(Get_FIFO_Usage_DISCR(h, &usage), 0);
  EXPECT_EQ(usage, 8);
  DWORD data = 0, tag = 0;
  EXPECT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), 0);
  EXPECT_EQ(data, (1u << 4) | (1u << 12));
  EXPECT_EQ(tag, 0x12345u);
  EXPECT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), 0);
  EXPECT_EQ(data, 1u << 12);
  EXPECT_EQ(tag, 0x22345u);
  EXPECT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), DISCR_EDISFIFOEMPTY);
}

TEST_P(DiscFifoRecords, AFullFifoLosesWholeRecordsAndReadsBackInOrder) {
  const int h = OpenTriggered(false);
  ASSERT_GE(h, 0);
  const unsigned fit = zavsim::kDiscFifoWords / DISCR_PLAIN_RECORD_WORDS;
  for (unsigned i = 0; i < fit + 3; ++i) Toggle(100);
  int status = 0;
  EXPECT_EQ(Get_FIFO_Status_DISCR(h, &status), 0);
  EXPECT_EQ(status, 2);
  DWORD data = 0, tag = 0;
  for (unsigned i = 0; i < fit; ++i) {
    ASSERT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), 0) << i;
    EXPECT_EQ(tag, 100 * (i + 1)) << i;
    EXPECT_EQ(data, i % 2 == 0 ? 1u << 4 : 0u) << i;
  }
  EXPECT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), DISCR_EDISFIFOEMPTY);
  EXPECT_EQ(Get_FIFO_Status_DISCR(h, &status), 0);
  EXPECT_EQ(status, 1);  // read empty: the loss is forgotten
}

TEST_P(DiscFifoRecords, WordsOutOfOrderAreDropped) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  board_->WatchHostReads(kFullModule, h);
  DiscModel& m = model(kFullModule);
  struct Case {
    const char* name;
    std::vector<DiscFifoWord> words;
    int want;
    DWORD data, tag;
    unsigned left;
  };
  const Case cases[] = {
      {"three words take nothing", {{1, 0}, {2, 1}, {3, 2}}, DISCR_EDISFIFOEMPTY, 0, 0, 3},
      {"a leading time-tag word is dropped",
       {{9, 2}, {1, 0}, {2, 1}, {3, 2}},
       DISCR_EDISFIFOEMPTY,
       0,
       0,
       3},
      {"a second low half starts the record",
       {{7, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}},
       0,
       (2u << 10) | 1,
       0x40003,
       0},
      {"a low half in place of the tag restarts",
       {{7, 0}, {8, 1}, {1, 0}, {2, 1}, {5, 2}, {6, 3}},
       0,
       (2u << 10) | 1,
       0x60005,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.PushFifoWords(c.words.data(), static_cast<unsigned>(c.words.size()));
    Sync();
    DWORD data = 0, tag = 0;
    EXPECT_EQ(Read_FIFO_Discretes_DISCR(h, &data, &tag), c.want);
    if (c.want == 0) {
      EXPECT_EQ(data, c.data);
      EXPECT_EQ(tag, c.tag);
    }
    EXPECT_EQ(m.FifoWords(), c.left);
    // Empty the FIFO for the next case.
    WORD v;
    while (m.FifoWords() > 0) Peek_DISCR(h, offsetof(t_zav_discr_reg, nextFifoDataVal), &v);
  }
}

TEST_P(DiscFifoRecords, IrigRecordsInTheirWordOrder) {
  const int h = OpenTriggered(true);
  ASSERT_GE(h, 0);
  DiscModel& m = model(kFullModule);
  // Day 123, 23:59:59.987654.
  const uint16_t words[4] = {0x0123, 0x2359, 0x5998, 0x7654};
  m.SetIrigTime(words);
  Toggle(10);
  Toggle(10);
  WORD w1 = 0, w2 = 0, w3 = 0, w4 = 0;
  DWORD data = 0;
  EXPECT_EQ(Read_FIFO_Discretes_IRIG_DISCR(h, &data, &w1, &w2, &w3, &w4), 0);
  EXPECT_EQ(data, 1u << 4);
  EXPECT_EQ(w1, 0x0123);
  EXPECT_EQ(w2, 0x2359);
  EXPECT_EQ(w3, 0x5998);
  EXPECT_EQ(w4, 0x7654);
  t_IrigOnModuleTime t{};
  EXPECT_EQ(Read_FIFO_Discretes_IRIGttag_DISCR(h, &data, &t), 0);
  EXPECT_EQ(data, 0u);
  EXPECT_EQ(t.days, 124);  // the tag names the next second
  EXPECT_EQ(t.hours, 0);
  EXPECT_EQ(t.minutes, 0);
  EXPECT_EQ(t.seconds, 0);
  EXPECT_EQ(t.microsecs, 987654u);

  // Time words out of their order end the record.
  const DiscFifoWord swapped[] = {{1, 0}, {0, 1}, {4, 2}, {2, 4}, {3, 3}, {1, 5}};
  m.PushFifoWords(swapped, 6);
  Sync();
  EXPECT_EQ(Read_FIFO_Discretes_IRIG_DISCR(h, &data, &w1, &w2, &w3, &w4), DISCR_EDISFIFOEMPTY);

  // A FIFO that fills with IRIG records loses the ones that do not fit whole.
  const unsigned fit = zavsim::kDiscFifoWords / DISCR_IRIG_RECORD_WORDS;
  while (m.FifoWords() > 0) Peek_DISCR(h, offsetof(t_zav_discr_reg, nextFifoDataVal), &w1);
  for (unsigned i = 0; i < fit + 2; ++i) Toggle(10);
  EXPECT_EQ(m.FifoWords(), fit * DISCR_IRIG_RECORD_WORDS);
  for (unsigned i = 0; i < fit; ++i)
    ASSERT_EQ(Read_FIFO_Discretes_IRIG_DISCR(h, &data, &w1, &w2, &w3, &w4), 0) << i;
  EXPECT_EQ(Read_FIFO_Discretes_IRIG_DISCR(h, &data, &w1, &w2, &w3, &w4), DISCR_EDISFIFOEMPTY);
}

INSTANTIATE_TEST_SUITE_P(Fronts, DiscFifoRecords, ::testing::Values(Front::Local, Front::Remote),
                         FrontName);

TEST(DiscIrig, DecodingAddsASecondWithEveryCarry) {
  // Day 365 is the last of the year unless the local year is a leap year;
  // day 366 always is, and the year's last day carries into day 1.
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  const WORD after365 = (local.tm_year + 1900) % 4 == 0 ? 366 : 1;
  struct Case {
    uint16_t words[4];
    t_IrigOnModuleTime want;
  };
  const Case cases[] = {
      {{0x0032, 0x1230, 0x4500, 0x0007}, {32, 12, 30, 46, 7}},
      {{0x0032, 0x1230, 0x5900, 0x0007}, {32, 12, 31, 0, 7}},
      {{0x0032, 0x1259, 0x5912, 0x3456}, {32, 13, 0, 0, 123456}},
      {{0x0032, 0x2359, 0x5999, 0x9999}, {33, 0, 0, 0, 999999}},
      {{0x0365, 0x2359, 0x5999, 0x9999}, {after365, 0, 0, 0, 999999}},
      {{0x0366, 0x2359, 0x5900, 0x0000}, {1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    WORD in[4] = {c.words[0], c.words[1], c.words[2], c.words[3]};
    t_IrigOnModuleTime t{};
    ASSERT_EQ(Convert_IrigTimetag_BCD_to_Decimal_DISCR(in, &t), 0);
    EXPECT_EQ(t.days, c.want.days) << std::hex << c.words[0];
    EXPECT_EQ(t.hours, c.want.hours);
    EXPECT_EQ(t.minutes, c.want.minutes);
    EXPECT_EQ(t.seconds, c.want.seconds);
    EXPECT_EQ(t.microsecs, c.want.microsecs);
  }
  WORD in[4] = {};
  EXPECT_EQ(Convert_IrigTimetag_BCD_to_Decimal_DISCR(in, nullptr), DISCR_EINVAL);
}

}  // namespace
}  // namespace disctest
