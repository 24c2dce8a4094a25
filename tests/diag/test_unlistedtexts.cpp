// test_unlistedtexts.cpp: the texts of codes without a text of their own,
// in the access layer and the discrete library: a pointer handed to another
// thread stays readable after the asking thread has ended, later calls leave
// it as it was, a table that has kept its share of codes grows no more, and
// the access layer's texts are handed on whether it is full or not.
#include "unlistedtexts.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "discrete.h"
#include "errtexts.h"

namespace {

struct Library {
  const char* name;
  const char* (*print)(int code);
  const char* tail;
};

const char* PrintDiscrete(int code) { return Print_Error_DISCR(code); }

const Library kLibraries[] = {
    {"access layer", Print_Error_QORB, ""},
    {"discrete library", PrintDiscrete, "\n"},
};

std::string Want(const Library& lib, int code) {
  return "No such error " + std::to_string(code) + lib.tail;
}

TEST(UnlistedTexts, OutliveTheThreadThatAskedAndLaterCalls) {
  for (const Library& lib : kLibraries) {
    SCOPED_TRACE(lib.name);
    std::vector<const char*> texts(4, nullptr);
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i)
      askers.emplace_back([&lib, &texts, i] { texts[i] = lib.print(-7001 - i); });
    for (std::thread& t : askers) t.join();
    // Every asking thread has ended; new threads (which may be given the
    // ended ones' stacks) and this one ask for other codes meanwhile.
    std::vector<std::thread> others;
    for (int i = 0; i < 4; ++i) others.emplace_back([&lib, i] { lib.print(-7201 - i); });
    for (std::thread& t : others) t.join();
    lib.print(-7100);
    lib.print(0);
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(texts[i], nullptr);
      EXPECT_EQ(std::string(texts[i]), Want(lib, -7001 - i));
      EXPECT_EQ(lib.print(-7001 - i), texts[i]) << "one text per code";
    }
  }
}

// Fills `table` with the numbered texts of the codes 1 to kUnlistedTextsKept,
// which the access layer does not list; returns the text of code 1.
const char* Fill(UnlistedTexts& table) {
  const char* first = table.Text(1);
  for (size_t i = 2; i <= kUnlistedTextsKept; ++i) table.Text(static_cast<int>(i));
  return first;
}

TEST(UnlistedTexts, ATableKeepsItsShareOfCodesAndThenNamesNoNumber) {
  UnlistedTexts table("No such error", "\n");
  const char* first = Fill(table);
  EXPECT_STREQ(table.Text(2147483647), "No such error\n") << "the table is full";
  EXPECT_STREQ(table.Text(-2147483647 - 1), "No such error\n");
  EXPECT_EQ(table.Text(1), first) << "a kept text is still given";
  EXPECT_STREQ(first, "No such error 1\n");
  EXPECT_STREQ(table.Text(static_cast<int>(kUnlistedTextsKept)),
               ("No such error " + std::to_string(kUnlistedTextsKept) + "\n").c_str());
}

TEST(UnlistedTexts, TheAccessLayersTextsAreHandedOnFullOrNot) {
  UnlistedTexts table("No such error", "\n");
  const std::string timedOut = std::string(Print_Error_QORB(-3285)) + "\n";
  const char* before = table.Text(-3285);
  EXPECT_EQ(before, timedOut);
  Fill(table);
  EXPECT_EQ(table.Text(-3285), before) << "one text per code";
  EXPECT_EQ(table.Text(-3240), std::string(Print_Error_QORB(-3240)) + "\n") << "asked once full";
  EXPECT_STREQ(table.Text(0), "No such error\n") << "0 is no failure: numbered, once full";
  EXPECT_STREQ(table.Text(-3232), "No such error\n") << "listed nowhere, once full";
}

TEST(UnlistedTexts, ThreadsAskingAtOnceGetWholeTexts) {
  UnlistedTexts table("No such error", "");
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&table, &wrong, t] {
      for (int code = 0; code < 300; ++code) {
        // Pairs of threads share their codes; the access layer lists none.
        const int c = 1 + code * 8 + t % 2;
        if (table.Text(c) != "No such error " + std::to_string(c)) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
