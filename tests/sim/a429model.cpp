// a429model.cpp: the receive side of the ARINC 429 module firmware model.
#include "a429model.h"

#include <algorithm>

namespace zavsim {

namespace {

#define A429_GLB(field) static_cast<uint32_t>(offsetof(GLOBAL, field))
#define A429_CHN(channel, field) \
  static_cast<uint32_t>(VYK_DPCHN_OFFSET(channel) + offsetof(DPCHN, field))

// Goes in hw_revision bits 12-15 for every kind except FiveChannel.
constexpr uint16_t kHwRevTen = 0x2000;

// TenChannel and CompactTen fall out of the switch to VYK_MAX_CHANNELS.
unsigned ChannelsOf(A429Kind kind) {
  switch (kind) {
    case A429Kind::FiveChannel: return 5;
    case A429Kind::CompactSix: return 6;
    case A429Kind::TenChannel:
    case A429Kind::CompactTen: break;
  }
  return VYK_MAX_CHANNELS;
}

// Puts one decimal digit in each nibble, lowest digit in the lowest nibble, and drops digits
// beyond `digits`. Bcd(123, 3) is 0x123 and Bcd(1234, 2) is 0x34.
uint16_t Bcd(unsigned value, unsigned digits) {
  uint16_t out = 0;
  for (unsigned i = 0; i < digits; ++i, value /= 10)
    out = static_cast<uint16_t>(out | ((value % 10) << (4 * i)));
  return out;
}

// Applies a translation entry's operations to `word`. The operands follow
// `function` in the order of kOps, one per operation in use.
uint32_t ApplyTranslation(uint32_t function, const uint32_t* operands, uint32_t word) {
  constexpr uint32_t kLabelBits = 0xFF000000u;
  static const uint32_t kOps[] = {VYK_XLT_AND, VYK_XLT_OR,       VYK_XLT_XOR,
                                  VYK_XLT_ADD, VYK_XLT_SUBTRACT, VYK_XLT_NAND,
                                  VYK_XLT_NOR, VYK_XLT_REPLACE,  VYK_XLT_REPLACE_LABEL};
  // k counts only the operations in use. With AND and XOR set, AND takes operands[0] and XOR takes
  // operands[1]; an operation found after VYK_XLT_MAX_OPERANDS operands are used is skipped.
  unsigned k = 0;
  for (uint32_t op : kOps) {
    if ((function & op) == 0 || k == VYK_XLT_MAX_OPERANDS) continue;
    const uint32_t v = operands[k++];
    switch (op) {
      case VYK_XLT_AND: word &= v; break;
      case VYK_XLT_OR: word |= v; break;
      case VYK_XLT_XOR: word ^= v; break;
      case VYK_XLT_ADD: word += v; break;
      case VYK_XLT_SUBTRACT: word -= v; break;
      case VYK_XLT_NAND: word = ~(word & v); break;
      case VYK_XLT_NOR: word = ~(word | v); break;
      // REPLACE keeps the label in bits 31-24 and takes bits 23-0 from the operand. The default
      // case takes a new label from the operand's low byte and keeps the data.
      case VYK_XLT_REPLACE: word = (word & kLabelBits) | (v & ~kLabelBits); break;
      default: word = (word & ~kLabelBits) | ((v & 0xFF) << 24); break;  // REPLACE-label
    }
  }
  return word;
}

}  // namespace

void A429IrigWords(unsigned days, unsigned hours, unsigned minutes, unsigned seconds,
                   unsigned microseconds, uint16_t out[4]) {
  // For example, days 123, 14:05:30 and 456789 microseconds give 0x0123, 0x1405, 0x3045 (456789 /
  // 10000 = 45) and 0x6789 (456789 % 10000).
  out[0] = Bcd(days, 3);
  out[1] = static_cast<uint16_t>((Bcd(hours, 2) << 8) | Bcd(minutes, 2));
  out[2] = static_cast<uint16_t>((Bcd(seconds, 2) << 8) | Bcd(microseconds / 10000, 2));
  out[3] = Bcd(microseconds % 10000, 4);
}

A429Model::A429Model(A429Memory& memory, const A429ModelConfig& config)
    : mem_(memory), config_(config), channels_(ChannelsOf(config.kind)) {}

void A429Model::PowerOn() {
  Wr(A429_GLB(revision), config_.revision);
  Wr(A429_GLB(brd_status), config_.brdStatus);
  const uint16_t low = config_.hwRevisionLow & 0x0FFF;
  Wr(A429_GLB(hw_revision),
     static_cast<uint16_t>(
         (config_.kind == A429Kind::FiveChannel ? VYK_HWREV_FIVE_CHANNELS << 12 : kHwRevTen) |
         low));
  // The hwid word in the board discretes block is written only for the two express-card kinds;
  // other kinds leave it untouched.
  if (config_.kind == A429Kind::CompactTen) Wr(kA429HwidOffset, 10);
  if (config_.kind == A429Kind::CompactSix) Wr(kA429HwidOffset, 13);
  // ch_config is filled from the masks before board_ready is set, so a host that waits for ready
  // finds the channel config already in place.
  OnChannelMasks();
  Wr(A429_GLB(board_ready), VYK_BOARD_READY);
}

void A429Model::OnSoftReset(uint16_t value) {
  if (value != 1) return;
  Wr(A429_GLB(soft_reset), 0);
  // The zero block is one DPCHN in size. It is written to all VYK_MAX_CHANNELS channel blocks,
  // even those the kind lacks.
  static const uint16_t kZeros[sizeof(DPCHN) / 2] = {};
  for (unsigned ch = 0; ch < VYK_MAX_CHANNELS; ++ch)
    mem_.WriteWords(VYK_DPCHN_OFFSET(ch), kZeros, sizeof(DPCHN) / 2);
  // int_status_busy is set to the bits HoldBusy holds, not to 0, so a hold survives the reset.
  Wr(A429_GLB(int_status_busy), held_.load());
  Wr(A429_GLB(global_start), 0);
  // This takes no lock of the model. The new generation makes the next Receive or TransmitFifo,
  // under mu_, drop every write position and trigger state through SyncReset.
  resetGen_.fetch_add(1);
  resets_.fetch_add(1);
  OnChannelMasks();
  // A silent handshake leaves board_ready as the host last wrote it, and no countdown starts.
  if (!answer_.load()) return;
  const unsigned looks = looks_.load();
  if (looks == 0) {
    Wr(A429_GLB(board_ready), VYK_BOARD_READY);
  } else {
    // A late answer: OnBoardReadyRead writes ready on the look that takes the countdown from 1 to
    // 0.
    countdown_.store(static_cast<int>(looks));
  }
}

void A429Model::OnChannelMasks() {
  const uint16_t enabled = Rd(A429_GLB(ch_enable));
  const uint16_t transmit = Rd(A429_GLB(ch_xmt_rcv));
  for (unsigned ch = 0; ch < VYK_MAX_CHANNELS; ++ch) {
    uint16_t v = 0;
    // A channel past the kind's count reads 0 even when its enable bit is set.
    if (ch < channels_ && (enabled & (1u << ch)) != 0)
      v = (transmit & (1u << ch)) ? VYK_CH_TRANSMIT : VYK_CH_RECEIVE;
    Wr(A429_GLB(ch_config) + 2 * ch, v);
  }
}

uint16_t A429Model::OnBoardReadyRead(uint16_t stored) {
  int c = countdown_.load();
  // Counts down only while the value is positive, so concurrent looks each take one; c keeps the
  // value before its own decrement. With looks 3, the third look sees c == 1 and answers ready.
  while (c > 0 && !countdown_.compare_exchange_weak(c, c - 1)) {
  }
  if (c != 1) return stored;
  Wr(A429_GLB(board_ready), VYK_BOARD_READY);
  return VYK_BOARD_READY;
}

void A429Model::SetHandshake(bool answer, unsigned looks) {
  answer_.store(answer);
  looks_.store(looks);
  // Turning the answer off cancels a countdown already running. Turning it on starts nothing until
  // the next reset.
  if (!answer) countdown_.store(0);
}

void A429Model::HoldBusy(uint16_t bits, bool hold) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint16_t held =
      static_cast<uint16_t>(hold ? (held_.load() | bits) : (held_.load() & ~bits));
  held_.store(held);
  // Written at once, so the host sees the held bits without waiting for an event.
  Wr(A429_GLB(int_status_busy), held);
}

