// test_inifile.cpp: the INI library against real files in the test's own
// working directory: parsing rules, typed reads, lists, writes and the
// write-back format, and the handling of the working copy.
#include "inifile.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filetext.h"

namespace {

namespace fs = std::filesystem;

// The file is truncated, so each table case starts from exactly `text`. Binary mode passes CR, FF,
// 0x1A and zero bytes through as given.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The names are sorted so a test can compare them against a fixed list and prove that no working
// copy, temporary file or backup is left.
std::vector<std::string> DirEntries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Opens `text` as t.ini, selects heading and key and reads the value.
struct Lookup {
  // -2 is a value none of these calls give here, so a failed open shows as -2 in every field.
  int heading = -2;
  int key = -2;
  int count = -2;
  std::string value;
};

Lookup Look(const std::string& text, const char* mode, const char* comment, const char* heading,
            const char* key, size_t size = 256) {
  WriteFile("t.ini", text);
  Lookup r;
  ini_fd_t fd = ini_open("t.ini", mode, comment);
  if (!fd) return r;
  r.heading = ini_locateHeading(fd, heading);
  r.key = ini_locateKey(fd, key);
  // The buffer has one byte more than `size`, so a read limited to `size` stays inside it. The '#'
  // fill shows any byte the read did not set.
  std::vector<char> buf(size + 1, '#');
  r.count = ini_readString(fd, buf.data(), size);
  // Only a successful read defines the text of the buffer.
  if (r.count >= 0) r.value = buf.data();
  EXPECT_EQ(ini_close(fd), 0);
  return r;
}

// Writes "[d]\nk=<value>" as t.ini and opens it with d/k selected.
ini_fd_t OpenValue(const std::string& value) {
  WriteFile("t.ini", "[d]\nk=" + value + "\n");
  ini_fd_t fd = ini_open("t.ini", "r", "");
  EXPECT_NE(fd, nullptr);
  EXPECT_EQ(ini_locateHeading(fd, "d"), 0);
  EXPECT_EQ(ini_locateKey(fd, "k"), 0);
  return fd;
}

std::string ReadValue(ini_fd_t fd, const char* heading, const char* key) {
  char buf[64];
  if (ini_locateHeading(fd, heading) != 0 || ini_locateKey(fd, key) != 0) return "<none>";
  return ini_readString(fd, buf, sizeof buf) < 0 ? "<unread>" : buf;
}

// The locate results are ignored on purpose. A missing heading or key is still selected by name,
// and the write then creates it.
int WriteValue(ini_fd_t fd, const char* heading, const char* key, const char* value) {
  ini_locateHeading(fd, heading);
  ini_locateKey(fd, key);
  return ini_writeString(fd, value);
}

struct ParseCase {
  const char* name;
  std::string text;
  const char* mode;
  const char* comment;
  const char* heading;
  const char* key;
  int wantHeading;  // result of ini_locateHeading
  int wantKey;      // result of ini_locateKey
  int wantCount;    // result of ini_readString
  const char* wantValue;
};

TEST(IniParse, EdgeCasesAsATable) {
  // The heading "" holds keys before the first heading as well as those under "[]". Mode "ri"
  // matches names with case; "r" does not. With a marker, a comment starts at a line start after
  // blanks, or in a value directly after = or after a blank. A marker elsewhere, or part of one,
  // is text. The parse stops at 0x1A.
  const ParseCase cases[] = {
      {"key before the first heading", "IsRemote=1\n[DEV0]\nx=2\n", "r", "", "", "IsRemote", 0, 0,
       1, "1"},
      {"blanks before a heading", "   [DEV3]\nIsRemote=1\n", "r", "", "dev3", "isremote", 0, 0, 1,
       "1"},
      {"case-sensitive heading", "[DEV3]\nIsRemote=1\n", "ri", "", "dev3", "IsRemote", -1, -1, -1,
       ""},
      {"case-sensitive key", "[DEV3]\nIsRemote=1\n", "ri", "", "DEV3", "isremote", 0, -1, -1, ""},
      {"case-sensitive exact", "[DEV3]\nIsRemote=1\n", "ri", "", "DEV3", "IsRemote", 0, 0, 1, "1"},
      {"heading without ]", "[a]\nk=1\n[b\nk=2\n", "r", "", "a", "k", 0, 0, 1, "2"},
      {"heading without ] is no heading", "[a]\nk=1\n[b\nk=2\n", "r", "", "b", "k", -1, -1, -1, ""},
      {"[] names the empty heading", "[a]\nx=1\n[]\nk=3\n", "r", "", "", "k", 0, 0, 1, "3"},
      {"rest of a heading line ignored", "[ a b ] x=1\nk=4\n", "r", "", "a b", "k", 0, 0, 1, "4"},
      {"merged headings", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n", "r", "", "a", "z", 0, 0, 1, "3"},
      {"repeated key takes the later value", "[d]\nIsRemote=0\nIsRemote=1\n", "r", "", "d",
       "IsRemote", 0, 0, 1, "1"},
      {"three blanks read as one", "[d]\nk=   \n", "r", "", "d", "k", 0, 0, 3, " "},
      {"empty value", "[d]\nk=\n", "r", "", "d", "k", 0, 0, 0, ""},
      {"names and value trimmed", "[d]\n  k  =  v w  \n", "r", "", "d", "k", 0, 0, 7, "v w"},
      {"further = belong to the value", "[d]\nk=a=b\n", "r", "", "d", "k", 0, 0, 3, "a=b"},
      {"line beginning with = defines nothing", "[d]\n=k=1\n", "r", "", "d", "k", 0, -1, -1, ""},
      {"line without = defines nothing", "[d]\nk\nj=1\n", "r", "", "d", "k", 0, -1, -1, ""},
      {"no comments: ; is part of the name", "[d]\n;IsRemote=1\n", "r", "", "d", ";IsRemote", 0, 0,
       1, "1"},
      {"comment line", "[d]\n  ;k=1\n", "r", ";", "d", ";k", 0, -1, -1, ""},
      {"comment directly after =", "[d]\nk=;c\n", "r", ";", "d", "k", 0, 0, 0, ""},
      {"comment after a blank", "[d]\nk=ab ;c\n", "r", ";", "d", "k", 0, 0, 2, "ab"},
      {"marker after a non-blank is value", "[d]\nk=ab;c\n", "r", ";", "d", "k", 0, 0, 4, "ab;c"},
      {"no marker inside names", "[d]\nk;x=1\n", "r", ";", "d", "k;x", 0, 0, 1, "1"},
      {"partial marker in a value", "[d]\nk=a /b\n", "r", "//", "d", "k", 0, 0, 4, "a /b"},
      {"partial marker at a line start", "[d]\n/k=1\n", "r", "//", "d", "/k", 0, 0, 1, "1"},
      {"two-character marker", "[d]\nk=a //b\n", "r", "//", "d", "k", 0, 0, 1, "a"},
      {"partial marker at the end of the file", "[d]\nk=a /", "r", "//", "d", "k", 0, 0, 3, "a /"},
      {"CR line ends", "[d]\rk=1\rj=2\r", "r", "", "d", "j", 0, 0, 1, "2"},
      {"CRLF line ends", "[d]\r\nk=1\r\nj=2\r\n", "r", "", "d", "k", 0, 0, 1, "1"},
      {"FF line ends", "[d]\fk=1\fj=2", "r", "", "d", "j", 0, 0, 1, "2"},
      {"0x1A ends the parse", "[d]\nk=1\x1a\nj=2\n", "r", "", "d", "j", 0, -1, -1, ""},
      {"value before 0x1A",
       "[d]\nk=12\x1a"
       "34\n",
       "r", "", "d", "k", 0, 0, 2, "12"},
      {"no line end at the end", "[d]\nk=last", "r", "", "d", "k", 0, 0, 4, "last"},
      {"copy then trim", "[d]\nk=  abc  \n", "r", "", "d", "k", 0, 0, 3, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only "copy then trim" reads with size 4. It copies at most 3 bytes, "  a" of "  abc  ", then
    // trims, giving count 3 and text "a". The count is the number of bytes copied before trimming:
    // "  v w  " counts 7 and reads "v w".
    const size_t size = std::string(c.name) == "copy then trim" ? 4 : 256;
    const Lookup r = Look(c.text, c.mode, c.comment, c.heading, c.key, size);
    EXPECT_EQ(r.heading, c.wantHeading);
    EXPECT_EQ(r.key, c.wantKey);
    EXPECT_EQ(r.count, c.wantCount);
    // The buffer's text is compared only when the read succeeds, since a failed read leaves it
    // undefined.
    if (c.wantCount >= 0) {
      EXPECT_EQ(r.value, c.wantValue);
    }
  }
}

TEST(IniParse, KeyBeforeTheFirstHeadingComesFirstOnWriteBack) {
  WriteFile("t.ini", "a=1\n[h]\nb=2\n");
  ini_fd_t fd = ini_open("t.ini", "a", "");
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(ini_locateHeading(fd, "h"), 0);
  ASSERT_EQ(ini_locateKey(fd, "b"), 0);
  ASSERT_EQ(ini_writeInt(fd, 3), 0);
  ASSERT_EQ(ini_close(fd), 0);
  // On write-back the key that stood before the first heading stays first, and every block ends
  // with an empty line, hence "a=1\n\n".
  EXPECT_EQ(ReadWholeFile("t.ini"), "a=1\n\n[h]\nb=3\n\n");
}

TEST(IniOpen, ModeTextsAndNames) {
  WriteFile("t.ini", "[d]\nk=1\n");
  const struct {
    const char* mode;
    bool opens;
  } modes[] = {{"r", true},    {"rb", true},  {"ri", true},    {"rbi", true}, {"aib", true},
               {"w", true},    {"rr", false}, {"x", false},    {"", false},   {"rbb", false},
               {"rii", false}, {"rx", false}, {nullptr, false}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode ? m.mode : "(null)");
    ini_fd_t fd = ini_open("t.ini", m.mode, "");
    EXPECT_EQ(fd != nullptr, m.opens);
    if (fd) {
      EXPECT_EQ(ini_close(fd), 0);
    }
  }
  // A null or empty name fails. So does a missing file in mode r or a; only w creates one.
  EXPECT_EQ(ini_open(nullptr, "r", ""), nullptr);
  EXPECT_EQ(ini_open("", "w", ""), nullptr);
  EXPECT_EQ(ini_open("missing.ini", "r", ""), nullptr);
  EXPECT_EQ(ini_open("missing.ini", "a", ""), nullptr);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"t.ini"}) << "nothing is left behind";

