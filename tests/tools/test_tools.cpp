// test_tools.cpp: the local memory dump tools run as processes with the
// driver stand-in preloaded (64-bit for tovk, 32-bit for endio); the board's
// memory and the request log are shared with this process through files.
#include "zavlink.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filetext.h"
#include "processrunner.h"

namespace {

namespace fs = std::filesystem;

const char kBanner[] =
    "ZAVTRONIC Dual-Port RAM hex dump (tovk)\n\n"
    "---  Output will be written to the file tovk.dmp  ---\n\n"
    "Enter the device number of the Zavtronic board (default for ZoltPCI family is 25): "
    "Enter the module number: ";

using Result = ProcessResult;

// The AddressSanitizer runtime of this process, which a sanitized tool
// needs first in its preload list; empty in other builds.
std::string AsanRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && strstr(info->dlpi_name, "/libasan.so") != nullptr)
          *static_cast<std::string*>(data) = info->dlpi_name;
        return 0;
      },
      &found);
  return found;
}

// What a tool's environment changes to: the stand-in `preload` and the
// board file `board` (none when empty), as RunProcess takes them.
std::vector<std::string> ToolEnvironment(const std::string& preload, const std::string& board) {
  return {"LD_PRELOAD=" + preload, board.empty() ? "ZAVLINK_BOARD" : "ZAVLINK_BOARD=" + board};
}

// Runs `program` with `input` on its standard input, the stand-in `preload`
// and the board file `board` (none when empty); waits at most 30 s.
Result RunTool(const char* program, const std::string& input, const std::string& preload,
               const std::string& board) {
  return RunProcess(program, input, ToolEnvironment(preload, board), std::chrono::seconds(30));
}

// A carrier whose banks are shaped for the dump: 32 KiB banks, one of
// 16382 bytes, one too short for the hardware revision, and banks of 8, 16
// and 32 bytes (the last one off a page boundary).
std::string WriteBoard(const char* devices) {
  const std::string dir = fs::current_path().string();
  std::ofstream(dir + "/board.txt") << "shared " << dir << "/sim\n" << devices;
  return dir + "/board.txt";
}

const char kCarrier[] = R"(device 0
irq 9
signature 0x4000
bank 0 0x10000000 0x8000
bank 1 0x10008000 0x8000
bank 2 0x10010000 0x3FFE
bank 3 0x10014000 0x5000
bank 4 0x10019000 0x200
bank 5 0x1001A000 8
bank 6 0x1001B100 0x20
bank 8 0x1001C000 16
)";

class Tovk : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = WriteBoard(kCarrier);
    ASSERT_EQ(zavlink_load_board(board_.c_str()), 0);
  }

  Result Run(const std::string& input, bool withBoard = true) {
    std::string preload = AsanRuntime();
    if (!preload.empty()) preload += ":";
    preload += ZAVLINK_PATH;
    return RunTool(TOVK_PATH, input, preload, withBoard ? board_ : "");
  }

  static void Poke(int bank, uint32_t offset, std::vector<uint8_t> bytes) {
    ASSERT_EQ(zavlink_write_bank(0, bank, offset, bytes.data(), bytes.size()), 0);
  }

  // The dump file after its header, whose time is matched by pattern.
  static std::string DumpAfterHeader(int device, int bank) {
    const std::string text = ReadWholeFile("tovk.dmp");
    const std::string head = "Tovk: Memory Dump\n--------------------\n\nFor device " +
                             std::to_string(device) + ", bank " + std::to_string(bank) +
                             ", at time ";
    // The 24-character time text, as in "Thu Dec 17 04:05:22 2026".
    const char shape[] = "Aaa Aaa _d dd:dd:dd dddd\n\n";
    const size_t timeLength = sizeof shape - 1;
    if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + timeLength)
      return "header mismatch: " + text.substr(0, 120);
    for (size_t i = 0; i < timeLength; ++i) {
      const char c = text[head.size() + i];
      const bool ok = shape[i] == 'A'   ? isupper(c)
                      : shape[i] == 'a' ? islower(c)
                      : shape[i] == 'd' ? isdigit(c)
                      : shape[i] == '_' ? c == ' ' || isdigit(c)
                                        : c == shape[i];
      if (!ok) return "time mismatch: " + text.substr(0, 120);
    }
    return text.substr(head.size() + timeLength);
  }

  std::string board_;
};

