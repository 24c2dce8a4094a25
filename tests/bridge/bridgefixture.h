// bridgefixture.h: what the bridge's end-to-end tests share: registry
// entries for the simulated devices, the bridge log's lines, and a fixture
// that frees every bridge entry and restores the options after each test.
#ifndef ZAV_TESTS_BRIDGE_BRIDGEFIXTURE_H
#define ZAV_TESTS_BRIDGE_BRIDGEFIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"

namespace bridgetest {

// Registry sections ("[DEV<n>]" and its values) for one device.
std::string NetDevice(int dev, uint16_t udpPort, uint16_t hostUdpPort = 0,
                      const std::string& ip = "127.0.0.1");
std::string UsbDevice(int dev, const std::string& serial, const std::string& connectType = "USB",
                      const std::string& deviceType = "ZAV-1553QORB/Jx",
                      const std::string& vendor = "0403", const std::string& product = "6010");
std::string LocalDevice(int dev);

// Channel time-outs cut to a few ms (ScopedWaitHooks), so that a device
// that does not answer fails fast.
inline uint32_t ShortTimeout(uint32_t ms) { return ms < 5 ? ms : 5; }

// The lines of the bridge log in the working directory.
std::vector<std::string> BridgeLogLines();
// The running-time prefix, as a regular expression.
extern const std::string kPrefix;
// Whether some whole line matches the (POSIX extended) regular expression.
bool AnyLineMatches(const std::vector<std::string>& lines, const std::string& pattern);

// Releases every holder of every bridge entry, so that each test starts
// with a free table and no channel outlives its test.
void ReleaseEverything();

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = iniOptions;
    InitOptions();
  }
  void TearDown() override;
  void Registry(const std::string& text) { ASSERT_TRUE(WriteRegistryFileOrFail(text)); }
  static bool WriteRegistryFileOrFail(const std::string& text);

  t_IniOptions saved_;
};

}  // namespace bridgetest

#endif  // ZAV_TESTS_BRIDGE_BRIDGEFIXTURE_H
