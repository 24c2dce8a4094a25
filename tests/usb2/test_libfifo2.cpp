// test_libfifo2.cpp: the USB 2 access library against simulated bridges
// served over the stand-in's socket: handle slots, opening by serial number
// and by model, the failure of each open step, transfers, device lists and
// the traces.
#include "libfifo2.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "errcodes.h"
#include "filetext.h"
#include "simdevice.h"
#include "simusb2.h"
#include "steptiming.h"
#include "usb2front.h"
#include "usbtestkit.h"

namespace {

using zavsim::Usb2Call;
using zavsim::Usb2Front;

// Model texts the simulated bridges report. A star open sends each padded to sixteen characters,
// followed by the channel letter.
constexpr const char* kJx = "ZAV-1553QORB/Jx";
constexpr const char* kVyk = "KEZ-429QORB/Vyk";

using usbtest::OpenResult;
using usbtest::Serial;

zavsim::Usb2BridgeConfig Bridge(const std::string& serial, const std::string& model = kJx) {
  return usbtest::Bridge<zavsim::Usb2BridgeConfig>(serial, model);
}

// Each test names only serial and letter; the model defaults to kJx.
OpenResult Open(const char* serial, BYTE letter, const char* model = kJx) {
  return usbtest::Open(Init_Usb2xx, model, serial, letter);
}

// The handle table lives as long as the process: each test leaves it empty.
class Usb2Slots : public ::testing::Test {
 protected:
  // Releasing every slot and clearing the trace option here means a test that stops halfway leaves
  // no handle or trace to the next one.
  void TearDown() override {
    usbtest::ReleaseAll(Release_Usb2xx, USB2XX_MAX_HANDLES);
    iniOptions.option_Debug_FTInterface = 0;
  }
};

class Usb2Lib : public Usb2Slots {
 protected:
  Usb2Front front;
  // env follows front, so it is built after the front it serves and torn down before it.
  zavsim::ScopedUsb2Socket env{front};
};

TEST_F(Usb2Lib, OpensByserialNumberAndSetsUpTheChannel) {
  const int b = front.AddBridge(Bridge("QJ0042"));
  const OpenResult a = Open("QJ0042", 'A');
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.handle, 0);
  // By serial, the open text is the serial with the letter appended, "QJ0042" plus 'A', in mode 1.
  EXPECT_EQ(front.LastOpenText(), "QJ0042A");
  EXPECT_EQ(front.LastOpenMode(), 1u);
  EXPECT_EQ(a.id, "Vid_0403&Pid_6010#QJ0042A");
  // Opening channel A resets it once, purges with mask 3 and sets 50 ms read and write time-outs.
  const auto sa = front.Stats(b, 'A');
  EXPECT_TRUE(sa.open);
  EXPECT_EQ(sa.resets, 1);
  EXPECT_EQ(sa.purges, 1);
  EXPECT_EQ(sa.last_purge_mask, 3u);
  EXPECT_EQ(sa.read_timeout_ms, 50u);
  EXPECT_EQ(sa.write_timeout_ms, 50u);

  const OpenResult bb = Open("QJ0042", 'B');
  ASSERT_EQ(bb.code, 0);
  EXPECT_EQ(bb.handle, 1);
  // Channel B's read time-out is all ones, not A's 50 ms.
  EXPECT_EQ(front.Stats(b, 'B').read_timeout_ms, 0xFFFFFFFFu);

  EXPECT_EQ(Release_Usb2xx(a.handle), 0);
  EXPECT_FALSE(front.Stats(b, 'A').open);
  // A handle already freed is refused on a second release.
  EXPECT_EQ(Release_Usb2xx(a.handle), eBadHandle);
}

TEST_F(Usb2Lib, StarOpensByTheModelTextFilledOrCutToSixteen) {
  front.AddBridge(Bridge("QJ1", kJx));
  ASSERT_EQ(Open("*", 'A', kJx).code, 0);
  // "ZAV-1553QORB/Jx" has 15 characters, so one space pads it to 16 before the letter; mode 2
  // marks an open by text.
  EXPECT_EQ(front.LastOpenText(), "ZAV-1553QORB/Jx A");
  EXPECT_EQ(front.LastOpenMode(), 2u);

  // The 27-character model is cut to its first 16 characters and "SHORT" is padded with 11 spaces.
  // Neither matches an attached bridge, so both fail with -3102.
  EXPECT_EQ(Open("*", 'B', "A-MODEL-TEXT-LONGER-THAN-16").code, -3102);
  EXPECT_EQ(front.LastOpenText(), "A-MODEL-TEXT-LONB");
  EXPECT_EQ(Open("*", 'B', "SHORT").code, -3102);
  EXPECT_EQ(front.LastOpenText(), "SHORT           B");
}

