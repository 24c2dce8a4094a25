// test_boardident_local.cpp: identification, names, capabilities, time-tag
// source, resets, peeks and pokes of local carriers, against the kernel
// driver stand-in.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "boardnames.h"
#include "kernelboard.h"
#include "kerneldev.h"
#include "kernelinternal.h"
#include "localfirmware.h"
#include "zavlink.h"
#include "zavzolt.h"

namespace {

// Byte offsets of three registers in the global register block. SetReg and Reg take these offsets
// to plant or read one register of a carrier.
constexpr size_t kReset = offsetof(t_globalRegsZolt, softwareReset);
constexpr size_t kClock = offsetof(t_globalRegsZolt, clocksourceSelect);
constexpr size_t kRev = offsetof(t_globalRegsZolt, fpgaRevision);

// Device 0: a PCI carrier without a board type (signature 0x4003) holding
//  module 0: type 4 in bank 0 (64 KiB), its Quaz mark word at 0xFFFC;
//  module 1: type 5, 32 bits wide, bank 1, mark at 0x70FC;
//  module 2: type 1 (no mark word), bank 2;
//  module 4: type 26 (AFDX) in bank 5; bank 0 carries the ETHPCIe mark;
//  module 5: type 13, bank 6, whose mark word at 0xFC does not read 8.
const std::string kBoard =
    CarrierBoard(0, 0x4003, 0,
                 "module 0 4\nmodule 1 5 wide\nmodule 2 1\nmodule 4 26\nmodule 5 13\n"
                 "bank 0 0x50000000 0x10000\nbank 1 0x50010000 0x10000\n"
                 "bank 2 0x50020000 0x1000\nbank 5 0x50030000 0x1000\n"
                 "bank 6 0x50040000 0x1000\n") +
    CarrierBoard(1, 0xE401, 0xE401, "module 0 4\nbank 0 0x51000000 0x10000\n") +
    CarrierBoard(2, 0x1200, 0) + CarrierBoard(3, 0x4000, 0x5502) +
    CarrierBoard(4, 0x4000, 0, "", 0x80);

// Every test starts with no kernel device open and the five carriers of kBoard loaded. LoadBoard
// returns an empty string when it accepts a description.
class LocalBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Closing first means a device left open by an earlier test cannot change how this test opens
    // or reads it.
    CloseAllKernelDevices();
    ASSERT_EQ(LoadBoard(kBoard.c_str()), "");
  }
  // Every call leaves the device as closed as it found it.
  void TearDown() override {
    // Devices 0 to 4 are the five carriers that kBoard describes.
    for (int dev = 0; dev < 5; ++dev) EXPECT_FALSE(KernelDeviceIsOpen(dev)) << dev;
  }
};

// One row of the family matrix: a signature and board type, the return code expected, then the
// type and name expected.
struct FamilyCase {
  uint16_t signature;
  uint16_t boardType;
  int rc;
  uint16_t type;
  const char* name;
};

