// kernelboard.h: the simulated local boards that the kernel interface tests
// run against, loaded into the driver stand-in linked into the test.
#ifndef ZAV_TESTS_KERNELBOARD_H
#define ZAV_TESTS_KERNELBOARD_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "zavlink.h"

// Two carriers. Device 0: modules 0 (type 4) and 1 (type 4, 32 bits wide)
// in banks 0 and 1, module 4 (type 26) in bank 5, module 5 in bank 6, which
// does not start on a page, module 7 (type 28) in bank 8. Device 1: a
// smaller carrier with modules in banks 0 and 5. Device 2: a board whose
// signature is not a carrier's.
extern const char kTwoCarriers[];

// Bank 6 of device 0 starts this far into its page.
constexpr uint32_t kUnalignedBankAdjust = 0x100;

// Writes `text` as a board file in the working directory and loads it; on
// failure returns why.
std::string LoadBoard(const char* text);

// Closes every open device entry until none is left open, so that each test
// starts from closed devices.
void CloseAllKernelDevices();

// The stand-in's log from entry `from` on.
std::vector<zavlink_log_entry> LogSince(uint32_t from);

// Requests of the log from entry `from` on whose op is `op`.
int CountOps(uint32_t from, uint32_t op);

// Fills bank `bank` of `dev` with a byte pattern that differs at every
// offset and returns it.
std::vector<uint8_t> FillBank(int dev, int bank, uint32_t length, uint8_t seed);

// One step of a local multiple wait's test: the bank whose interrupt is
// raised and the bits the wait must report for it (0: none).
struct BankRaise {
  int bank;
  uint64_t bits;
};

// For each step in turn raises the bank's interrupt on device `dev` (the
// driver latches it until a wait that names the bank returns), then runs
// `wait(timeoutMs, &bits)`, a multiple wait over the listed modules, with a
// long time-out where bits are due and a short one where none are, and
// expects 0 and the step's bits.
void ExpectEachBankSetsItsBits(int dev, const std::vector<BankRaise>& steps,
                               const std::function<int(uint32_t, uint64_t*)>& wait);

#endif  // ZAV_TESTS_KERNELBOARD_H
