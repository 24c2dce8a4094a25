// test_silent_boarddisc.cpp: the board discretes of a remote ARINC 429
// device, served by its discrete module, when the device stops answering.
#include <stddef.h>

#include "discreg.h"
#include "silentdevice.h"
#include "vykinstance.h"
#include "zava429.h"

namespace silent {
namespace {

// The discrete model is shared by the whole program, so TearDown puts input 1 back down after
// closing the handle.
class BoardDiscretesSilent : public SilentDevice {
 protected:
  void TearDown() override {
    if (h_ >= 0) Release_Module_DIO(h_);
    Disc().SetInput(1, false);
    SilentDevice::TearDown();
  }
  int h_ = -1;
};

TEST_P(BoardDiscretesSilent, EveryReadReportsTheChannelsError) {
  // The board discretes are opened by device alone, with no module number.
  h_ = Init_Module_DIO(dev());
  ASSERT_GE(h_, 0);
  Disc().SetInput(1, true);
  const int h = h_;
  const std::vector<Case> cases = {
      Through<usint>(
          "Read_All_Input_Discretes_DIO",
          [h](usint* v) { return Read_All_Input_Discretes_DIO(h, v); }, 0, "2"),
      Through<usint>(
          "Read_All_Input_Discretes_Vyd",
          [h](usint* v) { return Read_All_Input_Discretes_Vyd(h, v); }, 0, "2"),
      Through<usint>(
          "Read_Input_Discrete_DIO", [h](usint* v) { return Read_Input_Discrete_DIO(h, 1, v); }, 0,
          "1"),
      Through<BOOL>(
          "Is_Discrete_Started_DIO", [h](BOOL* v) { return Is_Discrete_Started_DIO(h, v); }, 0,
          "0"),
      Through<usint>(
          "Read_Pending_Register_DIO", [h](usint* v) { return Read_Pending_Register_DIO(h, v); }, 0,
          "0"),
      Through<usint>(
          "Read_Pending_DIO", [h](usint* v) { return Read_Pending_DIO(h, 1, v); }, 0, "0"),
      Through<usint>(
          "Get_HWid_DIO", [h](usint* v) { return Get_HWid_DIO(h, v); }, 0, "1"),
      Through<usint>(
          "Peek_DIO", [h](usint* v) { return Peek_DIO(h, offsetof(t_zav_discr_reg, hwrev), v); }, 0,
          "1"),
      Status(
          "Write_Output_Discrete_DIO (stopped: kept for the start)",
          [h] { return Write_Output_Discrete_DIO(h, 0, 1); }, 0),
      Status(
          "Set_Trigger_Mask_DIO", [h] { return Set_Trigger_Mask_DIO(h, 0); }, 0),
      Status(
          "Set_Threshold_DIO", [h] { return Set_Threshold_DIO(h, 1); }, 0),
  };
  // No text calls are given, so only the codes of the silenced calls are checked, not their texts.
  RunCases(cases);
}

// Runs the board discrete cases once on each road.
INSTANTIATE_TEST_SUITE_P(Roads, BoardDiscretesSilent, ::testing::Values(Road::Udp, Road::Usb2),
                         RoadName);

}  // namespace
}  // namespace silent
