// errtextchecks.h: what a library's table of error texts must satisfy,
// checked through the library's own text call rather than against a copy of
// the table.
#ifndef ZAV_TESTS_BOARD_ERRTEXTCHECKS_H
#define ZAV_TESTS_BOARD_ERRTEXTCHECKS_H

#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernelcodenames.h"

// Asks `text` for every code from `from` to `to` and checks the table behind
// it:
//  - the codes answered with a text of their own, not the "No such error"
//    one, are exactly the codes of `names`, so a code dropped or listed
//    under another number shows;
//  - no two codes share a text, so a row copied under a second code shows;
//  - each text ends with its code's name in brackets and a newline; the
//    codes in `unbracketed` lack the opening bracket, as their callers have
//    always read them.
inline void ExpectTextTable(const std::function<std::string(int)>& text,
                            const std::vector<CodeName>& names, int from, int to,
                            const std::set<int>& unbracketed = {}) {
  std::map<int, std::string> nameOf;
  for (const CodeName& n : names) {
    EXPECT_TRUE(from <= n.code && n.code <= to) << n.name << " lies outside the codes asked";
    EXPECT_TRUE(nameOf.emplace(n.code, n.name).second) << n.code << " is named twice";
  }
  std::map<std::string, int> codeOfText;
  for (int code = from; code <= to; ++code) {
    const std::string got = text(code);
    const bool unlisted = got == "No such error " + std::to_string(code) + "\n";
    const auto named = nameOf.find(code);
    if (named == nameOf.end()) {
      EXPECT_TRUE(unlisted) << code << " has a text but no name: " << got;
      continue;
    }
    SCOPED_TRACE(named->second);
    if (unlisted) {
      ADD_FAILURE() << code << " has no text of its own";
      continue;
    }
    const auto [first, fresh] = codeOfText.emplace(got, code);
    EXPECT_TRUE(fresh) << code << " has the text of " << first->second << ": " << got;
    const std::string ending = (unbracketed.count(code) != 0 ? "" : "[") + named->second + "]\n";
    EXPECT_TRUE(got.ends_with(ending))
        << code << ": \"" << got << "\" should end with \"" << ending << "\"";
  }
}

struct CodeText {
  int code;
  const char* text;
};

// Checks that `text` answers each code with its text, byte for byte.
inline void ExpectTexts(const std::function<std::string(int)>& text,
                        std::initializer_list<CodeText> rows) {
  for (const CodeText& r : rows) EXPECT_EQ(text(r.code), r.text) << r.code;
}

#endif  // ZAV_TESTS_BOARD_ERRTEXTCHECKS_H