TEST_F(Usb2Lib, SixteenSlotsThenTooManyWithoutTouchingTheBridges) {
  for (int i = 0; i < 8; ++i) front.AddBridge(Bridge(Serial(i)));
  for (int i = 0; i < 16; ++i) {
    // Handle i goes to Serial(i / 2), with letter B on odd i, so 8 bridges fill all 16 slots in
    // order.
    const OpenResult r = Open(Serial(i / 2).c_str(), i % 2 ? 'B' : 'A');
    ASSERT_EQ(r.code, 0) << i;
    EXPECT_EQ(r.handle, i);
  }
  // The counts are taken before the seventeenth open. Their equality below shows a full table is
  // refused before any device is listed or opened.
  const int opens = front.Calls(Usb2Call::OpenEx);
  const int lists = front.Calls(Usb2Call::CreateDeviceInfoList);
  OpenResult r = Open("S0", 'A');
  EXPECT_EQ(r.code, eDeviceTooMany);
  EXPECT_EQ(r.handle, -1);
  EXPECT_EQ(front.Calls(Usb2Call::OpenEx), opens);
  EXPECT_EQ(front.Calls(Usb2Call::CreateDeviceInfoList), lists);

  // Any handle frees its slot, the high ones too.
  EXPECT_EQ(Release_Usb2xx(13), 0);
  // Slot 13 is the only free one, so the next open takes it.
  r = Open("S6", 'B');
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.handle, 13);
  // -1, 16 and 1000 all lie outside 0..15.
  for (int bad : {-1, 16, 1000}) EXPECT_EQ(Release_Usb2xx(bad), eBadHandle) << bad;
}

