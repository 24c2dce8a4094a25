// boardnames.cpp: the carrier-board API's fixed tables.
#include "boardnames.h"

#include <stddef.h>

namespace {

struct BoardName {
  WORD type;
  const char* name;
};

// Searched front to back by ZoltBoardName, so the first entry with a matching type wins; a type
// not listed gives nullptr, which Get_ZoltBoard_Name reports as "Unrecognized Board".
constexpr BoardName kBoardNames[] = {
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

// Names by module type; the second is the Quaz-family name where the
// family has its own.
struct ModuleName {
  const char* zolt;
  const char* quaz;
};

// Indexed directly by module type 0-31, so the array must keep exactly 32 entries in type order;
// an empty string means the type has no name.
constexpr ModuleName kModuleNames[32] = {
    /* 0 */ {"(no module found)", nullptr},
    /* 1 */ {"MZK561", nullptr},
    /* 2 */ {"MZKSerial", nullptr},
    /* 3 */ {"MZK1553Zkh", "MQK1553Zkh"},
    /* 4 */ {"MZK429Vyk", "MQK429Vyk"},
    /* 5 */ {"MZK1553Jx[S]", "MQK1553Jx[S]"},
    /* 6 */ {"MZKPelto", "MQKPelto"},
    /* 7 */ {"MZK708", "MQK708"},
    /* 8 */ {"MZK825CAN", "MQK825CAN"},
    /* 9 */ {"MZKH009", "MQKH009"},
    /* 10 */ {"MQKADDA", nullptr},
    /* 11 */ {"", nullptr},
    /* 12 */ {"MZKCAN", nullptr},
    /* 13 */ {"MZKDiscrete", "MQKDiscrete"},
    /* 14 */ {"MZKETH", nullptr},
    /* 15 */ {"MQKMEM", nullptr},
    /* 16 */ {"", nullptr},
    /* 17 */ {"", nullptr},
    /* 18 */ {"MZKSerialPlus", "MQKSerial"},
    /* 19 */ {"", nullptr},
    /* 20 */ {"", nullptr},
    /* 21 */ {"", nullptr},
    /* 22 */ {"", nullptr},
    /* 23 */ {"MZK717", "MQK717"},
    /* 24 */ {"", nullptr},
    /* 25 */ {"", nullptr},
    /* 26 */ {"AFDX-Rx", nullptr},
    /* 27 */ {"ETHPCIe", nullptr},
    /* 28 */ {"AFDX-Tx", nullptr},
    /* 29 */ {"", nullptr},
    /* 30 */ {"", nullptr},
    /* 31 */ {"(no module found)", nullptr},
};

// Offset of the mark word that CheckMQKFlag or RemoteModuleFamily reads to tell a Quaz module from
// a Zolt one; 0 means no read is made and the family stays as the caller set it.
constexpr WORD kModIdOffsets[32] = {
    0,      0,      0,      0xFFFA, 0xFFFC, 0x70FC, 0x70FC, 0x08FC,  // 0-7
    0x007C, 0xFFFC, 0x007C, 0,      0,      0x00FC, 0,      0x007C,  // 8-15
    0,      0,      0x10FC, 0,      0,      0,      0,      0x007C,  // 16-23
    0,      0,      0,      0,      0,      0,      0,      0,       // 24-31
};

// Array length comes from the template, so each fixed list can be passed without a separate count.
template <size_t N>
bool Listed(const WORD (&types)[N], WORD type) {
  for (WORD t : types) {
    if (t == type) return true;
  }
  return false;
}

}  // namespace

const char* ZoltBoardName(WORD boardType) {
  for (const BoardName& b : kBoardNames) {
    if (b.type == boardType) return b.name;
  }
  return nullptr;
}

// A type of 32 or more gives "" rather than indexing past the table; for example, type 4 with
// kQuazFamily gives "MQK429Vyk", while type 1 with that family falls back to "MZK561" because its
// quaz name is nullptr.
const char* ZoltModuleName(WORD moduleType, WORD family) {
  if (moduleType >= 32) return "";
  const ModuleName& m = kModuleNames[moduleType];
  return family == kQuazFamily && m.quaz != nullptr ? m.quaz : m.zolt;
}

// Types beyond the table give 0, the same answer as a type without a mark, so callers skip the
// family read.
WORD ZoltModIdOffset(WORD moduleType) { return moduleType < 32 ? kModIdOffsets[moduleType] : 0; }

// Expects the high byte only: callers pass type >> 8, so 0xE406 becomes 0xE4, which is listed.
bool IsZoltFamilyByte(WORD highByte) {
  static constexpr WORD kFamily[] = {0x40, 0xAF, 0xE4, 0xE8};
  return Listed(kFamily, highByte);
}

// The time-tag and IRIG calls refuse these two types with enotforzavard.
bool IsZavardBoard(WORD boardType) { return boardType == 0xE401 || boardType == 0xE402; }

// Same list as IsPciExpress_Zolt except 0xE800, which counts as express but not as DMA-capable.
bool IsDmaBoard(WORD boardType) {
  static constexpr WORD kDma[] = {0xE400, 0xE401, 0xE402, 0xE406, 0xE450, 0xE664, 0xEF00};
  return Listed(kDma, boardType);
}

// The revision is Get_ZoltInterface_Rev's value and the test is strict: 0xE400 at revision 20
// gives false and at 21 true, while 0xE664 passes at any revision.
bool IsRepetitiveDmaBoard(WORD boardType, WORD interfaceRev) {
  switch (boardType) {
    case 0xE400: return interfaceRev > 20;
    case 0xE406: return interfaceRev > 16;
    case 0xE450: return interfaceRev > 21;
    case 0xE664: return true;
    default: return false;
  }
}