std::vector<uint32_t> A429Model::TakeSent(unsigned channel) {
  std::lock_guard<std::mutex> lock(mu_);
  if (channel >= VYK_MAX_CHANNELS) return {};
  std::vector<uint32_t> out;
  // The swap hands back the list and leaves the channel's list empty.
  out.swap(sent_[channel]);
  return out;
}

bool A429Model::RxState::Follow(uint16_t first, uint16_t last, uint16_t entry, uint16_t written) {
  // If the bounds and count are unchanged since the module last wrote, the position is kept.
  if (known && start == first && end == last && size == entry && count == written) return false;
  known = true;
  start = first;
  end = last;
  size = entry;
  count = written;
  // For example, first 100, last 139 and entry 10 give a capacity of 4 entries; written 6 gives 6
  // % 4 = 2, so pos is 120.
  pos = first + (written % ((last - first + 1u) / entry)) * entry;
  return true;
}

void A429Model::SyncReset() {
  const uint32_t gen = resetGen_.load();
  if (gen == seenGen_) return;
  seenGen_ = gen;
  for (RxState& st : rx_) st = RxState();
  merged_ = RxState();
}

A429Rx A429Model::Receive(unsigned channel, const A429Word& word) {
  std::lock_guard<std::mutex> lock(mu_);
  // SyncReset makes a reset since the last call restart the write positions. DeliverLooped then
  // feeds the loopback receivers the words queued by Send during this call.
  SyncReset();
  const A429Rx rx = ReceiveLocked(channel, word);
  DeliverLooped();
  return rx;
}