// The rows show the rule. With board type 0, the type is the signature with its low byte cleared:
// 0x4003 gives 0x4000 and 0xE805 gives 0xE800. A nonzero board type is taken as it stands, as
// 0x4011 is. 0xAF07 is accepted as type 0xAF00 but has no name of its own.
TEST_F(LocalBoard, CarrierFamilyMatrix) {
  const FamilyCase cases[] = {
      {0x4003, 0, 0, 0x4000, "ZAV-ZoltPCI"},
      {0xE400, 0, 0, 0xE400, "ZAV-ZoltPCIe"},
      {0xE805, 0, 0, 0xE800, "ZAV-QuazPCIe"},
      {0xAF07, 0, 0, 0xAF00, "Unrecognized Board"},
      {0x4001, 0x4011, 0, 0x4011, "KEZ-429mPCI/Vyk"},
      {0x4000, 0xE404, 0, 0xE404, "KEZ-429mPCIe/Vyk[-717]"},
      {0x1200, 0, ekernelnotZoltcard, 0, "No Board Recognized"},
      {0x4000, 0x5502, ekernelnotZoltcard, 0, "No Board Recognized"},  // a remote model
      {0xE400, 0x1394, ekernelnotZoltcard, 0, "No Board Recognized"},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.signature << "/" << c.boardType);
    // Each row reloads carrier 0 with only this signature and board type, so no row sees another
    // row's registers.
    ASSERT_EQ(LoadBoard(CarrierBoard(0, c.signature, c.boardType).c_str()), "");
    // The type starts as 0xABCD, so the check below shows that a failing call leaves it unwritten.
    WORD type = 0xABCD;
    EXPECT_EQ(Get_ZoltBoard_Type(0, &type), c.rc);
    EXPECT_EQ(type, c.rc == 0 ? c.type : 0xABCD);
    char name[ZAV_ZOLT_BOARD_NAME_SIZE];
    // The name is checked even on failure: a rejected carrier still gets "No Board Recognized".
    EXPECT_EQ(Get_ZoltBoard_Name(0, name), c.rc);
    EXPECT_STREQ(name, c.name);
  }
}

// A null block gives ekernelcantmap and an all-zero block is refused. A good signature alone, such
// as 0xE812, is accepted. Once boardType is nonzero it overrides the signature in both directions.
TEST_F(LocalBoard, VerifyTakesTheBoardTypeOrElseTheSignature) {
  t_globalRegsZolt regs{};
  EXPECT_EQ(VerifyZoltSeriesBoard(nullptr), ekernelcantmap);
  EXPECT_EQ(VerifyZoltSeriesBoard(&regs), ekernelnotZoltcard);
  regs.boardSigId = 0xE812;
  EXPECT_EQ(VerifyZoltSeriesBoard(&regs), 0);
  regs.boardType = 0x5502;  // the type, when there is one, decides
  EXPECT_EQ(VerifyZoltSeriesBoard(&regs), ekernelnotZoltcard);
  regs.boardType = 0xAF01;
  regs.boardSigId = 0;
  EXPECT_EQ(VerifyZoltSeriesBoard(&regs), 0);
}

TEST_F(LocalBoard, FailuresOfTheLocalPattern) {
  WORD w = 0;
  // Carrier 2 has signature 0x1200 and no board type, so it is opened but not recognised.
  EXPECT_EQ(Get_ZoltInterface_Rev(2, &w), ekernelnotZoltcard);
  EXPECT_EQ(Get_UniqueID_PZolt(9, &w), eopenkernel);  // no such node
  // Device 40 is refused as a bad parameter, not as a device that fails to open.
  EXPECT_EQ(Get_ZoltBoard_Type(40, &w), ekernelbadparam);
  // A register bank too short to hold the board's registers is refused
  // before anything is read from it.
  EXPECT_EQ(Get_ZoltBoard_Type(4, &w), ekernelcantmap);
  // Peeks are refused on the short bank just as the type query is.
  EXPECT_EQ(PeekWORD_Zolt(4, 0, &w), ekernelcantmap);
}

TEST_F(LocalBoard, UniqueIdAndInterfaceRevision) {
  // The revision is set to a value unlike the signature, so the two results below cannot be
  // confused. The unique ID 3 matches the low bits of carrier 0's signature 0x4003, and the
  // interface revision is 0x0123 as written.
  SetReg(0, kRev, 0x0123);
  WORD w = 0;
  EXPECT_EQ(Get_UniqueID_PZolt(0, &w), 0);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(Get_ZoltInterface_Rev(0, &w), 0);
  EXPECT_EQ(w, 0x0123);
}

// One row for one module slot of carrier 0: the expected type, access width, family and name.
struct ModuleCase {
  WORD module;
  WORD type;
  WORD bits;
  WORD family;
  const char* name;
};

