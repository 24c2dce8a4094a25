// testtext.h: file and pattern helpers shared by the diagnostics tests.
// Patterns are POSIX extended regular expressions (std::regex trips false
// warnings of g++ 12 in the sanitizer builds).
#ifndef ZAV_TESTS_DIAG_TESTTEXT_H
#define ZAV_TESTS_DIAG_TESTTEXT_H

#include <regex.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filetext.h"

inline void WriteWholeFile(const char* path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Matches `text` from its start against `pattern`. Returns the length of the
// match, or -1; `groups` receives the text of each group of `pattern`.
inline long MatchAtStart(const std::string& text, const std::string& pattern,
                         std::vector<std::string>* groups = nullptr) {
  regex_t re;
  if (regcomp(&re, ("^(" + pattern + ")").c_str(), REG_EXTENDED) != 0) return -1;
  regmatch_t m[10];
  const int rc = regexec(&re, text.c_str(), 10, m, 0);
  long length = -1;
  if (rc == 0) {
    length = static_cast<long>(m[0].rm_eo);
    if (groups != nullptr) {
      groups->clear();
      for (size_t i = 2; i < 10 && m[i].rm_so >= 0; ++i) {
        groups->push_back(text.substr(m[i].rm_so, m[i].rm_eo - m[i].rm_so));
      }
    }
  }
  regfree(&re);
  return length;
}

// True when the whole of `text` matches `pattern`.
inline bool MatchesWhole(const std::string& text, const std::string& pattern,
                         std::vector<std::string>* groups = nullptr) {
  return MatchAtStart(text, pattern, groups) == static_cast<long>(text.size());
}

#endif  // ZAV_TESTS_DIAG_TESTTEXT_H
