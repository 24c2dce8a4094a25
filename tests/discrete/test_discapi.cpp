// The discrete library's opening, configuration, lines, triggers, pending
// bits and raw register words against the module model, on a local board
// and a remote device.
#include "discrete.h"

#include <gtest/gtest.h>

#include "discboard.h"
#include "zolterrcodes.h"

namespace disctest {
namespace {

using zavsim::DiscModel;

// Takes its board, SetUp and TearDown from DiscTest unchanged, and is instantiated over both
// fronts at the end.
class DiscApi : public DiscTest {};

TEST_P(DiscApi, OpensByRevisionAndRefusesOtherModules) {
  const int full = Open(kFullModule);
  const int bare = Open(kBareModule);
  ASSERT_GE(full, 0);
  ASSERT_GE(bare, 0);
  EXPECT_NE(full, bare);
  EXPECT_EQ(carddiscr[full].maxDiscretes, 20);
  EXPECT_EQ(carddiscr[full].discreteMidChannelNumber, 10);
  EXPECT_TRUE(carddiscr[full].isDebounceSupported);
  EXPECT_EQ(carddiscr[full].irigTtagModeSupported, 1);
  EXPECT_EQ(carddiscr[bare].maxDiscretes, 24);
  EXPECT_EQ(carddiscr[bare].discreteMidChannelNumber, 12);
  EXPECT_FALSE(carddiscr[bare].isDebounceSupported);
  // isQorb marks a handle on the remote device, and DiscBoard::Sync looks only at such handles.
  EXPECT_EQ(carddiscr[full].isQorb, GetParam() == Front::Remote ? 1 : 0);
  WORD rev = 0;
  EXPECT_EQ(Get_HWRev_DISCR(bare, &rev), 0);
  // The full module reads 0 in these four bits (see PeekAndPokeStayInTheRegisterBlock), so the two
  // module kinds differ here.
  EXPECT_EQ(rev >> 12, 4);

  // Positions 2 and 3 are refused differently: 2 holds another module id, 3 holds no module. 8 and
  // -1 lie outside the position range.
  EXPECT_EQ(Init_Module_DISCR(board_->device(), kWrongModule), DISCR_EWRNGMODULE);
  EXPECT_EQ(Init_Module_DISCR(board_->device(), kEmptyModule), DISCR_ENOMODULE);
  EXPECT_EQ(Init_Module_DISCR(board_->device(), 8), emodnum);
  EXPECT_EQ(Init_Module_DISCR(board_->device(), -1), emodnum);
  EXPECT_EQ(Init_Module_DISCR(7, 0), eopenkernel);  // neither on the board nor in the registry

  EXPECT_EQ(Release_Module_DISCR(full), 0);
  // A released handle is no longer allocated, so a second release is refused.
  EXPECT_EQ(Release_Module_DISCR(full), DISCR_EBADHANDLE);
  // A negative handle, a large one and the handle just released are each refused by both the query
  // and the start call.
  for (int h : {-1, 257, full}) {
    BOOL started = 0;
    EXPECT_EQ(Is_Discrete_Started_DISCR(h, &started), DISCR_EBADHANDLE) << h;
    EXPECT_EQ(Start_Discrete_DISCR(h), DISCR_EBADHANDLE) << h;
  }
}

// Nibble bits: 1 output, 2 threshold, 4 debounce; four lines to a word.
TEST_P(DiscApi, ConfigurationNibblesLandInTheirWords) {
  struct Case {
    int module, line, designation, threshold, debounce;
    unsigned word;
    uint16_t nibbleAt;  // the word's value with only this nibble set
  };
  const Case cases[] = {
      {kFullModule, 0, 1, 0, 0, 0, 0x0001},  {kFullModule, 5, 0, 2, 4, 1, 0x0060},
      {kFullModule, 13, 1, 2, 0, 3, 0x0030}, {kFullModule, 19, 0, 0, 4, 4, 0x4000},
      {kBareModule, 11, 1, 0, 0, 2, 0x1000}, {kBareModule, 12, 0, 2, 0, 3, 0x0002},
      {kBareModule, 19, 1, 2, 0, 4, 0x3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " line " << c.line);
    // Each case opens and releases its own handle, so no case sees another's designations.
    const int h = Open(c.module);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Configure_Discrete_DISCR(h, c.line, c.designation, c.threshold, c.debounce), 0);
    // Sync before each look at the model: remote writes are not answered, and the local model's
    // thread needs its passes.
    Sync();
    EXPECT_EQ(model(c.module).ConfigWord(c.word), c.nibbleAt);
    EXPECT_EQ(Discrete_Designation_DISCR(h, c.line), c.designation);
    // Back to a plain input clears the nibble again.
    EXPECT_EQ(Configure_Input_Discrete_DISCR(h, c.line, 0, 0), 0);
    Sync();
    EXPECT_EQ(model(c.module).ConfigWord(c.word), 0);
    EXPECT_EQ(Discrete_Designation_DISCR(h, c.line), 0);
    Release_Module_DISCR(h);
  }
}

TEST_P(DiscApi, TwentyFourLinesKeepTheTimeTagOutOfTheirConfiguration) {
  const int h = Open(kBareModule);
  ASSERT_GE(h, 0);
  for (int line = 20; line < 24; ++line) {
    EXPECT_EQ(Configure_Output_Discrete_DISCR(h, line), DISCR_ENOTSUPPORTED) << line;
    EXPECT_EQ(Discrete_Designation_DISCR(h, line), 0);
  }
  EXPECT_EQ(Configure_Output_Discrete_DISCR(h, 24), DISCR_EBADDISNUM);
  // Sync first, so that anything the refused calls wrote would have reached the model before
  // ttaglo is read.
  Sync();
  WORD tag = 0xFFFF;
  ASSERT_EQ(Peek_DISCR(h, offsetof(t_zav_discr_reg, ttaglo), &tag), 0);
  EXPECT_EQ(tag, 0);  // the model's clock has not moved and nothing was written there
}

TEST_P(DiscApi, ConfigurationRefusals) {
  const int full = Open(kFullModule);
  const int bare = Open(kBareModule);
  ASSERT_GE(bare, 0);
  struct Case {
    const char* name;
    int h, line, designation, threshold, debounce, want;
  };
  // Accepted values are 0 or 1 for designation, 0 or 2 for threshold and 0 or 4 for debounce. The
  // last case shows that unsupported debounce is reported before the bad threshold.
  const Case cases[] = {
      {"line past the end", full, 20, 0, 0, 0, DISCR_EBADDISNUM},
      {"negative line", full, -1, 0, 0, 0, DISCR_EBADDISNUM},
      {"designation 2", full, 1, 2, 0, 0, DISCR_EINVAL},
      {"debounce 1", full, 1, 0, 0, 1, DISCR_EINVAL},
      {"threshold 1", full, 1, 0, 1, 0, DISCR_EINVAL},
      {"debounce unsupported", bare, 1, 0, 0, 4, DISCR_ENOTSUPPORTED},
      {"unsupported before threshold", bare, 1, 0, 1, 4, DISCR_ENOTSUPPORTED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Configure_Discrete_DISCR(c.h, c.line, c.designation, c.threshold, c.debounce), c.want)
        << c.name;
  // Bare takes destination 1 but not 2, and full takes 3. Values 4 and 0xFFFF are refused for
  // either module.
  EXPECT_EQ(Configure_IRIG_DISCR(bare), DISCR_ENOTSUPPORTED);
  EXPECT_EQ(Set_Trigger_Destination_DISCR(full, 4), DISCR_EINVAL);
  EXPECT_EQ(Set_Trigger_Destination_DISCR(full, 0xFFFF), DISCR_EINVAL);
  EXPECT_EQ(Set_Trigger_Destination_DISCR(bare, 2), DISCR_ENOTSUPPORTED);
  EXPECT_EQ(Set_Trigger_Destination_DISCR(bare, 1), 0);
  EXPECT_EQ(Set_Trigger_Destination_DISCR(full, 3), 0);
  // Trigger values run 0 to 3 (off, falling, rising, any change), so 4 is refused.
  EXPECT_EQ(Set_Discrete_Trigger_DISCR(full, 2, 4), DISCR_EINVAL);
  EXPECT_EQ(Set_Discrete_Trigger_DISCR(full, 20, 1), DISCR_EBADDISNUM);

  ASSERT_EQ(Start_Discrete_DISCR(full), 0);
  Sync();
  EXPECT_EQ(Configure_Discrete_DISCR(full, 99, 7, 7, 7), DISCR_ESTARTED);  // started comes first
  EXPECT_EQ(Configure_IRIG_DISCR(full), DISCR_ESTARTED);
}

TEST_P(DiscApi, StartStopOutputsAndInputs) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  DiscModel& m = model(kFullModule);
  // One output in the low half and two in the high half.
  for (int line : {0, 13, 19}) ASSERT_EQ(Configure_Output_Discrete_DISCR(h, line), 0);
  EXPECT_EQ(Write_Single_Discrete_DISCR(h, 1, 7), DISCR_ESTOPPED);  // stopped before designation
  EXPECT_EQ(Write_Register_Discretes_DISCR(h, 1), DISCR_ESTOPPED);
  BOOL started = 1;
  EXPECT_EQ(Is_Discrete_Started_DISCR(h, &started), 0);
  EXPECT_EQ(started, 0);

  ASSERT_EQ(Start_Discrete_DISCR(h), 0);
  Sync();
  EXPECT_TRUE(m.Running());
  EXPECT_EQ(Is_Discrete_Started_DISCR(h, &started), 0);
  EXPECT_EQ(started, 1);

  EXPECT_EQ(Write_Single_Discrete_DISCR(h, 13, 1), 0);
  EXPECT_EQ(Write_Single_Discrete_DISCR(h, 1, 1), DISCR_EDESIG);
  EXPECT_EQ(Write_Single_Discrete_DISCR(h, 0, 2), DISCR_EINVAL);
  EXPECT_EQ(Write_Single_Discrete_DISCR(h, 20, 1), DISCR_EBADDISNUM);
  Sync();
  EXPECT_TRUE(m.Output(13));
  EXPECT_FALSE(m.Output(0));

  m.SetInput(5, true);
  m.SetInput(12, true);
  Sync();
  int v = -1;
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 5, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 6, &v), 0);
  EXPECT_EQ(v, 0);
  DWORD all = 0;
  EXPECT_EQ(Read_Register_Discretes_DISCR(h, &all), 0);
  // Line 13 is bit 3 of the high half: high << 10 | low.
  EXPECT_EQ(all, (1u << 5) | (1u << 12) | (1u << 13));

  // 0x100000 is bit 20, one past the last line, so the whole word is refused.
  EXPECT_EQ(Write_Register_Discretes_DISCR(h, 0x100000), DISCR_EINVAL);
  EXPECT_EQ(Write_Register_Discretes_DISCR(h, (1u << 0) | (1u << 19)), 0);
  Sync();
  EXPECT_TRUE(m.Output(0));
  EXPECT_TRUE(m.Output(19));
  EXPECT_FALSE(m.Output(13));

  ASSERT_EQ(Stop_Discrete_DISCR(h), 0);
  Sync();
  EXPECT_FALSE(m.Running());
  EXPECT_FALSE(m.Output(0));
  EXPECT_EQ(Is_Discrete_Started_DISCR(h, &started), 0);
  EXPECT_EQ(started, 0);
}

