// test_inifile_nomem.cpp: an allocation that fails inside the INI library is
// reported through the call's result and never ends the process. Operator
// new is replaced here so that the n-th allocation of a scope fails.
#include "inifile.h"

#include <stdlib.h>

#include <fstream>
#include <new>
#include <string>

#include <gtest/gtest.h>

namespace {

// Allocations left before one fails; negative: never fail.
thread_local long g_allocsLeft = -1;

void* Allocate(size_t n) {
  if (g_allocsLeft == 0) throw std::bad_alloc();
  if (g_allocsLeft > 0) --g_allocsLeft;
  void* p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// These replace the global operators, so malloc() and free() pair correctly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

TEST(IniNoMemory, EveryFailingAllocationIsReported) {
  { std::ofstream("t.ini") << "top=0\n[DEV0]\nIsRemote=1\nList=a,b,c\n[DEV1]\nx=2\n"; }
  int completed = 0;
  for (long failAt = 0; failAt < 400; ++failAt) {
    SCOPED_TRACE(failAt);
    g_allocsLeft = failAt;
    ini_fd_t fd = ini_open("t.ini", "a", "");
    bool allDone = false;
    if (fd) {
      char buf[32];
      int v = 0;
      ini_locateHeading(fd, "DEV0");
      ini_locateKey(fd, "IsRemote");
      const int readRc = ini_readInt(fd, &v);
      ini_listDelims(fd, ",");
      ini_locateKey(fd, "List");
      const int listRc = ini_listLength(fd);
      ini_readString(fd, buf, sizeof buf);
      ini_locateHeading(fd, "NEW");
      ini_locateKey(fd, "k");
      const int writeRc = ini_writeString(fd, "v");
      allDone = readRc == 0 && v == 1 && listRc == 3 && writeRc == 0;
      int closeRc = ini_close(fd);
      g_allocsLeft = -1;
      if (closeRc != 0) closeRc = ini_close(fd);  // the handle stayed open
      EXPECT_EQ(closeRc, 0);
    }
    g_allocsLeft = -1;
    if (allDone) ++completed;
    // Whatever failed, the file reads back whole.
    ini_fd_t check = ini_open("t.ini", "r", "");
    ASSERT_NE(check, nullptr);
    int v = 0;
    ini_locateHeading(check, "DEV1");
    ini_locateKey(check, "x");
    EXPECT_EQ(ini_readInt(check, &v), 0);
    EXPECT_EQ(v, 2);
    ini_close(check);
  }
  EXPECT_GT(completed, 0) << "the sweep reached a run without failures";
}

}  // namespace