  // A null comment text is accepted by the open.
  ini_fd_t fd = ini_open("new.ini", "w", nullptr);
  ASSERT_NE(fd, nullptr);
  EXPECT_TRUE(fs::exists("new.ini")) << "mode w creates a missing file";
  EXPECT_EQ(ini_close(fd), 0);
  // Closing a new handle with nothing written leaves the created file empty.
  EXPECT_EQ(ReadWholeFile("new.ini"), "");
  EXPECT_EQ(DirEntries(), (std::vector<std::string>{"new.ini", "t.ini"}));
}

TEST(IniOpen, ZeroByteFailsTheOpenAndLeavesNothing) {
  for (const char* mode : {"r", "a", "w"}) {
    SCOPED_TRACE(mode);
    // Nine bytes with a zero byte inside the text make every mode refuse the file. The failed open
    // leaves no working copy.
    WriteFile("t.ini", std::string("[d]\nk=1\0\n", 9));
    EXPECT_EQ(ini_open("t.ini", mode, ""), nullptr);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"t.ini"});
  }
  // After 0x1A nothing is parsed, so a zero byte past it does not fail the open.
  WriteFile("t.ini", std::string("[d]\nk=1\x1a\0", 9));
  ini_fd_t fd = ini_open("t.ini", "r", "");
  EXPECT_NE(fd, nullptr) << "bytes after 0x1A are not parsed";
  ini_close(fd);
}

