// test_dprmsgheader.cpp: the message header's wire forms byte for byte, the
// version rules, import refusal and the version 1 debug byte.
#include "dprmsgheader.h"

#include <limits.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "errcodes.h"

namespace {

using Bytes = std::vector<BYTE>;

// Restores the debug-byte option that a test changes.
class MsgHeader : public ::testing::Test {
 protected:
  // SetUp runs before each test body, so `saved_` holds the option as the program had it, and
  // TearDown puts it back even when an expectation fails.
  void SetUp() override { saved_ = iniOptions.option_MsgHeader_DebugByte; }
  void TearDown() override { iniOptions.option_MsgHeader_DebugByte = saved_; }

 private:
  int saved_ = 0;
};

// The version is set before the command word. SetCmdWord keeps the version bits, so a version 1
// header built here reports the command with 0x2000 above it, as in 0x0012 becoming 0x2012.
CDprMsgHeader Make(unsigned version, WORD cmd, DWORD offset, WORD count) {
  CDprMsgHeader h;
  h.SetMsgHeaderVer(version);
  h.SetCmdWord(cmd);
  h.SetOffsetAddress(offset);
  h.SetNumDataElements(count);
  return h;
}

// Exports into a buffer pre-filled with 0xEE and returns all 8 bytes, so a
// version 0 export shows that it wrote exactly 6.
Bytes Export(CDprMsgHeader& h) {
  Bytes out(kMaxDprMsgHeaderSize, 0xEE);
  h.ExportToMsgHeader(out.data());
  return out;
}

// The buffer is filled with 'x' first, so a call that wrote nothing would not read as an empty
// text. The cases below show that a buffer too short for the whole text comes back as the empty
// text, not as a cut-off one.
std::string Text(const CDprMsgHeader& h, int len = 50) {
  std::vector<char> buf(len, 'x');
  h.GetMsgHeaderString(buf.data(), len);
  return buf.data();
}

void ExpectFields(const CDprMsgHeader& h, WORD cmd, WORD count, BYTE dbg, DWORD offset) {
  EXPECT_EQ(h.GetCmdWord(), cmd);
  EXPECT_EQ(h.GetNumDataElements(), count);
  EXPECT_EQ(h.GetMsgHeaderDebug(), dbg);
  EXPECT_EQ(h.GetOffsetAddress(), offset);
}

}  // namespace

TEST_F(MsgHeader, WireFormsByteForByte) {
  // With option 7, each version 1 export writes 7 into byte 7, the debug byte. A version 0 export
  // leaves bytes 6 and 7 at the 0xEE fill.
  iniOptions.option_MsgHeader_DebugByte = 7;
  struct Case {
    const char* name;
    unsigned version;
    WORD cmd;
    DWORD offset;
    WORD count;
    Bytes wire;
    const char* text;
  };
  // Version 0 goes out as command, offset, count; version 1 as command, count, offset and debug
  // byte. Every word is low byte first. Example: the v1 word read sends 0x2012 as 0x12 0x20, then
  // count 1 and offset 0x0104, then offset byte 0x00 and debug 7. The text shows bytes 6 and 7 as
  // the word 0x0700.
  const Case cases[] = {
      {"new header", 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0xEE, 0xEE}, "0000 0000 0000 "},
      {"v0 word read of module 2",
       0,
       CMDWORD_16BIT | 2,
       0x0104,
       1,
       {0x12, 0x00, 0x04, 0x01, 0x01, 0x00, 0xEE, 0xEE},
       "0012 0104 0001 "},
      {"v1 word read of module 2",
       1,
       CMDWORD_16BIT | 2,
       0x0104,
       1,
       {0x12, 0x20, 0x01, 0x00, 0x04, 0x01, 0x00, 0x07},
       "2012 0001 0104 0700 "},
      {"v0 keeps 16 offset bits",
       0,
       CMDWORD_WRITE | 4,
       0x10004,
       0x1234,
       {0x0C, 0x00, 0x04, 0x00, 0x34, 0x12, 0xEE, 0xEE},
       "000C 0004 1234 "},
      {"v1 keeps 24 offset bits",
       1,
       CMDWORD_32BIT | CMDWORD_FIFO | 7,
       0xAB123456,
       0x0203,
       {0x87, 0x21, 0x03, 0x02, 0x56, 0x34, 0x12, 0x07},
       "2187 0203 3456 0712 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDprMsgHeader h = Make(c.version, c.cmd, c.offset, c.count);
    // Version 0 is six bytes on the wire and version 1 is eight.
    EXPECT_EQ(h.GetMsgHeaderSize(), c.version == 0 ? 6 : 8);
    EXPECT_EQ(Export(h), c.wire);
    EXPECT_EQ(Text(h), c.text);
    // The offset is kept whole in host form; only the wire drops bits.
    EXPECT_EQ(h.GetOffsetAddress(), c.offset);

    CDprMsgHeader back;
    // Setting every offset bit first makes the import overwrite all of them. A bit that the wire
    // form does not carry would otherwise survive and fail the compare.
    back.SetOffsetAddress(0xFFFFFFFF);
    ASSERT_EQ(back.ImportFromMsgHeader(c.wire.data()), 0);
    // A version 0 wire keeps the low 16 offset bits and has no debug byte, so it imports with
    // debug 0. Version 1 keeps 24 bits, so 0xAB123456 comes back as 0x123456.
    ExpectFields(back, h.GetCmdWord(), c.count, c.version == 0 ? 0 : 7,
                 c.offset & (c.version == 0 ? 0xFFFFu : 0xFFFFFFu));
  }
}

