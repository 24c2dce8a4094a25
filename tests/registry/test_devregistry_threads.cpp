// test_devregistry_threads.cpp: several threads read the registry at once
// (and one opens and closes the shared handle) without a race and without a
// wrong value.
#include "devregistry.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "etcisolation.h"

namespace {

TEST(RegistryThreads, ConcurrentReadersAllSeeTheirValues) {
  ASSERT_TRUE(EtcIsIsolated()) << "needs the private /etc";
  std::string text;
  for (int d = 0; d < 4; ++d) {
    char entry[200];
    snprintf(entry, sizeof entry,
             "[DEV%d]\nIsRemote=1\nConnectType=NET\nMACAddress=m%d\nIPAddress=10.0.0.%d\n"
             "UDPPort=%d\nDebugTheseModules=%d\n",
             d, d, d, 5000 + d, 1 << d);
    text += entry;
  }
  ASSERT_TRUE(WriteRegistryFile(text));

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &wrong] {
      const int d = t % 4;
      for (int i = 0; i < 150; ++i) {
        char mac[256];
        char ip[256];
        WORD port = 0;
        ConnectionType type = CONNECT_TYPE_NONE;
        if (IsRemoteDevice(d) != 1) ++wrong;
        if (GetConnectionType(d, &type) != 0 || type != CONNECT_TYPE_NET) ++wrong;
        char wantMac[8];
        snprintf(wantMac, sizeof wantMac, "m%d", d);
        if (GetNetInfo(d, mac, ip, &port) != 0 || port != 5000 + d || strcmp(mac, wantMac) != 0) {
          ++wrong;
        }
        if (IsDebugModuleEnabled(d, d) != 1) ++wrong;
      }
    });
  }
  // Opening the shared handle hands the next read to whichever thread
  // comes first; the content is the same, so every read stays right.
  threads.emplace_back([] {
    for (int i = 0; i < 300; ++i) {
      if (OpenIniFile("/etc/ZavtronicDevices.ini")) CloseIniFile();
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  RemoveRegistryFile();
}

}  // namespace
