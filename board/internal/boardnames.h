// boardnames.h: the carrier-board API's fixed tables: board names by board
// type, module names by module type and family, the offset of the Quaz-family
// mark of each module type, and the board types of each capability.
#ifndef ZAV_BOARDNAMES_H
#define ZAV_BOARDNAMES_H

#include "carrierfacts.h"
#include "wintypes.h"

enum : WORD {
  kZoltFamily = 4,  // moduleFamily of the Zolt module family
  kQuazFamily = 8,  // moduleFamily of the Quaz module family
  kQuazMark = 8,    // what a Quaz-family module's mark word reads
  kNoModuleType = ZAVZOLT_MODTYPE_NONE,
  kAfdxRxType = ZAVZOLT_MODTYPE_AFDX_RX,
  kEthPcieType = ZAVZOLT_MODTYPE_ETHERNET,  // reported for the AFDX types on a marked board
  kAfdxTxType = ZAVZOLT_MODTYPE_AFDX_TX,
  kEthPcieMark = 0x8023,  // word at kEthPcieMarkOffset of bank 0
  kEthPcieMarkOffset = 0x8E,
};

// The name of a board type, or null for a type the table does not hold.
const char* ZoltBoardName(WORD boardType);

// The name of a module type (the Quaz name when family is kQuazFamily and
// the type has one); "" for a type without a name.
const char* ZoltModuleName(WORD moduleType, WORD family);

// Module-memory offset of the word that reads 8 on Quaz-family modules of
// this type; 0 when the type has none.
WORD ZoltModIdOffset(WORD moduleType);

// True for the carrier family's high bytes 0x40, 0xAF, 0xE4 and 0xE8.
bool IsZoltFamilyByte(WORD highByte);

// The express-card boards, which have neither time-tag source nor IRIG-B.
bool IsZavardBoard(WORD boardType);

// Boards that can do DMA.
bool IsDmaBoard(WORD boardType);

// Boards that can do DMA with a fixed card address at this interface revision.
bool IsRepetitiveDmaBoard(WORD boardType, WORD interfaceRev);

#endif  // ZAV_BOARDNAMES_H