TEST(IniOpen, FileOf4GiBIsRefusedWithAMessage) {
  const struct {
    uint64_t length;
    const char* printed;
  } cases[] = {
      {uint64_t{1} << 32, "INI file is too large\n"},
      {(uint64_t{1} << 32) - 1, ""},  // refused too, for its zero bytes
  };
  // Both lengths are refused. At 4 GiB the open prints a message. One byte less is refused without
  // a message, because a sparse file reads back as zero bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    WriteFile("big.ini", "");
    ASSERT_EQ(truncate("big.ini", static_cast<off_t>(c.length)), 0);  // sparse: no disk used
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ini_open("big.ini", "a", ""), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"big.ini"});
    fs::remove("big.ini");
  }
}

// Each number is taken from the leading part of the value. So "12abc" is 12, and "2.5x" is 2 as an
// int and 2.5 as a double. A value with no digits fails every conversion and leaves the 7 in
// place.
TEST(IniRead, Conversions) {
  const struct {
    const char* value;
    int intRc;
    int intValue;
    int longRc;
    long longValue;
    int doubleRc;
    double doubleValue;
  } cases[] = {
      {"12abc", 0, 12, 0, 12, 0, 12.0},
      {"  -5", 0, -5, 0, -5, 0, -5.0},
      {"2.5x", 0, 2, 0, 2, 0, 2.5},
      {"4294967295", 0, -1, 0, 4294967295L, 0, 4294967295.0},  // an int keeps the low 32 bits
      {"abc", -1, 7, -1, 7, -1, 7.0},
      {"", -1, 7, -1, 7, -1, 7.0},
      {"   ", -1, 7, -1, 7, -1, 7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ini_fd_t fd = OpenValue(c.value);
    int i = 7;
    long l = 7;
    double d = 7.0;
    EXPECT_EQ(ini_readInt(fd, &i), c.intRc);
    EXPECT_EQ(i, c.intValue);
    EXPECT_EQ(ini_readLong(fd, &l), c.longRc);
    EXPECT_EQ(l, c.longValue);
    EXPECT_EQ(ini_readDouble(fd, &d), c.doubleRc);
    EXPECT_DOUBLE_EQ(d, c.doubleValue);
    ini_close(fd);
  }
}

TEST(IniRead, Bools) {
  const struct {
    const char* value;
    int rc;
    int want;
  } cases[] = {
      {"Yes", 0, 1}, {"OFF", 0, 0},    {"true", 0, 1},       {"False", 0, 0},       {"on", 0, 1},
      {"no", 0, 0},  {"1", 0, 1},      {"0", 0, 0},          {" 0 trailing", 0, 0}, {"10", -1, 9},
      {"01", -1, 9}, {"maybe", -1, 9}, {"falsehood", -1, 9}, {"", -1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ini_fd_t fd = OpenValue(c.value);
    int v = 9;
    EXPECT_EQ(ini_readBool(fd, &v), c.rc);
    EXPECT_EQ(v, c.want);
    ini_close(fd);
  }
}

TEST(IniRead, SelectionRules) {
  WriteFile("t.ini", "[d]\nk=1\n");
  ini_fd_t fd = ini_open("t.ini", "r", "");
  ASSERT_NE(fd, nullptr);
  char buf[16];
  // Nothing is selected after the open, so key lookups, reads and data lengths fail until a
  // heading is located.
  EXPECT_EQ(ini_currentHeading(fd), nullptr) << "nothing is selected after the parse";
  EXPECT_EQ(ini_locateKey(fd, "k"), -1) << "no heading selected";
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), -1);
  EXPECT_EQ(ini_dataLength(fd), -1);

  EXPECT_EQ(ini_locateHeading(fd, "x"), -1);
  EXPECT_STREQ(ini_currentHeading(fd), "x") << "a missing name is remembered";
  EXPECT_EQ(ini_locateKey(fd, "k"), -1) << "keys are looked for only in a found heading";
  EXPECT_STREQ(ini_currentKey(fd), "k");
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), -1);

  // Mode r matches names without case. The current names then give the spelling found in the file,
  // "d" and "k".
  EXPECT_EQ(ini_locateHeading(fd, "D"), 0);
  EXPECT_STREQ(ini_currentHeading(fd), "d");
  EXPECT_EQ(ini_currentKey(fd), nullptr) << "locating a heading selects no key";
  EXPECT_EQ(ini_locateKey(fd, "K"), 0);
  EXPECT_STREQ(ini_currentKey(fd), "k");
  EXPECT_EQ(ini_dataLength(fd), 1);
  // A size of 0 has no room even for the terminator and fails. Size 1 holds only the terminator,
  // so the read copies 0 characters.
  EXPECT_EQ(ini_readString(fd, buf, 0), -1);
  EXPECT_EQ(ini_readString(fd, buf, 1), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ini_writeString(fd, "2"), -1) << "mode r never writes";
  EXPECT_EQ(ini_deleteKey(fd), -1);
  EXPECT_EQ(ini_deleteHeading(fd), -1);
  EXPECT_EQ(ini_delete(fd), -1);
  EXPECT_EQ(ini_close(fd), 0);
  // Nothing done through a mode r handle reaches the file.
  EXPECT_EQ(ReadWholeFile("t.ini"), "[d]\nk=1\n");
}

