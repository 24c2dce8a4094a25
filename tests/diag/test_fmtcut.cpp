// test_fmtcut.cpp: cutting a printf format never splits a conversion, and
// escaped text prints as it stands.
#include "fmtcut.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(FormatCut, CutsBeforeAConversionThatDoesNotFitWhole) {
  struct Case {
    const char* fmt;
    size_t limit;
    size_t want;
  };
  const Case cases[] = {
      {"abcdef", 10, 6},       {"abcdef", 4, 4}, {"ab%d", 4, 4},        {"ab%d", 3, 2},
      {"ab%%", 3, 2},          {"ab%%x", 4, 4},  {"ab%-08.3lfx", 9, 2}, {"ab%-08.3lfx", 10, 10},
      {"ab%-08.3lfx", 11, 11}, {"ab%s", 99, 4},  {"trailing %", 99, 9}, {"%*d|", 2, 0},
      {"%*d|", 3, 3},          {"", 5, 0},       {"x%lluy", 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.fmt << "\" limit " << c.limit);
    EXPECT_EQ(FormatCutLength(c.fmt, c.limit), c.want);
  }
}

TEST(FormatCut, EscapedTextPrintsAsItStands) {
  char out[32];
  EXPECT_EQ(EscapePercent("50% of %d", out, sizeof out), 11u);
  char printed[32];
  snprintf(printed, sizeof printed, out, 7);
  EXPECT_STREQ(printed, "50% of %d");
  // A pair is never split by the cut: "a%" needs 3 characters plus the terminator.
  EXPECT_EQ(EscapePercent("a%", out, 3), 1u);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(EscapePercent("abc", out, 0), 0u);
}

}  // namespace
