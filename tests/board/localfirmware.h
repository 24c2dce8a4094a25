// localfirmware.h: local carriers for the board API tests: board files for
// the kernel driver stand-in, and a model of the carrier firmware that
// writes its registers into the stand-in's shared memory the way the
// firmware would (timer counting, IRIG-B time words).
#ifndef ZAV_TESTS_BOARD_LOCALFIRMWARE_H
#define ZAV_TESTS_BOARD_LOCALFIRMWARE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// A board file with one carrier as device `dev`: signature, board type,
// bank 4 of `regBytes` bytes, and `extra` lines (modules, banks) appended;
// a bank 0 of 4 KiB unless `extra` places bank 0.
std::string CarrierBoard(int dev, uint16_t signature, uint16_t boardType,
                         const std::string& extra = "", uint32_t regBytes = 0x200);

// Register words of bank 4 of a local device, through the stand-in.
void SetReg(int dev, size_t offset, uint16_t value);
uint16_t Reg(int dev, size_t offset);

// Words of any bank.
void SetBankWord(int dev, int bank, uint32_t offset, uint16_t value);

// The carrier's timer as its firmware runs it, stepped by the test: a run
// bit that comes on loads the counter from the preload; each tick counts
// one down; at 0 the timer reloads (reload bit) or stops.
class LocalTimerFirmware {
 public:
  explicit LocalTimerFirmware(int dev) : dev_(dev) {}
  // Lets `ticks` ticks pass.
  void Tick(unsigned ticks);

 private:
  int dev_;
  bool wasRunning_ = false;
};

#endif  // ZAV_TESTS_BOARD_LOCALFIRMWARE_H
