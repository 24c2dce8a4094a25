// test_libfifo3.cpp: the USB 3 access library against simulated bridges
// served over the stand-in's socket: handle slots, the set-up of an open and
// its failures, transfer rounding and the caller's buffer bounds, aborts,
// GPIO, device lists, and libfifo2 and libfifo3 in one process.
#include "libfifo3.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "errcodes.h"
#include "filetext.h"
#include "libfifo2.h"
#include "simdevice.h"
#include "steptiming.h"
#include "usb2front.h"
#include "usb3front.h"
#include "usbtestkit.h"
#include "waituntil.h"

namespace {

using zavsim::Usb3Call;
using zavsim::Usb3Front;

using usbtest::OpenResult;
using usbtest::Serial;

zavsim::Usb3BridgeConfig Bridge(const std::string& serial,
                                const std::string& model = USB3XX_MODEL_QORB2,
                                uint32_t type = 601) {
  zavsim::Usb3BridgeConfig c = usbtest::Bridge<zavsim::Usb3BridgeConfig>(serial, model);
  c.type = type;
  return c;
}

OpenResult Open(const char* serial, BYTE letter = 'A', const char* model = USB3XX_MODEL_QORB2) {
  const OpenResult r = usbtest::Open(Init_Usb3xx, model, serial, letter);
  EXPECT_EQ(r.id, "unset") << "the device id text is not written";
  return r;
}

// The handle table lives as long as the process: each test leaves it empty.
class Usb3Lib : public ::testing::Test {
 protected:
  // The handle table outlives each test, so every slot up to USB3XX_MAX_HANDLES is released
  // whether or not a test used it. The debug trace option that one test turns on is also reset, so
  // later tests start with an empty table and no tracing.
  void TearDown() override {
    usbtest::ReleaseAll(Release_Usb3xx, USB3XX_MAX_HANDLES);
    iniOptions.option_Debug_FTInterface = 0;
  }
  // front is declared before env, so the socket scope is built on a finished front and destroyed
  // before it, since members are destroyed in reverse order.
  Usb3Front front;
  zavsim::ScopedUsb3Socket env{front};
};

// Sixteen opens of an unknown serial fail with -3102. Eight real opens must then still get handles
// 0 to 7 in order, which shows a failed open keeps no slot. A ninth open is refused with
// eDeviceTooMany.
TEST_F(Usb3Lib, EightSlotsThenTooManyAndFailedOpensKeepNone) {
  for (int i = 0; i < 8; ++i) front.AddBridge(Bridge(Serial(i)));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Open("NOPE").code, -3102);
    }
  }
  std::vector<ZAV_USB_HANDLE> handles;
  for (int i = 0; i < 8; ++i) {
    const OpenResult r = Open(Serial(i).c_str());
    ASSERT_EQ(r.code, 0) << i;
    EXPECT_EQ(r.handle, i) << "eight failed opens left every slot free";
    handles.push_back(r.handle);
  }
  front.AddBridge(Bridge("S8"));
  // The Create count is taken first, so the refused ninth open can be shown to stop before any
  // bridge is touched.
  const int creates = front.Calls(Usb3Call::Create);
  EXPECT_EQ(Open("S8").code, eDeviceTooMany);
  EXPECT_EQ(front.Calls(Usb3Call::Create), creates) << "no device is touched";
  for (ZAV_USB_HANDLE h : handles) EXPECT_EQ(Release_Usb3xx(h), 0);
  // After all eight releases, handle 0 is free again and 8 and -1 are out of range, so all three
  // return eBadHandle.
  EXPECT_EQ(Release_Usb3xx(0), eBadHandle);
  EXPECT_EQ(Release_Usb3xx(8), eBadHandle);
  EXPECT_EQ(Release_Usb3xx(-1), eBadHandle);
}