TEST(IniRead, CallsWithoutAHandleFail) {
  char buf[8];
  int i = 0;
  long l = 0;
  double d = 0;
  EXPECT_EQ(ini_close(nullptr), -1);
  EXPECT_EQ(ini_flush(nullptr), -1);
  EXPECT_EQ(ini_locateHeading(nullptr, "a"), -1);
  EXPECT_EQ(ini_locateKey(nullptr, "a"), -1);
  EXPECT_EQ(ini_currentHeading(nullptr), nullptr);
  EXPECT_EQ(ini_currentKey(nullptr), nullptr);
  EXPECT_EQ(ini_readString(nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(ini_readInt(nullptr, &i), -1);
  EXPECT_EQ(ini_readLong(nullptr, &l), -1);
  EXPECT_EQ(ini_readDouble(nullptr, &d), -1);
  EXPECT_EQ(ini_readBool(nullptr, &i), -1);
  EXPECT_EQ(ini_writeString(nullptr, "a"), -1);
  EXPECT_EQ(ini_writeInt(nullptr, 1), -1);
  EXPECT_EQ(ini_writeLong(nullptr, 1), -1);
  EXPECT_EQ(ini_writeDouble(nullptr, 1), -1);
  EXPECT_EQ(ini_writeBool(nullptr, 1), -1);
  EXPECT_EQ(ini_dataLength(nullptr), -1);
  EXPECT_EQ(ini_deleteKey(nullptr), -1);
  EXPECT_EQ(ini_deleteHeading(nullptr), -1);
  EXPECT_EQ(ini_delete(nullptr), -1);
  EXPECT_EQ(ini_append(nullptr, nullptr), -1);
  EXPECT_EQ(ini_listDelims(nullptr, ","), -1);
  EXPECT_EQ(ini_listLength(nullptr), -1);
  EXPECT_EQ(ini_listIndex(nullptr, 0), -1);
}

// Reads every element of d/k with `delims` as a list.
std::vector<std::string> ListOf(const std::string& value, const char* delims) {
  ini_fd_t fd = OpenValue(value);
  // Setting delimiters turns list reading on for the handle, so each read returns the next element
  // of the selected value.
  ini_listDelims(fd, delims);
  const int n = ini_listLength(fd);
  std::vector<std::string> out;
  char buf[64];
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(ini_readString(fd, buf, sizeof buf), 0);
    out.push_back(buf);
  }
  // A read after the last element fails. An empty value is a list of length 0, and its read still
  // returns the empty text with count 0.
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), n == 0 ? 0 : -1) << "a read past the last element";
  ini_close(fd);
  return out;
}

TEST(IniList, Splitting) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ListOf("a,b,c", ","), (V{"a", "b", "c"}));
  EXPECT_EQ(ListOf("a,,b", ","), (V{"a", "", "b"})) << "delimiters in a row make an empty element";
  EXPECT_EQ(ListOf("a,b,", ","), (V{"a", "b", ""})) << "a delimiter at the end makes one";
  EXPECT_EQ(ListOf("a   b \t c", " \t"), (V{"a", "b", "c"})) << "whitespace runs count as one";
  EXPECT_EQ(ListOf(" a , b ", ","), (V{"a", "b"})) << "the value and each element are trimmed";
  EXPECT_EQ(ListOf("a:b;c", ":;"), (V{"a", "b", "c"}));
  EXPECT_EQ(ListOf("", ","), V{}) << "an empty value is an empty list";
}

TEST(IniList, IndexLengthAndConversions) {
  WriteFile("t.ini", "[d]\nk=10, 20 ,x\ne=\n");
  ini_fd_t fd = ini_open("t.ini", "r", "");
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(ini_listIndex(fd, 0), -1) << "lists are off";
  // Delimiters may be set before anything is selected and apply to each key selected later.
  ASSERT_EQ(ini_listDelims(fd, ","), 0);
  ini_locateHeading(fd, "d");
  EXPECT_EQ(ini_listLength(fd), -1) << "no key selected";
  ini_locateKey(fd, "k");
  EXPECT_EQ(ini_listLength(fd), 3);
  // Before any read, the data length is that of the first element, "10". After a read it is that
  // of the next element, untrimmed: " 20 " counts 4.
  EXPECT_EQ(ini_dataLength(fd), 2);
  int v = 0;
  EXPECT_EQ(ini_readInt(fd, &v), 0);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(ini_dataLength(fd), 4) << "the current element, untrimmed";
  EXPECT_EQ(ini_readInt(fd, &v), 0);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(ini_readInt(fd, &v), -1) << "x is no number";
  EXPECT_EQ(ini_readInt(fd, &v), -1) << "past the last element";
  // Index 3 lies past the three elements. Index 1 goes back to " 20 ", which reads as "20" with
  // count 4.
  EXPECT_EQ(ini_listIndex(fd, 3), -1);
  EXPECT_EQ(ini_listIndex(fd, 1), 0);
  char buf[8];
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "20");

  ini_locateKey(fd, "e");
  EXPECT_EQ(ini_listLength(fd), 0);
  EXPECT_EQ(ini_dataLength(fd), 0);
  EXPECT_EQ(ini_listIndex(fd, 0), -1);
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), 0);
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), 0) << "an empty list reads as the empty text";

  ASSERT_EQ(ini_listDelims(fd, ""), 0);
  ini_locateKey(fd, "k");
  // An empty delimiter text turns lists off. The whole value "10, 20 ,x" is then 9 bytes and
  // counts as one element.
  EXPECT_EQ(ini_dataLength(fd), 9) << "lists off: the whole value";
  EXPECT_EQ(ini_listLength(fd), 1);
  ini_close(fd);
}

