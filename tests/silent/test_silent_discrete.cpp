// test_silent_discrete.cpp: the discrete library's register and FIFO reads
// on a remote module that stops answering, and its texts for the codes they
// return.
#include <stddef.h>

#include "discreg.h"
#include "discrete.h"
#include "silentdevice.h"

namespace silent {
namespace {

// The library's text calls, which give the access layer's texts of the
// channel's codes with the library's newline.
const std::vector<TextCall> kDiscreteTexts = {
    Printed("Print_Error_DISCR", Print_Error_DISCR, "\n"),
    Copied("Get_Error_String_DISCR", Get_Error_String_DISCR, "\n"),
};

class DiscreteSilent : public SilentDevice {
 protected:
  void TearDown() override {
    if (h_ >= 0) Release_Module_DISCR(h_);
    for (unsigned line : {1u, 3u}) Disc().SetInput(line, false);
    SilentDevice::TearDown();
  }
  int h_ = -1;
};

TEST_P(DiscreteSilent, EveryReadReportsTheChannelsError) {
  h_ = Init_Module_DISCR(dev(), kDiscModule);
  ASSERT_GE(h_, 0);
  for (unsigned line : {1u, 3u}) Disc().SetInput(line, true);
  const int h = h_;
  const std::vector<Case> cases = {
      Through<DWORD>(
          "Read_Register_Discretes_DISCR",
          [h](DWORD* v) { return Read_Register_Discretes_DISCR(h, v); }, 0, "10"),
      Through<int>(
          "Read_Single_Discrete_DISCR", [h](int* v) { return Read_Single_Discrete_DISCR(h, 3, v); },
          0, "1"),
      Through<BOOL>(
          "Is_Discrete_Started_DISCR", [h](BOOL* v) { return Is_Discrete_Started_DISCR(h, v); }, 0,
          "0"),
      Through<WORD>(
          "Get_HWRev_DISCR", [h](WORD* v) { return Get_HWRev_DISCR(h, v); }, 0, "1"),
      Through<WORD>(
          "Peek_DISCR",
          [h](WORD* v) { return Peek_DISCR(h, offsetof(t_zav_discr_reg, qorbFeatures), v); }, 0,
          "15"),
      Through<WORD>(
          "Get_FIFO_Usage_DISCR", [h](WORD* v) { return Get_FIFO_Usage_DISCR(h, v); }, 0, "0"),
      Through<int>(
          "Get_FIFO_Status_DISCR (empty)", [h](int* v) { return Get_FIFO_Status_DISCR(h, v); }, 0,
          "1"),
      Through<DWORD>(
          "Read_FIFO_Discretes_DISCR (empty)",
          [h](DWORD* v) {
            DWORD tag = 0;
            return Read_FIFO_Discretes_DISCR(h, v, &tag);
          },
          DISCR_EDISFIFOEMPTY, ""),
      Through<BOOL>(
          "Is_Discrete_Pending_DISCR", [h](BOOL* v) { return Is_Discrete_Pending_DISCR(h, 1, v); },
          0, "0"),
      Through<DWORD>(
          "Read_Pending_Register_DISCR",
          [h](DWORD* v) { return Read_Pending_Register_DISCR(h, v); }, 0, "0"),
      Status(
          "Configure_Input_Discrete_DISCR",
          [h] { return Configure_Input_Discrete_DISCR(h, 2, 0, 0); }, 0),
      Status(
          "Set_Discrete_Trigger_DISCR", [h] { return Set_Discrete_Trigger_DISCR(h, 2, 0); }, 0),
      Status(
          "Write_Register_Discretes_DISCR (stopped)",
          [h] { return Write_Register_Discretes_DISCR(h, 0); }, DISCR_ESTOPPED),
      Status(
          "Reset_Pending_DISCR", [h] { return Reset_Pending_DISCR(h, 0); }, 0),
      Status(
          "Reset_DISCR", [h] { return Reset_DISCR(h); }, 0),
  };
  RunCases(cases, kDiscreteTexts);
}

// Opening reads the module's capabilities, output lines and output values:
// a module that stops answering after the connection is made is not opened
// with them read as zeros, and nothing of the attempt is kept.
TEST_P(DiscreteSilent, AModuleThatStopsAnsweringIsNotOpened) {
  zavsim::FaultSpec drop;
  drop.kind = zavsim::FaultKind::DropRequest;
  drop.module = kDiscModule;  // the carrier still answers the connection
  drop.count = -1;
  Device().AddFault(drop);
  const int rc = Init_Module_DISCR(dev(), kDiscModule);
  Device().ClearFaults();
  EXPECT_EQ(rc, ChannelError());
  ExpectExplained(rc, kDiscreteTexts);
  if (rc >= 0) Release_Module_DISCR(rc);
  for (int h = 0; h < DISCR_MAX_HANDLES; ++h) EXPECT_EQ(carddiscr[h].allocated, 0) << h;
  h_ = Init_Module_DISCR(dev(), kDiscModule);
  EXPECT_GE(h_, 0) << "opens once the module answers";
}

INSTANTIATE_TEST_SUITE_P(Roads, DiscreteSilent, ::testing::Values(Road::Udp, Road::Usb2), RoadName);

}  // namespace
}  // namespace silent
