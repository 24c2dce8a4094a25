// test_harness.cpp: the test harness keeps its promises: a fresh working
// directory per test, a writable /etc that is private to the process, and
// wait hooks that shorten sleeps and time-outs.
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "etcisolation.h"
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

}  // namespace