// By serial, the open passes the serial text with mode 1. With "*" it passes the model description
// with mode 2. Set-up is checked in order: both pipe time-outs, the GPIO enable, then GPIO 0
// driven low.
TEST_F(Usb3Lib, OpensBySerialOrDescriptionAndSetsThePipesAndGpioInOrder) {
  front.AddBridge(Bridge("Q1"));
  const int b = front.AddBridge(Bridge("Q2"));
  OpenResult r = Open("Q2");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(front.LastOpenText(), "Q2");
  EXPECT_EQ(front.LastOpenMode(), 1u);
  const zavsim::Usb3BridgeStats s = front.Stats(b);
  EXPECT_TRUE(s.open);
  const std::vector<std::string> setup = {"timeout 82 50", "timeout 2 50", "enable 3 1",
                                          "write 1 0"};
  EXPECT_EQ(s.setup, setup);
  EXPECT_EQ(s.gpio_levels & 1, 0u);
  EXPECT_EQ(Release_Usb3xx(r.handle), 0);
  EXPECT_FALSE(front.Stats(b).open);
  EXPECT_EQ(front.Stats(b).aborts, std::vector<uint8_t>{0x83})
      << "the release aborts the interrupt pipe";

  // Stats(0) below shows that this "*" open reached bridge 0, the first one added.
  r = Open("*");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(front.LastOpenText(), USB3XX_MODEL_QORB2);
  EXPECT_EQ(front.LastOpenMode(), 2u);

  // The pipe time-outs are 50 ms whatever is asked.
  EXPECT_EQ(SetRWTimeouts_Usb3xx(r.handle, 500, DATAINTFLAG_DATA_AND_INTERRUPT), 0);
  // Flag 7 is not one of the known data or interrupt flags, so the call fails before touching a
  // pipe. Handle 7 is a free slot.
  EXPECT_EQ(SetRWTimeouts_Usb3xx(r.handle, 500, 7), eLibFt_SetTimeouts);
  EXPECT_EQ(SetRWTimeouts_Usb3xx(7, 500, 0), eBadHandle);
  const auto timeouts = front.Stats(0).pipe_timeouts;
  for (uint8_t pipe : {0x02, 0x82, 0x03, 0x83}) EXPECT_EQ(timeouts.at(pipe), 50u) << int(pipe);
}

