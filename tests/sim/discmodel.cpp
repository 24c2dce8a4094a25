// discmodel.cpp: the discrete module firmware model.
#include "discmodel.h"

#include <stddef.h>
#include <string.h>

namespace zavsim {

namespace {

// The type that nextFifoDataType shows after the host reads an empty FIFO.
constexpr uint16_t kNoWordTaken = 0xFFFF;

constexpr uint32_t Reg(size_t offset) { return static_cast<uint32_t>(offset); }
#define DISC_OFF(field) Reg(offsetof(t_zav_discr_reg, field))

// Reads a 16-bit word at any byte offset of the register struct by copying bytes, so no aligned or
// typed access is needed.
uint16_t WordAt(const t_zav_discr_reg& regs, uint32_t offset) {
  uint16_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&regs) + offset, sizeof v);
  return v;
}

void SetWordAt(t_zav_discr_reg& regs, uint32_t offset, uint16_t v) {
  memcpy(reinterpret_cast<uint8_t*>(&regs) + offset, &v, sizeof v);
}

}  // namespace

DiscModel::DiscModel(DiscMemory& memory, const DiscModelConfig& config)
    : mem_(memory), config_(config) {}

// Writes the model's view of every register word into memory, so the block is consistent before
// the host reads it.
void DiscModel::PowerOn() {
  Lock lock(mu_);
  for (uint32_t offset = 0; offset < kDiscRegisterBytes; offset += 2)
    mem_.Write16(offset, ViewLocked(offset));
}

uint16_t DiscModel::Nibble(unsigned line) const {
  if (line >= DISCR_CONFIGURABLE_LINES) return 0;
  return (regs_.config[line / 4] >> (4 * (line % 4))) & 0xF;
}

bool DiscModel::IsOutput(unsigned line) const { return (Nibble(line) & DISCR_NIBBLE_OUTPUT) != 0; }

// Every line's value as ioValue shows it, high half above the low one.
uint32_t DiscModel::Values() const {
  // Lines below Mid() land in ioValue[0], the rest in ioValue[1]. Outputs take the bit the host
  // wrote; inputs take their settled level.
  const unsigned mid = Mid();
  uint32_t v = 0;
  for (unsigned line = 0; line < Lines(); ++line) {
    const unsigned half = line / mid, bit = line % mid;
    const bool on = IsOutput(line) ? ((regs_.ioValue[half] >> bit) & 1) != 0 : lines_[line].level;
    if (on) v |= uint32_t{1} << line;
  }
  return v;
}

uint16_t DiscModel::ViewLocked(uint32_t offset) const {
  offset &= ~1u;
  if (offset >= kDiscRegisterBytes) return 0;
  const unsigned mid = Mid();
  switch (offset) {
    case DISC_OFF(ioValue[0]):
    case DISC_OFF(ioValue[1]): {
      const unsigned half = offset == DISC_OFF(ioValue[1]) ? 1 : 0;
      // The low Mid() bits show the line values; higher bits keep what the host wrote. With Mid()
      // 12, the mask is 0xFFF.
      const uint16_t values = static_cast<uint16_t>((Values() >> (half * mid)) & ((1u << mid) - 1));
      return static_cast<uint16_t>((regs_.ioValue[half] & ~((1u << mid) - 1)) | values);
    }
    // The head word is shown without being taken out; an empty FIFO shows 0.
    case DISC_OFF(nextFifoDataVal): return fifoCount_ == 0 ? 0 : fifo_[fifoHead_].value;
    case DISC_OFF(nextFifoDataType): return lastType_;
    case DISC_OFF(fifoUsage): return static_cast<uint16_t>(fifoCount_);
    // Bit 1 means empty, 2 overflow, 4 at least half full, and 8 that one more plain record would
    // not fit.
    case DISC_OFF(fifoStatus):
      return static_cast<uint16_t>(
          (fifoCount_ == 0 ? 1 : 0) | (overflow_ ? 2 : 0) |
          (fifoCount_ >= kDiscFifoWords / 2 ? 4 : 0) |
          (fifoCount_ + DISCR_PLAIN_RECORD_WORDS > kDiscFifoWords ? 8 : 0));
    case DISC_OFF(reset):
    case DISC_OFF(resetPending[0]):
    case DISC_OFF(resetPending[1]): return 0;
    // The top nibble flags the twenty-four-line build; the low 12 bits come from the config.
    case DISC_OFF(hwrev):
      return static_cast<uint16_t>(
          (config_.twentyFourLines ? DISCR_HWREV_TWELVE_PER_HALF << 12 : 0) |
          (config_.hwrevLow & 0xFFF));
    case DISC_OFF(ttaglo): return static_cast<uint16_t>(nowUs_);
    case DISC_OFF(ttaghi): return static_cast<uint16_t>(nowUs_ >> 16);
    case DISC_OFF(qorbFeatures): return config_.qorbFeatures;
    case DISC_OFF(intCounter): return static_cast<uint16_t>(interrupts_);
    default: break;
  }
  // IRIG words are shown in reverse order: the first word is irig_[3].
  if (offset >= DISC_OFF(IRIGttag)) return irig_[3 - (offset - DISC_OFF(IRIGttag)) / 2];
  return WordAt(regs_, offset);
}