TEST_F(Tovk, DumpsOnlyLinesThatAreNeitherAllZeroNorAllOnes) {
  Poke(0, 0, std::vector<uint8_t>(0x8000, 0xFF));
  Poke(0, 0x10, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0xA8, 0x8A});
  const Result r = Run("0\n0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(DumpAfterHeader(0, 0), "0010: 0001 0002 0003 0004 0005 0006 0007 8AA8 \v\n");
}

TEST_F(Tovk, WritesTheIdentificationBlockOfAModule) {
  Poke(1, 0x3E80, {0x23, 0, 'M', 0x10, 'M'});
  Poke(1, 0x3FFE, {'E'});
  Poke(1, 0x700A, {0x45});
  const Result r = Run("0\n1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(DumpAfterHeader(0, 1),
            "\tModule type is Pelto\n"
            "\tFirmware revision is 2.3\n"
            "\t\twith Internal Concurrent Monitor\n"
            "\tHardware revision is 4.5\n"
            "\n"
            "3E80: 0023 104D 004D 0000 0000 0000 0000 0000 \v\n"
            "3FF0: 0000 0000 0000 0000 0000 0000 0000 0045 \v\n"
            "\n"
            "7000: 0000 0000 0000 0000 0000 0045 0000 0000 \v\n");
}

TEST_F(Tovk, ABankTooShortForTheHardwareRevisionShowsTheRestOfTheBlock) {
  Poke(3, 0x3E80, {0xF1, 0, 0xA7, 0x81});
  Poke(3, 0x3FFE, {'E'});
  Poke(3, 0x4000, {0xEF, 0xBE});
  Poke(3, 0x4FF0, {0x11, 0x11});  // the last 16 bytes are never dumped
  const Result r = Run("0\n3\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(DumpAfterHeader(0, 3),
            "\tModule type is 81a7\n"
            "\tFirmware revision is 15.1\n"
            "\n"
            "3E80: 00F1 81A7 0000 0000 0000 0000 0000 0000 \v\n"
            "3FF0: 0000 0000 0000 0000 0000 0000 0000 0045 \v\n"
            "\n"
            "4000: BEEF 0000 0000 0000 0000 0000 0000 0000 \v\n");
}

TEST_F(Tovk, ShortBanksDumpWhatTheyHoldAndNoBlock) {
  std::vector<uint8_t> counting(32);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i + 1);
  Poke(2, 0x20, {0x34, 0x12});
  Poke(5, 0, std::vector<uint8_t>(8, 0x5A));
  Poke(6, 0, counting);
  Poke(8, 0, std::vector<uint8_t>(16, 0x5A));
  struct Case {
    const char* input;
    int bank;
    const char* body;
  };
  const Case cases[] = {
      {"0\n2\n", 2, "0020: 1234 0000 0000 0000 0000 0000 0000 0000 \v\n"},  // 16382 bytes
      {"0\n5\n", 5, ""},
      {"0\n8\n", 8, ""},
      {"0\n6\n", 6, "0000: 0201 0403 0605 0807 0A09 0C0B 0E0D 100F \v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = Run(c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(DumpAfterHeader(0, c.bank), c.body);
  }
}

