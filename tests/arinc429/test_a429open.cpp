// test_a429open.cpp: opening, selecting and releasing ARINC 429 modules on
// local boards, remote devices and simulated modules, with the firmware
// model answering the reset handshake.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "a429target.h"
#include "bridgetable.h"
#include "kernelinternal.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

using zavsim::A429ModelConfig;

class A429Open : public ::testing::TestWithParam<A429Kind3> {
 protected:
  // Builds the target from config_. Tests that change config_ reset the old target before building
  // a new one.
  void SetUp() override {
    target_ = MakeA429Target(GetParam(), config_);
    ASSERT_TRUE(target_->ok()) << target_->why();
  }
  // Every test gives back what it opened: no slot, kernel device or bridge
  // entry stays behind.
  void TearDown() override {
    for (int h = 0; h < VYK_SLOTS; ++h)
      if (cardvyk[h].allocated) Release_Module_Vyk(h);
    EXPECT_FALSE(KernelDeviceIsOpen(kA429LocalDev));
    for (int h = 0; h < VYK_SLOTS; ++h)
      EXPECT_EQ(remoteDevices[h + VYK_BRIDGE_HANDLE_BASE].allocated, 0) << h;
    for (int h = 0; h < VYK_SLOTS; ++h) EXPECT_EQ(remoteDevices[h].allocated, 0) << h;
  }
  bool simulated() const { return GetParam() == A429Kind3::Simulated; }
  A429ModelConfig config_;
  std::unique_ptr<A429Target> target_;
};

TEST_P(A429Open, InitGivesChannelsTheirDirectionsAndReleaseFreesTheSlot) {
  // Mask 0x000F enables channels 0 to 3, and 0x000A makes channels 1 and 3 transmit. ch_config
  // words lie 2 bytes apart.
  const int h = target_->Init(0x000F, 0x000A);
  ASSERT_GE(h, 0);
  EXPECT_EQ(g_handlevyk, h);
  const WORD want[4] = {VYK_CH_RECEIVE, VYK_CH_TRANSMIT, VYK_CH_RECEIVE, VYK_CH_TRANSMIT};
  for (unsigned c = 0; c < 4; ++c)
    EXPECT_EQ(target_->model().Memory().Read16(VYK_GLB(ch_config) + 2 * c), want[c]) << c;
  EXPECT_EQ(cardvyk[h].dataptr, 2u);
  // The simulated kind reports 10 channels and the others 9. DMA is reported available only on the
  // local kind.
  EXPECT_EQ(cardvyk[h].max_channels, simulated() ? 10 : 9);
  int dma = -1;
  EXPECT_EQ(Get_DmaAvailable_Vyk(h, &dma), 0);
  EXPECT_EQ(dma, GetParam() == A429Kind3::Local ? 1 : 0);

  // The same module again: the same slot; simulated modules never share.
  const int again = target_->Init(0x000F, 0x000A);
  if (simulated()) {
    EXPECT_NE(again, h);
    EXPECT_EQ(Select_Module_Vyk(VYK_SIMULATED_DEVICE, 0), -428);
    EXPECT_EQ(Release_Module_Vyk(again), 0);
  } else {
    EXPECT_EQ(again, h);
    EXPECT_EQ(Select_Module_Vyk(target_->device(), 0), h);
  }
  EXPECT_EQ(Release_Module_Vyk(h), 0);
  // A second release returns -33. The freed slot's card_addr holds VYK_FREE_MARK, and the refused
  // query zeroes its output.
  EXPECT_EQ(Release_Module_Vyk(h), -33);
  EXPECT_EQ(cardvyk[h].card_addr, VYK_FREE_MARK);
  EXPECT_EQ(Select_Module_Vyk(target_->device(), 0), -428);
  BOOL use = 7;
  EXPECT_EQ(Get_UseDmaIfAvailable_Vyk(h, &use), -33);
  EXPECT_EQ(use, 0);
}

TEST_P(A429Open, MaskRefusalsTakeNoSlotAndLeaveNothingOpen) {
  const int before = g_handlevyk;
  // 0x0004 transmits on a channel that 0x0003 does not enable, and 0x0400 names channel 10. Both
  // are refused with -427 before a slot is taken, so g_handlevyk is unchanged.
  EXPECT_EQ(target_->Init(0x0003, 0x0004), -427);
  EXPECT_EQ(target_->Init(0x0400, 0), -427);
  EXPECT_EQ(g_handlevyk, before);
  // Called directly with these arguments, Init_Module_Vyk returns -1029.
  EXPECT_EQ(Init_Module_Vyk(target_->device(), 16, 1, 0), -1029);
}

