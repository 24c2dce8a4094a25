// test_boardnames.cpp: the fixed tables behind the board and module names:
// what each must satisfy, and a few names as callers have always read them.
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "boardnames.h"

namespace {

// The counter is unsigned, not WORD, so the loop up to 0xFFFF can end instead of wrapping. A null
// result means the type has no name.
TEST(BoardNames, EachNamedBoardTypeHasANameOfItsOwn) {
  std::map<std::string, unsigned> typeOfName;
  size_t longest = 0;
  for (unsigned type = 0; type <= 0xFFFF; ++type) {
    const char* name = ZoltBoardName(static_cast<WORD>(type));
    if (name == nullptr) continue;
    EXPECT_STRNE(name, "") << type;
    const auto [first, fresh] = typeOfName.emplace(name, type);
    EXPECT_TRUE(fresh) << name << " names both " << std::hex << first->second << " and " << type;
    longest = std::max(longest, strlen(name));
  }
  // Exactly 39 types are named. The longest name is 22 characters, so with its terminator it fills
  // a 23-byte buffer exactly.
  EXPECT_EQ(typeOfName.size(), 39u);
  EXPECT_EQ(longest + 1, 23u) << "the longest name and its terminator fill a caller's 23 bytes";
}

TEST(BoardNames, BoardsOfEachCapabilityHaveNames) {
  for (unsigned type = 0; type <= 0xFFFF; ++type) {
    const WORD t = static_cast<WORD>(type);
    // Revision 0xFFFF is the highest there is. Any type whose repetitive DMA starts at some
    // revision is therefore included.
    if (IsDmaBoard(t) || IsZavardBoard(t) || IsRepetitiveDmaBoard(t, 0xFFFF)) {
      EXPECT_NE(ZoltBoardName(t), nullptr) << std::hex << type;
    }
  }
}

TEST(BoardNames, NamesAsCallersHaveAlwaysReadThem) {
  const struct {
    WORD type;
    const char* name;
  } rows[] = {
      {0x4000, "ZAV-ZoltPCI"},     {0x4008, "ZoltPCI-HC"}, {0xE404, "KEZ-429mPCIe/Vyk[-717]"},
      {0xE807, "ZAV-QuazPCIe104"}, {0x8ACC, "BRUX"},       {0x000C, "ZAV-1553PCMCIA/B (Zkh)"},
  };
  for (const auto& r : rows) EXPECT_STREQ(ZoltBoardName(r.type), r.name) << r.type;
  // Types with no name return nullptr, not an empty string.
  for (WORD t : {0x0000, 0x4010, 0xE405, 0x5500, 0xFFFF}) EXPECT_EQ(ZoltBoardName(t), nullptr) << t;
}

// Type 0 and kNoModuleType share the "no module" name. Between them, an empty string marks an
// unnamed type; type 11 is one. Each family names 19 distinct types.
TEST(BoardNames, EachNamedModuleTypeHasANameOfItsOwn) {
  const std::string kNoModule = "(no module found)";
  EXPECT_EQ(ZoltModuleName(0, kZoltFamily), kNoModule);
  EXPECT_EQ(ZoltModuleName(kNoModuleType, kZoltFamily), kNoModule);
  for (WORD family : {kZoltFamily, kQuazFamily}) {
    SCOPED_TRACE(family);
    std::map<std::string, WORD> typeOfName;
    for (WORD t = 1; t < kNoModuleType; ++t) {
      const std::string name = ZoltModuleName(t, family);
      if (name.empty()) continue;
      const auto [first, fresh] = typeOfName.emplace(name, t);
      EXPECT_TRUE(fresh) << name << " names both " << first->second << " and " << t;
    }
    EXPECT_EQ(typeOfName.size(), 19u);
  }
  for (WORD t = 0; t < 32; ++t) {
    // Any family but the Quaz one reads the Zolt names.
    EXPECT_STREQ(ZoltModuleName(t, 0), ZoltModuleName(t, kZoltFamily)) << t;
    // A Quaz-family module is recognised by its mark word, so the types
    // with a mark word are exactly those that the family names as its own.
    const bool quazName = std::string(ZoltModuleName(t, kQuazFamily)).starts_with("MQK");
    EXPECT_EQ(quazName, ZoltModIdOffset(t) != 0) << t;
  }
  // Type numbers of 32 and up give an empty string, not a null pointer.
  for (WORD t : {32, 40, 0xFFFF}) EXPECT_STREQ(ZoltModuleName(t, kZoltFamily), "") << t;
}

// Some names are the same in both families (1, 10, 27). Type 5 changes its prefix from MZK to MQK,
// and type 18 changes its whole name.
TEST(BoardNames, ModuleNamesAsCallersHaveAlwaysReadThem) {
  const struct {
    WORD type;
    const char* zolt;
    const char* quaz;
  } rows[] = {
      {1, "MZK561", "MZK561"},
      {5, "MZK1553Jx[S]", "MQK1553Jx[S]"},
      {10, "MQKADDA", "MQKADDA"},
      {11, "", ""},
      {18, "MZKSerialPlus", "MQKSerial"},
      {27, "ETHPCIe", "ETHPCIe"},
  };
  for (const auto& r : rows) {
    EXPECT_STREQ(ZoltModuleName(r.type, kZoltFamily), r.zolt) << r.type;
    EXPECT_STREQ(ZoltModuleName(r.type, kQuazFamily), r.quaz) << r.type;
  }
}

// Types with no mark word give 0, as does type 40, which lies past the 32 types. Type 4's 0xFFFC,
// type 5's 0x70FC and type 13's 0x00FC are the offsets the local and remote tests plant marks at.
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