TEST_F(LocalBoard, ModuleTypesWidthsFamiliesAndNames) {
  // Each mark is written only in the bank its module uses. Without the word at 0xFFFC, module 0
  // would read as the Zolt family.
  SetBankWord(0, 0, 0xFFFC, 8);  // module 0: Quaz family
  SetBankWord(0, 1, 0x70FC, 8);  // module 1: low half of the 32-bit word
  SetBankWord(0, 1, 0x70FE, 0x1234);
  SetBankWord(0, 0, kEthPcieMarkOffset, kEthPcieMark);
  // Module 5's mark word reads 7, not 8, so it keeps family 4 and the Zolt name.
  SetBankWord(0, 6, 0xFC, 7);  // module 5: not marked
  const ModuleCase cases[] = {
      {0, 4, 16, 8, "MQK429Vyk"},
      {1, 5, 32, 8, "MQK1553Jx[S]"},
      {2, 1, 16, 4, "MZK561"},
      {3, 31, 16, 4, "(no module found)"},
      {4, 27, 16, 4, "ETHPCIe"},
      {5, 13, 16, 4, "MZKDiscrete"},
      {6, 31, 16, 4, "(no module found)"},
  };
  // Slots 3 and 6 hold no module and report type 31. Module 4's type 26 reads as 27 "ETHPCIe"
  // because bank 0 carries the ETHPCIe mark.
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.module);
    t_ModuleInfo info;
    // The 0x55 fill makes any field the call leaves unwritten show up as 0x5555 or a bad string.
    memset(&info, 0x55, sizeof info);
    EXPECT_EQ(Get_ZoltModule_Info(0, c.module, &info), 0);
    EXPECT_EQ(info.moduleType, c.type);
    EXPECT_EQ(info.numOfBitsAccess, c.bits);
    EXPECT_EQ(info.moduleFamily, c.family);
    EXPECT_STREQ(info.moduleNameStr, c.name);
    WORD type = 0;
    EXPECT_EQ(Get_ZoltModule_Type(0, c.module, &type), 0);
    EXPECT_EQ(type, c.type == 31 ? 0 : c.type);  // the raw type: 0 for an empty slot
  }
}

// The AFDX type is replaced only when bank 0's mark word equals kEthPcieMark. A different nonzero
// value such as 0x8024 leaves kAfdxRxType unchanged.
TEST_F(LocalBoard, AfdxTypesStayUnlessBankZeroCarriesTheMark) {
  WORD type = 0;
  EXPECT_EQ(Get_ZoltModule_Type(0, 4, &type), 0);
  EXPECT_EQ(type, kAfdxRxType);
  SetBankWord(0, 0, kEthPcieMarkOffset, 0x8024);
  EXPECT_EQ(Get_ZoltModule_Type(0, 4, &type), 0);
  EXPECT_EQ(type, kAfdxRxType);
  SetBankWord(0, 0, kEthPcieMarkOffset, kEthPcieMark);
  EXPECT_EQ(Get_ZoltModule_Type(0, 4, &type), 0);
  EXPECT_EQ(type, kEthPcieType);
}

TEST_F(LocalBoard, ModuleNumbersAbove7AreRefusedFirst) {
  WORD type = 0x77;
  // The module number is checked before the carrier. Carrier 2 is unrecognised, yet the call
  // reports emodnum, not ekernelnotZoltcard.
  EXPECT_EQ(Get_ZoltModule_Type(2, 8, &type), emodnum);  // even on a stranger
  EXPECT_EQ(type, 0x77);
  t_ModuleInfo info;
  memset(&info, 0x55, sizeof info);
  EXPECT_EQ(Get_ZoltModule_Info(0, 8, &info), emodnum);
  // Unlike Get_ZavModule_Info_Zolt, this call writes nothing into info when the module number is
  // refused.
  EXPECT_EQ(info.moduleType, 0x5555);  // untouched
  EXPECT_EQ(Reset_Module_Zolt(0, 8), emodnum);
}

