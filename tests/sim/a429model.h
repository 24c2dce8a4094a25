// a429model.h: the firmware of an ARINC 429 module as the tests play it, on
// whatever memory holds the module (the simulated remote device, or a bank of
// the kernel driver stand-in mapped into the test). It answers the reset
// handshake, keeps ch_config in step with ch_enable and ch_xmt_rcv, and stores
// the words a test injects on a receive channel the way the module does.
//
// What the firmware does beyond the memory map, as this model defines it:
//  - Words: DataHi holds bits 31-16 of the 32-bit word and DataLo bits 15-0.
//    The label is bits 31-24, so it is the high byte of the first word of an
//    entry; in look-up mode rcv_current holds the offset of the entry last
//    written, whose first word's high byte is therefore the last label.
//  - A reset (soft_reset written 1) clears soft_reset, the ten channel
//    blocks, int_status_busy and global_start, sets ch_config, and writes
//    board_ready = VYK_BOARD_READY (unless the handshake is made late or
//    silent). ch_config[n] is VYK_CH_TRANSMIT or VYK_CH_RECEIVE for an
//    enabled channel the module has, else 0.
//  - Sequential buffer (config VYK_CFG_SEQ_BUFFER): entries of 4, 10 or 14
//    bytes by rcv_mode, status VYK_STATUS_NEW_DATA, from rcv_start to
//    rcv_end; rcv_current is the next write offset; rcv_count counts the
//    entries (wrapping at 65536). When the host has written rcv_start,
//    rcv_end or rcv_count since the module last wrote, the module restarts at
//    rcv_start + (rcv_count mod capacity) × entry size, so entry k of the
//    count lies where the host's reader looks for it.
//  - Look-up table (config without VYK_CFG_SEQ_BUFFER, rcv_lut nonzero):
//    the label's entry (12 or 16 bytes by rcv_mode) is rewritten one word at
//    a time: status bit 0 cleared first, then data and time words, then
//    status bit 0 set, the rest of status kept. Labels without an entry of
//    their own land in the default entry they point at.
//  - Filter (VYK_CFG_FILTER): a label whose word in the rcv_filter table is 0
//    is dropped before anything else happens to it.
//  - Translation (VYK_CFG_TRANSLATION on the receiver and on the next
//    channel, which transmits): a label whose rcv_filter table word is a
//    nonzero entry offset is changed by the entry's operations, in the order
//    AND, OR, XOR, ADD, SUBTRACT, NAND, NOR, REPLACE (the bits outside the
//    label), REPLACE-label, and sent on the next channel unless the entry
//    has VYK_XLT_SKIP; the transmitter's rcv_count counts the words sent.
//    The receiver stores the word as it arrived.
//  - Errors: a word received with an error is not stored; it counts in
//    rcv_err_cnt and, in look-up mode, in its label entry's errorCount.
//  - Events, conditions and triggers: below (kA429Ev*).
//  - Transmission (a429tx.cpp): Transmit() below; FIFOs: TransmitFifo().
//  - Merged buffer (a429merge.cpp), set up while glb_start is nonzero,
//    glb_end leaves room for an entry and rcv_mode lacks VYK_RCV_TTAG_XMT: every word a receive
//    channel accepts (past its filter and trigger, without error) also goes there unless the merged
//    filter (glb_config VYK_GLB_FILTER, glb_filter) drops its label or the merged trigger (high
//    byte of glb_int_trig_cond; events kA429EvLabel with VYK_GLB_LABEL_TRIGGER and glb_lbl_trig)
//    has not fired. Entries are SEQ_DATA, or SEQ_DATA_IRIG with VYK_RCV_IRIG, written status first
//    (0), then the other words, then status VYK_STATUS_NEW_DATA | channel << 8. glb_current is the
//    next write offset, glb_count counts entries; the position restarts as for a channel's buffer
//    when the host rewrites glb_start, glb_end or glb_count. Wrapping to glb_start sets
//    VYK_GLB_WRAP_FLAG in glb_wraparound; without VYK_GLB_WRAP_AROUND in glb_config the module
//    stops storing instead, until the host sets the buffer up again. Words
//    with an error count in glb_err_cnt. Events kA429EvWord, kA429EvCount
//    (glb_cnt_trig), kA429EvWrap and kA429EvLabel go to glb_int_status by
//    the condition in glb_int_trig_cond's low byte, under busy bit
//    VYK_BUSY_GLOBAL of int_status_busy.
// Words leave the module through one place (Send), and a received word passes
// the per-channel stores in one place (Receive), so transmission and the
// merged buffer join the same model there.
#ifndef ZAV_TESTS_SIM_A429MODEL_H
#define ZAV_TESTS_SIM_A429MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "vykmem.h"

