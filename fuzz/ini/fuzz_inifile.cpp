// fuzz_inifile.cpp: the INI parser and readers on arbitrary files, and a
// write-back round trip: every value the parse finds must read the same after
// the file was rewritten from the index.
//
// The first input byte picks the options: bits 0-1 the comment marker, bit 2
// case-sensitive names, bits 3-4 the list delimiters. The rest is the file.
#include "inifile.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Scratch directory and file, made once in LLVMFuzzerInitialize; every input overwrites the same
// file, so no state is carried from one input to the next through the disk.
std::string g_dir;
std::string g_file;

// Runs at exit; the file is unlinked first because rmdir fails on a directory that still holds it.
void RemoveScratch() {
  unlink(g_file.c_str());
  rmdir(g_dir.c_str());
}

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || IsLineEnd(c); }

// Strips IsSpace characters from both ends; an all-space string such as " \t" becomes "".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// (heading, key) pairs as the lines suggest them; the parser decides which
// really exist.
std::vector<std::pair<std::string, std::string>> Candidates(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string heading;
  size_t i = 0;
  // The cap of 64 pairs bounds the work per input. A line ends at any of '\n', '\r' or '\f', so
  // "\r\n" leaves an empty line between them, which adds nothing.
  while (i < text.size() && out.size() < 64) {
    size_t e = i;
    while (e < text.size() && !IsLineEnd(text[e])) ++e;
    const std::string line = Trim(text.substr(i, e - i));
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      // The heading is the trimmed text between '[' and the first ']', so "[ a ]x" gives "a"; a
      // '[' line without ']' keeps the previous heading.
      if (close != std::string::npos) heading = Trim(line.substr(1, close - 1));
    } else {
      const size_t eq = line.find('=');
      // A trimmed line that starts with '=' has no key and is skipped; keys before any heading
      // pair with "".
      if (eq != std::string::npos && eq > 0) out.emplace_back(heading, Trim(line.substr(0, eq)));
    }
    i = e + 1;
  }
  return out;
}

// Reads the selected value whole, or returns false.
bool ReadWhole(ini_fd_t fd, std::string& out) {
  const int n = ini_dataLength(fd);
  if (n < 0) return false;
  // One byte more than the value's length leaves room for the terminator; the '#' fill shows up in
  // strlen if no terminator was written.
  std::vector<char> buf(static_cast<size_t>(n) + 1, '#');
  const int got = ini_readString(fd, buf.data(), buf.size());
  if (got < 0) return false;
  Check(got == n, "a whole read copies the value's length");
  Check(strlen(buf.data()) <= static_cast<size_t>(got), "trimming never lengthens");
  out = buf.data();
  return true;
}

void ExerciseReaders(ini_fd_t fd) {
  // Each size is below the 8-byte array, so small[size] is a '#' sentinel inside it; with size 1
  // only the terminator fits, so got must be 0.
  for (size_t size : {1, 2, 5}) {
    char small[8];
    memset(small, '#', sizeof small);
    const int got = ini_readString(fd, small, size);
    if (got >= 0) {
      Check(static_cast<size_t>(got) <= size - 1, "a read fits its buffer");
      Check(memchr(small, '\0', size) != nullptr, "a read is terminated");
      Check(small[size] == '#', "a read stays inside its buffer");
    }
  }
  int i;
  long l;
  double d;
  int b;
  // Their results are ignored; the calls only run the number parsers on the value.
  ini_readInt(fd, &i);
  ini_readLong(fd, &l);
  ini_readDouble(fd, &d);
  if (ini_readBool(fd, &b) == 0) Check(b == 0 || b == 1, "a bool is 0 or 1");
}