TEST_F(Usb3Lib, OnlyLetterAOpensAndNoFailureKeepsASlot) {
  front.AddBridge(Bridge("Q1"));
  // kCount marks a case with no injected fault, where only the letter makes the open fail.
  const struct {
    const char* name;
    BYTE letter;
    Usb3Call fail;
    uint32_t status;
    int want;
  } cases[] = {
      {"letter B", 'B', Usb3Call::kCount, 0, -3116},
      {"letter x", 'x', Usb3Call::kCount, 0, -3116},
      {"create fails", 'A', Usb3Call::Create, 4, -3102},
      {"time-out fails", 'A', Usb3Call::SetPipeTimeout, 4, eLibFt_SetTimeouts},
      {"GPIO enable fails", 'A', Usb3Call::EnableGPIO, 17, -3117},
      {"GPIO write fails", 'A', Usb3Call::WriteGPIO, 4, -3104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // FailCall makes the named vendor call return the given status. ClearFaults then removes it,
    // so no fault carries over into the next case.
    if (c.fail != Usb3Call::kCount) front.FailCall(c.fail, c.status);
    const OpenResult r = Open("Q1", c.letter);
    EXPECT_EQ(r.code, c.want);
    EXPECT_EQ(r.handle, -1) << "no handle is handed out";
    EXPECT_FALSE(front.Stats(0).open) << "the device is closed again";
    // Release of slot 0 is refused, which shows the failed open gave its slot back.
    EXPECT_EQ(Release_Usb3xx(0), eBadHandle) << "the slot is free";
    front.ClearFaults();
  }
}

// Write lengths are rounded up to a multiple of 4 and capped at 224: 13 goes as 16, and 230 goes
// as 224. Read offers are the rounded length plus 24: 9 becomes 12 + 24 = 36, and 300 becomes 224
// + 24 = 248.
TEST_F(Usb3Lib, TransfersAreRoundedAndTheCallersBufferIsNeverPassed) {
  const int b = front.AddBridge(Bridge("Q1"));
  const OpenResult r = Open("Q1");
  ASSERT_EQ(r.code, 0);

  // Writes: 13 bytes go as 16, padded with zeros, not with what follows the
  // caller's 13 bytes.
  BYTE out[240];
  // The 0xEE fill after the first 13 bytes would show up in host_bytes 13 to 15 if the caller's
  // buffer were sent in place of zero padding.
  memset(out, 0xEE, sizeof out);
  for (int i = 0; i < 13; ++i) out[i] = static_cast<BYTE>(i + 1);
  unsigned n = 0;
  ASSERT_EQ(Write_BUF_SIZE_Usb3xx(r.handle, out, 13, &n), 0);
  EXPECT_EQ(n, 16u);
  ASSERT_EQ(Write_BUF_SIZE_Usb3xx(r.handle, out, 230, &n), 0);
  EXPECT_EQ(n, 224u);
  zavsim::Usb3BridgeStats s = front.Stats(b);
  EXPECT_EQ(s.write_lengths, (std::vector<uint32_t>{16, 224}));
  EXPECT_EQ(s.host_bytes.substr(13, 3), std::string(3, '\0'));

  // Reads: the bridge is offered the rounded length plus 24; the caller gets
  // at most what it asked for.
  front.Push(b, 0, std::string(12, '\x5A'));
  BYTE in[16];
  memset(in, 0xCC, sizeof in);
  ASSERT_EQ(Read_BUF_SIZE_Usb3xx(r.handle, in, 9, &n, USB3XX_FIFO_DATA), 0);
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(in[8], 0x5A);
  for (int i = 9; i < 16; ++i) EXPECT_EQ(in[i], 0xCC) << i;
  // 300 bytes wait on FIFO 1, but the read is capped at 224, so big[224] keeps its 0xCC fill.
  front.Push(b, 1, std::string(300, '\x11'));
  std::vector<BYTE> big(300, 0xCC);
  ASSERT_EQ(Read_BUF_SIZE_Usb3xx(r.handle, big.data(), 300, &n, USB3XX_FIFO_INTERRUPT), 0);
  EXPECT_EQ(n, 224u);
  EXPECT_EQ(big[224], 0xCC);
  s = front.Stats(b);
  EXPECT_EQ(s.read_offers[0], std::vector<uint32_t>{36});
  EXPECT_EQ(s.read_offers[1], std::vector<uint32_t>{248});

  // A time-out is a short count with success.
  ASSERT_EQ(Read_BUF_SIZE_Usb3xx(r.handle, in, 8, &n, USB3XX_FIFO_DATA), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Read_BUF_SIZE_Usb3xx(r.handle, in, 8, &n, 2), -3116) << "FIFO 2 is none of ours";
  EXPECT_EQ(Read_BUF_SIZE_Usb3xx(5, in, 8, &n, 0), eBadHandle);
  EXPECT_EQ(Write_BUF_SIZE_Usb3xx(5, out, 8, &n), eBadHandle);
}

// A failing ReadPipe returns -3104 and aborts the pipe of the FIFO read: 0x82 for FIFO 0 and 0x83
// for FIFO 1, in that order. A write failing with status 60 maps to -3150.
TEST_F(Usb3Lib, AFailedReadAbortsThePipeOfItsFifo) {
  const int b = front.AddBridge(Bridge("Q1"));
  const OpenResult r = Open("Q1");
  ASSERT_EQ(r.code, 0);
  BYTE in[8];
  unsigned n = 0;
  for (unsigned fifo : {0u, 1u}) {
    front.FailCall(Usb3Call::ReadPipe, 4);
    EXPECT_EQ(Read_BUF_SIZE_Usb3xx(r.handle, in, 8, &n, fifo), -3104);
  }
  EXPECT_EQ(front.Stats(b).aborts, (std::vector<uint8_t>{0x82, 0x83}));
  front.FailCall(Usb3Call::WritePipe, 60);
  EXPECT_EQ(Write_BUF_SIZE_Usb3xx(r.handle, in, 8, &n), -3150);
}

// Waiting until the bridge has seen the interrupt read offer makes sure the release comes after
// the read has started. The release's abort of pipe 0x83 then ends the read with -3120.
TEST_F(Usb3Lib, AReleaseWakesAReaderBlockedOnTheInterruptPipe) {
  const int b = front.AddBridge(Bridge("Q1"));
  const OpenResult r = Open("Q1");
  ASSERT_EQ(r.code, 0);
  // The open leaves the interrupt pipe at the bridge's own, long time-out.
  int result = 1;
  std::thread reader([&] {
    BYTE in[8];
    unsigned n = 0;
    result = Read_BUF_SIZE_Usb3xx(r.handle, in, 8, &n, USB3XX_FIFO_INTERRUPT);
  });
  WaitUntil([&] { return !front.Stats(b).read_offers[1].empty(); });
  EXPECT_EQ(Release_Usb3xx(r.handle), 0);
  reader.join();
  EXPECT_EQ(result, -3120) << "the abort ended the read";
}

// A trigger adds GPIO 0 high, then low, after the open's set-up. Handles -1 and 7 still return 0
// and write nothing.
TEST_F(Usb3Lib, TriggerPulsesGpio0HighThenLow) {
  const int b = front.AddBridge(Bridge("Q1"));
  const OpenResult r = Open("Q1");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(trigger_GPIO(r.handle), 0);
  const std::vector<std::string> setup = {"timeout 82 50", "timeout 2 50", "enable 3 1",
                                          "write 1 0",     "write 1 1",    "write 1 0"};
  EXPECT_EQ(front.Stats(b).setup, setup);
  EXPECT_EQ(trigger_GPIO(-1), 0);
  EXPECT_EQ(trigger_GPIO(7), 0) << "a free handle is left alone";
}

// With no bridges, the count is 0 and the list holds a fixed text. That text is not matched as a
// serial number.
TEST_F(Usb3Lib, CountsByDescriptionAndListsEveryBridgeOfTheType) {
  int count = -1;
  EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), 1);
  EXPECT_EQ(count, 0);
  char list[512];
  EXPECT_EQ(GetUsb3xxDevSerNums(sizeof list, list), 0);
  EXPECT_STREQ(list, "No Zavtronic USB3xx devices found.");
  EXPECT_EQ(IsUsb3DevicePresent(0, 0, "USB"), 0) << "the no-device text is no serial number";

  // Counting goes by description prefix, so 123, 77 and 99 are counted. Listing goes by type 601,
  // so 123, 77 and 88 are listed and 99 is left out.
  front.AddBridge(Bridge("123"));
  front.AddBridge(Bridge("77", "ZAV-QORB2 rev B"));
  front.AddBridge(Bridge("88", "OTHER-BRIDGE"));
  front.AddBridge(Bridge("99", USB3XX_MODEL_QORB2, 600));
  EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), 1);
  EXPECT_EQ(count, 3) << "by the first 9 characters of the description, whatever the type";
  EXPECT_EQ(IsMoreThanOneUsb3xxDevicePresent(), 1);
  EXPECT_EQ(GetUsb3xxDevSerNums(sizeof list, list), 0);
  EXPECT_STREQ(list, "\"123\",\"77\",\"88\"");
  // A buffer of 8 holds the 7 characters "123"," plus the terminator, so the list is cut there.
  EXPECT_EQ(GetUsb3xxDevSerNums(8, list), 0);
  EXPECT_STREQ(list, "\"123\",\"");

  EXPECT_EQ(IsUsb3DevicePresent(0, 0, "123"), 1);
  EXPECT_EQ(IsUsb3DevicePresent(0, 0, "12"), 0) << "whole serial numbers only";
  EXPECT_EQ(IsUsb3DevicePresent(0, 0, "99"), 0) << "not of our type";

  // A failed list creation returns -3104 and writes an error text into the buffer. A failed
  // info-list read makes the count call return 0.
  front.FailCall(Usb3Call::CreateDeviceInfoList, 4);
  EXPECT_EQ(GetUsb3xxDevSerNums(sizeof list, list), -3104);
  EXPECT_STREQ(list, "Error creating the device list.");
  front.FailCall(Usb3Call::GetDeviceInfoList, 4);
  EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), 0);
}

