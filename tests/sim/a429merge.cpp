// a429merge.cpp: the merged receive buffer of the ARINC 429 module firmware
// model (the rules are in a429model.h).
#include "a429model.h"

namespace zavsim {

namespace {

#define A429_GLB(field) static_cast<uint32_t>(offsetof(GLOBAL, field))

}  // namespace

void A429Model::CountMergedError() {
  // An error is counted only while a merged buffer is set up and glb_start does not describe the
  // time-tagged transmit ring.
  if (Rd(A429_GLB(glb_start)) != 0 && (Rd(A429_GLB(rcv_mode)) & VYK_RCV_TTAG_XMT) == 0)
    Wr(A429_GLB(glb_err_cnt), static_cast<uint16_t>(Rd(A429_GLB(glb_err_cnt)) + 1));
}

void A429Model::StoreMerged(unsigned channel, const A429Word& word) {
  const uint16_t mode = Rd(A429_GLB(rcv_mode));
  if (mode & VYK_RCV_TTAG_XMT) return;  // the registers describe the time-tagged ring
  const bool irig = (mode & VYK_RCV_IRIG) != 0;
  const uint16_t size = irig ? uint16_t{sizeof(SEQ_DATA_IRIG)} : uint16_t{sizeof(SEQ_DATA)};
  const uint16_t start = Rd(A429_GLB(glb_start));
  const uint16_t end = Rd(A429_GLB(glb_end));
  const uint16_t count = Rd(A429_GLB(glb_count));
  // The buffer must hold at least one entry. For example, start 100 and end 107 give 8 bytes,
  // which is less than an entry, so nothing is stored and no event is posted.
  if (start == 0 || end < start || end - start + 1u < size) return;
  const uint16_t config = Rd(A429_GLB(glb_config));
  const uint8_t label = A429Label(word.value);
  const uint16_t table = Rd(A429_GLB(glb_filter));
  if ((config & VYK_GLB_FILTER) && table != 0 && Rd(table + 2u * label) == 0) return;

  RxState& st = merged_;
  uint16_t events = 0;
  if ((config & VYK_GLB_LABEL_TRIGGER) && label == (Rd(A429_GLB(glb_lbl_trig)) & 0xFF))
    events |= kA429EvLabel;
  const uint16_t condTrig = Rd(A429_GLB(glb_int_trig_cond));
  const uint16_t trigger = static_cast<uint16_t>(condTrig >> 8);
  // Writing a new trigger byte re-arms the trigger, so the buffer waits again for its event.
  if (trigger != st.trigCond) {
    st.trigCond = trigger;
    st.triggered = false;
  }
  bool store = true;
  // At this point events can only hold kA429EvLabel, so the label is the only thing that can fire
  // the merged trigger.
  if (trigger != 0 && !st.triggered) {
    if ((events & trigger) == 0) store = false;
    else st.triggered = true;
  }
  // When the host has rewritten glb_start, glb_end or glb_count, the position restarts and a
  // buffer that had stopped when full stores again.
  if (st.Follow(start, end, size, count)) mergedFull_ = false;
  if (mergedFull_) store = false;

  if (store) {
    // The status word is the entry's last word. It is zeroed before the data, so a reader sees no
    // new-data bit while the entry is half written.
    const uint32_t statusAt = st.pos + size - 2;
    Wr(statusAt, 0);
    Wr(st.pos, static_cast<uint16_t>(word.value >> 16));
    Wr(st.pos + 2, static_cast<uint16_t>(word.value));
    if (irig) {
      for (unsigned i = 0; i < 4; ++i) Wr(st.pos + 4 + 2 * i, word.irig[i]);
    } else {
      Wr(st.pos + 4, static_cast<uint16_t>(word.timeTag >> 16));
      Wr(st.pos + 6, static_cast<uint16_t>(word.timeTag));
    }
    Wr(statusAt, static_cast<uint16_t>(VYK_STATUS_NEW_DATA | (channel << 8)));
    st.pos += size;
    // The buffer wraps when the next entry would not fit. With start 100, end 139 and 10-byte
    // entries, the entry at 130 moves pos to 140; since 149 is past 139, pos returns to 100.
    if (st.pos + size - 1 > end) {
      st.pos = start;
      events |= kA429EvWrap;
      Wr(A429_GLB(glb_wraparound),
         static_cast<uint16_t>(Rd(A429_GLB(glb_wraparound)) | VYK_GLB_WRAP_FLAG));
      if ((config & VYK_GLB_WRAP_AROUND) == 0) mergedFull_ = true;
    }
    Wr(A429_GLB(glb_current), static_cast<uint16_t>(st.pos));
    // The count is the host-visible glb_count plus one, kept in st so that Follow sees an
    // unchanged count on the next word.
    st.count = static_cast<uint16_t>(count + 1);
    Wr(A429_GLB(glb_count), st.count);
    events |= kA429EvWord;
    const uint16_t every = Rd(A429_GLB(glb_cnt_trig));
    if (every != 0 && st.count % every == 0) events |= kA429EvCount;
  }

  // Only the low byte of the condition reports events; its high byte is the trigger, which was
  // used above.
  const uint16_t bits = static_cast<uint16_t>(events & condTrig & 0xFF);
  if (bits == 0) return;
  const uint16_t held = held_.load();
  // The global busy bit is set around the update of glb_int_status, and the bits held by HoldBusy
  // are kept, so a host following the busy protocol never reads a half-updated status.
  Wr(A429_GLB(int_status_busy), static_cast<uint16_t>(held | VYK_BUSY_GLOBAL));
  Wr(A429_GLB(glb_int_status), static_cast<uint16_t>(Rd(A429_GLB(glb_int_status)) | bits));
  Wr(A429_GLB(int_status_busy), held);
  interrupts_.fetch_add(1);
  mem_.RaiseInterrupt();
}

}  // namespace zavsim