TEST_F(LocalBoard, ZavModuleInfoCutsTheNameToItsBuffer) {
  // Only module 0 is marked. Module 1 keeps the Zolt family, while module 0 reads as "MQK429Vyk"
  // further down.
  SetBankWord(0, 0, 0xFFFC, 8);
  t_ZavModuleInfo info;
  char name[16];
  memset(name, 'x', sizeof name);
  // A size of 10 lets the name "MZK1553Jx[S]" keep its first 9 characters and a terminator.
  // name[10] still holds 'x', so nothing is written past the given size.
  EXPECT_EQ(Get_ZavModule_Info_Zolt(0, 1, &info, name, 10), 0);
  EXPECT_EQ(std::string(name), "MZK1553Jx");  // 9 characters and a terminator
  EXPECT_EQ(name[10], 'x');
  EXPECT_EQ(info.moduleType, 5);
  EXPECT_EQ(info.numOfBitsAccsess, 32);
  EXPECT_EQ(info.moduleFamily, 4);
  // A size of 1 leaves room only for the terminator.
  EXPECT_EQ(Get_ZavModule_Info_Zolt(0, 0, &info, name, 1), 0);
  EXPECT_EQ(name[0], '\0');
  // Sizes of 0 and -1 are refused. Writing at name+4 and checking all 16 bytes shows that no byte
  // on either side is touched.
  for (int size : {0, -1}) {
    memset(name, 'x', sizeof name);
    EXPECT_EQ(Get_ZavModule_Info_Zolt(0, 0, &info, name + 4, size), ekernelbadparam);
    EXPECT_EQ(std::string(name, sizeof name), std::string(sizeof name, 'x'));
  }
  char big[64];
  EXPECT_EQ(Get_ZavModule_Info_Zolt(0, 0, &info, big, sizeof big), 0);
  EXPECT_STREQ(big, "MQK429Vyk");
  EXPECT_EQ(Get_ZavModule_Info_Zolt(0, 9, &info, big, sizeof big), emodnum);
  // When the module number is refused, this call still fills info with kNoModuleType.
  EXPECT_EQ(info.moduleType, kNoModuleType);
}

TEST_F(LocalBoard, CheckMQKFlagStaysInsideTheModulesBank) {
  // CheckMQKFlag reads through an open device. Once the device is closed, it is refused with
  // ekernelbadparam.
  ASSERT_EQ(OpenKernelDevice(0), 0);
  t_ModuleInfo info{};
  info.numOfBitsAccess = 16;
  info.moduleFamily = 4;
  // 0xFFE is the last 16-bit word of bank 2's 4 KiB (0x1000 bytes).
  SetBankWord(0, 2, 0xFFE, 8);
  EXPECT_EQ(CheckMQKFlag(0, 2, 0xFFF, &info), 0);  // rounded down to 0xFFE, the last word
  EXPECT_EQ(info.moduleFamily, 8);
  info.moduleFamily = 4;
  EXPECT_EQ(CheckMQKFlag(0, 2, 0x1000, &info), ekernelbadparam);  // bank 2 has 4 KiB
  EXPECT_EQ(CheckMQKFlag(0, 2, 0xFFFC, &info), ekernelbadparam);
  info.numOfBitsAccess = 32;
  // The 32-bit read starts at 0xFFC, whose low half is 0. The 8 at 0xFFE is the high half, and the
  // family stays 4, so only the low half is compared with 8.
  EXPECT_EQ(CheckMQKFlag(0, 2, 0xFFE, &info), 0);  // reads the dword at 0xFFC
  EXPECT_EQ(info.moduleFamily, 4);
  EXPECT_EQ(CheckMQKFlag(0, 9, 0, &info), emodnum);
  info.numOfBitsAccess = 8;
  // With 8 bits of access no read is made, so even an offset far outside the bank succeeds.
  EXPECT_EQ(CheckMQKFlag(0, 2, 0xFFFFFF, &info), 0);  // no width, nothing read
  EXPECT_EQ(CloseKernelDevice(0), 0);
  info.numOfBitsAccess = 16;
  EXPECT_EQ(CheckMQKFlag(0, 2, 0, &info), ekernelbadparam);  // the device is not open
}

