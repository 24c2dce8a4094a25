// a429tx.cpp: the transmit side of the ARINC 429 module firmware model: the
// message stack walk, the words leaving a channel, and the loopback that
// hands them to a receive channel.
#include "a429model.h"

namespace zavsim {

namespace {

#define A429_GLB(field) static_cast<uint32_t>(offsetof(GLOBAL, field))
#define A429_CHN(channel, field) \
  static_cast<uint32_t>(VYK_DPCHN_OFFSET(channel) + offsetof(DPCHN, field))

constexpr uint16_t kEndlessLoops = 0xFFFF;
// A loopback that feeds a translation that feeds the loopback again would
// never end; past this many words in one call the rest are dropped.
constexpr size_t kMaxLoopedPerCall = 1u << 16;

}  // namespace

void A429Model::SetLoopback(unsigned tx, int rx) {
  std::lock_guard<std::mutex> lock(mu_);
  if (tx < VYK_MAX_CHANNELS) loopback_[tx] = rx;
}

void A429Model::Send(unsigned channel, const A429Word& word) {
  sent_[channel].push_back(word.value);
  Wr(A429_CHN(channel, rcv_count), static_cast<uint16_t>(Rd(A429_CHN(channel, rcv_count)) + 1));
  if (loopback_[channel] >= 0)
    looped_.emplace_back(static_cast<unsigned>(loopback_[channel]), word);
}

void A429Model::DeliverLooped() {
  for (size_t i = 0; i < looped_.size() && i < kMaxLoopedPerCall; ++i) {
    const std::pair<unsigned, A429Word> next = looped_[i];
    ReceiveLocked(next.first, next.second);
  }
  looped_.clear();
}

unsigned A429Model::Transmit(unsigned channel, unsigned passes) {
  std::lock_guard<std::mutex> lock(mu_);
  SyncReset();
  unsigned sent = 0;
  if (channel >= channels_ || Rd(A429_GLB(ch_config) + 2 * channel) != VYK_CH_TRANSMIT) return 0;
  for (unsigned p = 0; p < passes; ++p) {
    const uint16_t loops = Rd(A429_CHN(channel, tr_loop_cnt));
    if (loops == 0) break;
    sent += TransmitPass(channel);
    if (loops != kEndlessLoops)
      Wr(A429_CHN(channel, tr_loop_cnt), static_cast<uint16_t>(loops - 1));
  }
  DeliverLooped();
  return sent;
}

unsigned A429Model::TransmitPass(unsigned channel) {
  const uint32_t stack = Rd(A429_CHN(channel, tr_stk_ptr));
  const unsigned blocks = Rd(A429_CHN(channel, tr_stk_cnt));
  unsigned sent = 0;
  for (unsigned b = 0; b < blocks; ++b) {
    const uint32_t block = stack + VYK_TX_BLOCK_BYTES * b;
    const uint16_t control = Rd(block + offsetof(TRANS_BLK, control));
    if (control == VYK_TX_END) break;
    if (control & VYK_TX_SKIP) continue;
    const uint16_t dlyCount = Rd(block + offsetof(TRANS_BLK, dly_wdcnt));
    const uint32_t data = Rd(block + offsetof(TRANS_BLK, data));
    for (unsigned k = 0; k < (dlyCount & 0xFFu); ++k) {
      A429Word w;
      w.value = (static_cast<uint32_t>(Rd(data + 4 * k)) << 16) | Rd(data + 4 * k + 2);
      w.timeTag = txClock_[channel];
      w.error = (control & VYK_TX_ERR_MASK) != 0;
      Send(channel, w);
      ++sent;
      txClock_[channel] += 1u + (dlyCount >> 8);
    }
    txClock_[channel] += Rd(block + offsetof(TRANS_BLK, intermsg));
    if (control & VYK_TX_ONCE)
      Wr(block + offsetof(TRANS_BLK, control),
         static_cast<uint16_t>((control & ~VYK_TX_ONCE) | VYK_TX_SKIP));
  }
  return sent;
}

}  // namespace zavsim