TEST_F(Tovk, FailuresAreReportedAndWriteNoFile) {
  struct Case {
    const char* input;
    bool withBoard;
    const char* message;
  };
  const Case cases[] = {
      {"5\n0\n", true, "Error -1001 opening kernel device\n"},
      {"0\n0\n", false, "Error -1001 opening kernel device\n"},
      {"0\n7\n", true, "Error -1002 mapping memory\n"},
      {"0\n9\n", true, "Error -1036 mapping memory\n"},
      {"-1\n0\n", true, "Error -1036 opening kernel device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = Run(c.input, c.withBoard);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + c.message);
    EXPECT_FALSE(fs::exists("tovk.dmp"));
  }
  const Result bad = Run("zero\n");
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(bad.out,
            "ZAVTRONIC Dual-Port RAM hex dump (tovk)\n\n"
            "---  Output will be written to the file tovk.dmp  ---\n\n"
            "Enter the device number of the Zavtronic board (default for ZoltPCI family is 25): "
            "\nInvalid input\n");
}

TEST_F(Tovk, DoesNotFollowALinkInPlaceOfItsDumpFile) {
  std::ofstream("elsewhere.txt") << "keep";
  fs::create_symlink("elsewhere.txt", "tovk.dmp");
  const Result r = Run("0\n0\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "Cannot open file for writing\n");
  EXPECT_EQ(ReadWholeFile("elsewhere.txt"), "keep");
}

// Whether this machine's kernel runs 32-bit programs (some kernels are built
// without 32-bit emulation; endio cannot run there natively).
bool Runs32BitPrograms() {
  static const bool runs = [] {
    char* argv[] = {const_cast<char*>(PROBE32_PATH), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, PROBE32_PATH, nullptr, nullptr, argv, envp) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return runs;
}

// The user-mode emulator of 32-bit x86 programs, which runs endio where the
// kernel does not; false when the build found none or it has gone since.
bool HasEmulator() { return QEMU_I386_PATH[0] != '\0' && access(QEMU_I386_PATH, X_OK) == 0; }

class Endio : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Runs32BitPrograms() && !HasEmulator())
      GTEST_SKIP() << "this kernel does not run 32-bit programs and qemu-i386 was not found"
                   << (QEMU_I386_PATH[0] == '\0' ? " when the build was configured"
                                                 : " at " QEMU_I386_PATH);
  }

  // Runs endio under the 32-bit stand-in with the board file `board` (none
  // when empty): natively where the kernel runs 32-bit programs, else under
  // the emulator. The emulator hands its own environment on to the program,
  // so the program's variables leave it and go as -E options instead: a
  // 32-bit preload in the 64-bit emulator's own environment is refused.
  static Result Run(const std::string& board) {
    if (Runs32BitPrograms()) return RunTool(ENDIO_PATH, "", ZAVLINK32_PATH, board);
    std::vector<std::string> command = {QEMU_I386_PATH};
    std::vector<std::string> emulatorEnv;
    for (const std::string& var : ToolEnvironment(ZAVLINK32_PATH, board)) {
      if (var.find('=') != std::string::npos) command.insert(command.end(), {"-E", var});
      emulatorEnv.push_back(var.substr(0, var.find('=')));
    }
    command.push_back(ENDIO_PATH);
    return RunProcess(command, "", emulatorEnv, std::chrono::seconds(30));
  }
};

TEST_F(Endio, SendsTheEndOfIoRequestToDeviceZero) {
  const std::string board = WriteBoard(kCarrier);
  ASSERT_EQ(zavlink_load_board(board.c_str()), 0);
  const Result r = Run(board);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The 32-bit process's requests, read from the shared log.
  ASSERT_EQ(zavlink_log_count(), 2u);
  zavlink_log_entry open{}, request{};
  ASSERT_EQ(zavlink_log_get(0, &open), 0);
  ASSERT_EQ(zavlink_log_get(1, &request), 0);
  EXPECT_EQ(open.op, uint32_t{ZAVLINK_OP_OPEN});
  EXPECT_EQ(open.arg & O_ACCMODE, O_RDWR);
  EXPECT_EQ(request.dev, 0u);
  EXPECT_EQ(request.op, 7u);
  EXPECT_EQ(request.code, 0x4507u);
  EXPECT_EQ(request.result, 0);
}

TEST_F(Endio, AFailedRequestIsReportedWithAFailureStatus) {
  const std::string board = WriteBoard(kCarrier);
  ASSERT_EQ(zavlink_load_board(board.c_str()), 0);
  ASSERT_EQ(zavlink_inject_errno(0, 7, EIO, 1), 0);
  const Result r = Run(board);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "ZAV_IOCTL_CALL_ENDIO ioctl failed\n");
}

TEST_F(Endio, AMissingNodeIsReported) {
  const std::string board = WriteBoard("device 1\nbank 0 0x1000 0x1000\n");
  ASSERT_EQ(zavlink_load_board(board.c_str()), 0);
  for (const std::string& b : {board, std::string()}) {
    const Result r = Run(b);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Could not open /dev/zavlink0\n");
  }
}

}  // namespace
