// carrierfacts.h: what every layer knows about the carrier hardware: the
// module number of a remote device's carrier register block, the registers
// read outside the carrier-board API (their offsets come from the register
// map record), and the board and module type codes. The lowest layer that
// reads them is the channel engine; everything above includes this header
// rather than writing a value again.
#ifndef ZAV_CARRIERFACTS_H
#define ZAV_CARRIERFACTS_H

#include <stddef.h>

#include "wintypes.h"
#include "zoltregs.h"

// A remote device serves its carrier register block as module 4.
constexpr WORD kCarrierModule = 4;

// Byte offsets in the carrier register block.
constexpr unsigned int kCarrierModuleInfoOffset = offsetof(t_globalRegsZolt, moduleInfo);
constexpr unsigned int kCarrierModuleInfoSecondGroupOffset =
    offsetof(t_globalRegsZolt, moduleInfoSecondGroup);
constexpr unsigned int kCarrierBoardTypeOffset = offsetof(t_globalRegsZolt, boardType);
constexpr unsigned int kCarrierCommOptionsOffset = offsetof(t_globalRegsZolt, CommOptions);
constexpr unsigned int kCarrierOptionsRegOffset = offsetof(t_globalRegsZolt, OptionsReg);

// OptionsReg of a remote device: what its bridge connection supports.
constexpr WORD kOptionsRegClearEom = 0x1;
constexpr WORD kOptionsRegFifo = 0x2;
constexpr WORD kOptionsReg32BitAccess = 0x4;

// A module identification word: bits 4-0 the module type, bit 5 the module
// can take 32-bit accesses.
constexpr WORD kModuleInfoTypeMask = 0x1F;
constexpr WORD kModuleInfo32BitAccess = 0x20;

// The identification word of module 0-7 in the carrier register block.
constexpr unsigned int CarrierModuleInfoOffset(unsigned int module) {
  return module < 4 ? kCarrierModuleInfoOffset + 2u * module
                    : kCarrierModuleInfoSecondGroupOffset + 2u * (module - 4u);
}

// The board-type register's values.
enum ZoltBoardType : WORD {
  ZAVZOLT_BRDTYPE_PCI = 0x4000,
  ZAVZOLT_BRDTYPE_CPCI = 0x4001,
  ZAVZOLT_BRDTYPE_ZKH_PCI = 0x4002,
  ZAVZOLT_BRDTYPE_ZKH_CPCI = 0x4003,
  ZAVZOLT_BRDTYPE_ZKH_PMC = 0x4004,
  ZAVZOLT_BRDTYPE_429_PMC = 0x4005,
  ZAVDARO_BRDTYPE_PCI = 0x4006,
  ZAVZOLT_BRDTYPE_P104P = 0x4007,
  ZAVZOLT_BRDTYPE_PCIHC = 0x4008,
  ZAVZOLT_BRDTYPE_708_PMC = 0x4009,
  ZAVZOLT_BRDTYPE_1553JX_PMC = 0x400A,
  ZAVZOLT_BRDTYPE_DISCR_PCI = 0x400D,
  ZAVZOLT_BRDTYPE_PCIE = 0xE400,
  ZAVDARO_BRDTYPE_PCIE = 0xE406,
  ZAVARD_BRDTYPE_1553JX = 0xE401,
  ZAVARD_BRDTYPE_429VYK = 0xE402,
  MINIPCIE_BRDTYPE_1553JX = 0xE403,
  MINIPCIE_BRDTYPE_429VYK = 0xE404,
  ZAVPLIM_BRDTYPE_PCIE_VPX = 0xE450,
  ZAVZOLT_BRDTYPE_PCIE64 = 0xE464,
  ZAV_BRDTYPE_664PCIE = 0xE664,
  ZAV_BRDTYPE_QUAZP104e = 0xE807,
  ZAVQUAZ_BRDTYPE_PCIe = 0xE800,
  ZAV_BRDTYPE_1394PCI = 0x1394,
  ZAV_BRDTYPE_1394PCIE = 0xEF00,
  ZAV_BRDTYPE_QORB = 0x5502,        // 1553 or 429 remote device ("ZAV-QORB")
  ZAV_BRDTYPE_TESK = 0x5505,        // "ZAV-RQORB"
  ZAV_BRDTYPE_USB_INLINE = 0x5507,  // "ZAV-1553USB/Jx"
  ZAV_BRDTYPE_QORB2 = 0x5508,
  ZAV_BRDTYPE_TESK2 = 0x5509,  // "ZAV-RQORB2"
  ZAV_BRDTYPE_BRUX = 0x8ACC,
};

// The remote devices that carry ARINC 429 modules among others, which the
// module libraries open through the bridge.
constexpr bool IsQorbBoard(WORD boardType) {
  return boardType == ZAV_BRDTYPE_QORB || boardType == ZAV_BRDTYPE_TESK ||
         boardType == ZAV_BRDTYPE_QORB2;
}

// Module types: bits 4-0 of a module identification word.
enum ZoltModuleType : WORD {
  // The type the bridge gives module 4 of a remote device, the carrier's
  // register block, without reading one.
  ZAVZOLT_MODTYPE_CARRIER = 0,
  ZAVZOLT_MODTYPE_SERIAL = 2,
  ZAVZOLT_MODTYPE_ZKH = 3,
  ZAVZOLT_MODTYPE_VYK = 4,  // ARINC 429
  ZAVZOLT_MODTYPE_JX = 5,   // MIL-STD-1553
  ZAVZOLT_MODTYPE_PELTO = 6,
  ZAVZOLT_MODTYPE_708 = 7,
  ZAVZOLT_MODTYPE_H009 = 9,
  ZAVZOLT_MODTYPE_CAN = 12,
  ZAVZOLT_MODTYPE_DIO = 13,
  ZAVZOLT_MODTYPE_MZKETHERNET = 14,
  ZAVZOLT_MODTYPE_SERIAL_PLUS = 18,
  ZAVZOLT_MODTYPE_717 = 23,
  ZAVZOLT_MODTYPE_AFDX_RX = 26,
  ZAVZOLT_MODTYPE_ETHERNET = 27,
  ZAVZOLT_MODTYPE_AFDX_TX = 28,
  ZAVZOLT_MODTYPE_NONE = 31,  // no module fitted
  // Not a type but the whole identification word of the ARINC 825 CAN
  // module: type 8 with the 32-bit access bit.
  ZAVZOLT_MODTYPE_CAN825 = 8 | kModuleInfo32BitAccess,
};

#endif  // ZAV_CARRIERFACTS_H
