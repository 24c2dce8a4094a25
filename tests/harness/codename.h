// codename.h: a code paired with the name its error texts carry in brackets.
// Lists of them are built from the headers' own symbols, so a text that names
// another code, or a code whose symbol was renamed, shows up as a mismatch.
#ifndef ZAV_TESTS_HARNESS_CODENAME_H
#define ZAV_TESTS_HARNESS_CODENAME_H

struct CodeName {
  int code;
  const char* name;
};

// The code of `symbol`, named by the symbol itself.
#define ZAV_CODE_NAME(symbol) \
  CodeName { symbol, #symbol }

#endif  // ZAV_TESTS_HARNESS_CODENAME_H