uint16_t DiscModel::HostView(uint32_t offset) const {
  Lock lock(mu_);
  return ViewLocked(offset);
}

// Only a read of nextFifoDataVal takes a word out; its type is kept for the following read of
// nextFifoDataType. The overflow flag clears once the FIFO empties.
uint16_t DiscModel::HostRead(uint32_t offset) {
  Lock lock(mu_);
  if ((offset & ~1u) != DISC_OFF(nextFifoDataVal)) return ViewLocked(offset);
  if (fifoCount_ == 0) {
    lastType_ = kNoWordTaken;
    return 0;
  }
  const DiscFifoWord w = fifo_[fifoHead_];
  fifoHead_ = (fifoHead_ + 1) % kDiscFifoWords;
  if (--fifoCount_ == 0) overflow_ = false;
  lastType_ = w.type;
  return w.value;
}

void DiscModel::HostWrite(uint32_t offset, uint16_t value) {
  Lock lock(mu_);
  offset &= ~1u;
  if (offset >= kDiscRegisterBytes) return;
  switch (offset) {
    case DISC_OFF(reset):
      if (value != 0) ResetLocked();
      return;
    case DISC_OFF(resetPending[0]):
    case DISC_OFF(resetPending[1]): {
      const unsigned half = offset == DISC_OFF(resetPending[1]) ? 1 : 0;
      // Writing ones clears those pending bits: writing 0x0005 clears bits 0 and 2.
      regs_.pending[half] = static_cast<uint16_t>(regs_.pending[half] & ~value);
      return;
    }
    case DISC_OFF(nextFifoDataVal):
    case DISC_OFF(nextFifoDataType):
    case DISC_OFF(fifoUsage):
    case DISC_OFF(fifoStatus):
    case DISC_OFF(pending[0]):
    case DISC_OFF(pending[1]):
    case DISC_OFF(hwrev):
    case DISC_OFF(ttaglo):
    case DISC_OFF(ttaghi):
    case DISC_OFF(qorbFeatures):
    case DISC_OFF(intCounter): return;  // the module's own registers
    default: break;
  }
  if (offset >= DISC_OFF(IRIGttag)) return;
  SetWordAt(regs_, offset, value);
  // A new threshold may move an input across it.
  if (offset >= DISC_OFF(config) && offset < DISC_OFF(ttaglo)) {
    // Each line's raw state is checked against its threshold, which may be new. Lines without
    // debounce change level now; debounced lines wait for AdvanceUs.
    int interrupts = 0;
    for (unsigned line = 0; line < Lines(); ++line) {
      const uint32_t threshold =
          (Nibble(line) & DISCR_NIBBLE_THRESHOLD) ? kDiscHighThresholdMv : kDiscLowThresholdMv;
      const bool raw = lines_[line].millivolts > threshold;
      if (raw != lines_[line].raw) {
        lines_[line].raw = raw;
        lines_[line].rawSince = nowUs_;
        if (!(Nibble(line) & DISCR_NIBBLE_DEBOUNCE)) LevelChanged(line, raw, &interrupts);
      }
    }
    Raise(lock, interrupts);
  }
}

// Clears the registers and the FIFO but keeps line voltages and levels, time, IRIG words and the
// interrupt count.
void DiscModel::ResetLocked() {
  regs_ = t_zav_discr_reg{};
  fifoHead_ = fifoCount_ = 0;
  overflow_ = false;
  lastType_ = 0;
}

void DiscModel::LevelChanged(unsigned line, bool level, int* interrupts) {
  lines_[line].level = level;
  // Until start is 1, and always for outputs, the level is updated but nothing triggers.
  if (regs_.start != 1 || IsOutput(line)) return;
  const unsigned half = line / Mid();
  const uint16_t bit = static_cast<uint16_t>(1u << (line % Mid()));
  if (!(regs_.trigEnable[half] & bit)) return;
  // trigOnChange fires on both edges. Otherwise trigOnRiseOrFall set fires on a rise, and clear
  // fires on a fall.
  const bool fires = (regs_.trigOnChange[half] & bit)       ? true
                     : (regs_.trigOnRiseOrFall[half] & bit) ? level
                                                            : !level;
  if (!fires) return;
  regs_.pending[half] |= bit;
  PushRecord(interrupts);
}