TEST_F(Usb3Lib, TracesAreWholeLinesAndAFailedAbortIsAlwaysReported) {
  front.AddBridge(Bridge("Q1"));
  // Closing the timing log before the open makes it reopen in this test's directory. The close at
  // 361 flushes it before it is read.
  CloseTimeStampLog();  // the timing log opens again here, in this test's directory
  OpenResult r = Open("Q1");
  ASSERT_EQ(r.code, 0);
  // The first release meets a failing abort while tracing is still off, yet its error line must
  // appear in the log. The second open runs with tracing on and adds the Release, device-list and
  // FT_Close timing lines.
  front.FailCall(Usb3Call::AbortPipe, 20);
  EXPECT_EQ(Release_Usb3xx(r.handle), 0);
  iniOptions.option_Debug_FTInterface = 1;
  r = Open("Q1");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(Release_Usb3xx(r.handle), 0);
  CloseTimeStampLog();
  const std::string log = ReadWholeFile("QorbTiming.log");
  EXPECT_NE(
      log.find(
          "): Error FT_OPERATION_ABORTED encountered when trying to abort the interrupt pipe\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("): Release_Usb3xx\n"), std::string::npos) << log;
  EXPECT_NE(log.find("=  USB3xx Devices  =\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" SerialNumber=Q1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("): Release_Usb3xx::FT_Close (took "), std::string::npos) << log;
}

TEST(Usb3LibTables, StatusTextsAndPipeTable) {
  // The status text table must be filled before it is read. Index 29 holds an empty text.
  Init_USB3xx_Error_Text();
  EXPECT_STREQ(FT3xx_STATUS_TEXT[0], "FT_OK");
  EXPECT_STREQ(FT3xx_STATUS_TEXT[20], "FT_OPERATION_ABORTED");
  EXPECT_STREQ(FT3xx_STATUS_TEXT[29], "");
  EXPECT_STREQ(FT3xx_STATUS_TEXT[32], "FT_OTHER_ERROR");
  BYTE in[4], out[4];
  WORD inMps[4], outMps[4];
  // GetEP with null arguments still fills the pipe and packet-size tables and returns 0.
  EXPECT_EQ(GetEP(nullptr, nullptr, in, out, inMps, outMps, 0), 0u);
  EXPECT_EQ(in[3], 0x85);
  EXPECT_EQ(out[1], 0x03);
  EXPECT_EQ(outMps[2], 512);
}

// Both libraries in one process: each reaches its own bridges through its
// own stand-in, though the vendor calls carry the same names.
TEST_F(Usb3Lib, LibFifo2AndLibFifo3InOneProcessKeepToTheirOwnBridges) {
  // This USB 2 front and its socket scope sit beside the fixture's USB 3 ones and are destroyed at
  // the end of the test, before the fixture's.
  zavsim::Usb2Front front2;
  zavsim::ScopedUsb2Socket env2(front2);
  zavsim::Usb2BridgeConfig c2;
  c2.serial = "U2";
  c2.model = USB2XX_MODEL_QORB_JX;
  front2.AddBridge(c2);
  front.AddBridge(Bridge("U3a"));
  front.AddBridge(Bridge("U3b"));
  int n2 = -1, n3 = -1;
  EXPECT_EQ(HowManyUsb2xxDevicesPresent(&n2), 1);
  EXPECT_EQ(HowManyUsb3xxDevicesPresent(&n3), 1);
  EXPECT_EQ(n2, 1);
  EXPECT_EQ(n3, 2);
  char list[512];
  GetUsb2xxDevSerNums(sizeof list, list);
  EXPECT_STREQ(list, "\"U2\"");
  GetUsb3xxDevSerNums(sizeof list, list);
  EXPECT_STREQ(list, "\"U3a\",\"U3b\"");
  char id[200], alt[512];
  ZAV_USB_HANDLE h2 = -1;
  // Each library opens only on its own front: U2 through libfifo2 and U3b through libfifo3. Both
  // release without error.
  ASSERT_EQ(Init_Usb2xx(USB2XX_MODEL_QORB_JX, "U2", 'A', sizeof id, id, &h2, sizeof alt, alt), 0);
  const OpenResult r3 = Open("U3b");
  ASSERT_EQ(r3.code, 0);
  EXPECT_EQ(Release_Usb2xx(h2), 0);
  EXPECT_EQ(Release_Usb3xx(r3.handle), 0);
}

}  // namespace
