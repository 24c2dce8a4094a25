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
#include "errtexts.h"

// How a library's text call answers a code its own table does not hold.
enum class Unlisted {
  NoSuchError,  // "No such error" and the code, whatever the code
  HandedOn,     // the access layer's text for a failure code it lists, else as
                // above (0, no failure, included)
};

// Whether the access layer's own text call has a text for `code`.
inline bool AccessLayerLists(int code) {
  return !std::string(Print_Error_QORB(code)).starts_with("No such error");
}

// The text a library's call gives `code` when its own table lacks it,
// followed by the library's `ending`.
inline std::string UnlistedText(int code, Unlisted how, const std::string& ending) {
  if (how == Unlisted::HandedOn && code != 0 && AccessLayerLists(code))
    return Print_Error_QORB(code) + ending;
  return "No such error " + std::to_string(code) + ending;
}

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
//    under another number shows; every other code gets the text `unlisted`
//    says (UnlistedText);
//  - no two codes share a text, so a row copied under a second code shows;
//  - each text ends with its code's name in brackets; the codes in
//    `unbracketed` lack the opening bracket, as their callers have always
//    read them.
// `ending` is what follows the bracketed name and the unlisted text in every
// text of the library (a newline, or nothing).
inline void ExpectTextTable(const std::function<std::string(int)>& text,
                            const std::vector<CodeName>& names, int from, int to,
                            const std::string& ending, Unlisted unlisted,
                            const std::set<int>& unbracketed = {}) {
  std::map<int, std::string> nameOf;
  for (const CodeName& n : names) {
    EXPECT_TRUE(from <= n.code && n.code <= to) << n.name << " lies outside the codes asked";
    EXPECT_TRUE(nameOf.emplace(n.code, n.name).second) << n.code << " is named twice";
  }
  std::map<std::string, int> codeOfText;
  for (int code = from; code <= to; ++code) {
    const std::string got = text(code);
    const auto named = nameOf.find(code);
    if (named == nameOf.end()) {
      EXPECT_EQ(got, UnlistedText(code, unlisted, ending)) << code << " is not in the table";
      continue;
    }
    SCOPED_TRACE(named->second);
    // A row of a code the access layer lists may read as that layer's text
    // (the board's -1038 does), so the tests pin such rows byte for byte.
    if (got == UnlistedText(code, Unlisted::NoSuchError, ending)) {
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
