// test_a429boarddisc.cpp: the board discretes of an ARINC 429 board, on a
// local board (the register block of module 0, played by its model) and on
// a remote device (lines of its discrete module 2, through the discrete
// library and the discrete module's model).
#include <atomic>
#include <future>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "a429disc.h"
#include "a429target.h"
#include "discremote.h"
#include "discrete.h"
#include "vykinstance.h"
#include "waithooks_testhooks.h"
#include "zava429.h"
#include "zolterrcodes.h"

namespace {

constexpr DWORD kLong = 10000;  // ms: only a fault lets a woken wait run this long
constexpr DWORD kShort = 30;    // ms: a wait that must time out

std::atomic<zavsim::A429BoardDiscretes*> g_block{nullptr};

uint32_t ServiceBoth(uint32_t) {
  if (zavsim::A429BoardDiscretes* b = g_block.load()) b->Service();
  A429ServiceLocal();
  return 0;
}
uint32_t Short(uint32_t) { return 50; }

// The board of either kind, with its discretes' model: inputs driven and
// outputs observed by the model's own line numbers of the four discretes.
class BoardDisc : public ::testing::TestWithParam<A429Kind3> {
 protected:
  bool Remote() const { return GetParam() == A429Kind3::Remote; }
  void SetUp() override {
    target_ = MakeA429Target(GetParam());
    ASSERT_TRUE(target_->ok()) << target_->why();
    hooks_ = std::make_unique<ScopedWaitHooks>(ServiceBoth, Short);
    if (Remote()) {
      A429RemoteSim().SetModuleInfo(2, 13);
      disc_ = std::make_unique<zavsim::DiscRemoteModule>(A429RemoteSim(), 2);
    } else {
      block_ = std::make_unique<zavsim::A429BoardDiscretes>(target_->model().Memory());
      block_->PowerOn();
      g_block = block_.get();
    }
    h_ = Init_Module_DIO(target_->device());
    ASSERT_GE(h_, 0);
  }
  void TearDown() override {
    for (int h = 0; h < VYK_SLOTS; ++h) {
      if (carddio429[h].dioOpen) Release_Module_DIO(h);
      if (cardvyk[h].allocated) Release_Module_Vyk(h);
    }
    g_block = nullptr;
    hooks_.reset();
    disc_.reset();
  }
  // The firmware has seen every write the library made.
  void Sync() {
    if (block_) block_->Service();
    usint w = 0;
    if (Remote()) Peek_DIO(h_, 0, &w);
  }
  void SetInput(unsigned k, bool high) {
    if (Remote()) disc_->model().SetInput(k, high);
    else block_->SetInput(k, high);
  }
  bool Output(unsigned k) {
    Sync();
    return Remote() ? disc_->model().Output(4 + k) : block_->Output(k);
  }
  std::unique_ptr<A429Target> target_;
  std::unique_ptr<ScopedWaitHooks> hooks_;
  std::unique_ptr<zavsim::A429BoardDiscretes> block_;
  std::unique_ptr<zavsim::DiscRemoteModule> disc_;
  int h_ = -1;
};

TEST_P(BoardDisc, OpenTwiceGivesTheSameSlot) { EXPECT_EQ(Init_Module_DIO(target_->device()), h_); }

TEST_P(BoardDisc, InputsAreReadAndOutputsReachTheLines) {
  ASSERT_EQ(Start_Discrete_DIO(h_), 0);
  SetInput(1, true);
  SetInput(3, true);
  usint all = 0, one = 9;
  ASSERT_EQ(Read_All_Input_Discretes_DIO(h_, &all), 0);
  EXPECT_EQ(all, 0xAu);
  ASSERT_EQ(Read_Input_Discrete_DIO(h_, 2, &one), 0);
  EXPECT_EQ(one, 0u);
  for (usint k = 0; k < 4; ++k) {
    ASSERT_EQ(Write_Output_Discrete_DIO(h_, k, k & 1), 0);
    usint v = 9;
    ASSERT_EQ(Read_Output_Discrete_DIO(h_, k, &v), 0);
    EXPECT_EQ(v, k & 1u);
    EXPECT_EQ(Output(k), (k & 1) != 0) << k;
  }
  // The outputs' lines are not the inputs' ones: the inputs still read.
  ASSERT_EQ(Read_All_Input_Discretes_DIO(h_, &all), 0);
  EXPECT_EQ(all, 0xAu);
  EXPECT_EQ(Write_Output_Discrete_DIO(h_, 4, 1), -500);
  EXPECT_EQ(Write_Output_Discrete_DIO(h_, 0, 2), -2);
  EXPECT_EQ(Read_Input_Discrete_DIO(h_, 4, &one), -500);
}

TEST_P(BoardDisc, ResetSetsEveryOutputAndATriggeredInputInterrupts) {
  ASSERT_EQ(Reset_DIO(h_), 0);
  Sync();
  ASSERT_EQ(Start_Discrete_DIO(h_), 0);
  if (Remote()) {
    usint v = 0;
    for (usint k = 0; k < 4; ++k) {
      ASSERT_EQ(Read_Output_Discrete_DIO(h_, k, &v), 0);
      EXPECT_EQ(v, 1u);
      EXPECT_TRUE(Output(k)) << k;
    }
  }
  ASSERT_EQ(Set_Trigger_DIO(h_, 2, 1), 0);  // input 2 on high
  if (Remote()) {
    // The discrete module interrupts through its FIFO: on every record.
    const int dh = carddio429[h_].qorbDiscrHandle;
    ASSERT_EQ(InitializeInterrupt_DISCR(dh), 0);
    ASSERT_EQ(Set_FIFO_Interrupt_DISCR(dh, 1, 1), 0);
  }
  Sync();
  DWORD before = 0;
  ASSERT_EQ(Get_Interrupt_Count_DIO(h_, &before), 0);
  auto waiter =
      std::async(std::launch::async, [this] { return Wait_For_Interrupt_DIO(h_, kLong); });
  SetInput(2, true);
  EXPECT_EQ(waiter.get(), 0);
  usint pending = 0;
  ASSERT_EQ(Read_Pending_DIO(h_, 2, &pending), 0);
  EXPECT_EQ(pending, 1u);
  DWORD after = 0;
  ASSERT_EQ(Get_Interrupt_Count_DIO(h_, &after), 0);
  EXPECT_EQ(after, before + 1);
  int handles[] = {h_};
  {
    if (Remote()) {
      // The discrete module interrupts when its FIFO fills to the count
      // again: take out the records of the first trigger.
      const int dh = carddio429[h_].qorbDiscrHandle;
      DWORD data = 0, tag = 0;
      for (int n = 0; n < 64 && Read_FIFO_Discretes_DISCR(dh, &data, &tag) == 0; ++n) {
      }
    }
    auto multi = std::async(std::launch::async, [&] {
      uint64_t b = 0;
      const int rc = Wait_For_Multiple_Interrupts_DIO(1, handles, kLong, &b);
      return std::make_pair(rc, b);
    });
    SetInput(2, false);
    SetInput(2, true);
    const auto got = multi.get();
    EXPECT_EQ(got.first, 0);
    EXPECT_EQ(got.second, 1u);
  }
  uint64_t bits = 99;
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(1, handles, kShort, &bits),
            Remote() ? 0 : ekerneltimeout);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(33, handles, kShort, &bits), -2);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DIO(1, nullptr, kShort, &bits), -2);
}