TEST_P(DiscApi, SingleWritesStartFromTheModulesValues) {
  const int first = Open(kFullModule);
  ASSERT_GE(first, 0);
  for (int line : {0, 15}) ASSERT_EQ(Configure_Output_Discrete_DISCR(first, line), 0);
  ASSERT_EQ(Start_Discrete_DISCR(first), 0);
  // A second handle attaches to the running module and learns its outputs.
  const int second = Open(kFullModule);
  ASSERT_GE(second, 0);
  EXPECT_EQ(Discrete_Designation_DISCR(second, 15), 1);
  ASSERT_EQ(Write_Single_Discrete_DISCR(second, 15, 1), 0);
  // The first handle's own shadow knows nothing of line 15.
  ASSERT_EQ(Write_Single_Discrete_DISCR(first, 0, 1), 0);
  Sync();
  EXPECT_TRUE(model(kFullModule).Output(0));
  EXPECT_TRUE(model(kFullModule).Output(15));
}

TEST_P(DiscApi, ThresholdAndDebounce) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  DiscModel& m = model(kFullModule);
  ASSERT_EQ(Configure_Input_Discrete_DISCR(h, 2, 2, 0), 0);
  ASSERT_EQ(Configure_Input_Discrete_DISCR(h, 3, 0, 0), 0);
  ASSERT_EQ(Configure_Input_Discrete_DISCR(h, 4, 0, 4), 0);
  Sync();
  m.SetInputMv(2, 5000);  // between the two thresholds
  m.SetInputMv(3, 5000);
  m.SetInput(4, true);
  Sync();
  int v = -1;
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 2, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 3, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 4, &v), 0);
  EXPECT_EQ(v, 0);  // not held long enough yet
  m.AdvanceUs(zavsim::kDiscDebounceUs);
  Sync();
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 4, &v), 0);
  EXPECT_EQ(v, 1);
  // A pulse shorter than the debounce time is lost.
  m.SetInput(4, false);
  m.AdvanceUs(zavsim::kDiscDebounceUs / 2);
  m.SetInput(4, true);
  m.AdvanceUs(zavsim::kDiscDebounceUs * 2);
  Sync();
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 4, &v), 0);
  EXPECT_EQ(v, 1);
  // The low threshold takes line 2 in.
  ASSERT_EQ(Configure_Input_Discrete_DISCR(h, 2, 0, 0), 0);
  Sync();
  EXPECT_EQ(Read_Single_Discrete_DISCR(h, 2, &v), 0);
  EXPECT_EQ(v, 1);
}

