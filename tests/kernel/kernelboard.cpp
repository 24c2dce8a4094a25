// kernelboard.cpp: loading the simulated boards and reading the stand-in's
// request log for the kernel interface tests.
#include "kernelboard.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "kerneldev.h"

// Bank 6 of device 0 starts at 0x80021100, which is 0x100 past the page at 0x80021000; that offset
// is the kUnalignedBankAdjust the tests expect.
const char kTwoCarriers[] = R"(# two carriers and a stranger
device 0
irq 11
signature 0x4005
boardtype 0x21
module 0 4
module 1 4 wide
module 4 26
module 5 7
module 7 28
bank 0 0x80000000 0x8000
bank 1 0x80008000 0x8000
bank 4 0x80010000 0x200
bank 5 0x80011000 0x1000
bank 6 0x80021100 0x400
bank 8 0x80030000 0x1000
device 1
irq 12
signature 0xE400
module 0 4
module 4 4
bank 0 0x90000000 0x1000
bank 4 0x90001000 0x200
bank 5 0x90002000 0x1000
device 2
irq 5
signature 0x1200
module 0 4
bank 0 0xA0000000 0x1000
bank 4 0xA0001000 0x200
)";

std::string LoadBoard(const char* text) {
  // The path is absolute and fixed, so each load overwrites the board.txt left by the previous
  // one.
  const std::string path = (std::filesystem::current_path() / "board.txt").string();
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return "cannot write " + path;
  fputs(text, f);
  fclose(f);
  const int rc = zavlink_load_board(path.c_str());
  // A nonzero rc is a negated errno, so it is flipped for strerror; the empty string means
  // success, which lets callers ASSERT_EQ against "".
  return rc == 0 ? std::string() : std::string("load failed: ") + strerror(-rc);
}

void CloseAllKernelDevices() {
  for (int dev = 0; dev < ZAV_KERNEL_DEVICES; ++dev) {
    // A close that still finds the entry open returns 0, so repeating it until it fails drops
    // every counted open, not just one.
    while (CloseKernelDevice(dev) == 0) {
    }
  }
}

std::vector<zavlink_log_entry> LogSince(uint32_t from) {
  std::vector<zavlink_log_entry> out;
  const uint32_t n = zavlink_log_count();
  // Reads up to the count taken at entry; an index that zavlink_log_get refuses is skipped, so the
  // result may hold fewer than n - from entries.
  for (uint32_t i = from; i < n; ++i) {
    zavlink_log_entry e{};
    if (zavlink_log_get(i, &e) == 0) out.push_back(e);
  }
  return out;
}

int CountOps(uint32_t from, uint32_t op) {
  int n = 0;
  for (const zavlink_log_entry& e : LogSince(from)) n += e.op == op ? 1 : 0;
  return n;
}

std::vector<uint8_t> FillBank(int dev, int bank, uint32_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  // i * 7 alone repeats every 256 bytes, since 7 * 256 wraps to 0 in a byte; adding i >> 8 shifts
  // each block, e.g. seed 0 gives 7 at i = 1 but 1 at i = 256.
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  zavlink_write_bank(dev, bank, 0, bytes.data(), bytes.size());
  return bytes;
}

void ExpectEachBankSetsItsBits(int dev, const std::vector<BankRaise>& steps,
                               const std::function<int(uint32_t, uint64_t*)>& wait) {
  constexpr uint32_t kLongMs = 10000;  // only a fault lets a woken wait run this long
  constexpr uint32_t kShortMs = 150;   // a wait that must time out
  for (const BankRaise& step : steps) {
    SCOPED_TRACE(step.bank);
    ASSERT_EQ(zavlink_raise_interrupt(dev, step.bank), 0);
    // Preset to 99 so a wait that never writes `bits` fails the check, unless a step expects 99.
    uint64_t bits = 99;
    EXPECT_EQ(wait(step.bits != 0 ? kLongMs : kShortMs, &bits), 0);
    EXPECT_EQ(bits, step.bits);
  }
}
