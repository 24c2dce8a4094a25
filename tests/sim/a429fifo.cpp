// a429fifo.cpp: the transmit FIFOs of the ARINC 429 module firmware model:
// a FIFO's entries leave one after another from nextEntryToTransmit until it
// meets nextEntryToLoad or the stop index.
#include "a429model.h"

namespace zavsim {

namespace {

#define A429_GLB(field) static_cast<uint32_t>(offsetof(GLOBAL, field))
#define A429_CHN(channel, field) \
  static_cast<uint32_t>(VYK_DPCHN_OFFSET(channel) + offsetof(DPCHN, field))
#define A429_FIFO(fifo, field) ((fifo) + static_cast<uint32_t>(offsetof(TRANSMIT_FIFO, field)))

}  // namespace

unsigned A429Model::TransmitFifo(unsigned channel, unsigned fifo, unsigned words) {
  std::lock_guard<std::mutex> lock(mu_);
  SyncReset();
  if (channel >= channels_ || Rd(A429_GLB(ch_config) + 2 * channel) != VYK_CH_TRANSMIT) return 0;
  if (fifo >= Rd(A429_CHN(channel, tr_stk_cnt))) return 0;
  const uint32_t at = Rd(Rd(A429_CHN(channel, tr_stk_ptr)) + 2 * fifo);
  if (at == 0) return 0;
  unsigned sent = 0;
  for (; sent < words; ++sent) {
    const uint16_t n = Rd(A429_FIFO(at, numEntries));
    const uint16_t load = Rd(A429_FIFO(at, nextEntryToLoad));
    uint16_t t = Rd(A429_FIFO(at, nextEntryToTransmit));
    if (load == VYK_FIFO_NEVER_LOADED || t == load) break;
    // The end of the entries: the host has wrapped (its index differs), so
    // the next entry is the first.
    if (t >= n) t = 0;
    if (t == load || t == Rd(A429_FIFO(at, stopIndex))) {
      Wr(A429_FIFO(at, nextEntryToTransmit), t);
      break;
    }
    const uint32_t entry = at + VYK_FIFO_HEADER_BYTES + VYK_FIFO_ENTRY_BYTES * t;
    A429Word w;
    w.value = (static_cast<uint32_t>(Rd(entry + 2)) << 16) | Rd(entry + 4);
    w.timeTag = txClock_[channel];
    Send(channel, w);
    txClock_[channel] += Rd(A429_FIFO(at, ticksBetweenTransmissions));
    Wr(A429_FIFO(at, nextEntryToTransmit), static_cast<uint16_t>(t + 1));
    if (t == Rd(A429_FIFO(at, interruptIndex))) {
      interrupts_.fetch_add(1);
      mem_.RaiseInterrupt();
    }
  }
  DeliverLooped();
  return sent;
}

}  // namespace zavsim