TEST_F(MsgHeader, OneWordReadCommandWordAndWireBytesInBothVersions) {
  // A one-word read of module 2 at 0x0104: command word 0x0012 / 0x2012.
  CDprMsgHeader v0 = Make(0, CMDWORD_16BIT | 2, 0x0104, 1);
  EXPECT_EQ(v0.GetCmdWord(), 0x0012);
  // With option 0 the version 1 debug byte is 0, so the wire ends in 0x00.
  iniOptions.option_MsgHeader_DebugByte = 0;
  CDprMsgHeader v1 = Make(1, CMDWORD_16BIT | 2, 0x0104, 1);
  EXPECT_EQ(v1.GetCmdWord(), 0x2012);
  EXPECT_EQ(Export(v1), (Bytes{0x12, 0x20, 0x01, 0x00, 0x04, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Text(v1), "2012 0001 0104 0000 ");
}

TEST_F(MsgHeader, VersionFoldsAndRefusals) {
  struct Case {
    unsigned asked;
    int result;
    unsigned stored;
  };
  // Asked versions 2 to 7 fold to 1. Versions 8 and above return ekappluey and leave a fresh
  // header at version 0.
  const Case cases[] = {{0, 0, 0},
                        {1, 1, 1},
                        {2, 1, 1},
                        {5, 1, 1},
                        {7, 1, 1},
                        {8, ekappluey, 0},
                        {UINT_MAX, ekappluey, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    CDprMsgHeader h;
    h.SetCmdWord(0x1ABC);
    EXPECT_EQ(h.SetMsgHeaderVer(c.asked), c.result);
    EXPECT_EQ(h.GetMsgHeaderVer(), c.stored);
    EXPECT_EQ(h.GetCmdWord() & 0x1FFF, 0x1ABC);  // command bits stay
  }
  // A refusal leaves a version 1 header at version 1.
  CDprMsgHeader h;
  h.SetMsgHeaderVer(1);
  EXPECT_EQ(h.SetMsgHeaderVer(8), ekappluey);
  EXPECT_EQ(h.GetMsgHeaderVer(), 1u);
}

TEST_F(MsgHeader, CommandWordKeepsTheVersionBits) {
  CDprMsgHeader h;
  h.SetMsgHeaderVer(1);
  h.SetCmdWord(0xFFFF);
  // The low 13 bits are command bits and the bits above them hold the version. The top bits of
  // 0xFFFF are therefore replaced: 0x3FFF at version 1, 0x1FFF at version 0.
  EXPECT_EQ(h.GetCmdWord(), 0x3FFF);
  CDprMsgHeader v0;
  v0.SetCmdWord(0xFFFF);
  EXPECT_EQ(v0.GetCmdWord(), 0x1FFF);
}

TEST_F(MsgHeader, ImportRefusesUnknownVersionsAndChangesNothing) {
  for (unsigned version = 2; version <= 7; ++version) {
    SCOPED_TRACE(version);
    CDprMsgHeader h = Make(1, 0x0012, 0x123456, 9);
    h.SetMsgHeaderDebug(0x33);
    // Versions 2 to 7 fit in the first word's top three bits as version << 13, but the import
    // refuses them. The header set up before, including debug byte 0x33, must come through
    // untouched.
    const WORD first = static_cast<WORD>((version << 13) | 0x0012);
    const BYTE wire[8] = {
        static_cast<BYTE>(first), static_cast<BYTE>(first >> 8), 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(h.ImportFromMsgHeader(wire), ekappluey);
    ExpectFields(h, 0x2012, 9, 0x33, 0x123456);
  }
  CDprMsgHeader h;
  // A null wire pointer is refused as well.
  EXPECT_EQ(h.ImportFromMsgHeader(nullptr), ekappluey);
}

TEST_F(MsgHeader, ImportTakesOnTheReceivedVersion) {
  CDprMsgHeader h;
  // Bytes 4 to 6 give the 24-bit offset 0x020104. Byte 7 gives the debug byte 0x9C, which is taken
  // as received.
  const BYTE v1[8] = {0x12, 0x20, 0x05, 0x00, 0x04, 0x01, 0x02, 0x9C};
  ASSERT_EQ(h.ImportFromMsgHeader(v1), 0);
  EXPECT_EQ(h.GetMsgHeaderVer(), 1u);
  ExpectFields(h, 0x2012, 5, 0x9C, 0x020104);
  const BYTE v0[6] = {0x12, 0x00, 0x04, 0x01, 0x01, 0x00};
  // A version 0 wire turns the same header back to version 0 with debug byte 0, since that form
  // carries none.
  ASSERT_EQ(h.ImportFromMsgHeader(v0), 0);
  EXPECT_EQ(h.GetMsgHeaderVer(), 0u);
  ExpectFields(h, 0x0012, 1, 0, 0x0104);
}

TEST_F(MsgHeader, DebugByteFollowsTheOption) {
  CDprMsgHeader h = Make(1, 0x0012, 0, 1);
  h.SetMsgHeaderDebug(0x44);  // overwritten by the export
  iniOptions.option_MsgHeader_DebugByte = 7;
  EXPECT_EQ(Export(h)[7], 7);
  EXPECT_EQ(Export(h)[7], 7);
  EXPECT_EQ(h.GetMsgHeaderDebug(), 7);
  iniOptions.option_MsgHeader_DebugByte = 0x1A5;  // low 8 bits
  EXPECT_EQ(Export(h)[7], 0xA5);
  // The header text shows the stored byte and advances nothing.
  iniOptions.option_MsgHeader_DebugByte = -1;
  EXPECT_EQ(Text(h), "2012 0001 0000 A500 ");
  // With option -1, each version 1 export takes the next value of a counter, so two exports in a
  // row differ by exactly one, modulo 256.
  const BYTE first = Export(h)[7];
  char want[32];
  snprintf(want, sizeof want, "2012 0001 0000 %02X00 ", first);
  EXPECT_EQ(Text(h), want);
  EXPECT_EQ(Export(h)[7], static_cast<BYTE>(first + 1));
}

TEST_F(MsgHeader, DebugCounterAdvancesAndWrapsAcrossHeaders) {
  iniOptions.option_MsgHeader_DebugByte = -1;
  CDprMsgHeader a = Make(1, 0x0012, 0, 1);
  CDprMsgHeader b = Make(1, 0x0001, 0, 1);
  CDprMsgHeader v0 = Make(0, 0x0012, 0, 1);
  // The counter is shared by every header: exports alternate between a and b and still step by
  // one. 300 steps from any start must pass from 255 to 0 at least once.
  BYTE previous = Export(a)[7];
  bool wrapped = false;
  for (int i = 0; i < 300; ++i) {
    Export(v0);  // version 0 exports do not count
    const BYTE next = Export(i % 2 ? a : b)[7];
    ASSERT_EQ(next, static_cast<BYTE>(previous + 1)) << "export " << i;
    wrapped |= previous == 255 && next == 0;
    previous = next;
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(MsgHeader, HeaderTextNeedsRoomForEveryWord) {
  CDprMsgHeader v0 = Make(0, 0x0012, 0x0104, 1);
  // The version 0 text "0012 0104 0001 " is 15 characters plus a terminator, so 16 is the least
  // length that works. The version 1 text needs 21, so 20 is too short.
  EXPECT_EQ(Text(v0, 15), "");
  EXPECT_EQ(Text(v0, 16), "0012 0104 0001 ");
  CDprMsgHeader v1 = Make(1, 0x0012, 0x0104, 1);
  EXPECT_EQ(Text(v1, 20), "");
}
