// test_hexdumps.cpp: hex texts of bytes, words and headers, at the edges of
// the caller's buffer length.
#include "hexdumps.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(HexText, BytesNeedThreeCharactersEachAndATerminator) {
  const BYTE bytes[] = {0x00, 0xAB, 0xFF};
  struct Case {
    int count;
    int len;
    const char* want;
  };
  // A buffer too short for the whole text gets an empty string, never a partial one. 3 bytes need
  // 3×3+1 = 10, so 9 gives ""; 1 byte needs 4. A count of 0 or -1 also gives "".
  const Case cases[] = {
      {3, 10, "00 AB FF "}, {3, 9, ""}, {1, 4, "00 "}, {1, 3, ""}, {0, 1, ""}, {-1, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " bytes in " << c.len);
    char buf[16];
    // The 'Z' fill shows that even an empty result has its terminator written.
    memset(buf, 'Z', sizeof buf);
    HexByteString(bytes, c.count, buf, c.len);
    EXPECT_STREQ(buf, c.want);
  }
}

TEST(HexText, WordsNeedFiveCharactersEachAndATerminator) {
  const WORD words[] = {1, 2, 3};
  char buf[32];
  memset(buf, 'Z', sizeof buf);
  // 3 words need 3×5+1 = 16 bytes, so a length of 15 gives "".
  HexWordString(words, 3, buf, 15);
  EXPECT_STREQ(buf, "");
  memset(buf, 'Z', sizeof buf);
  HexWordString(words, 3, buf, 16);
  EXPECT_STREQ(buf, "0001 0002 0003 ");
  EXPECT_EQ(strlen(buf), 15u);
  const WORD high[] = {0xABCD, 0xFFFF};
  HexWordString(high, 2, buf, sizeof buf);
  EXPECT_STREQ(buf, "ABCD FFFF ");
  // A zero length leaves the buffer alone: there is no room even for the terminator.
  buf[0] = 'Z';
  HexWordString(words, 1, buf, 0);
  EXPECT_EQ(buf[0], 'Z');
}

TEST(HexText, HeaderVersionChoosesTheWordCount) {
  struct Case {
    const char* name;
    unsigned char header[8];
    const char* want;
  };
  const Case cases[] = {
      {"version 0: three words",
       {0x05, 0x00, 0x34, 0x12, 0x78, 0x56, 0xEE, 0xEE},
       "0005 1234 5678 "},
      {"version 1: four words",
       {0x05, 0x20, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A},
       "2005 1234 5678 9ABC "},
      {"version 3: nothing", {0x00, 0x60, 1, 2, 3, 4, 5, 6}, ""},
      {"version 7: nothing", {0xFF, 0xFF, 1, 2, 3, 4, 5, 6}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    // The expected texts show each word built from two bytes, low byte first; versions 3 and 7
    // give "" even though the buffer is large.
    HeaderString(reinterpret_cast<const char*>(c.header), buf, sizeof buf);
    EXPECT_STREQ(buf, c.want);
  }
  const unsigned char v1[] = {0x05, 0x20, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
  char small[20];
  // A version-1 header needs 4×5+1 = 21 bytes, so 20 yields an empty string.
  HeaderString(reinterpret_cast<const char*>(v1), small, 20);
  EXPECT_STREQ(small, "") << "four words need 21 bytes";
}

}  // namespace
