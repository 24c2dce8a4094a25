// test_kerneldev.cpp: the device table against the driver stand-in: opens
// and their counts, bank mapping into reserved windows, module types, sizes
// and the refusals of bad input.
#include "kerneldev.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kernelboard.h"
#include "kernelinternal.h"
#include "zavsysio.h"
#include "zolterrcodes.h"

namespace {

// Every test reloads kTwoCarriers and closes all devices afterwards, so open counts and mappings
// never carry over between tests.
class KernelDevice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LoadBoard(kTwoCarriers), ""); }
  void TearDown() override { CloseAllKernelDevices(); }
};

// The permissions that /proc/self/maps shows for the page holding `p`.
std::string PagePermissions(const void* p) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  while (std::getline(maps, line)) {
    uintptr_t lo = 0, hi = 0;
    char perms[8] = {};
    // Each maps line reads "lo-hi perms ..."; %7s keeps the permission field within perms[8]. A
    // reserved window shows "---p" and a live shared bank mapping shows "rw-s".
    if (sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) == 3 && a >= lo && a < hi)
      return perms;
  }
  return "unmapped";
}

TEST_F(KernelDevice, OpensAreCountedAndTheLastCloseUnmapsAndClosesTheNode) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  ASSERT_EQ(OpenKernelDevice(0), 0);
  EXPECT_EQ(DevInfo[0].dwRefCount, 2u);
  // Two counted opens share a single descriptor on the node.
  EXPECT_EQ(zavlink_open_descriptors(0), 1);
  void* bank0 = nullptr;
  ASSERT_EQ(MapMemory(0, &bank0, 0), 0);

  ASSERT_EQ(CloseKernelDevice(0), 0);
  EXPECT_TRUE(DevInfo[0].fDeviceOpen);
  EXPECT_EQ(DevInfo[0].physMem[0], bank0);
  // The write would fault if the first of two closes had unmapped the bank.
  static_cast<volatile uint16_t*>(bank0)[0] = 0x1234;  // still mapped

  ASSERT_EQ(CloseKernelDevice(0), 0);
  EXPECT_FALSE(DevInfo[0].fDeviceOpen);
  EXPECT_EQ(DevInfo[0].physMem[0], nullptr);
  EXPECT_EQ(zavlink_open_descriptors(0), 0);
  EXPECT_EQ(CloseKernelDevice(0), ekernelbadparam);
  // The window stays reserved and inaccessible, never handed back to be
  // reused by anything else.
  EXPECT_EQ(PagePermissions(bank0), "---p");
}

TEST_F(KernelDevice, TheFirstOpenRecordsModuleTypesByBankAndLeavesNoBankMapped) {
  const uint32_t from = zavlink_log_count();
  ASSERT_EQ(OpenKernelDevice(0), 0);
  // Indexed by bank: module 0 in bank 0, module 1 in bank 1, module 4 in bank 5, module 5 in bank
  // 6 and module 7 in bank 8, as the board lists them; every other bank reads 0.
  const DWORD want[ZAV_BANKS] = {4, 4, 0, 0, 0, 26, 7, 0, 28};
  for (int bank = 0; bank < ZAV_BANKS; ++bank) {
    SCOPED_TRACE(bank);
    EXPECT_EQ(DevInfo[0].dwDPRType[bank], want[bank]);
    EXPECT_EQ(DevInfo[0].physMem[bank], nullptr);
  }
  // The node is opened for reading and writing.
  const auto log = LogSince(from);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].op, uint32_t{ZAVLINK_OP_OPEN});
  // O_ACCMODE masks off the other open flags before the comparison.
  EXPECT_EQ(log[0].arg & O_ACCMODE, O_RDWR);
  // A further open asks the driver nothing.
  const uint32_t again = zavlink_log_count();
  ASSERT_EQ(OpenKernelDevice(0), 0);
  EXPECT_EQ(zavlink_log_count(), again);
}