TEST_P(BoardDisc, OutputsWrittenWhileStoppedWaitForTheStart) {
  ASSERT_EQ(Stop_Discrete_DIO(h_), 0);
  ASSERT_EQ(Write_Output_Discrete_DIO(h_, 0, 0), 0);
  ASSERT_EQ(Write_Output_Discrete_DIO(h_, 3, 0), 0);
  BOOL started = 1;
  ASSERT_EQ(Is_Discrete_Started_DIO(h_, &started), 0);
  EXPECT_EQ(started, 0);
  if (Remote()) {
    // Nothing reached the device yet: the lines keep their reset state.
    EXPECT_FALSE(Output(0));
    EXPECT_FALSE(Output(1));
  }
  ASSERT_EQ(Start_Discrete_DIO(h_), 0);
  // Every output as last written; the remote ones not written since the
  // open are 1.
  const bool want[] = {false, true, true, false};
  for (unsigned k = 0; k < 4; ++k) {
    if (Remote() || k == 0 || k == 3) {
      EXPECT_EQ(Output(k), want[k]) << k;
    }
  }
}

TEST_P(BoardDisc, TriggersThresholdsAndRegisters) {
  ASSERT_EQ(Set_Trigger_Mask_DIO(h_, 0x1), 0);
  ASSERT_EQ(Set_Trigger_Value_DIO(h_, 0x5), 0);
  ASSERT_EQ(Set_Trigger_DIO(h_, 2, 0), 0);  // input 2 on low
  if (Remote()) {
    EXPECT_EQ(carddio429[h_].qorbDiscrInTrigMask, 0x5);
    EXPECT_EQ(carddio429[h_].qorbDiscrInTrigValue, 0x1);
  } else {
    usint mask = 0, value = 0;
    ASSERT_EQ(Peek_DIO(h_, 18, &mask), 0);
    ASSERT_EQ(Peek_DIO(h_, 21, &value), 0);  // odd: the word below
    EXPECT_EQ(mask, 0x5u);
    EXPECT_EQ(value, 0x1u);
  }
  EXPECT_EQ(Set_Trigger_DIO(h_, 2, 3), -2);
  EXPECT_EQ(Set_Trigger_DIO(h_, 4, 0), -500);
  EXPECT_EQ(Set_Threshold_DIO(h_, 1), 0);
  EXPECT_EQ(Set_Threshold_DIO(h_, 2), -2);
  EXPECT_EQ(Set_Trigger_Destination_DIO(h_, 1), 0);
  EXPECT_EQ(Set_Trigger_Destination_DIO(h_, 2), Remote() ? 0 : -2);
  usint v = 0;
  EXPECT_EQ(Peek_DIO(h_, 32, &v), Remote() ? 0 : -2);
  ASSERT_EQ(Get_HWid_DIO(h_, &v), 0);
  if (!Remote()) {
    EXPECT_EQ(v, 1u);  // bits 7-4 of 29
  }
}

