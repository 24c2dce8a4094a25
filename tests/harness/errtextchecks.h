// errtextchecks.h: what a library's table of error texts must satisfy,
// checked through the library's own text call rather than against a copy of
// the table.
#ifndef ZAV_TESTS_HARNESS_ERRTEXTCHECKS_H
#define ZAV_TESTS_HARNESS_ERRTEXTCHECKS_H

#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codename.h"

// The lists one after another, as one list for ExpectTextTable.
inline std::vector<CodeName> JoinCodeNames(std::initializer_list<std::span<const CodeName>> lists) {
  std::vector<CodeName> names;
  for (std::span<const CodeName> list : lists) names.insert(names.end(), list.begin(), list.end());
  return names;
}

// Asks `text` for every code from `from` to `to` and checks the table behind
// it:
//  - the codes answered with a text of their own, not "No such error" and
//    the code, are exactly the codes of `names`, so a code dropped or listed
//    under another number shows;
//  - no two codes share a text, so a row copied under a second code shows;
//  - each text ends with its code's name in brackets; the codes in
//    `unbracketed` lack the opening bracket, as their callers have always
//    read them.
// `ending` is what follows the bracketed name and the fallback's code in
// every text of the library (a newline, or nothing).
inline void ExpectTextTable(const std::function<std::string(int)>& text,
                            const std::vector<CodeName>& names, int from, int to,
                            const std::string& ending, const std::set<int>& unbracketed = {}) {
  std::map<int, std::string> nameOf;
  for (const CodeName& n : names) {
    EXPECT_TRUE(from <= n.code && n.code <= to) << n.name << " lies outside the codes asked";
    EXPECT_TRUE(nameOf.emplace(n.code, n.name).second) << n.code << " is named twice";
  }
  std::map<std::string, int> codeOfText;
  for (int code = from; code <= to; ++code) {
    const std::string got = text(code);
    const bool unlisted = got == "No such error " + std::to_string(code) + ending;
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
    const std::string tail =
        (unbracketed.count(code) != 0 ? "" : "[") + named->second + "]" + ending;
    EXPECT_TRUE(got.ends_with(tail))
        << code << ": \"" << got << "\" should end with \"" << tail << "\"";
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

#endif  // ZAV_TESTS_HARNESS_ERRTEXTCHECKS_H
