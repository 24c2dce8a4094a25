// test_a429slotreuse.cpp: a slot that is released and taken by the next
// module, whose allocation area holds other tables where the first module's
// merged buffer and FIFOs lay. Nothing the host kept of the first module's
// layout may act on the second: the in-place merged readers must not clear
// words of the new tables, and a FIFO list word left pointing at an old
// FIFO must not pass for one the host allocated.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr usint kTx = 1;
constexpr usint kMergeWords = 20;

std::vector<BYTE> Snapshot(int h) {
  const BYTE* m = cardvyk[h].segaddr;
  return std::vector<BYTE>(m, m + VYK_MODULE_BYTES);
}

class SlotReuse : public ::testing::Test {
 protected:
  void TearDown() override {
    if (h_ >= 0) Release_Module_Vyk(h_);
  }
  // Releases the first module and opens the next in the same slot.
  void Reopen() {
    const int old = h_;
    ASSERT_EQ(Release_Module_Vyk(h_), 0);
    h_ = Init_Module_Vyk(VYK_SIMULATED_DEVICE, 0, 0x0007, 1u << kTx);
    ASSERT_EQ(h_, old) << "the test needs the slot taken again";
  }
  // Fills the new module's allocation area near its start with words whose
  // new-data bit is set, as tables of the new module may hold.
  void FillTables(uint32_t from, uint32_t bytes) {
    for (uint32_t at = from; at < from + bytes; at += 2) {
      usint w = 0x8001;
      ASSERT_EQ(Zav_Poke_WORD_Vyk(h_, static_cast<usint>(at), &w), 0);
    }
  }
  int h_ = -1;
};

TEST_F(SlotReuse, MergedReadersForgetTheReleasedModulesBuffer) {
  h_ = Init_Module_Vyk(VYK_SIMULATED_DEVICE, 0, 0x0007, 1u << kTx);
  ASSERT_GE(h_, 0);
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, kMergeWords, 1), 0);
  const uint32_t start = cardvyk[h_].mergestart;
  ASSERT_NE(start, 0u);
  Reopen();
  FillTables(start, kMergeWords * sizeof(SEQ_DATA));
  const std::vector<BYTE> before = Snapshot(h_);
  usint out[kMergeWords * sizeof(SEQ_DATA) / 2] = {};
  int overwritten = 0;
  // Both in-place readers: nothing is set up, so nothing is taken.
  EXPECT_EQ(Read_Next_Merge_Fast_Vyk(h_, kMergeWords, out, &overwritten), 0);
  usint irig[kMergeWords * 8] = {};
  EXPECT_EQ(Read_Next_Merge_Data_IRIG1_Vyk(h_, kMergeWords, irig, nullptr), 0);
  EXPECT_TRUE(Snapshot(h_) == before) << "a reader cleared words of the new module's tables";
}

TEST_F(SlotReuse, FifosOfTheReleasedModuleAreNotTheNewModules) {
  h_ = Init_Module_Vyk(VYK_SIMULATED_DEVICE, 0, 0x0007, 1u << kTx);
  ASSERT_GE(h_, 0);
  ASSERT_EQ(Allocate_MAX_Transmit_FIFOs_Vyk(h_, kTx, 1), 0);
  ASSERT_EQ(Allocate_Transmit_FIFO_Vyk(h_, kTx, 0, 100, 100), 0);
  usint list = 0;
  ASSERT_EQ(Zav_Peek_WORD_Vyk(h_, VYK_CHN(kTx, tr_stk_ptr), &list), 0);
  usint fifo = 0;
  ASSERT_EQ(Zav_Peek_WORD_Vyk(h_, list, &fifo), 0);
  ASSERT_NE(fifo, 0);
  Reopen();
  // The new module's list word points where the old FIFO lay, which the
  // host never allocated for this module.
  ASSERT_EQ(Allocate_MAX_Transmit_FIFOs_Vyk(h_, kTx, 1), 0);
  ASSERT_EQ(Zav_Peek_WORD_Vyk(h_, VYK_CHN(kTx, tr_stk_ptr), &list), 0);
  ASSERT_EQ(Zav_Poke_WORD_Vyk(h_, list, &fifo), 0);
  const std::vector<BYTE> before = Snapshot(h_);
  int next = 0;
  EXPECT_EQ(Set_Transmit_FIFO_Size_Vyk(h_, kTx, 0, 50), VYK_ERR_TX_ARGS);
  EXPECT_EQ(Set_Transmit_FIFO_StopIndex_Vyk(h_, kTx, 0, 3), VYK_ERR_TX_ARGS);
  EXPECT_EQ(Get_Transmit_FIFO_NextTransmitIndex_Vyk(h_, kTx, 0, &next), VYK_ERR_TX_ARGS);
  EXPECT_TRUE(Snapshot(h_) == before)
      << "a FIFO call wrote into memory the new module did not give it";
}

}  // namespace
