// servicefixture.h: what the service interface tests share: registry
// entries for the simulated device, short channel time-outs and matching
// texts against patterns.
#ifndef ZAV_TESTS_SERVICE_SERVICEFIXTURE_H
#define ZAV_TESTS_SERVICE_SERVICEFIXTURE_H

#include <regex.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "etcisolation.h"
#include "filetext.h"

namespace servicetest {

// Channel time-outs cut to a few ms, so that a device that does not answer
// fails fast.
inline uint32_t ShortTimeout(uint32_t ms) { return ms < 5 ? ms : 5; }

inline std::string NetEntry(int device, uint16_t port, const std::string& ip = "127.0.0.1") {
  return "[DEV" + std::to_string(device) +
         "]\nIsRemote=1\nConnectType=NET\nDeviceType=ZAV-QORB2\n" +
         "MACAddress=00:11:22:33:44:55\nIPAddress=" + ip + "\nUDPPort=" + std::to_string(port) +
         "\n";
}

inline std::string UsbEntry(int device, const std::string& type, const std::string& vendor,
                            const std::string& product, const std::string& serial) {
  return "[DEV" + std::to_string(device) + "]\nIsRemote=1\nConnectType=" + type +
         "\nDeviceType=ZAV-1553QORB/Jx\nVendorID=" + vendor + "\nProductID=" + product +
         "\nSerial_Number=" + serial + "\n";
}

// Whether the whole text matches the POSIX extended regular expression.
inline bool Matches(const std::string& text, const std::string& pattern) {
  regex_t re;
  if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  const bool match = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return match;
}

// Every test writes its registry into the private /etc and removes it after.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EtcIsIsolated()) << "needs the private /etc"; }
  void TearDown() override { RemoveRegistryFile(); }
  static void Registry(const std::string& text) { ASSERT_TRUE(WriteRegistryFile(text)); }
};

}  // namespace servicetest

#endif  // ZAV_TESTS_SERVICE_SERVICEFIXTURE_H
