// test_zoltregs.cpp: the carrier register block read through its record from
// a byte image, as a mapped bank or a module-4 dump presents it.
#include "zoltregs.h"

#include <gtest/gtest.h>

namespace {

// One register check: the name shown in the trace, the byte offset where the field must lie, and a
// reader that returns the field widened to DWORD.
struct RegCase {
  const char* name;
  unsigned offset;
  DWORD (*read)(const t_globalRegsZolt&);
};

// `#field` turns the field path into the trace name. The lambda captures nothing, so it converts
// to the plain function pointer `read`. This lets one macro handle nested fields such as
// BatteryInfo.status and array elements.
#define REG(field, off)                                                     \
  RegCase {                                                                 \
#field, off, [](const t_globalRegsZolt& r) -> DWORD { return r.field; } \
  }

// Each 16-bit word of the image holds its own byte offset, little-endian; a
// 32-bit register then reads (offset + 2) << 16 | offset.
alignas(t_globalRegsZolt) unsigned char image[512];

// The image is refilled on each call, so every test starts from the same pattern. Example: bytes
// 260 and 261 hold 0x04 and 0x01, so the word at offset 260 reads 0x0104, which is 260.
const t_globalRegsZolt& Image() {
  for (unsigned off = 0; off < sizeof image; off += 2) {
    image[off] = static_cast<unsigned char>(off);
    image[off + 1] = static_cast<unsigned char>(off >> 8);
  }
  // The image is aligned for the record, so reading through this reference gives each field the
  // bytes at its own offset.
  return *reinterpret_cast<const t_globalRegsZolt*>(image);
}

}  // namespace

TEST(CarrierRegisters, SixteenBitRegistersLieAtTheirOffsets) {
  // A 16-bit field reads the word at its offset, and the image made that word equal to the offset.
  // A gap or a wrong field size moves every later field and fails from that entry on. Arrays are
  // checked at their first element and, for some, at a later one.
  const RegCase cases[] = {
      REG(boardSigId, 0),
      REG(softwareReset, 2),
      REG(interruptStatus, 4),
      REG(interruptReset, 6),
      REG(moduleInfo[0], 8),
      REG(moduleInfo[3], 14),
      REG(clocksourceSelect, 16),
      REG(reserved, 18),
      REG(IRcommand, 20),
      REG(IRsecondsOfDay, 22),
      REG(IRdaysHours, 24),
      REG(IRminsSecs, 26),
      REG(IRcontrol1, 28),
      REG(IRcontrol2, 30),
      REG(fpgaRevision, 32),
      REG(TMprescale, 34),
      REG(TMpreload, 36),
      REG(TMcontrol, 38),
      REG(TMcounter, 40),
      REG(reserved_2[0], 42),
      REG(boardType, 50),
      REG(boardInfo, 52),
      REG(reserved_3, 54),
      REG(moduleInfoSecondGroup[0], 56),
      REG(moduleInfoSecondGroup[3], 62),
      REG(reserved_4[0], 64),
      REG(moduleIntCounters[0], 88),
      REG(featureRegister, 98),
      REG(reserved_5[0], 100),
      REG(IRGenPreloadSec, 176),
      REG(IRGenPreloadHourMin, 178),
      REG(IRGenPreloadDay, 180),
      REG(IRGenPreloadCtrlLo, 182),
      REG(IRGenPreloadCtrlHi, 184),
      REG(IRGenPreloadSbsLo, 186),
      REG(IRGenPreloadSbsHi, 188),
      REG(reserved_6, 190),
      REG(IRGenStart, 192),
      REG(reserved_7[0], 194),
      REG(IRGenReadSec, 208),
      REG(IRGenReadMin, 210),
      REG(IRGenReadHour, 212),
      REG(IRGenReadDay, 214),
      REG(IRGenReadCtrlLo, 216),
      REG(IRGenReadCtrlHi, 218),
      REG(IRGenReadSbsLo, 220),
      REG(IRGenReadSbsHi, 222),
      REG(reserved_8[0], 224),
      REG(Mode, 256),
      REG(reserved_9, 258),
      REG(reserved_10[0], 264),
      REG(SerialNumber, 270),
      REG(Start, 272),
      REG(reserved_11[0], 274),
      REG(ZavZoltFwRevMajor, 284),
      REG(ZavZoltFwRevMinor, 286),
      REG(reserved_12[0], 288),
      REG(OptionsReg, 304),
      REG(reserved_13[0], 306),
      REG(BatteryInfo.request, 320),
      REG(BatteryInfo.avgCurrent, 322),
      REG(BatteryInfo.remainingCapacity, 324),
      REG(BatteryInfo.fullCapacity, 326),
      REG(BatteryInfo.status, 328),
      REG(BatteryInfo.relativeCharge, 330),
      REG(BatteryInfo.cycleCount, 332),
      REG(BatteryInfo.temperature, 334),
      REG(BatteryInfo.powerStatus, 336),
      REG(BatteryInfo.BatteryDate, 338),
      REG(BatteryInfo.BatterySerialNum, 340),
      REG(BatteryInfo.voltage, 342),
      REG(BatteryInfo.batteryType, 344),
      REG(BatteryInfo.reserved[0], 346),
      REG(BatteryInfo.reserved[2], 350),
      REG(reserved_14[0], 352),
      REG(reserved_14[62], 476),
      REG(DebugLevel, 478),
      REG(reserved_15[0], 488),
      REG(Status, 494),
  };
  const t_globalRegsZolt& regs = Image();
  for (const RegCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(regs), c.offset);
  }
}

TEST(CarrierRegisters, ThirtyTwoBitRegistersLieAtTheirOffsets) {
  const RegCase cases[] = {
      REG(CommOptions, 260), REG(MACaddress[0], 480),  REG(MACaddress[1], 484),
      REG(IPaddress, 496),   REG(reserved_16[0], 500), REG(reserved_16[1], 504),
      REG(BoardID, 508),
  };
  const t_globalRegsZolt& regs = Image();
  for (const RegCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A 32-bit field spans two words: the word at its offset in the low half and the next word in
    // the high half. Example: IPaddress at 496 reads 498 << 16 | 496.
    EXPECT_EQ(c.read(regs), (static_cast<DWORD>(c.offset + 2) << 16) | c.offset);
  }
}