// A record is the low and high line values, then either the four IRIG words or the two time words,
// typed 0 to 5 in order.
void DiscModel::PushRecord(int* interrupts) {
  const uint32_t values = Values();
  const uint16_t low = static_cast<uint16_t>(values & ((1u << Mid()) - 1));
  const uint16_t high = static_cast<uint16_t>(values >> Mid());
  if (regs_.IRIGselect == 1) {
    const DiscFifoWord record[] = {{low, 0},      {high, 1},     {irig_[3], 2},
                                   {irig_[2], 3}, {irig_[1], 4}, {irig_[0], 5}};
    PushWords(record, 6, interrupts);
  } else {
    const DiscFifoWord record[] = {{low, 0},
                                   {high, 1},
                                   {static_cast<uint16_t>(nowUs_), 2},
                                   {static_cast<uint16_t>(nowUs_ >> 16), 3}};
    PushWords(record, 4, interrupts);
  }
}

bool DiscModel::PushWords(const DiscFifoWord* words, unsigned n, int* interrupts) {
  const unsigned before = fifoCount_;
  // A record that does not fit whole is dropped and overflow is set; a partial record is never
  // stored.
  if (before + n > kDiscFifoWords) {
    overflow_ = true;
    return false;
  }
  for (unsigned i = 0; i < n; ++i) fifo_[(fifoHead_ + fifoCount_++) % kDiscFifoWords] = words[i];
  const unsigned count = regs_.intCountVal;
  // Interrupts only when this push crosses intCountVal. With a count of 8, going from 6 to 10
  // words fires once; going from 8 to 12 does not.
  if (regs_.intOnFifo == 1 && count > 0 && before < count && fifoCount_ >= count) ++*interrupts;
  return true;
}

// The count is taken under the lock, which is then released before memory raises, so the caller's
// lock is no longer held afterwards.
void DiscModel::Raise(Lock& lock, int interrupts) {
  if (interrupts == 0) return;
  interrupts_ += static_cast<uint32_t>(interrupts);
  lock.unlock();
  for (int i = 0; i < interrupts; ++i) mem_.RaiseInterrupt();
}

void DiscModel::SetInputMv(unsigned line, uint32_t millivolts) {
  Lock lock(mu_);
  if (line >= Lines()) return;
  LineState& s = lines_[line];
  s.millivolts = millivolts;
  const uint32_t threshold =
      (Nibble(line) & DISCR_NIBBLE_THRESHOLD) ? kDiscHighThresholdMv : kDiscLowThresholdMv;
  // A voltage equal to the threshold reads low.
  const bool raw = millivolts > threshold;
  if (raw == s.raw) return;
  s.raw = raw;
  s.rawSince = nowUs_;
  int interrupts = 0;
  if (!(Nibble(line) & DISCR_NIBBLE_DEBOUNCE)) LevelChanged(line, raw, &interrupts);
  Raise(lock, interrupts);
}

void DiscModel::AdvanceUs(uint32_t us) {
  Lock lock(mu_);
  const uint64_t target = nowUs_ + us;
  int interrupts = 0;
  // Debounced levels settle in the order their time comes.
  for (;;) {
    int next = -1;
    uint64_t when = 0;
    for (unsigned line = 0; line < Lines(); ++line) {
      const LineState& s = lines_[line];
      if (s.raw == s.level || !(Nibble(line) & DISCR_NIBBLE_DEBOUNCE)) continue;
      const uint64_t at = s.rawSince + kDiscDebounceUs;
      if (at <= target && (next < 0 || at < when)) {
        next = static_cast<int>(line);
        when = at;
      }
    }
    if (next < 0) break;
    // A deadline already past does not move the time back.
    if (when > nowUs_) nowUs_ = when;
    LevelChanged(static_cast<unsigned>(next), lines_[next].raw, &interrupts);
  }
  nowUs_ = target;
  Raise(lock, interrupts);
}

void DiscModel::SetIrigTime(const uint16_t words[4]) {
  Lock lock(mu_);
  memcpy(irig_, words, sizeof irig_);
}

bool DiscModel::Output(unsigned line) const {
  Lock lock(mu_);
  // An output reads false until start is 1.
  if (line >= Lines() || regs_.start != 1 || !IsOutput(line)) return false;
  return ((regs_.ioValue[line / Mid()] >> (line % Mid())) & 1) != 0;
}

bool DiscModel::Running() const {
  Lock lock(mu_);
  return regs_.start == 1;
}

uint16_t DiscModel::ConfigWord(unsigned index) const {
  Lock lock(mu_);
  return index < DISCR_CONFIG_WORDS ? regs_.config[index] : 0;
}

void DiscModel::PushFifoWords(const DiscFifoWord* words, unsigned n) {
  Lock lock(mu_);
  int interrupts = 0;
  PushWords(words, n, &interrupts);
  Raise(lock, interrupts);
}

unsigned DiscModel::FifoWords() const {
  Lock lock(mu_);
  return fifoCount_;
}

uint32_t DiscModel::Interrupts() const {
  Lock lock(mu_);
  return interrupts_;
}

void DiscModel::RaiseInterrupt() {
  Lock lock(mu_);
  Raise(lock, 1);
}

}  // namespace zavsim