TEST_F(KernelDevice, MappingReturnsTheBankAndAMappedBankAnswersWithoutARequest) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  void* p = nullptr;
  const uint32_t from = zavlink_log_count();
  ASSERT_EQ(MapMemory(0, &p, 1), 0);
  EXPECT_EQ(CountOps(from, 1), 2);  // the bank, then bank 0
  // Every request the mapping made is a bank-info query; it issues nothing else.
  for (const zavlink_log_entry& e : LogSince(from)) EXPECT_EQ(e.code, ZAV_IOCTL_GET_BANK_INFO);
  EXPECT_EQ(DevInfo[0].offsetFromStartOfCard[1], 0x8000u);
  EXPECT_EQ(DevInfo[0].dwLength[1], 0x8000u);

  static_cast<volatile uint32_t*>(p)[3] = 0xCAFEF00D;
  uint32_t seen = 0;
  ASSERT_EQ(zavlink_read_bank(0, 1, 12, &seen, 4), 0);
  EXPECT_EQ(seen, 0xCAFEF00Du);

  const uint32_t before = zavlink_log_count();
  void* again = nullptr;
  ASSERT_EQ(MapMemory(0, &again, 1), 0);
  EXPECT_EQ(again, p);
  EXPECT_EQ(zavlink_log_count(), before);
}

TEST_F(KernelDevice, ABankMapsAgainAtTheSameAddressAfterACloseAndANewOpen) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  void* first = nullptr;
  ASSERT_EQ(MapMemory(0, &first, 5), 0);
  static_cast<volatile uint16_t*>(first)[0] = 0xBEEF;
  ASSERT_EQ(CloseKernelDevice(0), 0);
  EXPECT_EQ(PagePermissions(first), "---p");

  ASSERT_EQ(OpenKernelDevice(0), 0);
  void* second = nullptr;
  ASSERT_EQ(MapMemory(0, &second, 5), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(static_cast<volatile uint16_t*>(second)[0], 0xBEEF);
  EXPECT_EQ(PagePermissions(second), "rw-s");

  // UnMapMemory leaves the device open and the window reserved.
  ASSERT_EQ(UnMapMemory(0), 0);
  EXPECT_EQ(PagePermissions(second), "---p");
  void* third = nullptr;
  ASSERT_EQ(MapMemory(0, &third, 5), 0);
  EXPECT_EQ(third, first);
}

TEST_F(KernelDevice, ABankThatGrewBetweenOpensIsMappedWhereNothingElseLives) {
  // Device 1 is reloaded with a 0x1000-byte bank 5 so the later reload can grow it to 0x3000.
  ASSERT_EQ(LoadBoard("device 1\nbank 0 0x90000000 0x1000\nbank 5 0x90002000 0x1000\n"), "");
  ASSERT_EQ(OpenKernelDevice(1), 0);
  void* small = nullptr;
  ASSERT_EQ(MapMemory(1, &small, 5), 0);
  ASSERT_EQ(CloseKernelDevice(1), 0);
  // The page after the old window belongs to someone else; the grown bank
  // must not be mapped over it.
  BYTE* const after = static_cast<BYTE*>(small) + 0x1000;
  void* sentinel = MAP_FAILED;
  // The sentinel is placed only on a free page; MAP_FIXED_NOREPLACE fails rather than replace an
  // existing mapping.
  if (PagePermissions(after) == "unmapped") {
    sentinel =
        mmap(after, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(sentinel, static_cast<void*>(after));
  }

  ASSERT_EQ(LoadBoard("device 1\nbank 0 0x90000000 0x1000\nbank 5 0x90002000 0x3000\n"), "");
  ASSERT_EQ(OpenKernelDevice(1), 0);
  void* big = nullptr;
  ASSERT_EQ(MapMemory(1, &big, 5), 0);
  static_cast<volatile BYTE*>(big)[0x2FFF] = 0xA5;
  BYTE seen = 0;
  ASSERT_EQ(zavlink_read_bank(1, 5, 0x2FFF, &seen, 1), 0);
  EXPECT_EQ(seen, 0xA5);
  // Whoever owns that page (the sentinel, or the stand-in's own memory, which
  // reloading the board may release), the grown bank does not cover it.
  const BYTE* const grown = static_cast<const BYTE*>(big);
  EXPECT_FALSE(after >= grown && after < grown + 0x3000);
  if (sentinel != MAP_FAILED) {
    EXPECT_EQ(PagePermissions(after), "r--p");
    munmap(sentinel, 4096);
  }
}

TEST_F(KernelDevice, ABankOffAPageBoundaryIsReachedThroughItsAdjustedAddress) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  void* p = nullptr;
  ASSERT_EQ(MapMemory(0, &p, 6), 0);
  ASSERT_NE(DevInfo[0].physMem[6], nullptr);
  // physMem keeps the page-aligned base of the mapping, while the caller gets that base plus
  // 0x100.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(DevInfo[0].physMem[6]) % 4096, 0u);
  EXPECT_EQ(static_cast<BYTE*>(p),
            static_cast<BYTE*>(DevInfo[0].physMem[6]) + kUnalignedBankAdjust);
  EXPECT_EQ(DevInfo[0].dwPhysAdjustFactor[6], kUnalignedBankAdjust);
  // The mapped length includes the adjustment: 0x400 + 0x100 = 0x500.
  EXPECT_EQ(DevInfo[0].dwLength[6], 0x400u + kUnalignedBankAdjust);
  // 0x80021100 minus bank 0's start 0x80000000 gives 0x21100.
  EXPECT_EQ(DevInfo[0].offsetFromStartOfCard[6], 0x21100u);

  const uint8_t pattern[4] = {1, 2, 3, 4};
  // Offsets 0x3FC to 0x3FF are the last four bytes of the 0x400-byte bank.
  ASSERT_EQ(zavlink_write_bank(0, 6, 0x3FC, pattern, 4), 0);
  EXPECT_EQ(memcmp(static_cast<BYTE*>(p) + 0x3FC, pattern, 4), 0);

  unsigned long size = 0;
  ASSERT_EQ(GetBankRamSize(0, &size, 6), 0);
  // GetBankRamSize reports the board's size, without the adjustment.
  EXPECT_EQ(size, 0x400u);
}