A429Rx A429Model::ReceiveLocked(unsigned channel, const A429Word& word) {
  if (channel >= channels_ || Rd(A429_GLB(ch_config) + 2 * channel) != VYK_CH_RECEIVE)
    return A429Rx::NotReceiver;
  RxState& st = rx_[channel];
  const uint16_t config = Rd(A429_CHN(channel, config));
  const uint16_t mode = Rd(A429_GLB(rcv_mode));
  const uint8_t label = A429Label(word.value);

  // A word with an error is not stored. It passes neither filter nor trigger, and its event is
  // posted by the low-byte condition.
  if (word.error) {
    Wr(A429_CHN(channel, rcv_err_cnt),
       static_cast<uint16_t>(Rd(A429_CHN(channel, rcv_err_cnt)) + 1));
    if ((config & VYK_CFG_SEQ_BUFFER) == 0 && (mode & VYK_RCV_NO_CHANNEL_BUF) == 0) {
      const uint32_t entry = LookupEntry(channel, label);
      const uint32_t errorCount =
          entry + ((mode & VYK_RCV_IRIG) ? offsetof(LOOKUP_IRIG_VYK, errorCount)
                                         : offsetof(LOOKUP_VYK, errorCount));
      // A label with no look-up entry, or a channel with no table, only adds to rcv_err_cnt.
      if (entry != 0) Wr(errorCount, static_cast<uint16_t>(Rd(errorCount) + 1));
    }
    Post(channel, kA429EvError);
    CountMergedError();
    return A429Rx::Error;
  }

  const uint16_t table = Rd(A429_CHN(channel, rcv_filter));
  // The filter runs before the trigger events, so a dropped label moves neither the interval base
  // nor the trigger.
  if ((config & VYK_CFG_FILTER) && table != 0 && Rd(table + 2u * label) == 0)
    return A429Rx::Filtered;

  uint16_t events = TimeEvents(st, channel, config, word);
  const uint16_t trigger = static_cast<uint16_t>(Rd(A429_CHN(channel, int_trig_cond)) >> 8);
  if (trigger != st.trigCond) {
    st.trigCond = trigger;
    st.triggered = false;
  }
  // Events are still posted while the channel waits. The word whose event fires the trigger is
  // stored.
  if (trigger != 0 && !st.triggered) {
    if ((events & trigger) == 0) {
      Post(channel, events);
      return A429Rx::AwaitingTrigger;
    }
    st.triggered = true;
  }

  // Translation and the merged buffer see every accepted word, even when the channel itself stores
  // nothing.
  Translate(channel, config, word);
  StoreMerged(channel, word);

  bool stored = false;
  if ((mode & VYK_RCV_NO_CHANNEL_BUF) == 0) {
    stored = (config & VYK_CFG_SEQ_BUFFER) ? StoreSequential(channel, st, mode, word, &events)
                                           : StoreLookup(channel, mode, word, &events);
  }
  if (stored) {
    // The count is read back from memory, so a count the host rewrote carries on from the host's
    // value.
    const uint16_t count = static_cast<uint16_t>(Rd(A429_CHN(channel, rcv_count)) + 1);
    Wr(A429_CHN(channel, rcv_count), count);
    st.count = count;
    const uint16_t every = Rd(A429_CHN(channel, rcv_cnt_trig));
    events |= kA429EvWord;
    if (every != 0 && count % every == 0) events |= kA429EvCount;
  }
  Post(channel, events);
  return stored ? A429Rx::Stored : A429Rx::NoStore;
}