TEST_F(LocalBoard, TimeTagSource) {
  WORD source = 9;
  // Source 2 is refused before the board is looked at: carrier 2, which is unrecognised, gets the
  // same einvalttagsource.
  EXPECT_EQ(Select_Time_Tag_Source_Zolt(0, 2), einvalttagsource);
  EXPECT_EQ(Select_Time_Tag_Source_Zolt(2, 2), einvalttagsource);  // before the board
  EXPECT_EQ(Select_Time_Tag_Source_Zolt(0, 1), 0);
  EXPECT_EQ(Reg(0, kClock), 1);
  EXPECT_EQ(Get_Time_Tag_Source_Zolt(0, &source), 0);
  EXPECT_EQ(source, 1);
  SetReg(0, kClock, 0xFFFF);  // a board without the register
  EXPECT_EQ(Get_Time_Tag_Source_Zolt(0, &source), 0);
  EXPECT_EQ(source, 0);
  // Carrier 1 has board type 0xE401. Both the select and the get refuse it with enotforzavard.
  EXPECT_EQ(Select_Time_Tag_Source_Zolt(1, 0), enotforzavard);
  EXPECT_EQ(Get_Time_Tag_Source_Zolt(1, &source), enotforzavard);
}

// The rows fit one rule: module n below 4 sets bit n, and module n from 4 up sets bit n+1. Module
// 4 gives 0x20 and module 7 gives 0x100, which leaves 0x10 for the time-tag reset checked below.
TEST_F(LocalBoard, ResetsWriteTheirBits) {
  const struct {
    WORD module;
    WORD bit;
  } cases[] = {{0, 0x01}, {3, 0x08}, {4, 0x20}, {7, 0x100}};
  for (const auto& c : cases) {
    // The register is cleared before each reset, so what is read back is only the value that reset
    // wrote.
    SetReg(0, kReset, 0);
    EXPECT_EQ(Reset_Module_Zolt(0, c.module), 0);
    EXPECT_EQ(Reg(0, kReset), c.bit) << c.module;
  }
  EXPECT_EQ(Reset_Timetags_On_All_Modules_Zolt(0), 0);
  EXPECT_EQ(Reg(0, kReset), 0x10);
  EXPECT_EQ(Reset_Timetags_On_All_Modules_Zolt(2), ekernelnotZoltcard);
}

// Repetitive DMA depends on the revision: 0xE400 from rev 21, 0xE406 from 17, 0xE450 from 22.
// 0xE401 has DMA but never repetitive DMA, even at rev 99. 0xE800 and 0x4000 have no DMA at all.
TEST_F(LocalBoard, DmaCapabilities) {
  const struct {
    uint16_t type;
    uint16_t rev;
    int dma;
    int repetitive;
  } cases[] = {{0xE400, 20, 1, 0}, {0xE400, 21, 1, 1}, {0xE406, 17, 1, 1},
               {0xE406, 16, 1, 0}, {0xE450, 22, 1, 1}, {0xE450, 21, 1, 0},
               {0xE401, 99, 1, 0}, {0xE800, 99, 0, 0}, {0x4000, 99, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type << " rev " << std::dec << c.rev);
    // Signature and board type are both set to the type, so the type comes out the same under
    // either rule.
    ASSERT_EQ(LoadBoard(CarrierBoard(0, c.type, c.type).c_str()), "");
    SetReg(0, kRev, c.rev);
    EXPECT_EQ(IsDMASupported_Zolt(0), c.dma);
    EXPECT_EQ(IsRepetitiveDMASupported_Zolt(0), c.repetitive);
  }
  EXPECT_EQ(IsDMASupported_Zolt(2), 0);  // no board type: not a carrier
  // Device 9 is absent from kBoard, so both queries answer 0 rather than an error code.
  EXPECT_EQ(IsRepetitiveDMASupported_Zolt(9), 0);
}

