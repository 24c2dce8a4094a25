// test_bridgeownership.cpp: the bridge entries that share one USB 2 or USB 3
// device's channels, released in every order: the channels stay open and
// usable while any entry holds them (AddressSanitizer catches a use after
// free) and close with the last release.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "bridgeio.h"
#include "bridgetable.h"
#include "simdevice.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usb3front.h"

namespace {

using bridgetest::UsbDevice;

enum class Road { Usb2, Usb3 };

// One holder of the device's channels: a bridge handle connected to a module
// `holds` times.
struct Holder {
  const char* name;
  WORD device;
  WORD module;
  int handle;
  int holds;
};

// 100 opens the channels; the others borrow them: 101 by device number, 150
// by the serial "*", the temporary handle with two holds.
const Holder kHolders[] = {
    {"creator", 1, 0, 100, 1},
    {"same device", 1, 1, 101, 1},
    {"serial *", 2, 2, 150, 1},
    {"temporary", 1, 3, kBridgeFirstTempHandle, 2},
};
constexpr int kNumHolders = sizeof kHolders / sizeof kHolders[0];
constexpr DWORD_PTR kWordOffset = 0x30;

class SharedDevice : public bridgetest::BridgeFixture, public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    for (const Holder& h : kHolders) {
      device.SetModuleInfo(h.module, 0x04);  // ARINC 429: release stops its interrupt request
      device.Poke16(h.module, kWordOffset, static_cast<WORD>(0xA000 + h.module));
    }
    if (GetParam() == Road::Usb2) {
      usb2 = std::make_unique<zavsim::ScopedUsb2Socket>(front2);
      zavsim::Usb2BridgeConfig config;
      config.serial = "QJ1";
      config.model = "ZAV-1553QORB/Jx";
      bridge = zavsim::AddSimBridge(front2, config, device);
      Registry(UsbDevice(1, "QJ1") + UsbDevice(2, "*"));
    } else {
      usb3 = std::make_unique<zavsim::ScopedUsb3Socket>(front3);
      zavsim::Usb3BridgeConfig config;
      config.serial = "Q3";
      bridge = zavsim::AddSimUsb3Bridge(front3, config, device);
      Registry(UsbDevice(1, "Q3", "USB3XX", "ZAV-QORB2", "0403", "601F") +
               UsbDevice(2, "*", "USB3XX", "ZAV-QORB2", "0403", "601F"));
    }
  }

  // Whether the stand-in has the device's channels open (USB 2: both).
  bool Open(bool* allOpen) {
    if (GetParam() == Road::Usb3) return *allOpen = front3.Stats(bridge).open;
    const bool a = front2.Stats(bridge, 'A').open, b = front2.Stats(bridge, 'B').open;
    *allOpen = a && b;
    return a || b;
  }
  int Opens() {
    return GetParam() == Road::Usb3 ? front3.Stats(bridge).opens : front2.Stats(bridge, 'A').opens;
  }

  zavsim::SimDevice device;
  zavsim::Usb2Front front2;
  std::unique_ptr<zavsim::ScopedUsb2Socket> usb2;
  zavsim::Usb3Front front3;
  std::unique_ptr<zavsim::ScopedUsb3Socket> usb3;
  int bridge = -1;
};

TEST_P(SharedDevice, EveryReleaseOrderKeepsTheChannelsUntilTheLastHolder) {
  std::vector<int> order(kNumHolders);
  for (int i = 0; i < kNumHolders; ++i) order[i] = i;
  do {
    std::string orderText;
    for (int i : order) orderText += std::string(kHolders[i].name) + "; ";
    SCOPED_TRACE(orderText);
    const int opensBefore = Opens();
    for (const Holder& h : kHolders) {
      for (int n = 0; n < h.holds; ++n) {
        if (h.handle >= kBridgeFirstTempHandle) {
          int handle = -1;
          ASSERT_EQ(b2drmInitRemoteDeviceModule(h.device, h.module, &handle), 0) << h.name;
          ASSERT_EQ(handle, h.handle);
        } else {
          ASSERT_EQ(b2drmInitRemoteAccessToDevice(h.device, h.module, h.handle), 0) << h.name;
        }
      }
    }
    EXPECT_EQ(Opens(), opensBefore + 1) << "one opening, shared by every holder";

    std::vector<bool> held(kNumHolders, true);
    for (size_t step = 0; step < order.size(); ++step) {
      const Holder& gone = kHolders[order[step]];
      SCOPED_TRACE(gone.name);
      for (int n = 0; n < gone.holds; ++n) {
        b2drmReleaseRemoteAccessToDevice(gone.device, gone.module, gone.handle);
      }
      held[order[step]] = false;
      EXPECT_EQ(remoteDevices[gone.handle].allocated, 0);
      EXPECT_EQ(remoteDevices[gone.handle].pHostToDeviceRawMemory, nullptr);
      bool allOpen = false;
      const bool anyOpen = Open(&allOpen);
      if (step + 1 < order.size()) {
        EXPECT_TRUE(allOpen) << "another entry still holds the channels";
      } else {
        EXPECT_FALSE(anyOpen) << "the last release closes them";
      }
      // Every remaining holder still reads its own module through them.
      for (int i = 0; i < kNumHolders; ++i) {
        if (!held[i]) continue;
        const Holder& h = kHolders[i];
        EXPECT_EQ(b2drmReadWordFromDpr(kWordOffset, "w", h.handle), 0xA000 + h.module) << h.name;
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

INSTANTIATE_TEST_SUITE_P(Roads, SharedDevice, ::testing::Values(Road::Usb2, Road::Usb3),
                         [](const auto& info) {
                           return info.param == Road::Usb2 ? "Usb2" : "Usb3";
                         });

}  // namespace
