// test_a429usb.cpp: an ARINC 429 module of a remote device behind a USB 2
// bridge (the simulated device behind the USB 2 stand-in): opened, a
// receive channel set up and read across its end, released.
#include <string.h>

#include <gtest/gtest.h>

#include "a429remote.h"
#include "bridgefixture.h"
#include "bridgetable.h"
#include "etcisolation.h"
#include "simdevice.h"
#include "simusb2.h"
#include "usb2front.h"
#include "vykinstance.h"
#include "waithooks_testhooks.h"
#include "zava429.h"

namespace {

// The registry file lists the bridge with serial QA429 under this device number, and
// Init_Module_Vyk opens it by that number.
constexpr WORD kUsbDev = 5;

// The wait hooks make sleeps return at once and cap timeouts at 200 ms, so a lost reply cannot
// stall the test.
uint32_t NoSleep(uint32_t) { return 0; }
uint32_t ShortTimeout(uint32_t ms) { return ms < 200 ? ms : 200; }

TEST(A429Usb2, OpensReadsAndReleasesAModuleBehindAUsbBridge) {
  ASSERT_TRUE(EtcIsIsolated());
  ScopedWaitHooks hooks(NoSleep, ShortTimeout);
  zavsim::SimDevice device;
  device.SetBoardType(0x5505);
  device.SetModuleInfo(0, 4);
  zavsim::Usb2Front front;
  zavsim::ScopedUsb2Socket socket{front};
  zavsim::Usb2BridgeConfig bridge;
  bridge.serial = "QA429";
  bridge.model = "ZAV-1553QORB/Jx";
  zavsim::AddSimBridge(front, bridge, device);
  ASSERT_TRUE(WriteRegistryFile(bridgetest::UsbDevice(kUsbDev, "QA429")));
  {
    zavsim::A429RemoteModule module(device, 0);
    const int h = Init_Module_Vyk(kUsbDev, 0, 0x0003, 0x0002);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(remoteDevices[VykBridge(h)].isUsb2xxConnection);
    ASSERT_EQ(Setup_Receive_Channel_Vyk(h, 0, 0, 10), 0);
    b2drmReadWordFromDpr(VykAddr(h, 0), "settle",
                         VykBridge(h));  // the set-up's writes have arrived
    std::vector<uint32_t> want;
    // Fourteen words go into a ten-record receive buffer; the first four are overwritten, so only
    // words 4 to 13 are expected back.
    for (uint32_t k = 0; k < 14; ++k) {
      zavsim::A429Word w;
      w.value = zavsim::A429MakeWord(0x31, k);
      w.timeTag = k;
      ASSERT_EQ(module.model().Receive(0, w), zavsim::A429Rx::Stored);
      if (k >= 4) want.push_back(w.value);
    }
    SEQ_DATA out[20];
    int overwritten = 0;
    // The records are read as a flat usint array, and each word is rebuilt from DataHi and DataLo.
    const int n = Read_Next_Data_Vyk(h, 0, 20, reinterpret_cast<usint*>(out), &overwritten);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(overwritten, -1);
    std::vector<uint32_t> got;
    for (int i = 0; i < n; ++i)
      got.push_back((static_cast<uint32_t>(out[i].DataHi) << 16) | out[i].DataLo);
    EXPECT_EQ(got, want);
    EXPECT_EQ(Release_Module_Vyk(h), 0);
    // Release also frees the bridge's remote-device entry.
    EXPECT_EQ(remoteDevices[VykBridge(h)].allocated, 0);
  }
}

}  // namespace