TEST(IniWrite, WriteBackFormat) {
  // On write-back the comment line and the empty line are dropped and names and values are
  // trimmed, so the file then starts at "top=1".
  WriteFile("t.ini", "; a comment\n\ntop = 1\n[s]\n  ab = x \n\n[t]\nk=v\n");
  ini_fd_t fd = ini_open("t.ini", "a", ";");
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(ini_locateHeading(fd, "s"), 0);
  // A failed locate still names the key, so the next write adds it under [s].
  EXPECT_EQ(ini_locateKey(fd, "abcdef"), -1);
  ASSERT_EQ(ini_writeInt(fd, -2), 0);
  ASSERT_EQ(ini_locateKey(fd, "a_name_far_longer_than_the_rest"), -1);
  ASSERT_EQ(ini_writeBool(fd, 1), 0);
  ASSERT_EQ(ini_locateHeading(fd, "new"), -1);
  // The blanks around " spaced " are dropped, and the key is written as "spaced".
  ASSERT_EQ(ini_locateKey(fd, " spaced "), -1);
  ASSERT_EQ(ini_writeDouble(fd, 1.5), 0);
  ASSERT_EQ(ini_locateKey(fd, "l"), -1);
  // A long is written in decimal, a double with six decimals (1.5 as "1.500000") and a bool as
  // "true".
  ASSERT_EQ(ini_writeLong(fd, 1234567890123L), 0);
  ASSERT_EQ(ini_locateKey(fd, "s"), -1);
  // Written back as "padded", without its blanks.
  ASSERT_EQ(ini_writeString(fd, "  padded  "), 0);
  ASSERT_EQ(ini_close(fd), 0);
  // Widths: [s] averages (2+6+31)/3 = 13, no name lies between 13 and 23;
  // [new] averages (6+1+1)/3 = 2, raised to 6.
  EXPECT_EQ(ReadWholeFile("t.ini"),
            "top=1\n\n"
            "[s]\n"
            "ab           =x\n"
            "abcdef       =-2\n"
            "a_name_far_longer_than_the_rest=true\n\n"
            "[t]\nk=v\n\n"
            "[new]\n"
            "spaced=1.500000\n"
            "l     =1234567890123\n"
            "s     =padded\n\n");
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"t.ini"}) << "the working copy is removed";
}

TEST(IniWrite, EmptyHeadingAfterOthersKeepsItsKeys) {
  WriteFile("t.ini", "[a]\nx=1\n[]\ny=2\n");
  ini_fd_t fd = ini_open("t.ini", "a", "");
  ASSERT_NE(fd, nullptr);
  ini_locateHeading(fd, "a");
  ini_locateKey(fd, "x");
  ASSERT_EQ(ini_writeString(fd, "3"), 0);
  ASSERT_EQ(ini_close(fd), 0);
  // The empty heading follows [a] here, so the write-back gives it a "[]" line. Without that line,
  // y=2 would be parsed under [a]. The lookup below checks that y still reads under "".
  EXPECT_EQ(ReadWholeFile("t.ini"), "[a]\nx=3\n\n[]\ny=2\n\n");
  EXPECT_EQ(Look(ReadWholeFile("t.ini"), "r", "", "", "y").value, "2");
}

TEST(IniWrite, Refusals) {
  WriteFile("t.ini", "[d]\nk=1\n");
  ini_fd_t fd = ini_open("t.ini", "a", "");
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(ini_writeString(fd, "x"), -1) << "no heading selected";
  ini_locateHeading(fd, "d");
  EXPECT_EQ(ini_writeString(fd, "x"), -1) << "no key selected";
  ini_locateKey(fd, "k");
  for (const char* bad : {"a\nb=c", "a\rb", "a\fb",
                          "a\x1a"
                          "b",
                          "\n"}) {
    EXPECT_EQ(ini_writeString(fd, bad), -1) << "a line end or 0x1A would change the file";
  }
  EXPECT_EQ(ini_writeString(fd, nullptr), -1);
  // A bool write takes only 0 and 1.
  EXPECT_EQ(ini_writeBool(fd, 2), -1);
  // Blank keys, and keys holding =, [ or a line end, are refused, since none of them would read
  // back as that key.
  for (const char* badKey : {"   ", "a=b", "[x]", "a\nb"}) {
    ini_locateKey(fd, badKey);
    EXPECT_EQ(ini_writeString(fd, "v"), -1) << badKey;
  }
  // A heading holding ] is refused: its heading line would end at the first ].
  ini_locateHeading(fd, "x]y");
  ini_locateKey(fd, "k");
  EXPECT_EQ(ini_writeString(fd, "v"), -1);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.ini"), "[d]\nk=1\n") << "nothing refused reaches the file";
}

TEST(IniWrite, TextTheCommentMarkerWouldCutIsRefused) {
  const struct {
    const char* comment;
    const char* heading;
    const char* key;
    const char* value;
    // Whether the write must succeed. A refused write must leave the file's "old" value in place.
    bool taken;
  } cases[] = {
      {";", "d", "k", "a ;b", false},   {";", "d", "k", ";b", false},
      {";", "d", "k", "a\t;b", false},  {";", "d", "k", "  ;b", false},
      {";", "d", "k", "a;b", true},     {";", "d", "k", "a; b", true},
      {"//", "d", "k", "a //b", false}, {"//", "d", "k", "http://host/x", true},
      {"//", "d", "k", "a /b/", true},  {"", "d", "k", "a ;b", true},
      {";", "d", ";k", "v", false},     {";", "d", " ;k", "v", false},
      {";", "d", "k;x", "v", true},     {"x=", "d", "x", "v", false},
      {"[x", "x1", "k", "v", false},    {";", "h;x", "k", "v", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comment) + " [" + c.heading + "] " + c.key + "=" + c.value);
    // Each case rewrites the file, so a refused write shows up as k still reading "old".
    WriteFile("t.ini", "[d]\nk=old\n");
    ini_fd_t fd = ini_open("t.ini", "a", c.comment);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(WriteValue(fd, c.heading, c.key, c.value), c.taken ? 0 : -1);
    ASSERT_EQ(ini_close(fd), 0);
    // The file is reopened with the same marker, so the value is parsed as a later reader would
    // parse it.
    fd = ini_open("t.ini", "r", c.comment);
    ASSERT_NE(fd, nullptr);
    // Only a taken write to d/k replaces "old". Any other taken write adds a heading or key of its
    // own.
    const bool overwrites = c.taken && std::string(c.heading) == "d" && std::string(c.key) == "k";
    EXPECT_EQ(ReadValue(fd, "d", "k"), overwrites ? c.value : "old");
    if (c.taken) {
      EXPECT_EQ(ReadValue(fd, c.heading, c.key), c.value) << "read back whole";
    }
    ASSERT_EQ(ini_close(fd), 0);
  }
}