TEST_P(A429Open, ReleasedSlotOpensAnotherModule) {
  if (GetParam() != A429Kind3::Local) GTEST_SKIP() << "two modules on the local board";
  const int h = target_->Init(0x0001, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(cardvyk[h].module, 0);
  // Module 4 gets its own slot, with the module field set to bank 5.
  const int h4 = target_->Init(0x0001, 0, 4);
  ASSERT_GE(h4, 0);
  EXPECT_NE(h4, h);
  EXPECT_EQ(cardvyk[h4].module, 5);  // module 4 lies in bank 5
  EXPECT_EQ(Select_Module_Vyk(kA429LocalDev, 4), h4);
  EXPECT_EQ(target_->Init(0x0003, 0, 4), h4);  // again in the same slot, still bank 5
  EXPECT_EQ(cardvyk[h4].module, 5);
  ASSERT_EQ(Release_Module_Vyk(h), 0);
  // The freed slot registers the other module with the bridge.
  const int again = target_->Init(0x0001, 0, 4);
  EXPECT_EQ(again, h4);
  ASSERT_EQ(Release_Module_Vyk(h4), 0);
  EXPECT_EQ(target_->Init(0x0001, 0, 4), h);
}

TEST_P(A429Open, ChannelsComeUpOneAtATimeLowestFirst) {
  if (GetParam() != A429Kind3::Local)
    GTEST_SKIP() << "the local module counts the library's sleeps";
  ASSERT_GE(target_->Init(0x0005, 0), 0);
  std::vector<uint16_t> steps;
  // Each 1 ms sleep records the ch_enable value at that moment: 0x0001 and then 0x0005, one more
  // channel per step with the lowest first.
  for (const auto& [ms, enabled] : A429LocalSleeps())
    if (ms == 1) steps.push_back(enabled);
  EXPECT_EQ(steps, (std::vector<uint16_t>{0x0001, 0x0005}));
}

// One opening writes the reset registers in this order: board_ready,
// ch_enable and ch_xmt_rcv cleared, the reset; then the transmit mask, one
// ch_enable step per enabled channel, and board_ready cleared once before the
// second reset. The remote device logs every write it receives.
TEST_P(A429Open, OpeningWritesTheResetRegistersInOrderEachOnce) {
  if (GetParam() != A429Kind3::Remote) GTEST_SKIP() << "the remote device logs the writes";
  const struct {
    uint32_t offset;
    const char* name;
  } kRegs[] = {
      {VYK_GLB(board_ready), "board_ready"},
      {VYK_GLB(ch_enable), "ch_enable"},
      {VYK_GLB(ch_xmt_rcv), "ch_xmt_rcv"},
      {VYK_GLB(soft_reset), "soft_reset"},
  };
  // Keeps only writes to module 0 at the four reset registers and names them in the order the
  // device received them.
  zavsim::SimDevice& sim = A429RemoteSim();
  sim.ClearRequests();
  ASSERT_GE(target_->Init(0x0005, 0x0004), 0);  // its last reads follow every write
  std::vector<std::string> writes;
  for (const zavsim::RequestRecord& r : sim.Requests())
    for (const auto& reg : kRegs)
      if (r.header.write() && r.header.module() == 0 && r.header.offset == reg.offset)
        writes.push_back(reg.name);
  EXPECT_EQ(writes, (std::vector<std::string>{"board_ready", "ch_enable", "ch_xmt_rcv",
                                              "soft_reset", "ch_xmt_rcv", "ch_enable", "ch_enable",
                                              "board_ready", "soft_reset"}));
}

TEST_P(A429Open, SilentHandshakeGivesBackEverything) {
  if (simulated()) GTEST_SKIP() << "a simulated module makes no handshake";
  target_->model().SetHandshake(false);
  const int before = g_handlevyk;
  (void)before;
  // With the handshake silent, Init returns -461 and the slot it tried is left free. Once the
  // handshake answers, the same slot opens.
  EXPECT_EQ(target_->Init(0x0001, 0), -461);
  EXPECT_EQ(cardvyk[g_handlevyk].allocated, 0);
  EXPECT_EQ(cardvyk[g_handlevyk].card_addr, VYK_FREE_MARK);
  // Once the module answers, the same slot opens.
  target_->model().SetHandshake(true);
  EXPECT_EQ(target_->Init(0x0001, 0), g_handlevyk);
}

TEST_P(A429Open, FiveChannelModuleRefusesChannelFive) {
  if (simulated()) GTEST_SKIP() << "a simulated module has ten channels";
  config_.kind = zavsim::A429Kind::FiveChannel;
  target_.reset();  // one target at a time: it holds the wait hooks
  target_ = MakeA429Target(GetParam(), config_);
  ASSERT_TRUE(target_->ok()) << target_->why();
  // 0x0020 enables channel 5 and is refused with -429 without taking a slot. Five channels,
  // 0x001F, open as type 1 with max_channels 4.
  EXPECT_EQ(target_->Init(0x0020, 0), -429);
  EXPECT_EQ(cardvyk[g_handlevyk].allocated, 0);
  const int h = target_->Init(0x001F, 0x0010);
  ASSERT_GE(h, 0);
  EXPECT_EQ(cardvyk[h].max_channels, 4);
  EXPECT_EQ(cardvyk[h].type, 1);
}

TEST_P(A429Open, ExpressCardKindsComeFromTheBoardDiscretes) {
  if (GetParam() != A429Kind3::Local) GTEST_SKIP() << "express-card boards are local";
  struct Case {
    zavsim::A429Kind kind;
    int type;
    WORD maxChannels;
    usint refusedEnabled, refusedTransmit;
    int code;
  };
  // CompactTen (type 3, 9 channels) refuses ten enabled channels with transmit 0x0040 with -401.
  // CompactSix (type 4, 5 channels) refuses seven enabled channels with -400. Each refusal leaves
  // the kernel device closed.
  const Case cases[] = {
      {zavsim::A429Kind::CompactTen, 3, 9, 0x03FF, 0x0040, -401},
      {zavsim::A429Kind::CompactSix, 4, 5, 0x007F, 0, -400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    config_.kind = c.kind;
    target_.reset();
    target_ = MakeA429Target(GetParam(), config_);
    ASSERT_TRUE(target_->ok()) << target_->why();
    EXPECT_EQ(target_->Init(c.refusedEnabled, c.refusedTransmit), c.code);
    EXPECT_FALSE(KernelDeviceIsOpen(kA429LocalDev));
    const int h = target_->Init(0x0003, 0x0002);
    ASSERT_GE(h, 0);
    EXPECT_EQ(cardvyk[h].isZAVARD, 1);
    EXPECT_EQ(cardvyk[h].type, c.type);
    EXPECT_EQ(cardvyk[h].max_channels, c.maxChannels);
    EXPECT_NE(carddio429[h].zav_dioreg, nullptr);
    // Only type 4 must find 1 in the word 16 bytes past reserved_5.
    if (c.type == 4) {
      EXPECT_EQ(target_->model().Memory().Read16(VYK_GLB(reserved_5) + 16), 1);
    }
    EXPECT_EQ(Release_Module_Vyk(h), 0);
  }
}

TEST_P(A429Open, AttachJoinsARunningModuleWithoutReset) {
  if (simulated()) {
    // A simulated attach returns both masks as 0.
    usint en = 9, xm = 9;
    const int h = Attach_Module_Vyk(VYK_SIMULATED_DEVICE, 0, &en, &xm);
    ASSERT_GE(h, 0);
    EXPECT_EQ(en, 0);
    EXPECT_EQ(xm, 0);
    return;
  }
  const int h = target_->Init(0x0007, 0x0004);
  ASSERT_GE(h, 0);
  ASSERT_EQ(Release_Module_Vyk(h), 0);
  const uint32_t resets = target_->model().Resets();
  usint en = 0, xm = 0;
  // Attaching reads the enabled and transmit masks back from the running module without adding a
  // reset. The slot starts with dataptr 2 and 16-bit access.
  const int a = Attach_Module_Vyk(target_->device(), 0, &en, &xm);
  ASSERT_GE(a, 0);
  EXPECT_EQ(en, 0x0007);
  EXPECT_EQ(xm, 0x0004);
  EXPECT_EQ(target_->model().Resets(), resets);
  EXPECT_EQ(cardvyk[a].dataptr, 2u);
  EXPECT_EQ(cardvyk[a].is32bitAccess, 0);
}

TEST_P(A429Open, ResetTestAnswersTheHandshake) {
  if (simulated()) GTEST_SKIP() << "a simulated module makes no handshake";
  const int h = target_->Init(0x0001, 0);
  ASSERT_GE(h, 0);
  // The reset test returns 0 while the module answers and -1038 once the handshake is silent.
  EXPECT_EQ(Test_Qorb_ModuleReset_Vyk(h), 0);
  target_->model().SetHandshake(false);
  EXPECT_EQ(Test_Qorb_ModuleReset_Vyk(h), -1038);
  EXPECT_EQ(Test_Qorb_ModuleReset_Vyk(VYK_SLOTS), -33);
}

INSTANTIATE_TEST_SUITE_P(Kinds, A429Open,
                         ::testing::Values(A429Kind3::Simulated, A429Kind3::Local,
                                           A429Kind3::Remote),
                         [](const auto& info) { return std::string(A429KindName(info.param)); });

}  // namespace
