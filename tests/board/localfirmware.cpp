// localfirmware.cpp: local carriers and their firmware model for the board
// API tests.
#include "localfirmware.h"

#include <stdio.h>

#include "zavlink.h"
#include "zoltregs.h"

// Each device gets its own 0x01000000-byte window, with bank 4 at 0x40000000 + dev * 0x01000000
// and the default bank 0 0x800000 above it; for device 2, bank 4 lies at 0x42000000.
std::string CarrierBoard(int dev, uint16_t signature, uint16_t boardType, const std::string& extra,
                         uint32_t regBytes) {
  char head[256];
  snprintf(head, sizeof head,
           "device %d\nirq 9\nsignature 0x%04X\nboardtype 0x%04X\nbank 4 0x%08X 0x%X\n", dev,
           signature, boardType, 0x40000000u + static_cast<unsigned>(dev) * 0x01000000u, regBytes);
  std::string text = head + extra;
  // The driver places every bank relative to bank 0, so a board has one.
  if (extra.find("bank 0 ") == std::string::npos) {
    // Bank 0 is added only when `extra` has no line starting with "bank 0 ".
    snprintf(head, sizeof head, "bank 0 0x%08X 0x1000\n",
             0x40800000u + static_cast<unsigned>(dev) * 0x01000000u);
    text += head;
  }
  return text;
}

void SetReg(int dev, size_t offset, uint16_t value) {
  zavlink_write_bank(dev, 4, static_cast<uint32_t>(offset), &value, sizeof value);
}

uint16_t Reg(int dev, size_t offset) {
  uint16_t v = 0;
  zavlink_read_bank(dev, 4, static_cast<uint32_t>(offset), &v, sizeof v);
  return v;
}

void SetBankWord(int dev, int bank, uint32_t offset, uint16_t value) {
  zavlink_write_bank(dev, bank, offset, &value, sizeof value);
}

void LocalTimerFirmware::Tick(unsigned ticks) {
  const uint16_t control = Reg(dev_, offsetof(t_globalRegsZolt, TMcontrol));
  const bool running = (control & 1) != 0;
  uint16_t counter = Reg(dev_, offsetof(t_globalRegsZolt, TMcounter));
  const uint16_t preload = Reg(dev_, offsetof(t_globalRegsZolt, TMpreload));
  // The counter is loaded only on the step where the run bit is first seen set, so a counter the
  // test changes while the timer runs is kept.
  if (running && !wasRunning_) counter = preload;
  wasRunning_ = running;
  if (!running) return;
  for (unsigned i = 0; i < ticks; ++i) {
    if (counter > 0) --counter;
    // When the counter reaches 0 with control bit 2 clear, the run bit is cleared and counting
    // stops; with it set the counter restarts at preload, so preload 3 and 7 ticks leave 2.
    if (counter == 0) {
      if ((control & 2) == 0) {
        SetReg(dev_, offsetof(t_globalRegsZolt, TMcontrol), control & ~1);
        wasRunning_ = false;
        break;
      }
      counter = preload;
    }
  }
  // The counter is written back even after a stop, so a timer that has stopped reads 0.
  SetReg(dev_, offsetof(t_globalRegsZolt, TMcounter), counter);
}