TEST(IniWrite, WrittenValuesReadBackBeforeTheClose) {
  ini_fd_t fd = ini_open("t.ini", "w", "");
  ASSERT_NE(fd, nullptr);
  ini_locateHeading(fd, "h");
  ini_locateKey(fd, "k");
  ASSERT_EQ(ini_writeString(fd, " first "), 0);
  EXPECT_STREQ(ini_currentHeading(fd), "h");
  EXPECT_STREQ(ini_currentKey(fd), "k");
  char buf[16];
  // Before the close the value reads back trimmed. Its count, 7, is that of the stored " first ".
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "first");
  ASSERT_EQ(ini_writeString(fd, "second"), 0);
  EXPECT_EQ(ini_locateHeading(fd, "H"), 0) << "a written heading is found";
  EXPECT_EQ(ini_locateKey(fd, "K"), 0);
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "second");
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.ini"), "[h]\nk=second\n\n");
}

TEST(IniWrite, FlushKeepsTheHandle) {
  ini_fd_t fd = ini_open("t.ini", "w", "");
  ASSERT_NE(fd, nullptr);
  ini_locateHeading(fd, "h");
  ini_locateKey(fd, "a");
  ini_writeInt(fd, 1);
  // Flush writes the file and keeps the handle open with its selection, so further writes go on.
  // The close then writes both keys.
  ASSERT_EQ(ini_flush(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.ini"), "[h]\na=1\n\n");
  ini_locateKey(fd, "b");
  ini_writeInt(fd, 2);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.ini"), "[h]\na=1\nb=2\n\n");
}

TEST(IniWrite, Deletes) {
  const std::string text = "[a]\nx=1\ny=2\n[b]\nz=3\n";
  WriteFile("t.ini", text);
  ini_fd_t fd = ini_open("t.ini", "a", "");
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(ini_deleteKey(fd), -1) << "nothing selected";
  ini_locateHeading(fd, "a");
  ini_locateKey(fd, "missing");
  EXPECT_EQ(ini_deleteKey(fd), -1) << "a remembered key is not deleted";
  ini_locateKey(fd, "x");
  EXPECT_EQ(ini_deleteKey(fd), 0);
  // Deleting a key also clears the key selection.
  EXPECT_EQ(ini_currentKey(fd), nullptr);
  EXPECT_EQ(ini_locateKey(fd, "x"), -1);
  ini_locateHeading(fd, "b");
  EXPECT_EQ(ini_deleteHeading(fd), 0);
  EXPECT_EQ(ini_locateHeading(fd, "b"), -1);
  EXPECT_EQ(ini_deleteHeading(fd), -1) << "a remembered heading is not deleted";
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.ini"), "[a]\ny=2\n\n");

  fd = ini_open("t.ini", "a", "");
  ASSERT_NE(fd, nullptr);
  // After ini_delete the close leaves no file behind.
  EXPECT_EQ(ini_delete(fd), 0);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_FALSE(fs::exists("t.ini")) << "a handle without headings deletes its file";
}

TEST(IniWrite, DeletedHeadingWrittenAgain) {
  WriteFile("t.ini", "[a]\nx=1\n");
  ini_fd_t fd = ini_open("t.ini", "a", "");
  ASSERT_NE(fd, nullptr);
  ini_locateHeading(fd, "a");
  ini_locateKey(fd, "y");
  ASSERT_EQ(ini_writeInt(fd, 2), 0);
  // Deleting the heading drops x together with the y written before. Writing under the same name
  // later makes a new [a] that holds only z.
  ASSERT_EQ(ini_deleteHeading(fd), 0);
  ini_locateHeading(fd, "a");
  ini_locateKey(fd, "z");
  ASSERT_EQ(ini_writeInt(fd, 3), 0);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.ini"), "[a]\nz=3\n\n");
}

TEST(IniWrite, AppendCopiesEveryHeadingAndKey) {
  WriteFile("src.ini", "top=0\n[a]\nx= 1 \n[b]\ny=two words\n");
  WriteFile("dst.ini", "[a]\nx=old\nw=9\n");
  ini_fd_t src = ini_open("src.ini", "r", "");
  ini_fd_t dst = ini_open("dst.ini", "a", "");
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  ini_locateHeading(src, "b");
  ini_locateKey(src, "y");
  ini_locateHeading(dst, "a");
  EXPECT_EQ(ini_append(src, dst), -1) << "the destination is read-only";
  // Every heading and key of src is written into dst. Existing keys are overwritten with trimmed
  // values (x=1), new ones are added after them, and src's keys from before its first heading land
  // under the empty heading.
  ASSERT_EQ(ini_append(dst, src), 0);
  EXPECT_STREQ(ini_currentHeading(src), "b") << "the source's selection is restored";
  EXPECT_STREQ(ini_currentKey(src), "y");
  EXPECT_STREQ(ini_currentHeading(dst), "a");
  EXPECT_EQ(ini_currentKey(dst), nullptr);
  ASSERT_EQ(ini_close(src), 0);
  ASSERT_EQ(ini_close(dst), 0);
  // The empty heading now follows [a], so it gets a "[]" line of its own.
  EXPECT_EQ(ReadWholeFile("dst.ini"), "[a]\nx=1\nw=9\n\n[]\ntop=0\n\n[b]\ny=two words\n\n");
}

TEST(IniWorkingCopy, BackupKeepsTheFormerFile) {
  WriteFile("t.ini", "[d]\nk=1\n");
  // Mode b keeps the former file under its name with the last character replaced by ~, here t.in~.
  ini_fd_t fd = ini_open("t.ini", "ab", "");
  ASSERT_NE(fd, nullptr);
  ini_locateHeading(fd, "d");
  ini_locateKey(fd, "k");
  ini_writeInt(fd, 2);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.ini"), "[d]\nk=2\n\n");
  EXPECT_EQ(ReadWholeFile("t.in~").substr(0, 8), "[d]\nk=1\n")
      << "the backup starts with the old file";

  // The backup is removed, so the next check sees whether a close makes one again.
  fs::remove("t.in~");
  fd = ini_open("t.ini", "ab", "");
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_FALSE(fs::exists("t.in~")) << "no backup of an unchanged file";

  fd = ini_open("n.ini", "wb", "");
  ASSERT_NE(fd, nullptr);
  ini_locateHeading(fd, "d");
  ini_locateKey(fd, "k");
  ini_writeInt(fd, 2);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_FALSE(fs::exists("n.in~")) << "no backup of a file the open created";
}

TEST(IniWorkingCopy, NeverTheFileItself) {
  // Replacing the last character of "cfg~" with "~" names the file itself.
  WriteFile("cfg~", "[d]\nk=1\nj=2\n");
  // The file is opened without b. The working copy must not take the file's own name, and after
  // the close only cfg~ remains, holding both keys.
  ini_fd_t fd = ini_open("cfg~", "a", "");
  ASSERT_NE(fd, nullptr);
  char buf[8];
  ini_locateHeading(fd, "d");
  ini_locateKey(fd, "j");
  EXPECT_EQ(ini_readString(fd, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "2");
  ini_locateKey(fd, "k");
  ini_writeInt(fd, 3);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("cfg~"), "[d]\nk=3\nj=2\n\n");
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"cfg~"});

  // A file that is a link to the backup's name is changed through the link.
  WriteFile("t.in~", "[d]\nk=1\n");
  fs::create_symlink("t.in~", "t.ini");
  fd = ini_open("t.ini", "ab", "");
  ASSERT_NE(fd, nullptr);
  // The write reaches t.in~ through the link. Replacing that name's last character would name the
  // file itself, so the backup appears as t.in~~.
  ASSERT_EQ(WriteValue(fd, "d", "k", "4"), 0);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("t.in~"), "[d]\nk=4\n\n");
  EXPECT_EQ(ReadWholeFile("t.in~~").substr(0, 8), "[d]\nk=1\n");
}

