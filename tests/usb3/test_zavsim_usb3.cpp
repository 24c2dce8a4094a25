// test_zavsim_usb3.cpp: the simulator program serves its device as a USB 3
// bridge to another process, over the stand-in's socket.
#include "libfifo3.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "simprocess.h"
#include "usb3simwire.h"

namespace {

TEST(SimProgramUsb3, ServesABridgeToAnotherProcess) {
  int out = -1;
  const pid_t pid = zavsim::SpawnSim(
      ZAVSIM_PROGRAM, {"--usb3", "Q3P", "--pattern", "2=words", "--lifetime", "60"}, &out);
  ASSERT_GT(pid, 0);
  const std::string line = zavsim::ReadSimLine(out, 10000);
  const std::string mark = "zavsim: USB 3 bridge Q3P on ";
  ASSERT_EQ(line.rfind(mark, 0), 0u) << line;
  setenv(usb3wire::kSocketEnv, line.substr(mark.size(), line.size() - mark.size() - 1).c_str(), 1);

  int count = 0;
  EXPECT_EQ(HowManyUsb3xxDevicesPresent(&count), 1);
  EXPECT_EQ(count, 1);
  char id[200], alt[512];
  ZAV_USB_HANDLE h = -1;
  ASSERT_EQ(Init_Usb3xx(USB3XX_MODEL_QORB2, "*", 'A', sizeof id, id, &h, sizeof alt, alt), 0);
  // One word of module 2 at offset 8 (the words pattern holds 4 there), in a
  // transfer padded to 8 bytes.
  const BYTE request[6] = {0x12, 0x00, 0x08, 0x00, 0x01, 0x00};
  unsigned n = 0;
  ASSERT_EQ(Write_BUF_SIZE_Usb3xx(h, request, sizeof request, &n), 0);
  EXPECT_EQ(n, 8u);
  BYTE reply[8] = {};
  ASSERT_EQ(Read_BUF_SIZE_Usb3xx(h, reply, sizeof reply, &n, USB3XX_FIFO_DATA), 0);
  ASSERT_EQ(n, 8u);
  EXPECT_EQ(reply[6], 4);
  EXPECT_EQ(Release_Usb3xx(h), 0);
  unsetenv(usb3wire::kSocketEnv);

  kill(pid, SIGTERM);
  EXPECT_EQ(zavsim::WaitSimExit(pid, 10000), 0);
  close(out);
}

}  // namespace