void ExerciseList(ini_fd_t fd) {
  const int n = ini_listLength(fd);
  if (n < 0) return;
  char buf[64];
  // Reads the n elements in turn; one read more must fail, and index n-1 must select while index n
  // fails.
  for (int k = 0; k < n; ++k) {
    Check(ini_readString(fd, buf, sizeof buf) >= 0, "every element reads");
  }
  if (n > 0) {
    Check(ini_readString(fd, buf, sizeof buf) == -1, "no read past the last element");
    Check(ini_listIndex(fd, static_cast<unsigned long>(n - 1)) == 0, "the last element selects");
    Check(ini_listIndex(fd, static_cast<unsigned long>(n)) == -1, "no index past the end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // mkdtemp replaces the XXXXXX in place, so tmpl afterwards names the directory it made.
  char tmpl[] = "/tmp/zavinifuzz.XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_dir = tmpl;
  g_file = g_dir + "/f.ini";
  atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kComments[] = {"", ";", "#", "//"};
  static const char* const kDelims[] = {"", ",", " ,", ":;"};
  const char* comment = kComments[data[0] & 3];
  const bool exact = (data[0] & 4) != 0;
  const char* delims = kDelims[(data[0] >> 3) & 3];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  FILE* f = fopen(g_file.c_str(), "wb");
  if (!f) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);

  ini_fd_t fd = ini_open(g_file.c_str(), exact ? "ri" : "r", comment);
  // find gives npos when the character is absent: a zero before any 0x1A makes hasZero true, a
  // zero after the first 0x1A does not, and with neither present npos < npos is false.
  const bool hasZero = text.find('\0') < text.find('\x1a');
  Check((fd == nullptr) == hasZero, "an open fails exactly for a zero byte");
  if (!fd) return 0;

  std::vector<std::pair<std::string, std::string>> found;
  std::vector<std::string> values;
  for (const auto& [heading, key] : Candidates(text)) {
    if (ini_locateHeading(fd, heading.c_str()) != 0) continue;
    if (ini_locateKey(fd, key.c_str()) != 0) continue;
    std::string value;
    Check(ReadWhole(fd, value), "a found key reads");
    found.emplace_back(heading, key);
    values.push_back(value);
    ExerciseReaders(fd);
    if (delims[0] != '\0') {
      ini_listDelims(fd, delims);
      ExerciseList(fd);
      // Clearing the delimiters lets the next found key read whole again.
      ini_listDelims(fd, nullptr);
    }
  }
  Check(ini_writeString(fd, "x") == -1, "mode r never writes");
  Check(ini_close(fd) == 0, "a read handle closes");

  // Round trip: add one key, write the file back, and read it all again.
  fd = ini_open(g_file.c_str(), exact ? "ai" : "a", comment);
  Check(fd != nullptr, "the file opens for changing");
  // Their results are not checked here; the write that follows, and its read-back after reopening,
  // are checked instead.
  ini_locateHeading(fd, "fuzz written");
  ini_locateKey(fd, "key");
  Check(ini_writeString(fd, " value ") == 0, "a plain write is taken");
  // Any text is taken unless it holds a line end or 0x1A, or the comment
  // marker; a text that is taken reads back trimmed after the write-back.
  std::string any = text.substr(0, 24);
  any.erase(std::remove(any.begin(), any.end(), '\0'), any.end());
  const bool structural = any.find_first_of("\n\r\f\x1a") != std::string::npos;
  const bool holdsMarker = comment[0] != '\0' && any.find(comment) != std::string::npos;
  ini_locateKey(fd, "any");
  const bool taken = ini_writeString(fd, any.c_str()) == 0;
  Check(taken || structural || holdsMarker,
        "only structural texts and comment markers are refused");
  Check(!taken || !structural, "a structural text is refused");
  Check(ini_close(fd) == 0, "the write-back succeeds");

  fd = ini_open(g_file.c_str(), exact ? "ri" : "r", comment);
  Check(fd != nullptr, "the written file opens");
  std::string value;
  Check(ini_locateHeading(fd, "fuzz written") == 0 && ini_locateKey(fd, "key") == 0 &&
            ReadWhole(fd, value) && value == "value",
        "the written value reads back");
  if (taken) {
    std::string trimmed = Trim(any);
    // An all-blank text such as "\t\t" trims to "", yet " " is what must read back.
    if (trimmed.empty() && !any.empty()) trimmed = " ";
    Check(ini_locateKey(fd, "any") == 0 && ReadWhole(fd, value) && value == trimmed,
          "a written text reads back trimmed");
  }
  for (size_t k = 0; k < found.size(); ++k) {
    // strcasecmp skips this heading in either case mode, because the keys under it were written
    // above and may now hold other values.
    if (strcasecmp(found[k].first.c_str(), "fuzz written") == 0) continue;  // rewritten above
    Check(ini_locateHeading(fd, found[k].first.c_str()) == 0, "a heading survives the write-back");
    Check(ini_locateKey(fd, found[k].second.c_str()) == 0, "a key survives the write-back");
    Check(ReadWhole(fd, value) && value == values[k], "a value survives the write-back");
  }
  ini_close(fd);
  return 0;
}