namespace zavsim {

// Where the module memory lives. Accesses are 16 bits wide at even offsets
// (an odd offset is taken as the even one below it); outside the memory,
// reads give 0 and writes do nothing. Implementations may be called from
// several threads at once.
class A429Memory {
 public:
  virtual ~A429Memory() = default;
  virtual uint16_t Read16(uint32_t offset) = 0;
  virtual void Write16(uint32_t offset, uint16_t value) = 0;
  // Writes `n` words at `offset`; where the memory allows it, no host access
  // sees some of them written and others not.
  virtual void WriteWords(uint32_t offset, const uint16_t* words, size_t n) = 0;
  // Raises the module's interrupt.
  virtual void RaiseInterrupt() = 0;
};

enum class A429Kind {
  FiveChannel,  // hw_revision bits 12-15 = 5: channels 0-4
  TenChannel,   // channels 0-9
  CompactTen,   // express-card kind: board discretes' hwid 10, channels 0-9
  CompactSix,   // express-card kind: board discretes' hwid 13, channels 0-5
};

struct A429ModelConfig {
  A429Kind kind = A429Kind::TenChannel;
  uint16_t revision = 0x0200;
  uint16_t brdStatus = VYK_BRD_IRIG | VYK_BRD_TIME_UNIT_RATES;
  uint16_t hwRevisionLow = 0x012;  // bits 0-11 of hw_revision
};

// Event bits of int_status and of int_trig_cond (low byte: the events that
// are reported in int_status and raise the module interrupt; high byte: the
// events that trigger the channel). While a channel's trigger condition is
// nonzero and has not fired since it was last written, the channel stores
// nothing; the word whose event fires it is the first stored. Only the
// events known before a word is stored can fire a trigger: kA429EvLabel and
// kA429EvInterval.
enum : uint16_t {
  kA429EvWord = 0x01,   // a word was stored
  kA429EvLabel = 0x02,  // the trigger label arrived (config VYK_CFG_LABEL_TRIGGER, rcv_lbl_trig)
  kA429EvCount = 0x04,  // rcv_count became a multiple of rcv_cnt_trig (nonzero)
  kA429EvInterval =
      0x08,             // rcv_intrvl (nonzero) time-tag units passed since the last interval event
  kA429EvWrap = 0x10,   // the sequential buffer's write position wrapped to its start
  kA429EvError = 0x20,  // a word with an error arrived
  kA429EvLabelIntr = 0x40,  // a look-up entry with VYK_STATUS_INTERRUPT was written; reported
                            // whatever the condition
};

// Offset of the board discretes' hwid word (express-card kinds).
constexpr uint32_t kA429HwidOffset = VYK_DIO_BLOCK_OFFSET + 2 * VYK_DIO_HWID;

// One word arriving on a receive channel.
struct A429Word {
  uint32_t value = 0;
  uint32_t timeTag = 0;   // written in plain mode; also the clock of the interval trigger
  uint16_t irig[4] = {};  // IRIG time words 1-4, written when rcv_mode has VYK_RCV_IRIG
  bool error = false;     // received with a parity or format error
};

constexpr uint8_t A429Label(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
constexpr uint32_t A429MakeWord(uint8_t label, uint32_t data) {
  return (static_cast<uint32_t>(label) << 24) | (data & 0xFFFFFF);
}

// The four BCD IRIG time words (word 1 first) of a time of the year.
void A429IrigWords(unsigned days, unsigned hours, unsigned minutes, unsigned seconds,
                   unsigned microseconds, uint16_t out[4]);

// What became of an injected word.
enum class A429Rx {
  Stored,           // written to the buffer or look-up entry and counted
  NotReceiver,      // no such channel on this kind, or ch_config is not VYK_CH_RECEIVE
  Filtered,         // dropped by the filter table
  AwaitingTrigger,  // dropped: the channel's trigger has not fired
  Error,            // counted as an error, not stored
  NoStore,          // a receiver with no buffer, no look-up table, or VYK_RCV_NO_CHANNEL_BUF
};

// Every member may be called from any thread. The On* reactions touch module
// memory only and take no lock of the model, so a front may call them under
// its own lock while another thread is inside Receive().
class A429Model {
 public:
  explicit A429Model(A429Memory& memory, const A429ModelConfig& config = A429ModelConfig());
  A429Model(const A429Model&) = delete;
  A429Model& operator=(const A429Model&) = delete;

  // Power-on state: revision, brd_status, hw_revision (and hwid for the
  // express-card kinds), ch_config from the masks, board_ready ready.
  void PowerOn();

  // The host wrote soft_reset (the model acts on the value 1).
  void OnSoftReset(uint16_t value);
  // The host wrote ch_enable or ch_xmt_rcv.
  void OnChannelMasks();
  // The host reads board_ready, which holds `stored`; returns what it reads.
  uint16_t OnBoardReadyRead(uint16_t stored);

  // How later resets are acknowledged: at once (looks 0), after `looks`
  // reads of board_ready (remote) or service passes (local), or never.
  void SetHandshake(bool answer, unsigned looks = 0);

  // A word arrives on `channel`.
  A429Rx Receive(unsigned channel, const A429Word& word);

  // Keeps `bits` of int_status_busy set (hold) or lets them go, so that a
  // test can make the host wait on the busy protocol.
  void HoldBusy(uint16_t bits, bool hold);

  // Words sent on transmit channel `channel`, oldest first; taking clears.
  std::vector<uint32_t> TakeSent(unsigned channel);

  // Makes up to `passes` passes of transmit channel `channel`'s walk: the
  // tr_stk_cnt blocks from tr_stk_ptr, stopping early at a VYK_TX_END
  // block. A message with VYK_TX_SKIP is passed over; one with VYK_TX_ONCE
  // is sent and then marked VYK_TX_SKIP (its once bit cleared); one with
  // error-injection bits sends its words with an error. Its words are the
  // dly_wdcnt low byte's count of 32-bit words at `data`, high half first.
  // tr_loop_cnt is the passes left: a pass is made only while it is
  // nonzero, and each pass takes one off, except that 0xFFFF loops for ever.
  // rcv_count counts the words sent. Each word's time tag is the channel's
  // clock, which advances by 1 + the inter-word delay per word and by the
  // intermsg word after each message. Returns the words sent.
  unsigned Transmit(unsigned channel, unsigned passes = 1);
  // Time-tagged transmit (rcv_mode VYK_RCV_TTAG_XMT; ring from glb_start
  // to glb_end, a429ttag.cpp): sends, in ring order from where it stopped
  // last (glb_start after the host rewrites it), every record whose Status
  // low byte is neither 0 (empty) nor 0xFF (sent) and whose time tag is at
  // most `now`, on the transmit channel in bits 8-11 of its Status, and
  // marks it sent (low byte 0xFF); stops at the first record that is not
  // waiting or not yet due. Returns the records sent.
  unsigned PlayTimeTagged(uint32_t now);
  // Transmit FIFO `fifo` of channel `channel` (list at tr_stk_ptr, FIFOs
  // counted by tr_stk_cnt, a429fifo.cpp) sends up to `words` entries, each
  // the entry's two data words, high half first: from nextEntryToTransmit
  // while it differs from nextEntryToLoad (a FIFO never loaded sends
  // nothing); at numEntries it wraps to 0, unless nextEntryToLoad is
  // numEntries too. It stops before the entry at stopIndex, and raises the
  // module interrupt after sending the entry at interruptIndex. The clock
  // advances by ticksBetweenTransmissions a word. Returns the words sent.
  unsigned TransmitFifo(unsigned channel, unsigned fifo, unsigned words);
  // Words sent on transmit channel `tx` (by its walk or by translation)
  // arrive on channel `rx` as if received there; `rx` < 0: on none.
  void SetLoopback(unsigned tx, int rx);

  unsigned Channels() const { return channels_; }
  uint32_t Resets() const { return resets_.load(); }
  uint32_t InterruptsRaised() const { return interrupts_.load(); }
  A429Memory& Memory() { return mem_; }

 private:
  struct RxState {
    bool known = false;  // the bounds below belong to the write position
    uint16_t start = 0;
    uint16_t end = 0;
    uint16_t size = 0;
    uint16_t count = 0;  // rcv_count as the module last wrote it
    uint32_t pos = 0;    // next write offset
    uint16_t trigCond = 0;
    bool triggered = false;
    bool haveIntervalBase = false;
    uint32_t intervalBase = 0;
    // Restarts the write position at entry `written` mod capacity when the
    // host changed a bound or the count since the module last wrote; true
    // when it did.
    bool Follow(uint16_t first, uint16_t last, uint16_t entry, uint16_t written);
  };

  uint16_t Rd(uint32_t offset) { return mem_.Read16(offset); }
  void Wr(uint32_t offset, uint16_t value) { mem_.Write16(offset, value); }
  void SyncReset();
  uint16_t TimeEvents(RxState& st, unsigned channel, uint16_t config, const A429Word& word);
  bool StoreSequential(unsigned channel, RxState& st, uint16_t mode, const A429Word& word,
                       uint16_t* events);
  bool StoreLookup(unsigned channel, uint16_t mode, const A429Word& word, uint16_t* events);
  uint32_t LookupEntry(unsigned channel, uint8_t label);
  void Translate(unsigned channel, uint16_t config, const A429Word& word);
  A429Rx ReceiveLocked(unsigned channel, const A429Word& word);
  void Send(unsigned channel, const A429Word& word);
  void DeliverLooped();
  void StoreMerged(unsigned channel, const A429Word& word);
  void CountMergedError();
  unsigned TransmitPass(unsigned channel);
  void Post(unsigned channel, uint16_t events);

  A429Memory& mem_;
  const A429ModelConfig config_;
  const unsigned channels_;
  std::atomic<bool> answer_{true};
  std::atomic<unsigned> looks_{0};
  std::atomic<int> countdown_{0};
  std::atomic<uint16_t> held_{0};
  std::atomic<uint32_t> resetGen_{0};
  std::atomic<uint32_t> resets_{0};
  std::atomic<uint32_t> interrupts_{0};

  std::mutex mu_;  // guards what follows
  uint32_t seenGen_ = 0;
  RxState rx_[VYK_MAX_CHANNELS];
  std::vector<uint32_t> sent_[VYK_MAX_CHANNELS];
  int loopback_[VYK_MAX_CHANNELS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t txClock_[VYK_MAX_CHANNELS] = {};
  RxState merged_;
  uint16_t ttagStart_ = 0;  // glb_start the play position belongs to
  uint32_t ttagPos_ = 0;
  bool mergedFull_ = false;
  std::vector<std::pair<unsigned, A429Word>> looped_;  // words on their way to a loopback receiver
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_A429MODEL_H
