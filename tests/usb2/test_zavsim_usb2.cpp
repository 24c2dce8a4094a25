// test_zavsim_usb2.cpp: the simulator program serves its device as a USB 2
// bridge to another process, over the stand-in's socket.
#include "libfifo2.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "usb2simwire.h"

namespace {

// Reads the program's lines until its "listening" line, at most `ms`; returns
// the socket path of its USB 2 line, empty when there is none.
std::string ReadUsb2Path(int fd, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::string text;
  while (text.find("listening") == std::string::npos || text.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    char c;
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1 ||
        read(fd, &c, 1) != 1) {
      return "";
    }
    text += c;
  }
  const std::string mark = " on /";
  const size_t at = text.find("USB 2 bridge");
  if (at == std::string::npos) return "";
  const size_t path = text.find(mark, at);
  return text.substr(path + 4, text.find('\n', path) - path - 4);
}

TEST(SimProgramUsb2, ServesABridgeToAnotherProcess) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(ZAVSIM_PROGRAM, ZAVSIM_PROGRAM, "--usb2", "QP1:KEZ-429QORB/Vyk", "--pattern", "2=words",
          "--lifetime", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  const std::string path = ReadUsb2Path(fds[0], 10000);
  ASSERT_FALSE(path.empty());
  setenv(usb2wire::kSocketEnv, path.c_str(), 1);

  EXPECT_EQ(IsExactlyOneQorbVykDevicePresent(), 1);
  char id[200], alt[512];
  ZAV_USB_HANDLE h = -1;
  ASSERT_EQ(Init_Usb2xx("KEZ-429QORB/Vyk", "*", 'A', sizeof id, id, &h, sizeof alt, alt), 0);
  EXPECT_STREQ(id, "Vid_0403&Pid_6010#QP1A");
  // One word of module 2 at offset 8: the words pattern holds 4 there.
  const BYTE request[6] = {0x12, 0x00, 0x08, 0x00, 0x01, 0x00};
  unsigned n = 0;
  ASSERT_EQ(Write_BUF_SIZE_Usb2xx(h, request, sizeof request, &n), 0);
  BYTE reply[8] = {};
  ASSERT_EQ(Read_BUF_SIZE_Usb2xx(h, reply, sizeof reply, &n), 0);
  ASSERT_EQ(n, 8u);
  EXPECT_EQ(reply[6], 4);
  EXPECT_EQ(Release_Usb2xx(h), 0);
  unsetenv(usb2wire::kSocketEnv);

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(fds[0]);
}

}  // namespace
