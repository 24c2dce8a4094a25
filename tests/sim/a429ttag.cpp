// a429ttag.cpp: time-tagged transmit in the ARINC 429 module firmware
// model (the rules are in a429model.h).
#include "a429model.h"

namespace zavsim {

namespace {

#define A429_GLB(field) static_cast<uint32_t>(offsetof(GLOBAL, field))

constexpr uint16_t kSent = 0xFF;

}  // namespace

// Walks the SEQ_DATA records between glb_start and glb_end as a ring, resuming where the last call
// stopped. Each due record is sent and marked with kSent. Returns how many records were marked.
unsigned A429Model::PlayTimeTagged(uint32_t now) {
  std::lock_guard<std::mutex> lock(mu_);
  SyncReset();
  if ((Rd(A429_GLB(rcv_mode)) & VYK_RCV_TTAG_XMT) == 0) return 0;
  const uint16_t start = Rd(A429_GLB(glb_start));
  const uint16_t end = Rd(A429_GLB(glb_end));
  // The area needs a nonzero start and room for at least one whole record.
  if (start == 0 || end < start || end - start + 1u < sizeof(SEQ_DATA)) return 0;
  // The resume point goes back to start when the area has moved, or when the saved position no
  // longer leaves a whole record before end.
  if (start != ttagStart_ || ttagPos_ < start || ttagPos_ + sizeof(SEQ_DATA) - 1 > end) {
    ttagStart_ = start;
    ttagPos_ = start;
  }
  unsigned sent = 0;
  // One call examines at most one lap: an area holding 3 whole records looks at 3 at most.
  const unsigned records = (end - start + 1u) / sizeof(SEQ_DATA);
  for (unsigned i = 0; i < records; ++i) {
    const uint32_t at = ttagPos_;
    const uint16_t status = Rd(at + offsetof(SEQ_DATA, Status));
    const uint16_t low = status & 0xFF;
    const uint32_t tag = (static_cast<uint32_t>(Rd(at + offsetof(SEQ_DATA, TimeTagHi))) << 16) |
                         Rd(at + offsetof(SEQ_DATA, TimeTagLo));
    // The walk stops at the first record that is empty, already sent or not yet due, so later
    // records wait even when their tags have passed.
    if (low == 0 || low == kSent || tag > now) break;
    const unsigned channel = (status >> 8) & 0x0F;
    // A record for a channel out of range or not configured to transmit is still marked and
    // counted, but nothing is sent.
    if (channel < channels_ && Rd(A429_GLB(ch_config) + 2 * channel) == VYK_CH_TRANSMIT) {
      A429Word w;
      w.value = (static_cast<uint32_t>(Rd(at + offsetof(SEQ_DATA, DataHi))) << 16) |
                Rd(at + offsetof(SEQ_DATA, DataLo));
      w.timeTag = tag;
      Send(channel, w);
    }
    // The channel byte stays; only the low byte becomes kSent.
    Wr(at + offsetof(SEQ_DATA, Status), static_cast<uint16_t>((status & 0xFF00) | kSent));
    ++sent;
    ttagPos_ += sizeof(SEQ_DATA);
    // The position wraps to start when the next record would not fit whole before end.
    if (ttagPos_ + sizeof(SEQ_DATA) - 1 > end) ttagPos_ = start;
  }
  // Words looped back during the walk reach their receive channels only after every record is
  // handled, still under the lock.
  DeliverLooped();
  return sent;
}

}  // namespace zavsim