// A plain test with no fixture: these queries take a board type, not a device. Each listed type
// gets the same answer from both.
TEST(BoardTypes, PciExpressList) {
  for (WORD t : {0xE400, 0xE401, 0xE402, 0xE406, 0xE450, 0xE664, 0xE800, 0xEF00}) {
    EXPECT_EQ(IsPciExpress_Zolt(t), 1) << t;
    EXPECT_EQ(IsExpressCard_Zolt(t), 1) << t;
  }
  for (WORD t : {0x4000, 0xE408, 0xE801, 0x0000, 0xFFFF}) {
    EXPECT_EQ(IsPciExpress_Zolt(t), 0) << t;
    EXPECT_EQ(IsExpressCard_Zolt(t), 0) << t;
  }
}

TEST_F(LocalBoard, PeekAndPokeStayInsideTheRegisterBank) {
  // The register bank here is 0x200 bytes. The odd address 0x1FF is rounded down to 0x1FE, which
  // is still inside it.
  EXPECT_EQ(PokeWORD_Zolt(0, 0x1FF, 0xBEEF), 0);  // rounded down to the last word
  EXPECT_EQ(Reg(0, 0x1FE), 0xBEEF);
  WORD w = 0;
  EXPECT_EQ(PeekWORD_Zolt(0, 0x1FE, &w), 0);
  EXPECT_EQ(w, 0xBEEF);
  EXPECT_EQ(PeekWORD_Zolt(0, 0x200, &w), ekernelbadparam);
  EXPECT_EQ(PokeWORD_Zolt(0, 0xFFFF, 1), ekernelbadparam);

  WORD words[4] = {1, 2, 3, 4};
  SetReg(0, 0x1FA, 0x1111);
  SetReg(0, 0x1FC, 0x2222);
  // Start 0x1FB rounds down to 0x1FA, so three words cover 0x1FA, 0x1FC and 0x1FE. From 0x1FC,
  // three words would end at 0x200, outside the bank.
  EXPECT_EQ(PeekWORDBuffer_Zolt(0, 0x1FB, words, 3), 0);
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_EQ(words[2], 0xBEEF);
  EXPECT_EQ(PeekWORDBuffer_Zolt(0, 0x1FC, words, 3), ekernelbadparam);
  // An address of all ones would wrap when the length is added, and it is refused.
  EXPECT_EQ(PeekWORDBuffer_Zolt(0, ~DWORD_PTR{0}, words, 1), ekernelbadparam);
  EXPECT_EQ(PeekWORDBuffer_Zolt(0, 0, words, -1), ekernelbadparam);
  // A count of 0 succeeds and reads nothing. A count of -1 is refused.
  EXPECT_EQ(PeekWORDBuffer_Zolt(0, 0, words, 0), 0);
  EXPECT_EQ(PeekWORDBuffer_Zolt(2, 0, words, 1), ekernelnotZoltcard);
}

TEST_F(LocalBoard, ExtendedInformationIsForRemoteDevicesOnly) {
  t_INSTANCE_EXTENDED_ZAVQORBINFO x;
  // Filling with 0x55 shows that the call zeroes the whole structure even while it refuses a local
  // device.
  memset(&x, 0x55, sizeof x);
  EXPECT_EQ(Get_Extended_Qorb_Info(0, &x), eNotQorbDevice);
  const t_INSTANCE_EXTENDED_ZAVQORBINFO zero{};
  EXPECT_EQ(memcmp(&x, &zero, sizeof x), 0);
  EXPECT_FALSE(IsQorbFamilyDevice_Zolt(0));
}

}  // namespace