uint16_t A429Model::TimeEvents(RxState& st, unsigned channel, uint16_t config,
                               const A429Word& word) {
  uint16_t events = 0;
  if ((config & VYK_CFG_LABEL_TRIGGER) &&
      A429Label(word.value) == (Rd(A429_CHN(channel, rcv_lbl_trig)) & 0xFF))
    events |= kA429EvLabel;
  const uint16_t interval = Rd(A429_CHN(channel, rcv_intrvl));
  // An interval of 0 drops the base, so a later nonzero interval starts counting from the next
  // word.
  if (interval == 0) {
    st.haveIntervalBase = false;
  } else if (!st.haveIntervalBase) {
    st.haveIntervalBase = true;
    st.intervalBase = word.timeTag;
  } else if (word.timeTag - st.intervalBase >= interval) {
    st.intervalBase = word.timeTag;
    events |= kA429EvInterval;
  }
  return events;
}

bool A429Model::StoreSequential(unsigned channel, RxState& st, uint16_t mode, const A429Word& word,
                                uint16_t* events) {
  // Data-only mode takes precedence over IRIG when choosing the entry size.
  const uint16_t size = (mode & VYK_RCV_DATA_ONLY) ? uint16_t{VYK_DATA_ONLY_ENTRY_BYTES}
                        : (mode & VYK_RCV_IRIG)    ? uint16_t{sizeof(SEQ_DATA_IRIG)}
                                                   : uint16_t{sizeof(SEQ_DATA)};
  const uint16_t start = Rd(A429_CHN(channel, rcv_start));
  const uint16_t end = Rd(A429_CHN(channel, rcv_end));
  const uint16_t count = Rd(A429_CHN(channel, rcv_count));
  if (start == 0 || end < start || end - start + 1u < size) return false;
  st.Follow(start, end, size, count);

  // At most 7 words: 2 data words, 4 IRIG words and the status word.
  uint16_t entry[7] = {static_cast<uint16_t>(word.value >> 16), static_cast<uint16_t>(word.value)};
  size_t n = 2;
  if ((mode & VYK_RCV_DATA_ONLY) == 0) {
    if (mode & VYK_RCV_IRIG) {
      for (uint16_t w : word.irig) entry[n++] = w;
    } else {
      entry[n++] = static_cast<uint16_t>(word.timeTag >> 16);
      entry[n++] = static_cast<uint16_t>(word.timeTag);
    }
    // Data-only entries have no status word; the status is the last word of the entry in every
    // other mode.
    entry[n++] = VYK_STATUS_NEW_DATA;
  }
  // The whole entry goes in one WriteWords, so where the memory allows it, the host sees all of
  // the entry written or none of it.
  mem_.WriteWords(st.pos, entry, n);
  st.pos += size;
  if (st.pos + size - 1 > end) {
    st.pos = start;
    *events |= kA429EvWrap;
  }
  Wr(A429_CHN(channel, rcv_current), static_cast<uint16_t>(st.pos));
  return true;
}

