// discmodel.h: the firmware of a discrete module as the tests play it. The
// model holds the module's state; the host sees it through the register
// block (Discrete/discreg.h), whichever memory carries that block (a module
// of the simulated remote device, whose hooks answer from the model, or a
// bank of the kernel driver stand-in that a thread of the model keeps in
// step).
//
// What the firmware does beyond the register map, as this model defines it:
//  - Lines: 20 (10 per half) or 24 (12 per half, hwrev bits 15-12 = 4). A
//    test drives an input line's voltage; the line reads 1 above its
//    threshold: kLowThresholdMv, or kHighThresholdMv when its nibble has the
//    threshold bit. Lines 20-23 have no nibble: inputs at the low threshold.
//  - Debounce (nibble bit 2): a new level counts only once it has held for
//    kDebounceUs of model time; shorter pulses are lost.
//  - ioValue: output lines read what the host last wrote, input lines their
//    level. An output line drives its written value only while the module
//    runs; stopped, it drives 0.
//  - Triggers, while the module runs: an input line whose trigEnable bit is
//    set fires on any change (trigOnChange), else on a rising edge
//    (trigOnRiseOrFall set) or a falling edge (clear). Firing sets the
//    line's pending bit and puts a record in the FIFO: the low and high half
//    of all lines' values, then the time tag (plain: microseconds of model
//    time, low and high word) or, with IRIGselect 1, the IRIG time words 4,
//    3, 2, 1 (word types 2-5).
//  - FIFO of kFifoWords words; a record that does not fit whole is lost and
//    sets the overflow bit. Reading nextFifoDataVal takes the next word out
//    (0 when empty) and nextFifoDataType then gives its type.
//  - fifoStatus: bit 0 empty, bit 1 a record was lost (cleared when the FIFO
//    is read empty), bit 2 at least half full, bit 3 full (no room for a
//    plain record).
//  - Interrupt: with intOnFifo 1, when a record brings the FIFO from below
//    intCountVal words to at least that many. Each interrupt counts in
//    intCounter.
//  - resetPending: writing bits clears those pending bits; reads 0.
//  - reset: writing nonzero stops the module and clears configuration,
//    triggers, outputs, pending bits, FIFO and IRIG selection; reads 0 when
//    the reset is done.
// Every public member may be called from any thread; HostRead and
// HostView neither allocate nor free.
#ifndef ZAV_TESTS_SIM_DISCMODEL_H
#define ZAV_TESTS_SIM_DISCMODEL_H

#include <stdint.h>

#include <mutex>

#include "discreg.h"

namespace zavsim {

constexpr uint32_t kDiscLowThresholdMv = 2500;
constexpr uint32_t kDiscHighThresholdMv = 8000;
constexpr uint32_t kDiscDebounceUs = 1000;
constexpr unsigned kDiscFifoWords = 64;
constexpr uint32_t kDiscRegisterBytes = sizeof(t_zav_discr_reg);

struct DiscModelConfig {
  bool twentyFourLines = false;
  uint16_t hwrevLow = 0x001;    // bits 11-0 of hwrev; bits 11-8 the local feature bits
  uint16_t qorbFeatures = 0xF;  // feature word of a remote device
};

// Where the module's register block lies, as A429Memory is for the ARINC
// 429 model. Accesses are 16 bits wide at even offsets (an odd offset is
// taken as the even one below it); outside the memory, reads give 0 and
// writes do nothing. Implementations may be called from several threads at
// once, and Write16 from a signal handler.
class DiscMemory {
 public:
  virtual ~DiscMemory() = default;
  virtual uint16_t Read16(uint32_t offset) = 0;
  virtual void Write16(uint32_t offset, uint16_t value) = 0;
  // Raises the module's interrupt.
  virtual void RaiseInterrupt() = 0;
};

struct DiscFifoWord {
  uint16_t value;
  uint16_t type;
};

class DiscModel {
 public:
  // The model raises each interrupt through `memory`, outside its lock.
  explicit DiscModel(DiscMemory& memory, const DiscModelConfig& config = DiscModelConfig());
  DiscModel(const DiscModel&) = delete;
  DiscModel& operator=(const DiscModel&) = delete;

  // Power-on state: the block in memory shows the model. For a memory that
  // the host reads directly; the remote device's hooks answer the host from
  // the model instead.
  void PowerOn();
  DiscMemory& Memory() { return mem_; }

  // --- The host's side: register words by byte offset (rounded down to even).
  // What a read returns; a read of nextFifoDataVal takes a word out.
  uint16_t HostRead(uint32_t offset);
  // What a read would return, without taking anything.
  uint16_t HostView(uint32_t offset) const;
  void HostWrite(uint32_t offset, uint16_t value);

  // --- The test's side.
  unsigned Lines() const { return config_.twentyFourLines ? 24 : 20; }
  unsigned Mid() const { return config_.twentyFourLines ? 12 : 10; }
  void SetInputMv(unsigned line, uint32_t millivolts);
  // 12 V or 0 V.
  void SetInput(unsigned line, bool high) { SetInputMv(line, high ? 12000 : 0); }
  // Moves model time on; debounced levels that have held long enough count.
  void AdvanceUs(uint32_t us);
  // IRIG time words 1-4 of the module's clock from now on.
  void SetIrigTime(const uint16_t words[4]);
  // The level the module drives on an output line (false for an input).
  bool Output(unsigned line) const;
  bool Running() const;
  uint16_t ConfigWord(unsigned index) const;
  // Puts raw words in the FIFO, as a test of the host's reader needs.
  void PushFifoWords(const DiscFifoWord* words, unsigned n);
  unsigned FifoWords() const;
  uint32_t Interrupts() const;
  // Raises the module's interrupt as a record would.
  void RaiseInterrupt();

 private:
  struct LineState {
    uint32_t millivolts = 0;
    bool raw = false;    // level against the threshold
    bool level = false;  // debounced level the module reports
    uint64_t rawSince = 0;
  };
  using Lock = std::unique_lock<std::mutex>;

  uint16_t ViewLocked(uint32_t offset) const;
  uint16_t Nibble(unsigned line) const;
  bool IsOutput(unsigned line) const;
  uint32_t Values() const;
  void LevelChanged(unsigned line, bool level, int* interrupts);
  void PushRecord(int* interrupts);
  bool PushWords(const DiscFifoWord* words, unsigned n, int* interrupts);
  void ResetLocked();
  void Raise(Lock& lock, int interrupts);

  DiscMemory& mem_;
  const DiscModelConfig config_;
  mutable std::mutex mu_;
  t_zav_discr_reg regs_{};  // what the host wrote (and the module keeps)
  LineState lines_[24];
  // A ring that never allocates: the local binding takes words out inside a
  // fault handler.
  DiscFifoWord fifo_[kDiscFifoWords] = {};
  unsigned fifoHead_ = 0;
  unsigned fifoCount_ = 0;
  bool overflow_ = false;
  uint16_t lastType_ = 0;
  uint64_t nowUs_ = 0;
  uint16_t irig_[4] = {};
  uint32_t interrupts_ = 0;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_DISCMODEL_H