TEST(IniWorkingCopy, HandlesOpenAtOnceKeepTheirOwnValues) {
  // One file twice, and two files whose names differ only in the last
  // character (the backup's name is the same for both).
  const std::pair<const char*, const char*> files[] = {{"t.ini", "t.ini"}, {"t.ini", "t.inx"}};
  for (const auto& [nameA, nameB] : files) {
    SCOPED_TRACE(nameB);
    // The directory is emptied, so each pair starts with no earlier file or backup.
    for (const std::string& name : DirEntries()) fs::remove(name);
    WriteFile(nameA, "[d]\nk=a\nj=2\n");
    if (std::string(nameA) != nameB) WriteFile(nameB, "[d]\nk=b\nj=2\n");
    const std::string oldB = ReadWholeFile(nameB);
    ini_fd_t a = ini_open(nameA, "ab", "");
    ini_fd_t b = ini_open(nameB, "ab", "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(WriteValue(a, "d", "k", "written by the first handle"), 0);
    ASSERT_EQ(WriteValue(a, "new", "x", "1"), 0);
    // Offset 6 of "[d]\nk=a..." is the value's letter, so b still sees its own file's k: "a" for
    // one file, "b" for two.
    EXPECT_EQ(ReadValue(b, "d", "k"), oldB.substr(6, 1)) << "the other handle's view is its own";
    EXPECT_EQ(ReadValue(b, "d", "j"), "2");
    ASSERT_EQ(WriteValue(b, "d", "k", "second"), 0);
    EXPECT_EQ(ReadValue(a, "d", "k"), "written by the first handle");
    EXPECT_EQ(ReadValue(a, "d", "j"), "2");
    EXPECT_EQ(ReadValue(a, "new", "x"), "1");
    EXPECT_EQ(ReadValue(b, "new", "x"), "<none>");
    EXPECT_EQ(fs::exists("t.in~"), false) << "no working copy under a name while open";
    ASSERT_EQ(ini_close(a), 0);
    EXPECT_EQ(ReadWholeFile(nameA), "[d]\nk=written by the first handle\nj=2\n\n[new]\nx=1\n\n");
    ASSERT_EQ(ini_close(b), 0);
    EXPECT_EQ(ReadWholeFile(nameB), "[d]\nk=second\nj=2\n\n")
        << "the last close writes its own view";
    // Both closes write a backup under t.in~. The one left is from b's close and holds nameB's
    // former text.
    EXPECT_EQ(ReadWholeFile("t.in~").substr(0, oldB.size()), oldB)
        << "the backup of the last close";
  }
}

// lstat reports an entry's own mode, not its target's. Only the permission bits are kept.
mode_t Permissions(const char* path) {
  struct stat st {};
  EXPECT_EQ(lstat(path, &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(IniWorkingCopy, WhatStandsUnderTheBackupNameIsReplacedNeverAdopted) {
  enum class Planted { Nothing, File, Link };
  const struct {
    const char* name;
    Planted planted;
    mode_t perms;
  } cases[] = {
      {"nothing there, 0600", Planted::Nothing, 0600},
      {"nothing there, 0640", Planted::Nothing, 0640},
      {"another user's file", Planted::File, 0600},
      {"a link to a victim", Planted::Link, 0640},
  };
  const std::string planted = "[d]\nk=planted\nextra=1\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : DirEntries()) fs::remove(name);
    WriteFile("t.ini", "[d]\nk=secret\n");
    // The backup must end with this same mode, whether 0600 or 0640.
    ASSERT_EQ(chmod("t.ini", c.perms), 0);
    WriteFile("victim", "precious\n");
    ino_t plantedIno = 0;
    if (c.planted == Planted::File) {
      WriteFile("t.in~", planted);
      // A world-writable file already stands under the backup name. The open must not read it, and
      // nothing may be written into it before or at the close.
      ASSERT_EQ(chmod("t.in~", 0666), 0);
      struct stat st {};
      ASSERT_EQ(stat("t.in~", &st), 0);
      plantedIno = st.st_ino;
    } else if (c.planted == Planted::Link) {
      fs::create_symlink("victim", "t.in~");
    }

    ini_fd_t fd = ini_open("t.ini", "ab", "");
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(ReadValue(fd, "d", "extra"), "<none>") << "the planted file is not read";
    EXPECT_EQ(ReadValue(fd, "d", "k"), "secret");
    // The change is made before the close. Until the close, the planted file and the victim must
    // stay as they were.
    ASSERT_EQ(WriteValue(fd, "d", "j", "2"), 0);
    if (c.planted == Planted::File) {
      EXPECT_EQ(ReadWholeFile("t.in~"), planted) << "nothing exposed";
    }
    EXPECT_EQ(ReadWholeFile("victim"), "precious\n");
    ASSERT_EQ(ini_close(fd), 0);

    EXPECT_EQ(ReadWholeFile("t.ini"), "[d]\nk=secret\nj=2\n\n");
    EXPECT_EQ(ReadWholeFile("victim"), "precious\n") << "the link is not followed";
    struct stat st {};
    // lstat looks at the entry itself, so a remaining link would show here as not regular.
    ASSERT_EQ(lstat("t.in~", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the backup replaces the link";
    EXPECT_NE(st.st_ino, plantedIno) << "the backup is a file of its own";
    EXPECT_EQ(Permissions("t.in~"), c.perms) << "the backup has the file's permissions";
    EXPECT_EQ(ReadWholeFile("t.in~").substr(0, 13), "[d]\nk=secret\n");
    EXPECT_EQ(ReadWholeFile("t.in~").find("planted"), std::string::npos);
    const std::vector<std::string> want{"t.ini", "t.in~", "victim"};
    EXPECT_EQ(DirEntries(), want) << "no temporary file is left";
  }
}

TEST(IniWorkingCopy, ALinkedFileIsWrittenBackToTheFileTheOpenReached) {
  fs::create_directory("real");
  WriteFile("real/t.ini", "[d]\nk=1\n");
  WriteFile("victim", "precious\n");
  fs::create_symlink("real/t.ini", "link.ini");
  // The open follows the link once. From then on the handle writes back to real/t.ini, whatever
  // link.ini names later.
  ini_fd_t fd = ini_open("link.ini", "ab", "");
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(WriteValue(fd, "d", "k", "2"), 0);
  // The given name now leads elsewhere: the write-back still goes to the file.
  fs::remove("link.ini");
  fs::create_symlink("victim", "link.ini");
  // The flush must go to the file the open reached, not through the new link to victim.
  ASSERT_EQ(ini_flush(fd), 0);
  EXPECT_EQ(ReadWholeFile("real/t.ini"), "[d]\nk=2\n\n");
  EXPECT_EQ(ReadWholeFile("victim"), "precious\n");

  // A link planted in the file's place later is not followed: the close
  // fails, keeps the handle, and succeeds once the file is back.
  fs::rename("real/t.ini", "real/kept");
  fs::create_symlink("../victim", "real/t.ini");
  EXPECT_EQ(ini_close(fd), -1);
  EXPECT_EQ(ReadWholeFile("victim"), "precious\n");
  fs::remove("real/t.ini");
  fs::rename("real/kept", "real/t.ini");
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("real/t.ini"), "[d]\nk=2\n\n");
  EXPECT_EQ(ReadWholeFile("real/t.in~").substr(0, 8), "[d]\nk=1\n")
      << "the backup lies beside the file";
  EXPECT_TRUE(fs::is_symlink("link.ini"));

  // Mode "w" creates no file through a link that leads nowhere.
  fs::create_symlink("missing.ini", "dangling.ini");
  EXPECT_EQ(ini_open("dangling.ini", "w", ""), nullptr);
  EXPECT_FALSE(fs::exists("missing.ini"));
}

TEST(IniWorkingCopy, FailedWriteBackKeepsTheHandle) {
  fs::create_directory("sub");
  ini_fd_t fd = ini_open("sub/t.ini", "w", "");
  ASSERT_NE(fd, nullptr);
  ini_locateHeading(fd, "d");
  ini_locateKey(fd, "k");
  ASSERT_EQ(ini_writeString(fd, "kept"), 0);
  // Moving the directory leaves the path sub/t.ini unreachable, so the close cannot write back.
  // After the move is undone, the same handle closes with its value intact.
  fs::rename("sub", "moved");
  EXPECT_EQ(ini_close(fd), -1) << "the file cannot be opened for writing";
  fs::rename("moved", "sub");
  ASSERT_EQ(ini_close(fd), 0) << "the handle is still open and still holds the value";
  EXPECT_EQ(ReadWholeFile("sub/t.ini"), "[d]\nk=kept\n\n");
}

}  // namespace