uint32_t A429Model::LookupEntry(unsigned channel, uint8_t label) {
  // The table holds one offset per label. A table offset of 0 means no entry at all.
  const uint16_t lut = Rd(A429_CHN(channel, rcv_lut));
  return lut == 0 ? 0 : Rd(lut + 2u * label);
}

bool A429Model::StoreLookup(unsigned channel, uint16_t mode, const A429Word& word,
                            uint16_t* events) {
  const uint32_t entry = LookupEntry(channel, A429Label(word.value));
  if (entry == 0) return false;
  const bool irig = (mode & VYK_RCV_IRIG) != 0;
  const uint32_t statusAt =
      entry + (irig ? offsetof(LOOKUP_IRIG_VYK, status) : offsetof(LOOKUP_VYK, status));
  // One word at a time, as the module's processor writes: the host's double
  // read with its status test is what keeps it from taking a torn entry.
  const uint16_t status = static_cast<uint16_t>(Rd(statusAt) & ~VYK_STATUS_NEW_DATA);
  Wr(statusAt, status);
  Wr(entry, static_cast<uint16_t>(word.value >> 16));
  Wr(entry + 2, static_cast<uint16_t>(word.value));
  if (irig) {
    for (unsigned i = 0; i < 4; ++i) Wr(entry + 4 + 2 * i, word.irig[i]);
  } else {
    Wr(entry + 4, static_cast<uint16_t>(word.timeTag >> 16));
    Wr(entry + 6, static_cast<uint16_t>(word.timeTag));
  }
  Wr(statusAt, static_cast<uint16_t>(status | VYK_STATUS_NEW_DATA));
  Wr(A429_CHN(channel, rcv_current), static_cast<uint16_t>(entry));
  // The interrupt bit is tested in the status as it was kept, so the host arms it per entry.
  if (status & VYK_STATUS_INTERRUPT) *events |= kA429EvLabelIntr;
  return true;
}

void A429Model::Translate(unsigned channel, uint16_t config, const A429Word& word) {
  const uint32_t value = word.value;
  if ((config & VYK_CFG_TRANSLATION) == 0) return;
  const uint16_t table = Rd(A429_CHN(channel, rcv_filter));
  const unsigned next = channel + 1;
  // The translated word needs a next channel on this kind. The last channel of the kind never
  // translates.
  if (table == 0 || next >= channels_) return;
  if (Rd(A429_GLB(ch_config) + 2 * next) != VYK_CH_TRANSMIT) return;
  if ((Rd(A429_CHN(next, config)) & VYK_CFG_TRANSLATION) == 0) return;
  const uint16_t entry = Rd(table + 2u * A429Label(value));
  if (entry == 0) return;
  uint32_t words[1 + VYK_XLT_MAX_OPERANDS];
  // Each 32-bit word is read as two 16-bit halves 4 bytes apart, low half first.
  for (unsigned i = 0; i < 1 + VYK_XLT_MAX_OPERANDS; ++i)
    words[i] =
        Rd(entry + 4 * i) | (static_cast<uint32_t>(Rd(entry + 4 * i + 2)) << 16);  // low word first
  if (words[0] & VYK_XLT_SKIP) return;
  // The copy keeps the time tag, IRIG words and error flag; only the value changes.
  A429Word out = word;
  out.value = ApplyTranslation(words[0], words + 1, value);
  Send(next, out);
}

void A429Model::Post(unsigned channel, uint16_t events) {
  const uint16_t condition = Rd(A429_CHN(channel, int_trig_cond)) & 0xFF;
  // kA429EvLabelIntr is reported whatever the condition says.
  const uint16_t bits = static_cast<uint16_t>((events & condition) | (events & kA429EvLabelIntr));
  if (bits == 0) return;
  const uint16_t held = held_.load();
  // Channel n's busy bit is bit n. Held bits stay set before and after the update.
  Wr(A429_GLB(int_status_busy), static_cast<uint16_t>(held | (1u << channel)));
  Wr(A429_CHN(channel, int_status),
     static_cast<uint16_t>(Rd(A429_CHN(channel, int_status)) | bits));
  Wr(A429_GLB(int_status_busy), held);
  interrupts_.fetch_add(1);
  mem_.RaiseInterrupt();
}

}  // namespace zavsim