TEST_F(KernelDevice, RamSizeIsBankZeroAsLastMapped) {
  ASSERT_EQ(OpenKernelDevice(1), 0);
  unsigned long size = 99;
  ASSERT_EQ(GetRamSize(1, &size), 0);
  // Before bank 0 is mapped the size reads 0; after mapping it is bank 0's 0x1000.
  EXPECT_EQ(size, 0u);
  void* p = nullptr;
  ASSERT_EQ(MapMemory(1, &p, 0), 0);
  ASSERT_EQ(GetRamSize(1, &size), 0);
  EXPECT_EQ(size, 0x1000u);
  EXPECT_EQ(Zav_Get_Last_Kernel_Error(1), 0u);
}

TEST_F(KernelDevice, AMissingNodeFailsTheOpenAndLeavesTheDeviceClosed) {
  // The board has no device 3, so the node is missing; every later call then sees a closed device.
  EXPECT_EQ(OpenKernelDevice(3), eopenkernel);
  EXPECT_FALSE(DevInfo[3].fDeviceOpen);
  void* p = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(MapMemory(3, &p, 0), ekernelbadparam);
  EXPECT_EQ(UnMapMemory(3), ekernelbadparam);
  EXPECT_EQ(GetRamSize(3, &size), ekernelbadparam);
  EXPECT_EQ(GetBankRamSize(3, &size, 0), ekernelbadparam);
  EXPECT_EQ(CloseKernelDevice(3), ekernelbadparam);

  // The injected EACCES fails one open of device 0 and the next open succeeds, so a failed open
  // leaves nothing behind.
  zavlink_inject_errno(0, ZAVLINK_OP_OPEN, EACCES, 1);
  EXPECT_EQ(OpenKernelDevice(0), eopenkernel);
  EXPECT_EQ(OpenKernelDevice(0), 0);
}

TEST_F(KernelDevice, DeviceNumbersOutsideTheTableAreRefusedEverywhere) {
  // -1 and 32 both lie outside the device table.
  for (int dev : {-1, 32}) {
    SCOPED_TRACE(dev);
    void* p = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(OpenKernelDevice(dev), ekernelbadparam);
    EXPECT_EQ(CloseKernelDevice(dev), ekernelbadparam);
    EXPECT_EQ(MapMemory(dev, &p, 0), ekernelbadparam);
    EXPECT_EQ(UnMapMemory(dev), ekernelbadparam);
    EXPECT_EQ(GetRamSize(dev, &size), ekernelbadparam);
    EXPECT_EQ(GetBankRamSize(dev, &size, 0), ekernelbadparam);
    EXPECT_EQ(Zav_Get_Last_Kernel_Error(dev), static_cast<DWORD>(ekernelbadparam));
  }
}