TEST_P(DiscApi, TriggersSetPendingBitsAcknowledgedOneAtATime) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  DiscModel& m = model(kFullModule);
  ASSERT_EQ(Set_Discrete_Trigger_DISCR(h, 4, 2), 0);   // rising
  ASSERT_EQ(Set_Discrete_Trigger_DISCR(h, 15, 1), 0);  // falling
  ASSERT_EQ(Set_Discrete_Trigger_DISCR(h, 6, 3), 0);   // any change
  ASSERT_EQ(Set_Discrete_Trigger_DISCR(h, 7, 2), 0);
  ASSERT_EQ(Set_Discrete_Trigger_DISCR(h, 7, 0), 0);  // and off again
  // Raised before start, so that dropping it later is a falling edge seen while running.
  m.SetInput(15, true);
  ASSERT_EQ(Start_Discrete_DISCR(h), 0);
  Sync();
  m.SetInput(4, true);
  m.SetInput(15, false);
  m.SetInput(6, true);
  m.SetInput(7, true);
  Sync();
  BOOL p = 0;
  EXPECT_EQ(Is_Discrete_Pending_DISCR(h, 4, &p), 0);
  EXPECT_EQ(p, 1);
  // Sync between looks lets each acknowledgement reach the model before the next read; on the
  // remote front writes are only sent, not answered.
  Sync();
  EXPECT_EQ(Is_Discrete_Pending_DISCR(h, 4, &p), 0);
  EXPECT_EQ(p, 0);  // acknowledged by the first look
  EXPECT_EQ(Is_Discrete_Pending_DISCR(h, 6, &p), 0);
  EXPECT_EQ(p, 1);  // the same half's other bit was left alone
  EXPECT_EQ(Is_Discrete_Pending_DISCR(h, 7, &p), 0);
  EXPECT_EQ(p, 0);
  Sync();
  DWORD all = 0;
  EXPECT_EQ(Read_Pending_Register_DISCR(h, &all), 0);
  EXPECT_EQ(all, 1u << 15);
  Sync();
  EXPECT_EQ(Read_Pending_Register_DISCR(h, &all), 0);
  EXPECT_EQ(all, 0u);

  m.SetInput(4, false);  // falling: not line 4's edge
  m.SetInput(6, false);
  m.SetInput(15, true);
  Sync();
  EXPECT_EQ(Reset_Pending_DISCR(h, 1u << 21), DISCR_EINVAL);
  EXPECT_EQ(Reset_Pending_DISCR(h, 1u << 6), 0);
  Sync();
  EXPECT_EQ(Read_Pending_Register_DISCR(h, &all), 0);
  EXPECT_EQ(all, 0u);
}

