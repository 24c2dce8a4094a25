// test_harness.cpp: the test harness keeps its promises: a fresh working
// directory per test, a writable /etc that is private to the process, wait
// hooks that shorten sleeps and time-outs, and a process runner that feeds,
// reads and ends the programs it runs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "etcisolation.h"
#include "processrunner.h"
#include "waithooks.h"
#include "waithooks_testhooks.h"

namespace {

std::string g_first_dir;

TEST(Harness, EachTestStartsInAnEmptyDirectoryOfItsOwn) {
  const auto here = std::filesystem::current_path();
  EXPECT_TRUE(std::filesystem::is_empty(here));
  g_first_dir = here.string();
  std::ofstream("left-behind.txt") << "x";
}

TEST(Harness, TheNextTestGetsAnotherDirectory) {
  const auto here = std::filesystem::current_path().string();
  EXPECT_NE(here, g_first_dir);
  EXPECT_TRUE(std::filesystem::is_empty(here));
  EXPECT_FALSE(std::filesystem::exists(g_first_dir)) << "the previous directory is removed";
}

TEST(Harness, RegistryFileIsWritableOnlyInsideTheIsolatedEtc) {
  ASSERT_TRUE(EtcIsIsolated()) << "this machine allows neither root nor a user namespace overlay";
  ASSERT_TRUE(WriteRegistryFile("[DEV0]\nIsRemote=1\n"));
  std::ifstream in("/etc/ZavtronicDevices.ini");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[DEV0]");
  EXPECT_TRUE(RemoveRegistryFile());
  EXPECT_FALSE(std::filesystem::exists("/etc/ZavtronicDevices.ini"));
}

uint32_t Tenth(uint32_t ms) { return ms / 10; }

TEST(Harness, WaitHooksShortenSleepsAndTimeouts) {
  EXPECT_EQ(HookedTimeoutMs(2500), 2500u);
  {
    ScopedWaitHooks hooks(Tenth, Tenth);
    EXPECT_EQ(HookedTimeoutMs(2500), 250u);
    const auto start = std::chrono::steady_clock::now();
    HookedSleepMs(500);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  }
  EXPECT_EQ(HookedTimeoutMs(2500), 2500u);
}

// The shell reads its script from its standard input, so each case is a
// script: what the program was given, and what it says back.
TEST(Harness, ProcessRunnerFeedsReadsAndEndsTheProgram) {
  setenv("ZAV_RUNNER_KEPT", "kept", 1);
  setenv("ZAV_RUNNER_CHANGED", "old", 1);
  setenv("ZAV_RUNNER_GONE", "there", 1);
  const std::vector<std::string> env = {"ZAV_RUNNER_CHANGED=new", "ZAV_RUNNER_ADDED=added",
                                        "ZAV_RUNNER_GONE"};
  struct Case {
    const char* name;
    const char* script;
    int status;
    const char* out;
  } const cases[] = {
      {"output and exit status", "echo one; echo two; exit 3\n", 3, "one\ntwo\n"},
      {"environment",
       "echo $ZAV_RUNNER_KEPT $ZAV_RUNNER_CHANGED $ZAV_RUNNER_ADDED ${ZAV_RUNNER_GONE-unset}\n", 0,
       "kept new added unset\n"},
      {"ended by a signal", "echo before; kill -9 $$\n", -1, "before\n"},
      {"killed at the deadline", "echo waiting; exec sleep 60\n", -1, "waiting\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunProcess("/bin/sh", c.script, env, std::chrono::seconds(2));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
  // Arguments arrive whole and in order.
  const ProcessResult args =
      RunProcess(std::vector<std::string>{"/bin/sh", "-c", "echo \"$0|$1\"", "one two", "three"},
                 "", {}, std::chrono::seconds(2));
  EXPECT_EQ(args.status, 0);
  EXPECT_EQ(args.out, "one two|three\n");
  unsetenv("ZAV_RUNNER_KEPT");
  unsetenv("ZAV_RUNNER_CHANGED");
  unsetenv("ZAV_RUNNER_GONE");
}

}  // namespace
