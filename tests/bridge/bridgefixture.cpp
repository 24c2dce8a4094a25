// bridgefixture.cpp: the shared pieces of the bridge's end-to-end tests.
#include "bridgefixture.h"

#include <regex.h>

#include <fstream>

#include "bridgedebug.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "etcisolation.h"

namespace bridgetest {

// Matches the running-time prefix: seconds with six decimals, then a signed delta in ms with
// three. Callers append the rest of the line's pattern.
const std::string kPrefix =
    R"(Runningtime \(sec\): +[0-9]+\.[0-9]{6} \(delta \(ms\) = +-?[0-9]+\.[0-9]{3}\): )";

// HostUDPPort is written only for a nonzero port, so the default 0 leaves the key out.
std::string NetDevice(int dev, uint16_t udpPort, uint16_t hostUdpPort, const std::string& ip) {
  std::string s = "[DEV" + std::to_string(dev) + "]\nIsRemote=1\nConnectType=NET\n" +
                  "DeviceType=ZAV-QORB1\nMACAddress=00:11:22:33:44:55\nIPAddress=" + ip +
                  "\nUDPPort=" + std::to_string(udpPort) + "\n";
  if (hostUdpPort != 0) s += "HostUDPPort=" + std::to_string(hostUdpPort) + "\n";
  return s;
}

std::string UsbDevice(int dev, const std::string& serial, const std::string& connectType,
                      const std::string& deviceType, const std::string& vendor,
                      const std::string& product) {
  return "[DEV" + std::to_string(dev) + "]\nIsRemote=1\nConnectType=" + connectType +
         "\nDeviceType=" + deviceType + "\nVendorID=" + vendor + "\nProductID=" + product +
         "\nSerial_Number=" + serial + "\n";
}

std::string LocalDevice(int dev) { return "[DEV" + std::to_string(dev) + "]\nIsRemote=0\n"; }

// A missing log gives an empty list, so every AnyLineMatches on it fails.
std::vector<std::string> BridgeLogLines() {
  std::ifstream in("Bridge2DeviceRawMemory.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// POSIX regular expressions: std::regex trips false warnings of g++ 12 in
// the sanitizer builds.
bool AnyLineMatches(const std::vector<std::string>& lines, const std::string& pattern) {
  regex_t re;
  // Wrapping the pattern in ^( )$ means it must match a whole line. A pattern that fails to
  // compile counts as no match.
  if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  bool found = false;
  for (const std::string& line : lines)
    if (regexec(&re, line.c_str(), 0, nullptr, 0) == 0) found = true;
  regfree(&re);
  return found;
}

void ReleaseEverything() {
  for (int h = 0; h < kNumRemoteDevices; ++h) {
    t_RemoteDeviceInfo& e = remoteDevices[h];
    // Each release drops one holder. The cap of 1000 keeps an entry that never frees from hanging
    // teardown, and InitRDevInstanceEntry resets the entry afterwards anyway.
    for (int guard = 0; e.allocated != 0 && guard < 1000; ++guard)
      b2drmReleaseRemoteAccessToDevice(e.currentDeviceNum, e.currentModuleNum, h);
    CInitRemoteDevicesInstance::InitRDevInstanceEntry(h);
  }
}

void BridgeFixture::TearDown() {
  ReleaseEverything();
  // The always-on option is set before b2drmStopDebug(-1). The options saved in SetUp are restored
  // last, so a test's option changes do not reach the next test.
  iniOptions.option_Debug_AlwaysOn = 1;
  b2drmStopDebug(-1);
  iniOptions = saved_;
}

bool BridgeFixture::WriteRegistryFileOrFail(const std::string& text) {
  return WriteRegistryFile(text);
}

}  // namespace bridgetest
