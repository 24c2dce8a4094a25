// test_boardnames.cpp: the fixed tables behind the board and module names.
#include <string.h>

#include <gtest/gtest.h>

#include "boardnames.h"

namespace {

TEST(BoardNames, EveryBoardTypeHasItsName) {
  const struct {
    WORD type;
    const char* name;
  } rows[] = {
      {0x4000, "ZAV-ZoltPCI"},
      {0x4001, "ZAV-ZoltcPCI"},
      {0x4002, "ZAV-1553PCI/Zkh"},
      {0x4003, "ZAV-1553cPCI/Zkh"},
      {0x4004, "ZAV-1553PMC/Zkh"},
      {0x4005, "KEZ-429PMC/Vyk"},
      {0x4006, "ZAV-DaroPCI"},
      {0x4007, "ZAV-ZoltP104Plus"},
      {0x4008, "ZoltPCI-HC"},
      {0x4009, "ZAV-708PMC"},
      {0x400A, "ZAV-1553PMC/Jx"},
      {0x400D, "ZAV-DiscretePCI"},
      {0x4011, "KEZ-429mPCI/Vyk"},
      {0xE400, "ZAV-ZoltPCIe"},
      {0xE401, "ZAV-1553ZAVARD/Jx"},
      {0xE402, "ZAV-429ZAVARD/Vyk"},
      {0xE403, "ZAV-1553mPCIe/Jx"},
      {0xE404, "KEZ-429mPCIe/Vyk[-717]"},
      {0xE406, "ZAV-DaroPCIe"},
      {0xE408, "ZAV-ZoltPCIeHC"},
      {0xE40D, "ZAV-DiscretePCIe"},
      {0xE450, "ZAV-PlimccVPX"},
      {0xE464, "ZAV-ZoltPCIe64"},
      {0xE664, "ZAV-664PCIe"},
      {0xE800, "ZAV-QuazPCIe"},
      {0xE801, "ZAV-QuazPCIeHC"},
      {0xE807, "ZAV-QuazPCIe104"},
      {0x1394, "ZAV-1394PCI"},
      {0xEF00, "ZAV-1394PCIe"},
      {0x5502, "ZAV-QORB"},
      {0x5505, "ZAV-RQORB"},
      {0x5507, "ZAV-1553USB/Jx"},
      {0x5508, "ZAV-QORB2"},
      {0x5509, "ZAV-RQORB2"},
      {0x8ACC, "BRUX"},
      {0x000B, "KEZ-429PCMCIA"},
      {0x000C, "ZAV-1553PCMCIA/B (Zkh)"},
      {0x000D, "ZAV-1553PCMCIA/EP"},
      {0x0014, "ZAV-1553PCMCIA/Jx"},
  };
  ASSERT_EQ(sizeof rows / sizeof rows[0], 39u);
  for (const auto& r : rows) {
    EXPECT_STREQ(ZoltBoardName(r.type), r.name) << r.type;
    EXPECT_LT(strlen(r.name), 23u);
  }
  for (WORD t : {0x0000, 0x4010, 0xE405, 0x5500, 0xFFFF}) EXPECT_EQ(ZoltBoardName(t), nullptr) << t;
}

TEST(BoardNames, ModuleNamesByTypeAndFamily) {
  const struct {
    WORD type;
    const char* zolt;
    const char* quaz;
  } rows[] = {
      {0, "(no module found)", "(no module found)"}, {1, "MZK561", "MZK561"},
      {2, "MZKSerial", "MZKSerial"},                 {3, "MZK1553Zkh", "MQK1553Zkh"},
      {4, "MZK429Vyk", "MQK429Vyk"},                 {5, "MZK1553Jx[S]", "MQK1553Jx[S]"},
      {6, "MZKPelto", "MQKPelto"},                   {7, "MZK708", "MQK708"},
      {8, "MZK825CAN", "MQK825CAN"},                 {9, "MZKH009", "MQKH009"},
      {10, "MQKADDA", "MQKADDA"},                    {11, "", ""},
      {12, "MZKCAN", "MZKCAN"},                      {13, "MZKDiscrete", "MQKDiscrete"},
      {14, "MZKETH", "MZKETH"},                      {15, "MQKMEM", "MQKMEM"},
      {16, "", ""},                                  {18, "MZKSerialPlus", "MQKSerial"},
      {23, "MZK717", "MQK717"},                      {26, "AFDX-Rx", "AFDX-Rx"},
      {27, "ETHPCIe", "ETHPCIe"},                    {28, "AFDX-Tx", "AFDX-Tx"},
      {30, "", ""},                                  {31, "(no module found)", "(no module found)"},
      {32, "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_STREQ(ZoltModuleName(r.type, kZoltFamily), r.zolt) << r.type;
    EXPECT_STREQ(ZoltModuleName(r.type, 0), r.zolt) << r.type;
    EXPECT_STREQ(ZoltModuleName(r.type, kQuazFamily), r.quaz) << r.type;
  }
}

TEST(BoardNames, QuazMarkOffsets) {
  WORD want[32] = {};
  want[3] = 0xFFFA;
  want[4] = want[9] = 0xFFFC;
  want[5] = want[6] = 0x70FC;
  want[7] = 0x08FC;
  want[8] = want[10] = want[15] = want[23] = 0x007C;
  want[13] = 0x00FC;
  want[18] = 0x10FC;
  for (WORD t = 0; t < 32; ++t) EXPECT_EQ(ZoltModIdOffset(t), want[t]) << t;
  EXPECT_EQ(ZoltModIdOffset(40), 0);
}

}  // namespace
