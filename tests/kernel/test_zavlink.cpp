// test_zavlink.cpp: the driver stand-in itself, through the plain system
// calls: which opens it catches, and that it holds callers to the driver's
// codes and transfer rules the way the tests of the interface rely on.
#include "zavlink.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kernelboard.h"
#include "zavsysio.h"

extern "C" {
// glibc's fortified open entry points, declared here so each can be called directly and checked
// for being caught, not only the plain names.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);
}

namespace {

class StandIn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LoadBoard(kTwoCarriers), ""); }
};

TEST_F(StandIn, CatchesEveryFormOfOpenOfADeviceNode) {
  const char* node = "/dev/zavlink1";
  const std::function<int()> opens[] = {
      [&] { return open(node, O_RDWR); },
      [&] { return open64(node, O_RDWR); },
      [&] { return openat(AT_FDCWD, node, O_RDWR); },
      [&] { return openat64(AT_FDCWD, node, O_RDWR); },
      [&] { return __open_2(node, O_RDWR); },
      [&] { return __open64_2(node, O_RDWR); },
      [&] { return __openat_2(AT_FDCWD, node, O_RDWR); },
      [&] { return __openat64_2(AT_FDCWD, node, O_RDWR); },
  };
  for (size_t i = 0; i < std::size(opens); ++i) {
    SCOPED_TRACE(i);
    const int fd = opens[i]();
    ASSERT_GE(fd, 0);
    // One descriptor is counted on device 1 while open and none after close. The IRQ answer 12
    // shows the descriptor reaches device 1.
    EXPECT_EQ(zavlink_open_descriptors(1), 1);
    uint32_t line = 0;
    EXPECT_EQ(ioctl(fd, ZAV_IOCTL_GET_IRQ_NUMBER, &line), 0);
    EXPECT_EQ(line, 12u);
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(zavlink_open_descriptors(1), 0);
  }
}

TEST_F(StandIn, OtherPathsAndAbsentDevicesAreNotServed) {
  // A name without a number, one with trailing characters, and numbers of devices the board lacks
  // all fail with ENOENT.
  for (const char* path : {"/dev/zavlink", "/dev/zavlink0x", "/dev/zavlink3", "/dev/zavlink99"}) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(open(path, O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
  }
}

TEST_F(StandIn, RefusesCodesAndTransfersOutsideTheDriverContract) {
  const int fd = open("/dev/zavlink0", O_RDWR);
  ASSERT_GE(fd, 0);
  ZavBankInfo info{};
  // The right number with the wrong size or direction is another code.
  EXPECT_EQ(ioctl(fd, 0xC0104501u, &info), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(ioctl(fd, 0x80184501u, &info), -1);
  EXPECT_EQ(errno, ENOTTY);
  // Bank 9 lies beyond the board's banks, so the request fails with EINVAL.
  info.dwBank = 9;
  EXPECT_EQ(ioctl(fd, ZAV_IOCTL_GET_BANK_INFO, &info), -1);
  EXPECT_EQ(errno, EINVAL);
  info.dwBank = 6;
  ASSERT_EQ(ioctl(fd, ZAV_IOCTL_GET_BANK_INFO, &info), 0);
  // Bank 6's length here matches the 0x400 the board gives it.
  EXPECT_EQ(info.dwAddress, 0x80021100u);
  EXPECT_EQ(info.dwLength, 0x400u);

  uint8_t buffer[64] = {};
  struct Transfer {
    const char* name;
    uint64_t position;
    size_t length;
    int err;
  };
  // Transfers must be at least 16 bytes in whole 8-byte units, and the repeat code sits above bit
  // 32 of the position. Positions outside a bank, or 0x7FF8 plus 16 running past bank 0's end,
  // give EFAULT.
  const Transfer refused[] = {
      {"fewer than 16 bytes", 0x100, 8, EINVAL},
      {"not whole 8-byte units", 0x100, 20, EINVAL},
      {"repeat code 3", (3ull << 32) | 0x100, 16, EINVAL},
      {"between banks", 0x5000000, 16, EFAULT},
      {"across a bank's end", 0x7FF8, 16, EFAULT},
  };
  for (const Transfer& t : refused) {
    SCOPED_TRACE(t.name);
    // The seek itself is accepted even for a bad position; the refusal comes only at the read.
    ASSERT_EQ(lseek64(fd, static_cast<off64_t>(t.position), SEEK_SET),
              static_cast<off64_t>(t.position));
    errno = 0;
    EXPECT_EQ(read(fd, buffer, t.length), -1);
    EXPECT_EQ(errno, t.err);
  }
  // A seek relative to the current position is refused with EINVAL.
  EXPECT_EQ(lseek64(fd, 8, SEEK_CUR), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(close(fd), 0);
}

}  // namespace
