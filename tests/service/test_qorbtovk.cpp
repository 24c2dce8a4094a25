// test_qorbtovk.cpp: QorbTovk run as a process against zavsim, the simulated
// device in a process of its own on loopback, with a registry entry in the
// private /etc: the dump file and the console texts as they stand, and the
// failures that leave no file.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processrunner.h"
#include "servicefixture.h"
#include "simprocess.h"

namespace {

using servicetest::Matches;
using servicetest::NetEntry;

// The exact console text the tool prints before asking for the device number.
constexpr char kBanner[] =
    "Zavtronic Tovk Dump Utility for Qorb Devices\n\nEnter the device number to examine: \n";
constexpr char kModulePrompt[] = "Enter the module number: ";
constexpr char kComplete[] = "\nQorb Tovk hex dump complete!\n\n";

using ToolRun = ProcessResult;

// Runs QorbTovk in the current directory with `input` on its standard input;
// waits at most 60 s.
ToolRun RunQorbTovk(const std::string& input) {
  // QorbTovk runs with no arguments and is given 60 seconds. A status of -2 is reported as the
  // tool not taking its input.
  const ToolRun run = RunProcess(QORBTOVK_PROGRAM, input, {}, std::chrono::seconds(60));
  if (run.status == -2) ADD_FAILURE() << "QorbTovk did not take its input";
  return run;
}

// Little-endian words as a file for zavsim --load.
std::string WordsFile(const std::string& name, const std::vector<uint16_t>& words) {
  std::ofstream f(name, std::ios::binary);
  // Each word is written low byte first, so 0xABCD becomes the bytes CD then AB.
  for (uint16_t w : words) f.put(static_cast<char>(w & 0xFF)).put(static_cast<char>(w >> 8));
  return name;
}

bool Exists(const char* name) {
  struct stat st;
  // lstat is used so that a symbolic link counts as existing even when its target does not.
  return lstat(name, &st) == 0;
}

// zavsim in its own process for one test.
class QorbTovk : public servicetest::RegistryTest {
 protected:
  void StartSim(const std::vector<std::string>& args) {
    // Every sim gets a 120-second lifetime ahead of the test's own arguments. The port is then
    // parsed from its "listening" line, skipping the address token with %*s.
    std::vector<std::string> all = {"--lifetime", "120"};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = zavsim::SpawnSim(ZAVSIM_PROGRAM, all, &simOut_);
    ASSERT_GT(pid_, 0);
    lines_ = ReadUntilListening(simOut_, 10000);
    ASSERT_EQ(sscanf(lines_.substr(lines_.find("zavsim: listening")).c_str(),
                     "zavsim: listening on %*s port %d", &port_),
              1)
        << "zavsim did not say its port: " << lines_;
  }
  // The socket path of zavsim's "USB 3 bridge" line.
  std::string Usb3Socket() const {
    const size_t at = lines_.find("zavsim: USB 3 bridge ");
    if (at == std::string::npos) return "";
    // Adding 4 moves past " on " to the leading slash, so the path runs from there to the end of
    // the line.
    const size_t path = lines_.find(" on /", at) + 4;
    return lines_.substr(path, lines_.find('\n', path) - path);
  }
  // zavsim's lines up to its "listening" line, waiting at most `ms`.
  static std::string ReadUntilListening(int fd, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string text;
    // The find test comes first, so back() is never called on empty text. Reading one byte at a
    // time consumes nothing past the listening line.
    while (text.find("listening") == std::string::npos || text.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      char c;
      // The loop gives up at the deadline, on a poll timeout or error, or at end of file, and
      // returns whatever text it has so far.
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1 ||
          read(fd, &c, 1) != 1)
        break;
      text += c;
    }
    return text;
  }
  void TearDown() override {
    // The sim is sent SIGTERM and must exit with status 0 within 10 seconds before its output pipe
    // is closed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      EXPECT_EQ(zavsim::WaitSimExit(pid_, 10000), 0);
      close(simOut_);
    }
    servicetest::RegistryTest::TearDown();
  }
  // The header lines of a dump of device 3, the creation time as a pattern.
  std::string Header(int module) const {
    // The creation time is matched as a day, a month abbreviation, a four-digit year and a time
    // whose seconds may reach 60 to 69.
    return "QORB Tovk Memory Dump\n---------------------\n\n"
           "Device 3 is a Qorb 'NET' device at IP address: '127\\.0\\.0\\.1' UDP Port: " +
           std::to_string(port_) + "\nTovk dump of Device 3 Module " + std::to_string(module) +
           " was created at: [ 1-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4} "
           "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n\nHi-Lo Byte Order is set\\.\n\n";
  }

  pid_t pid_ = -1;
  int simOut_ = -1;
  int port_ = 0;
  std::string lines_;
};