TEST_F(Usb2Lib, OpensAndReleasesFromManyThreadsTakeDistinctSlots) {
  for (int i = 0; i < 8; ++i) front.AddBridge(Bridge(Serial(i)));
  // Each thread writes only its own index, so no lock is needed. A failed open leaves -1, which
  // would shrink the set below 16.
  std::vector<ZAV_USB_HANDLE> handles(16, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&handles, i] {
      const OpenResult r = Open(Serial(i / 2).c_str(), i % 2 ? 'B' : 'A');
      if (r.code == 0) handles[i] = r.handle;
    });
  }
  for (auto& t : threads) t.join();
  // Sixteen distinct values from 0 to 15 mean every open got a slot of its own and no slot was
  // given twice.
  std::set<ZAV_USB_HANDLE> distinct(handles.begin(), handles.end());
  EXPECT_EQ(distinct.size(), 16u);
  EXPECT_EQ(*distinct.begin(), 0);
  EXPECT_EQ(*distinct.rbegin(), 15);

  // Each handle released twice at once: exactly one release of each wins.
  std::atomic<int> freed{0}, refused{0};
  threads.clear();
  for (int i = 0; i < 32; ++i) {
    threads.emplace_back([&, i] {
      // Threads i and i + 16 release the same handle. Sixteen successes and sixteen refusals mean
      // no handle was freed twice or missed.
      const int r = Release_Usb2xx(i % 16);
      if (r == 0) ++freed;
      if (r == eBadHandle) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(freed, 16);
  EXPECT_EQ(refused, 16);
}

TEST_F(Usb2Lib, UnknownSerialGivesTheAttachedSerialsAndFreesTheSlot) {
  front.AddBridge(Bridge("QJ1"));
  front.AddBridge(Bridge("VY2", kVyk));
  zavsim::Usb2BridgeConfig b_only = Bridge("BONLY");
  // With list_a cleared, BONLY is absent from the alt text, which quotes and comma-separates the
  // other serials.
  b_only.list_a = false;
  front.AddBridge(b_only);
  const OpenResult r = Open("NOPE", 'A');
  EXPECT_EQ(r.code, -3102);
  EXPECT_EQ(r.handle, -1);
  EXPECT_EQ(r.alt, "\"QJ1\",\"VY2\"");
  // Handle 0 goes to this open, so the failed open gave its slot back.
  EXPECT_EQ(Open("QJ1", 'A').handle, 0);
}

TEST_F(Usb2Lib, LetterOtherThanUpperCaseAOrBOpensNothing) {
  front.AddBridge(Bridge("QJ1"));
  for (BYTE letter : {'a', 'b', 'x', '\0'}) {
    SCOPED_TRACE(letter);
    const OpenResult r = Open("QJ1", letter);
    // Lower case, other letters and zero all fail with -3116, and alt stays "unset".
    EXPECT_EQ(r.code, -3116);
    EXPECT_EQ(r.handle, -1);
    EXPECT_EQ(r.alt, "unset");
  }
  // No OpenEx call is made for a bad letter.
  EXPECT_EQ(front.Calls(Usb2Call::OpenEx), 0);
  EXPECT_EQ(Open("QJ1", 'A').handle, 0);
}

TEST_F(Usb2Lib, EachFailedOpenStepEndsAsItShould) {
  struct Case {
    const char* name;
    Usb2Call call;
    uint32_t status;
    int want;
    bool stays_open;
  };
  // Open and reset failures turn status s into -3100 - s: 4 gives -3104, and 77, above 50, gives
  // -3150. The channel is then closed and the handle stays -1. Purge and device-info failures
  // still return 0. A time-out failure returns eLibFt_SetTimeouts, yet in those three cases the
  // channel stays open in slot 0.
  const Case cases[] = {
      {"open fails", Usb2Call::OpenEx, 4, -3104, false},
      {"status above 50 is capped", Usb2Call::OpenEx, 77, -3150, false},
      {"reset fails", Usb2Call::ResetDevice, 4, -3104, false},
      {"purge fails", Usb2Call::Purge, 4, 0, true},
      {"device info fails", Usb2Call::GetDeviceInfo, 18, 0, true},
      {"time-outs fail", Usb2Call::SetTimeouts, 4, eLibFt_SetTimeouts, true},
  };
  const int b = front.AddBridge(Bridge("QJ1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    front.FailCall(c.call, c.status);
    const OpenResult r = Open("QJ1", 'A');
    EXPECT_EQ(r.code, c.want);
    EXPECT_EQ(front.Stats(b, 'A').open, c.stays_open);
    if (c.stays_open) {
      // The handle is written and must be released by the caller.
      EXPECT_EQ(r.handle, 0);
      EXPECT_EQ(Release_Usb2xx(r.handle), 0);
    } else {
      EXPECT_EQ(r.handle, -1);
    }
    if (c.call == Usb2Call::GetDeviceInfo) {
      // With the device info unread, the id holds zero ids and no serial.
      EXPECT_EQ(r.id, "Vid_0000&Pid_0000#");
    }
    // Whatever the case, slot 0 ends free: either never taken or released just above.
    EXPECT_EQ(Release_Usb2xx(0), eBadHandle) << "the slot is free again";
    // Clearing here makes each case fail only its own step.
    front.ClearFaults();
  }
}

TEST_F(Usb2Lib, AFailedCloseStillFreesTheSlot) {
  const int b = front.AddBridge(Bridge("QJ1"));
  const OpenResult r = Open("QJ1", 'A');
  ASSERT_EQ(r.code, 0);
  front.FailCall(Usb2Call::Close, 4);
  // A close failing with status 4 reports -3104, yet the channel is closed and the slot freed, so
  // the retry below gets eBadHandle.
  EXPECT_EQ(Release_Usb2xx(r.handle), -3104);
  EXPECT_FALSE(front.Stats(b, 'A').open);
  EXPECT_EQ(Release_Usb2xx(r.handle), eBadHandle);
}

TEST_F(Usb2Lib, WritesAndReadsAreCappedAt256AndReportShortCounts) {
  const int b = front.AddBridge(Bridge("QJ1"));
  const OpenResult r = Open("QJ1", 'A');
  ASSERT_EQ(r.code, 0);

  BYTE out[300];
  for (int i = 0; i < 300; ++i) out[i] = static_cast<BYTE>(i);
  unsigned written = 0;
  EXPECT_EQ(Write_BUF_SIZE_Usb2xx(r.handle, out, 300, &written), 0);
  // 300 bytes asked, 256 written, and the host receives exactly the first 256 of out.
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(front.Stats(b, 'A').host_bytes, std::string(reinterpret_cast<char*>(out), 256));

  front.ShortWrite(b, 'A', 10);
  EXPECT_EQ(Write_BUF_SIZE_Usb2xx(r.handle, out, 100, &written), 0);
  // A short count is not an error: the code stays 0 and written shows the 10 taken.
  EXPECT_EQ(written, 10u);
  front.FailCall(Usb2Call::Write, 10);
  // A write failing with status 10 reports -3110.
  EXPECT_EQ(Write_BUF_SIZE_Usb2xx(r.handle, out, 100, &written), -3110);

  // 300 asked: at most 256 read, and only 256 bytes of the buffer cleared.
  front.Push(b, 'A', std::string(300, 'x'));
  BYTE in[400];
  memset(in, 0xEE, sizeof in);
  unsigned got = 0;
  // Of the 300 pushed bytes, one read takes at most 256; in[256] keeps its 0xEE fill, so nothing
  // past the cap is touched.
  EXPECT_EQ(Read_BUF_SIZE_Usb2xx(r.handle, in, 300, &got), 0);
  EXPECT_EQ(got, 256u);
  EXPECT_EQ(in[255], 'x');
  EXPECT_EQ(in[256], 0xEE);

  // 44 bytes left; asking for 100 ends at the 50 ms time-out with those.
  memset(in, 0xEE, sizeof in);
  // 300 - 256 = 44 bytes remain. The read returns them at the time-out with code 0, zeroes in[44]
  // through in[99] and leaves in[100] as filled.
  EXPECT_EQ(Read_BUF_SIZE_Usb2xx(r.handle, in, 100, &got), 0);
  EXPECT_EQ(got, 44u);
  EXPECT_EQ(in[43], 'x');
  EXPECT_EQ(in[44], 0) << "the rest of the asked length is cleared";
  EXPECT_EQ(in[100], 0xEE);

  front.FailCall(Usb2Call::Read, 4);
  EXPECT_EQ(Read_BUF_SIZE_Usb2xx(r.handle, in, 10, &got), -3104);

  // 5 is in range but was never opened, so it is refused like -1 and 16.
  for (int bad : {-1, 5, 16}) {
    EXPECT_EQ(Write_BUF_SIZE_Usb2xx(bad, out, 1, &written), eBadHandle);
    EXPECT_EQ(Read_BUF_SIZE_Usb2xx(bad, in, 1, &got), eBadHandle);
    EXPECT_EQ(SetRWTimeouts_Usb2xx(bad, 10), eBadHandle);
  }
  EXPECT_EQ(SetRWTimeouts_Usb2xx(r.handle, 7), 0);
  EXPECT_EQ(front.Stats(b, 'A').read_timeout_ms, 7u);
  front.FailCall(Usb2Call::SetTimeouts, 1);
  // A time-out failure with status 1 reports eLibFt_SetTimeouts, not -3101.
  EXPECT_EQ(SetRWTimeouts_Usb2xx(r.handle, 9), eLibFt_SetTimeouts);
}

TEST_F(Usb2Lib, AnUnpluggedBridgeFailsItsOpenChannel) {
  const int b = front.AddBridge(Bridge("QJ1"));
  const OpenResult r = Open("QJ1", 'A');
  ASSERT_EQ(r.code, 0);
  front.Unplug(b);
  BYTE buf[8] = {};
  unsigned n = 0;
  // Once unplugged, transfers on the open handle fail with -3104.
  EXPECT_EQ(Write_BUF_SIZE_Usb2xx(r.handle, buf, 8, &n), -3104);
  EXPECT_EQ(Read_BUF_SIZE_Usb2xx(r.handle, buf, 8, &n), -3104);
  int count = -1;
  // The list call still succeeds, returning 1, but counts no device. Release then returns 0.
  EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Release_Usb2xx(r.handle), 0);
}

TEST_F(Usb2Lib, CountsAndExactlyOneTests) {
  int count = -1;
  ASSERT_EQ(HowManyUsb2xxDevicesPresent(&count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(IsExactlyOneQorbJxDevicePresent(), 0);
  char list[64];
  // With no bridge the list call returns 0 and fills the buffer with a message in place of
  // entries.
  EXPECT_EQ(GetUsb2xxDevSerNums(sizeof list, list), 0);
  EXPECT_STREQ(list, "No Zavtronic USB2xx devices found.");

  front.AddBridge(Bridge("QJ1", kJx));
  ASSERT_EQ(HowManyUsb2xxDevicesPresent(&count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(IsMoreThanOneUsb2xxDevicePresent(), 0);
  EXPECT_EQ(IsExactlyOneQorbJxDevicePresent(), 1);
  EXPECT_EQ(IsExactlyOneQorbVykDevicePresent(), 0);

  front.AddBridge(Bridge("VY1", kVyk));
  front.AddBridge(Bridge("BR1", "ZAV-RUVOBRUX-II"));
  front.AddBridge(Bridge("UJ1", "ZAV-1553-USB/Jx"));
  zavsim::Usb2BridgeConfig other = Bridge("OT1", "SHORT");  // letter not at 16
  front.AddBridge(other);
  zavsim::Usb2BridgeConfig not_ours = Bridge("NO1");
  not_ours.type = 5;
  front.AddBridge(not_ours);
  ASSERT_EQ(HowManyUsb2xxDevicesPresent(&count), 1);
  // Six bridges were added but four are counted: "SHORT" lacks a letter at position 16 and one has
  // type 5.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(IsMoreThanOneUsb2xxDevicePresent(), 1);
  EXPECT_EQ(IsExactlyOneQorbJxDevicePresent(), 1);
  EXPECT_EQ(IsExactlyOneQorbVykDevicePresent(), 1);
  EXPECT_EQ(IsExactlyOneUsbBruxDevicePresent(), 1);
  EXPECT_EQ(IsExactlyOne1553UsbJxDevicePresent(), 1);

  front.AddBridge(Bridge("QJ2", kJx));
  // A second Jx bridge makes the Jx test false while the others stay true.
  EXPECT_EQ(IsExactlyOneQorbJxDevicePresent(), 0);

  front.FailCall(Usb2Call::CreateDeviceInfoList, 4);
  // When the list cannot be made or read, HowMany returns 0 with count 0, and the presence tests
  // report 0.
  EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), 0);
  EXPECT_EQ(count, 0);
  front.FailCall(Usb2Call::GetDeviceInfoList, 4);
  EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), 0);
  front.FailCall(Usb2Call::CreateDeviceInfoList, 4);
  EXPECT_EQ(IsMoreThanOneUsb2xxDevicePresent(), 0);
  front.FailCall(Usb2Call::GetDeviceInfoList, 4);
  EXPECT_EQ(IsExactlyOneQorbVykDevicePresent(), 0);
}

TEST_F(Usb2Lib, SerialListNamesEachDataChannelOnceAndFitsItsBuffer) {
  front.AddBridge(Bridge("S1"));
  front.AddBridge(Bridge("S2", kVyk));
  const int s3 = front.AddBridge(Bridge("S3"));
  char list[64];
  EXPECT_EQ(GetUsb2xxDevSerNums(sizeof list, list), 0);
  // Each bridge is named once although it has two channels.
  EXPECT_STREQ(list, "\"S1\",\"S2\",\"S3\"");

  // An entry whose details cannot be read is left out.
  front.FailCall(Usb2Call::GetDeviceInfoDetail, 4, 1, s3, 'A');
  // With s3's channel A details unreadable, S3 is left out.
  EXPECT_EQ(GetUsb2xxDevSerNums(sizeof list, list), 0);
  EXPECT_STREQ(list, "\"S1\",\"S2\"");

  char small[8];
  memset(small, 'z', sizeof small);
  // An 8-byte buffer takes the 7 characters "S1","S plus the terminator.
  EXPECT_EQ(GetUsb2xxDevSerNums(sizeof small, small), 0);
  EXPECT_STREQ(small, "\"S1\",\"S");

  // The list alone reports statuses above 50 uncapped.
  front.FailCall(Usb2Call::CreateDeviceInfoList, 60);
  // Status 60 gives -3160 here, where an open would cap at -3150. A buffer of size 0 gives -3116.
  EXPECT_EQ(GetUsb2xxDevSerNums(sizeof list, list), -3160);
  EXPECT_STREQ(list, "Error creating the device list.");
  EXPECT_EQ(GetUsb2xxDevSerNums(0, list), -3116);
}

TEST_F(Usb2Lib, PresenceByIdsAndSerial) {
  zavsim::Usb2BridgeConfig c = Bridge("QJ7");
  c.vendor_id = 0x1234;
  c.product_id = 0x5678;
  front.AddBridge(c);
  const struct {
    WORD vid, pid;
    const char* serial;
    BOOL want;
  } cases[] = {
      {0x1234, 0x5678, "QJ7", 1}, {0x1234, 0x5678, "*", 1}, {0x1234, 0x5678, "QJ", 0},
      {0x1234, 0x5679, "QJ7", 0}, {0x1234, 0x5678, "", 0},  {0x1234, 0x5678, "QJ7A", 0},
  };
  // The serial must match whole: "QJ", "" and "QJ7A" all fail. "*" matches any serial with the
  // right ids, and a wrong product id fails.
  for (const auto& c2 : cases)
    EXPECT_EQ(IsUsb2xxDevicePresent(c2.vid, c2.pid, c2.serial), c2.want) << c2.serial;
  // A null serial reports not present.
  EXPECT_EQ(IsUsb2xxDevicePresent(0x1234, 0x5678, nullptr), 0);
}

TEST_F(Usb2Slots, WithoutTheSocketNoBridgeIsAttached) {
  int count = -1;
  EXPECT_EQ(HowManyUsb2xxDevicesPresent(&count), 1);
  EXPECT_EQ(count, 0);
  char id[200], alt[512];
  ZAV_USB_HANDLE h = -1;
  // Without the socket no bridge is seen: the open fails with -3102, alt holds the no-device text
  // and h stays -1.
  EXPECT_EQ(Init_Usb2xx(kJx, "QJ1", 'A', sizeof id, id, &h, sizeof alt, alt), -3102);
  EXPECT_STREQ(alt, "No Zavtronic USB2xx devices found.");
  EXPECT_EQ(h, -1);
}

TEST_F(Usb2Lib, TracesGoToTheTimingLogOnlyWhenAskedAndDeviceTextsAreNotFormats) {
  // A serial full of % sequences shows in the log as written, so device texts never reach a format
  // string.
  CloseTimeStampLog();  // the log opens again in this test's directory
  front.AddBridge(Bridge("%s%n%x"));
  OpenResult r = Open("%s%n%x", 'A');
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(Release_Usb2xx(r.handle), 0);
  // With the option at 0, a whole open and release leaves the log empty.
  EXPECT_EQ(ReadWholeFile("QorbTiming.log"), "") << "nothing is traced while the option is 0";

  iniOptions.option_Debug_FTInterface = 1;
  r = Open("%s%n%x", 'A');
  ASSERT_EQ(r.code, 0);
  // A close failing with status 25 reports -3125, and the trace names status 25.
  front.FailCall(Usb2Call::Close, 25);
  EXPECT_EQ(Release_Usb2xx(r.handle), -3125);
  EXPECT_EQ(Open("NOPE", 'B').code, -3102);
  // The log must hold the device listing, the open, the time-outs, the close error and the failed
  // open of "NOPE".
  const std::string log = ReadWholeFile("QorbTiming.log");
  for (const char* want :
       {"=  USB2xx Devices  =\n", " SerialNumber=%s%n%xA\n", " Description=ZAV-1553QORB/Jx A\n",
        "Interface opened successfully:\n", " VID&PID=0x04036010\n", " ftHandle=0x",
        " ftHandle=0x0\n",  // a listed channel without a handle
        "SetRWTimeouts_Usb2xx Success: Interface Timeouts are set to 50 ms\n",
        "Error FT_STATUS(25) encountered when trying to close the Interface\n",
        "FT_OpenEx failed to open the interface, with status = 2\n"}) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "\nin:\n" << log;
  }
}

// The device model behind a bridge: channel A answers requests as a byte
// stream, channel B carries arm writes and interrupt replies.
class Usb2LibSim : public Usb2Slots {
 protected:
  zavsim::SimDevice device;  // outlives the front that serves it
  Usb2Front front;
  zavsim::ScopedUsb2Socket env{front};
};

TEST_F(Usb2LibSim, TheSimulatedDeviceAnswersOverBothChannels) {
  device.Poke16(2, 0x104, 0xBEEF);
  const int b = zavsim::AddSimBridge(front, Bridge("QJ9"), device);
  const OpenResult a = Open("QJ9", 'A');
  const OpenResult i = Open("QJ9", 'B');
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(i.code, 0);

  // A one-word read of module 2 at 0x104, written in two pieces: the device
  // waits for the whole header.
  const BYTE read_req[6] = {0x12, 0x00, 0x04, 0x01, 0x01, 0x00};
  // The reply echoes this 6-byte header and adds the word little-endian, so reply[6] | reply[7] <<
  // 8 = 0xEF | 0xBE << 8 = 0xBEEF.
  unsigned n = 0;
  // The header goes as 4 bytes then 2; the device answers only once it has all 6.
  ASSERT_EQ(Write_BUF_SIZE_Usb2xx(a.handle, read_req, 4, &n), 0);
  ASSERT_EQ(Write_BUF_SIZE_Usb2xx(a.handle, read_req + 4, 2, &n), 0);
  BYTE reply[16] = {};
  ASSERT_EQ(Read_BUF_SIZE_Usb2xx(a.handle, reply, 8, &n), 0);
  ASSERT_EQ(n, 8u);
  EXPECT_EQ(memcmp(reply, read_req, 6), 0);
  EXPECT_EQ(reply[6] | reply[7] << 8, 0xBEEF);

  // A reply cut short leaves the read short at the time-out.
  front.CutReply(b, 'A', 7);
  // With the reply cut to 7 bytes, the 8-byte read returns 7 at the time-out with code 0.
  ASSERT_EQ(Write_BUF_SIZE_Usb2xx(a.handle, read_req, 6, &n), 0);
  ASSERT_EQ(Read_BUF_SIZE_Usb2xx(a.handle, reply, 8, &n), 0);
  EXPECT_EQ(n, 7u);

  // Arm module 1's interrupt (a one-byte write of 1 with the interrupt bit),
  // raise it, and read the reply on channel B.
  const BYTE arm[7] = {0x29, 0x00, 0x40, 0x00, 0x01, 0x00, 0x01};
  // Written on channel B, this arms module 1; the raised value 0x5A comes back as the reply's last
  // byte.
  ASSERT_EQ(Write_BUF_SIZE_Usb2xx(i.handle, arm, 7, &n), 0);
  ASSERT_TRUE(device.IsArmed(1));
  device.RaiseInterrupt(1, 0x5A);
  // Bounds the read to 1000 ms instead of channel B's all-ones time-out.
  ASSERT_EQ(SetRWTimeouts_Usb2xx(i.handle, 1000), 0);
  ASSERT_EQ(Read_BUF_SIZE_Usb2xx(i.handle, reply, 7, &n), 0);
  ASSERT_EQ(n, 7u);
  // The 7-byte reply starts with 0x21 and carries the armed offset 0x40 at byte 2.
  EXPECT_EQ(reply[0], 0x21);
  EXPECT_EQ(reply[2], 0x40);
  EXPECT_EQ(reply[6], 0x5A);
}

TEST(Usb2LibStatusText, RowsNameTheStatuses) {
  // Row 19, past the last named status, is left empty.
  Init_USB2xx_Error_Text();
  EXPECT_STREQ(FT2xx_STATUS_TEXT[0], "FT_OK");
  EXPECT_STREQ(FT2xx_STATUS_TEXT[2], "FT_DEVICE_NOT_FOUND");
  EXPECT_STREQ(FT2xx_STATUS_TEXT[16], "FT_INVALID_ARGS");
  EXPECT_STREQ(FT2xx_STATUS_TEXT[18], "FT_OTHER_ERROR");
  EXPECT_STREQ(FT2xx_STATUS_TEXT[19], "");
}

}  // namespace