TEST_P(DiscApi, PeekAndPokeStayInTheRegisterBlock) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  WORD v = 0;
  EXPECT_EQ(Poke_DISCR(h, 27, 40), 0);  // intCountVal, offset rounded down
  Sync();
  EXPECT_EQ(Peek_DISCR(h, 26, &v), 0);
  EXPECT_EQ(v, 40);
  // Offset 29 rounds down to 28, whose low 12 bits carry FullConfig's hwrevLow 0xF01.
  EXPECT_EQ(Peek_DISCR(h, 29, &v), 0);
  EXPECT_EQ(v >> 12, 0);
  EXPECT_EQ(v & 0xFFF, 0xF01);
  // The block ends before offset 200: 199 rounds down to 198 and is read, while 200 is refused.
  EXPECT_EQ(Peek_DISCR(h, 199, &v), 0);
  EXPECT_EQ(Peek_DISCR(h, 200, &v), DISCR_EINVAL);
  EXPECT_EQ(Poke_DISCR(h, 0xFFFF, 1), DISCR_EINVAL);
  EXPECT_EQ(Peek_DISCR(h, 0, nullptr), DISCR_EINVAL);
}

TEST_P(DiscApi, ResetStopsAndClears) {
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  // Puts a 1 in nibble 3 of config word 0 (0x1000), which the reset must clear.
  ASSERT_EQ(Configure_Output_Discrete_DISCR(h, 3), 0);
  ASSERT_EQ(Start_Discrete_DISCR(h), 0);
  EXPECT_EQ(Reset_DISCR(h), 0);
  Sync();
  EXPECT_FALSE(model(kFullModule).Running());
  EXPECT_EQ(model(kFullModule).ConfigWord(0), 0);
  // The library's own record of designations is cleared as well as the module.
  EXPECT_EQ(Discrete_Designation_DISCR(h, 3), 0);
  EXPECT_EQ(Reset_DISCR(-1), DISCR_EBADHANDLE);
}

// FrontName turns each parameter into the Local or Remote suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Fronts, DiscApi, ::testing::Values(Front::Local, Front::Remote),
                         FrontName);

}  // namespace
}  // namespace disctest