TEST_F(QorbTovk, DumpsLinesThatHoldDataWithPageSeparators) {
  // Rows of all zeros (0x10) or all 0xFFFF (0x30) are left out of the dump, while the mixed row at
  // 0x20 is kept. Offsets are bytes, so word 16 prints at 0020.
  std::vector<uint16_t> first = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888,
                                 0,      0,      0,      0,      0,      0,      0,      0,
                                 0x0000, 0xFFFF, 0x0000, 0xFFFF, 0x0000, 0x0000, 0xFFFF, 0xFFFF,
                                 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  StartSim({"--load", "1=" + WordsFile("first.bin", first), "--load",
            "1@0x5010=" + WordsFile("later.bin", {0xABCD, 1, 2, 3, 4, 5, 6, 0xEF01})});
  Registry(NetEntry(3, static_cast<uint16_t>(port_)));
  // An old dump of the same name is replaced, not appended to.
  std::ofstream("QorbTovkDump_Dev3Mod1.txt") << "old contents\n";

  // The input chooses device 3 and module 1.
  const ToolRun run = RunQorbTovk("3\n1\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + kModulePrompt + kComplete);
  const std::string dump = ReadWholeFile("QorbTovkDump_Dev3Mod1.txt");
  const std::string lines =
      "0000:  1111 2222 3333 4444 5555 6666 7777 8888\n"
      "0020:  0000 FFFF 0000 FFFF 0000 0000 FFFF FFFF\n"
      "\n"
      "5010:  ABCD 0001 0002 0003 0004 0005 0006 EF01\n";
  EXPECT_TRUE(Matches(dump, Header(1) + lines)) << dump;
}

TEST_F(QorbTovk, DumpsAUsbDevice) {
  StartSim({"--usb3", "CZAVQORB200007", "--load",
            "5@0x20=" + WordsFile("words.bin", {1, 2, 3, 4, 5, 6, 7, 8})});
  // The sim prints the socket path of its USB 3 bridge. An empty result means no such line was
  // found.
  const std::string socket = Usb3Socket();
  ASSERT_FALSE(socket.empty()) << lines_;
  Registry(servicetest::UsbEntry(4, "USB3XX", "0403", "601f", "CZAVQORB200007"));
  setenv("ZAV_USB3_SIM_SOCKET", socket.c_str(), 1);  // the stand-in's, inherited by QorbTovk
  const ToolRun run = RunQorbTovk("4\n5\n");
  unsetenv("ZAV_USB3_SIM_SOCKET");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + kModulePrompt + kComplete);
  const std::string dump = ReadWholeFile("QorbTovkDump_Dev4Mod5.txt");
  // The USB header names the registry's VID, PID and serial, and the creation time is matched as
  // any 20 characters.
  EXPECT_TRUE(Matches(dump,
                      "QORB Tovk Memory Dump\n---------------------\n\n"
                      "Device 4 is a Qorb 'USB' device with VID 0403, PID 601f, and Serial Number: "
                      "'CZAVQORB200007'\n"
                      "Tovk dump of Device 4 Module 5 was created at: [^\n]{20}\n\n"
                      "Hi-Lo Byte Order is set\\.\n\n"
                      "0020:  0001 0002 0003 0004 0005 0006 0007 0008\n"))
      << dump;
}

TEST_F(QorbTovk, LoadsAndSavesTheOptionsFile) {
  StartSim({});
  Registry(NetEntry(3, static_cast<uint16_t>(port_)));
  // An options file holding one option is present before the run.
  std::ofstream("ZavQorbMs.ini") << "option_Debug_AlwaysOn=0\n";
  const ToolRun run = RunQorbTovk("3\n1\n");
  EXPECT_EQ(run.status, 0);
  // Loaded at start, so rewritten with every current value at exit.
  EXPECT_EQ(ReadWholeFile("ZavQorbMs.ini").rfind("; ZavQorbMs options (ini) file\n", 0), 0u);
}