TEST_F(KernelDevice, BadBanksAndFailedRequestsAreRefused) {
  ASSERT_EQ(OpenKernelDevice(0), 0);
  // Preset so a refused call that wrote to p would show.
  void* p = reinterpret_cast<void*>(0x1);
  const uint32_t from = zavlink_log_count();
  EXPECT_EQ(MapMemory(0, &p, -1), ekernelbadparam);
  EXPECT_EQ(MapMemory(0, &p, 9), ekernelbadparam);
  EXPECT_EQ(MapMemory(0, nullptr, 0), ekernelbadparam);
  EXPECT_EQ(zavlink_log_count(), from);  // refused before any request
  EXPECT_EQ(p, reinterpret_cast<void*>(0x1));

  // Device 0's board lists no bank 7, so the driver cannot report it.
  EXPECT_EQ(MapMemory(0, &p, 7), ekernelcantmap);  // no such bank on the board
  EXPECT_EQ(DevInfo[0].physMem[7], nullptr);
  // One bank-info request fails with EIO; the map of bank 0 after it succeeds again.
  zavlink_inject_errno(0, 1, EIO, 1);
  EXPECT_EQ(MapMemory(0, &p, 0), ekernelcantmap);
  unsigned long size = 0;
  EXPECT_EQ(GetBankRamSize(0, &size, 9), ekernelcantmap);
  EXPECT_EQ(GetBankRamSize(0, &size, 7), ekernelcantmap);
  EXPECT_EQ(MapMemory(0, &p, 0), 0);
}

TEST_F(KernelDevice, ModuleTypesComeFromTheCarrierRegisterBlock) {
  WORD type = 0xFFFF;
  // Module 8 is refused as a module number before the device's open state is checked; device 40
  // yields not-open rather than a bad parameter.
  EXPECT_EQ(GetModuleType(0, 8, &type), emodnum);
  EXPECT_EQ(GetModuleType(0, 0, &type), ekerneldevicenotopen);
  EXPECT_EQ(GetModuleType(40, 0, &type), ekerneldevicenotopen);
  ASSERT_EQ(OpenKernelDevice(0), 0);
  const WORD want[ZAV_MODULES] = {4, 4, 0, 0, 26, 7, 0, 28};
  for (WORD m = 0; m < ZAV_MODULES; ++m) {
    SCOPED_TRACE(m);
    ASSERT_EQ(GetModuleType(0, m, &type), 0);
    EXPECT_EQ(type, want[m]);  // the wide bit of module 1 is not part of the type
  }
  // Reading module types does not leave bank 4 mapped.
  EXPECT_EQ(DevInfo[0].physMem[4], nullptr);

  // A board whose signature is not a carrier's still opens; it has no types.
  ASSERT_EQ(OpenKernelDevice(2), 0);
  // Device 2's signature is not a carrier's, so no types are recorded for it.
  EXPECT_EQ(DevInfo[2].dwDPRType[0], 0u);
  EXPECT_EQ(GetModuleType(2, 0, &type), ekernelnotZoltcard);
}

TEST_F(KernelDevice, TheModuleToBankRuleSkipsTheCarrierBank) {
  const int banks[ZAV_MODULES] = {0, 1, 2, 3, 5, 6, 7, 8};
  for (int m = 0; m < ZAV_MODULES; ++m) {
    EXPECT_EQ(ZavBankOfModule(m), banks[m]);
    EXPECT_EQ(ZavModuleOfBank(banks[m]), m);
  }
  EXPECT_EQ(ZavBankOfModule(8), -1);
  EXPECT_EQ(ZavModuleOfBank(ZAV_CARRIER_BANK), -1);
  EXPECT_EQ(ZavModuleOfBank(9), -1);
}

TEST_F(KernelDevice, StubsDoNothingAndSucceed) {
  HANDLE h = reinterpret_cast<HANDLE>(0x5);
  BYTE b = 7;
  WORD w = 9;
  EXPECT_EQ(Get_Event_Handle(0, &h), 0);
  EXPECT_EQ(h, reinterpret_cast<HANDLE>(0x5));
  EXPECT_EQ(Release_Event_Handle(0), 0);
  EXPECT_EQ(WriteIOByte(0, 0, 1), 0);
  EXPECT_EQ(ReadIOByte(0, 0, &b), 0);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(WriteAttributeMemory(0, 0, 1), 0);
  EXPECT_EQ(ReadAttributeMemory(0, 0, &w), 0);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(ChangeCurrentDevice(3), 0);
  // IsDMASupported reports 1 even for device 31.
  EXPECT_EQ(IsDMASupported(31), 1);
}

}  // namespace
