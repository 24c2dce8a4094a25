// test_udpprocess.cpp: the UDP channel against the simulated device running
// as a process of its own, started through its command-line program.
#include "udpchannel.h"

#include <signal.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "errcodes.h"
#include "simprocess.h"

namespace {

TEST(UdpProcess, ChannelTalksToTheSimulatorProgram) {
  InitOptions();
  int out = -1;
  const pid_t pid =
      zavsim::SpawnSim(ZAVSIM_PROGRAM,
                       {"--header-version", "1", "--board-type", "0x1234", "--pattern", "3=words",
                        "--fault", "stale-first:count=-1,module=3", "--lifetime", "60"},
                       &out);
  ASSERT_GT(pid, 0);
  const int port = zavsim::ReadSimPort(out, 10000);
  ASSERT_GT(port, 0);
  {
    // The channel lives in its own block, so it is destroyed before the simulator process is sent
    // SIGTERM below.
    CLinuxNicHost2Dpr ch("127.0.0.1", static_cast<unsigned short>(port), "0.0.0.0", 0);
    ASSERT_FALSE(!ch) << ch.GetLastError();
    // The program was started with --header-version 1, so the channel must have taken that header
    // version from the device.
    EXPECT_EQ(ch.GetMsgHeaderVersion(), 1u);
    std::vector<WORD> words(1000);
    ch.ReadWordBufferFromDpr(3, 0x100, words.data(), 1000, 0);
    EXPECT_EQ(ch.GetLastError(), 0);
    // With "--pattern 3=words", word i of module 3 from 0x100 reads 0x80 + i (words[2] is 0x82),
    // even though the program puts a stale-first fault on every module 3 request.
    for (unsigned i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], 0x80 + i);
    ch.WriteDWordToDpr(2, 0x10, 0xA1B2C3D4);
    EXPECT_EQ(ch.ReadDWordFromDpr(2, 0x10), 0xA1B2C3D4u);
  }
  kill(pid, SIGTERM);
  // After SIGTERM the program must exit with status 0 within the 10000 wait.
  EXPECT_EQ(zavsim::WaitSimExit(pid, 10000), 0);
  close(out);
}

}  // namespace