// Module 6 was never loaded and reads as all zeros, so the dump holds only the header.
TEST_F(QorbTovk, ModuleOfZerosGivesTheHeaderOnly) {
  StartSim({});
  Registry(NetEntry(3, static_cast<uint16_t>(port_)));
  // A link planted under the dump's name is replaced, its target untouched.
  std::ofstream("target.txt") << "keep\n";
  ASSERT_EQ(symlink("target.txt", "QorbTovkDump_Dev3Mod6.txt"), 0);
  const ToolRun run = RunQorbTovk("3\n6\n");
  EXPECT_EQ(run.status, 0);
  const std::string dump = ReadWholeFile("QorbTovkDump_Dev3Mod6.txt");
  EXPECT_TRUE(Matches(dump, Header(6))) << dump;
  EXPECT_EQ(ReadWholeFile("target.txt"), "keep\n");
}

TEST_F(QorbTovk, FailedBlockReadNeverRepeatsThePreviousBlock) {
  // 512 words fill bytes 0 to 0x3FF, so 03F0 is the last line with data. Replies to the read at
  // offset 1024 (0x400) are dropped without limit.
  std::vector<uint16_t> block(512, 0x1234);
  // Every reply to the read of the block at 0x400 is lost.
  StartSim({"--load", "0=" + WordsFile("block.bin", block), "--fault",
            "drop-reply:module=0,offset=1024,count=-1"});
  Registry(NetEntry(3, static_cast<uint16_t>(port_)));
  const ToolRun run = RunQorbTovk("3\n0\n");
  EXPECT_EQ(run.status, 0);
  // The tool reports the failed block read on its console and still finishes with status 0.
  EXPECT_TRUE(Matches(run.out, std::string(kBanner) + kModulePrompt +
                                   "\nBAD myQorbDevice\\.PeekWORDBuffer_Qorb \\(line 148 "
                                   "qorbtovk\\): [^\n]+\\[e[A-Za-z]+\\]\n\n\n"
                                   "Qorb Tovk hex dump complete!\n\n"))
      << run.out;
  const std::string dump = ReadWholeFile("QorbTovkDump_Dev3Mod0.txt");
  EXPECT_NE(dump.find("03F0:  1234"), std::string::npos);
  EXPECT_EQ(dump.find("0400:"), std::string::npos) << "the failed block shows the block before it";
}

TEST_F(QorbTovk, FailuresLeaveNoFile) {
  StartSim({});
  const uint16_t port = static_cast<uint16_t>(port_);
  struct Case {
    const char* name;
    std::string registry;
    std::string input;
    std::string out;
  } cases[] = {
      {"device not in the registry", NetEntry(3, port), "9\n0\n",
       std::string(kBanner) +
           "Error connecting to Qorb device 9: Device number is not listed in Registry or is not "
           "listed as Qorb device [eDeviceNotListedAsQorb]\n\n"},
      {"registry entry without an address", "[DEV3]\nIsRemote=1\nConnectType=NET\nUDPPort=5459\n",
       "3\n0\n", std::string(kBanner) + "Error connecting to Qorb device 3: "},
      {"module number out of range", NetEntry(3, port), "3\n8\n",
       std::string(kBanner) + kModulePrompt +
           "\nInvalid module number 8 (0 to 7); exiting program....\n\n"},
      {"input that is not a number", NetEntry(0, port), "zero\n",
       std::string(kBanner) + kModulePrompt + kComplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Registry(c.registry);
    const ToolRun run = RunQorbTovk(c.input);
    // Only a prefix is compared, since some error texts continue beyond the expected part.
    EXPECT_EQ(run.out.compare(0, c.out.size(), c.out), 0) << run.out;
    if (c.out.find(kComplete) != std::string::npos) {
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(Exists("QorbTovkDump_Dev0Mod0.txt"));
      continue;
    }
    // Each failing case exits with status 255 and must leave none of the dump files it could have
    // named.
    EXPECT_EQ(run.status, 255);
    for (const char* name :
         {"QorbTovkDump_Dev9Mod0.txt", "QorbTovkDump_Dev3Mod0.txt", "QorbTovkDump_Dev3Mod8.txt"}) {
      EXPECT_FALSE(Exists(name)) << name;
    }
  }
}

TEST_F(QorbTovk, DeviceThatDoesNotAnswer) {
  // Every request to the sim is dropped, so the connect fails with eNetQorbDeviceNotFound and no
  // dump file is made.
  StartSim({"--fault", "drop-request:count=-1"});
  Registry(NetEntry(3, static_cast<uint16_t>(port_)));
  const ToolRun run = RunQorbTovk("3\n0\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(
      run.out,
      std::string(kBanner) +
          "Error connecting to Qorb device 3: Could not connect to the specified NET Qorb device "
          "[eNetQorbDeviceNotFound]\n\n");
  EXPECT_FALSE(Exists("QorbTovkDump_Dev3Mod0.txt"));
}

}  // namespace