TEST_P(BoardDisc, HandleChecksOfBothFamilies) {
  const int free = h_ + 1;
  usint v = 0;
  EXPECT_EQ(Read_All_Input_Discretes_DIO(free, &v), -33);
  EXPECT_EQ(Read_All_Input_Discretes_Vyd(free, &v), -501);
  EXPECT_EQ(Read_All_Input_Discretes_Vyd(VYK_SLOTS, &v), -33);
  EXPECT_EQ(Set_Trigger_Destination_Vyd(h_, 2), -2);
  EXPECT_EQ(Start_Discrete_Vyd(h_), 0);
  EXPECT_EQ(Wait_For_Interrupt_DIO(free, kShort), -33);
  EXPECT_EQ(Release_Module_DIO(free), -33);
}

TEST_P(BoardDisc, AnArincModuleAloneOpensNoDiscretes) {
  ASSERT_EQ(Release_Module_DIO(h_), 0);
  const int a = target_->Init(0x0003, 0x0002);
  ASSERT_GE(a, 0);
  usint v = 0;
  // The slot is allocated for the ARINC 429 module, not for its discretes.
  EXPECT_EQ(Read_All_Input_Discretes_DIO(a, &v), -33);
  EXPECT_EQ(Read_All_Input_Discretes_Vyd(a, &v), -501);
  // Opened now, they share the module's index; releasing them keeps it open.
  EXPECT_EQ(Init_Module_DIO(target_->device()), a);
  EXPECT_EQ(Release_Module_DIO(a), 0);
  EXPECT_EQ(cardvyk[a].allocated, 1);
  EXPECT_EQ(cardvyk[a].qorbDiscrHandle, -1);
  usint w = 0;
  EXPECT_EQ(Zav_Peek_WORD_Vyk(a, 0, &w), 0);

  // Released the other way round, the discretes stay usable until their
  // own release.
  ASSERT_EQ(Init_Module_DIO(target_->device()), a);
  ASSERT_EQ(Release_Module_Vyk(a), 0);
  SetInput(0, true);
  ASSERT_EQ(Read_All_Input_Discretes_DIO(a, &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(Release_Module_DIO(a), 0);
  EXPECT_EQ(Read_All_Input_Discretes_DIO(a, &v), -33);
  EXPECT_EQ(Release_Module_DIO(a), -33);
}

// The discretes' index is kept for a module of their own device: a module of
// another device (here a simulated one) takes the next free index.
TEST_P(BoardDisc, AModuleOfAnotherDeviceDoesNotTakeTheDiscretesIndex) {
  const int other = Init_Module_Vyk(VYK_SIMULATED_DEVICE, 0, 0x0003, 0x0002);
  ASSERT_GE(other, 0);
  EXPECT_NE(other, h_);
  EXPECT_EQ(Release_Module_Vyk(other), 0);
  EXPECT_EQ(target_->Init(0x0003, 0x0002), h_);
}

TEST_P(BoardDisc, TheArincModulesCountAddsARemoteBoardsDiscretes) {
  const int a = target_->Init(0x0003, 0x0002);
  ASSERT_EQ(a, h_);  // the module's index is the discretes' one
  if (Remote()) {
    const int dh = carddio429[h_].qorbDiscrHandle;
    ASSERT_EQ(InitializeInterrupt_DISCR(dh), 0);
    ASSERT_EQ(Set_FIFO_Interrupt_DISCR(dh, 1, 1), 0);
  }
  ASSERT_EQ(Start_Discrete_DIO(h_), 0);
  ASSERT_EQ(Set_Trigger_DIO(h_, 1, 1), 0);
  Sync();
  DWORD before = 0, after = 0;
  ASSERT_EQ(Get_Interrupt_Count_Vyk(a, &before), 0);
  auto waiter =
      std::async(std::launch::async, [this] { return Wait_For_Interrupt_DIO(h_, kLong); });
  SetInput(1, true);
  ASSERT_EQ(waiter.get(), 0);
  ASSERT_EQ(Get_Interrupt_Count_Vyk(a, &after), 0);
  // A local board's discretes interrupt on the module's own line.
  EXPECT_EQ(after, before + 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoardDisc, ::testing::Values(A429Kind3::Local, A429Kind3::Remote),
                         [](const ::testing::TestParamInfo<A429Kind3>& i) {
                           return A429KindName(i.param);
                         });

}  // namespace
