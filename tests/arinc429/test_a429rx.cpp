// test_a429rx.cpp: receive channels, the sequential reader, look-up and
// filter tables and translation, against the firmware model on local,
// remote and simulated modules: the same scenarios pass on each.
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "a429fixture.h"
#include "bridgetable.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

using zavsim::A429Rx;
using zavsim::A429Word;

constexpr usint kRx = 0;  // receives
constexpr usint kTx = 1;  // transmits
constexpr uint8_t kLabel = 0x31;

// Word k of a stream: its data and time tag tell k.
A429Word StreamWord(uint32_t k, uint8_t label = kLabel) { return A429StreamWord(k, label); }

uint32_t EntryWord(const BYTE* entry) {
  WORD hi, lo;
  memcpy(&hi, entry, 2);
  memcpy(&lo, entry + 2, 2);
  return (static_cast<uint32_t>(hi) << 16) | lo;
}

// Receive entry sizes: how the module is told, and what the reader hands out.
struct EntryMode {
  const char* name;
  WORD rcvMode;
  unsigned bytes;
};
const EntryMode kModes[] = {
    {"plain", 0, sizeof(SEQ_DATA)},
    {"data only", VYK_RCV_DATA_ONLY, VYK_DATA_ONLY_ENTRY_BYTES},
    {"IRIG", VYK_RCV_IRIG, sizeof(SEQ_DATA_IRIG)},
};

class A429Rx3 : public A429Kinds {
 protected:
  void Inject(uint32_t from, uint32_t n, usint channel = kRx) {
    zavsim::A429Model& m = model();
    for (uint32_t k = from; k < from + n; ++k)
      ASSERT_EQ(m.Receive(channel, StreamWord(k)), A429Rx::Stored) << k;
  }
  // The module and the host agree on the entry size.
  void SetMode(const EntryMode& m) { SetRcvMode(m.rcvMode); }
  // Reads up to `n` entries; returns the words they carry.
  std::vector<uint32_t> Read(const EntryMode& m, unsigned n, int* overwritten) {
    std::vector<BYTE> out(n * m.bytes + 1);
    auto* p = reinterpret_cast<usint*>(out.data());
    const int got = (m.rcvMode & VYK_RCV_IRIG)
                        ? Read_Next_Data_IRIG_Vyk(h_, kRx, static_cast<usint>(n), p, overwritten)
                        : Read_Next_Data_Vyk(h_, kRx, static_cast<usint>(n), p, overwritten);
    EXPECT_GE(got, 0);
    std::vector<uint32_t> words;
    for (int i = 0; i < got; ++i) words.push_back(EntryWord(out.data() + i * m.bytes));
    return words;
  }
  static std::vector<uint32_t> Stream(uint32_t from, uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t k = from; k < from + n; ++k) v.push_back(StreamWord(k).value);
    return v;
  }
};

TEST_P(A429Rx3, BufferLayoutAndRefusals) {
  EXPECT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
  EXPECT_EQ(cardvyk[h_].rcv_start[kRx], 8);
  EXPECT_EQ(cardvyk[h_].rcv_end[kRx], 1007);
  EXPECT_EQ(cardvyk[h_].dataptr, 1008u);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, rcv_start)), 8);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, config)), VYK_CFG_SEQ_BUFFER);
  EXPECT_EQ(Setup_Receive_Channel_Vyk(h_, kTx, 0, 10), -409);
  // A buffer that does not fit leaves the mode as it was.
  EXPECT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0x0003, 65535), -410);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, config)), VYK_CFG_SEQ_BUFFER);
  // The mode proper may not change while the module runs; other bits may.
  model().Memory().Write16(VYK_GLB(global_start), 1);
  EXPECT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0x0001, 10), -433);
  EXPECT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, VYK_CFG_LABEL_TRIGGER, 0), 0);
  model().Memory().Write16(VYK_GLB(global_start), 0);
  // Channel numbers past the module's channels, including a simulated
  // module's 10, which has no register block.
  const usint past =
      static_cast<usint>(cardvyk[h_].max_channels + (GetParam() == A429Kind3::Simulated ? 0 : 1));
  EXPECT_EQ(Setup_Receive_Channel_Vyk(h_, past, 0, 10), -408);
  EXPECT_EQ(Enable_Lkup_Table_Vyk(h_, past), -411);
  EXPECT_EQ(Read_Channel_Status_Vyk(h_, past), -423);
  EXPECT_EQ(Clear_Rcv_Word_Count_Vyk(h_, past), -449);
  EXPECT_EQ(Setup_Receive_Channel_Vyk(VYK_SLOTS, kRx, 0, 10), -33);
}

TEST_P(A429Rx3, SequentialReadsAcrossTheBufferEndInEveryEntrySize) {
  for (const EntryMode& m : kModes) {
    SCOPED_TRACE(m.name);
    if (m.rcvMode & VYK_RCV_IRIG && GetParam() == A429Kind3::Simulated) {
      int ow = 5;
      usint buf[8];
      EXPECT_EQ(Read_Next_Data_IRIG_Vyk(h_, kRx, 1, buf, &ow), -470);  // no IRIG firmware
      continue;
    }
    SetMode(m);
    ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
    ASSERT_EQ(cardvyk[h_].rcv_end[kRx] - cardvyk[h_].rcv_start[kRx] + 1,
              static_cast<int>(100 * m.bytes));
    int ow = 5;
    EXPECT_TRUE(Read(m, 10, &ow).empty());
    EXPECT_EQ(ow, 5);  // nothing new: untouched
    Inject(0, 95);
    EXPECT_EQ(Read(m, 200, &ow), Stream(0, 95));
    EXPECT_EQ(ow, 0);
    Inject(95, 10);  // entries 95..99 and 0..4 of the buffer
    EXPECT_EQ(Read(m, 3, &ow), Stream(95, 3));
    EXPECT_EQ(Read(m, 200, &ow), Stream(98, 7));
    // Exactly a buffer's worth is no loss.
    Inject(105, 100);
    ow = 5;
    EXPECT_EQ(Read(m, 200, &ow), Stream(105, 100));
    EXPECT_EQ(ow, 0);
    // More is: the last 100 come out, oldest first.
    Inject(205, 150);
    EXPECT_EQ(Read(m, 200, &ow), Stream(255, 100));
    EXPECT_EQ(ow, -1);
    // A loss found by one block stays reported though the next block of the
    // same call comes without loss.
    Inject(355, 101);
    std::vector<BYTE> out(300 * m.bytes);
    auto* p = reinterpret_cast<usint*>(out.data());
    int got = (m.rcvMode & VYK_RCV_IRIG) ? Read_Next_Data_IRIG_Vyk(h_, kRx, 60, p, &ow)
                                         : Read_Next_Data_Vyk(h_, kRx, 60, p, &ow);
    EXPECT_EQ(got, 60);
    EXPECT_EQ(ow, -1);
    EXPECT_EQ(Read(m, 200, &ow), Stream(416, 40));
    EXPECT_EQ(ow, -1);
    SetMode(kModes[0]);
  }
}

// The receive mode changes while the host buffer still holds entries read
// in the old size: they are dropped, never handed out cut into the new size
// or read through a position of the other size.
TEST_P(A429Rx3, EntriesHeldInAnotherSizeAreDroppedNotCut) {
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
  Inject(0, 10);
  int ow = 0;
  ASSERT_EQ(Read(kModes[0], 3, &ow), Stream(0, 3));  // 7 stay in the host buffer
  SetMode(kModes[1]);
  EXPECT_TRUE(Read(kModes[1], 10, &ow).empty());
  SetMode(kModes[0]);
  Inject(10, 4);
  EXPECT_EQ(Read(kModes[0], 2, &ow), Stream(10, 2));  // 2 stay
  SetMode(kModes[2]);
  usint out[7 * 10];
  // Entries of 14 bytes do not fit the buffer laid out for 10.
  EXPECT_EQ(Read_Next_Data_IRIG_Vyk(h_, kRx, 10, out, &ow), VYK_ERR_WRONG_RCV_MODE);
  SetMode(kModes[0]);
  EXPECT_TRUE(Read(kModes[0], 10, &ow).empty());
}

TEST_P(A429Rx3, CountWrapsAt65536) {
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
  Inject(0, 65530);
  int ow = 0;
  EXPECT_EQ(Read(kModes[0], 200, &ow), Stream(65430, 100));
  EXPECT_EQ(ow, -1);
  EXPECT_EQ(cardvyk[h_].lastCountRead[kRx], 65530);
  Inject(65530, 10);  // rcv_count wraps to 4
  EXPECT_EQ(Read_Rcvd_Data_Word_Cnt_Vyk(h_, kRx), 4);
  EXPECT_EQ(Read(kModes[0], 200, &ow), Stream(65530, 10));
  EXPECT_EQ(ow, 0);
  EXPECT_EQ(cardvyk[h_].counterHi[kRx], 1);
  // Clearing the count starts the account again.
  EXPECT_EQ(Clear_Rcv_Word_Count_Vyk(h_, kRx), 0);
  EXPECT_EQ(cardvyk[h_].counterHi[kRx], 0);
}

TEST_P(A429Rx3, BlockReadChecksItsArguments) {
  std::vector<BYTE> host(VYK_HOST_BUFFER_BYTES);
  BYTE* p = host.data();
  DWORD n = 7;
  int ow = 5;
  // No buffer set up: capacity 0 reads nothing.
  EXPECT_EQ(Read_Monitor_Block_Vyk(h_, kRx, &p, sizeof(SEQ_DATA), &n, &ow), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Read_Monitor_Block_Vyk(VYK_SLOTS, kRx, &p, sizeof(SEQ_DATA), &n, &ow), -33);
  EXPECT_EQ(Read_Monitor_Block_Vyk(h_, 11, &p, sizeof(SEQ_DATA), &n, &ow), -445);
  EXPECT_EQ(Read_Monitor_Block_Vyk(h_, kRx, &p, 3, &n, &ow), -469);
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
  // Entries larger than the buffer was laid out for would leave it.
  EXPECT_EQ(Read_Monitor_Block_Vyk(h_, kRx, &p, sizeof(SEQ_DATA_IRIG), &n, &ow), -469);
  BYTE* none = nullptr;
  EXPECT_EQ(Read_Monitor_Block_Vyk(h_, kRx, &none, sizeof(SEQ_DATA), &n, &ow), -445);
  usint buf[5];
  EXPECT_EQ(Read_Next_Data_Vyk(h_, 11, 1, buf, &ow), -445);
  EXPECT_EQ(Read_Next_Data_IRIG_Vyk(h_, kRx, 1, buf, &ow),
            GetParam() == A429Kind3::Simulated ? -470 : -469);
}

TEST_P(A429Rx3, LookupTableReadsTheLatestWordOfEachLabel) {
  ASSERT_EQ(Enable_Lkup_Table_Vyk(h_, kRx), 0);
  const WORD table = model().Memory().Read16(VYK_CHN(kRx, rcv_lut));
  EXPECT_EQ(table, 2);
  for (unsigned label = 0; label < VYK_LABELS; ++label)
    ASSERT_EQ(model().Memory().Read16(table + 2 * label), table + VYK_TABLE_BYTES) << label;
  LOOKUP_VYK e{};
  EXPECT_EQ(Read_Lkup_Data_Vyk(h_, kRx, 0x55, &e), -441);
  ASSERT_EQ(Enter_Lkup_Entry_Vyk(h_, kRx, kLabel, VYK_STATUS_INTERRUPT), 0);
  EXPECT_EQ(Enter_Lkup_Entry_Vyk(h_, kRx, kLabel, 0x1234), -414);
  EXPECT_EQ(Read_Lkup_Data_Vyk(h_, kRx, kLabel, &e), -441);
  Inject(7, 1);
  ASSERT_EQ(Read_Lkup_Data_Vyk(h_, kRx, kLabel, &e), 0);
  EXPECT_EQ((static_cast<uint32_t>(e.data_hi) << 16) | e.data_lo, StreamWord(7).value);
  EXPECT_EQ(e.status & VYK_STATUS_NEW_DATA, VYK_STATUS_NEW_DATA);
  // Acknowledged: the low byte cleared, the interrupt request kept.
  const WORD at = model().Memory().Read16(table + 2 * kLabel);
  EXPECT_EQ(model().Memory().Read16(at + offsetof(LOOKUP_VYK, status)), VYK_STATUS_INTERRUPT);
  EXPECT_EQ(Read_Lkup_Data_Vyk(h_, kRx, kLabel, &e), -441);
  BYTE current = 0;
  EXPECT_EQ(Read_Lkup_Current_Lbl_Vyk(h_, kRx, &current), 0);
  EXPECT_EQ(current, kLabel);
  // A channel without a table is refused, not written through offset 0.
  const WORD zero = model().Memory().Read16(0);
  EXPECT_EQ(Enter_Lkup_Entry_Vyk(h_, 2, kLabel, 0), -414);
  EXPECT_EQ(Read_Lkup_Data_Vyk(h_, 2, kLabel, &e), -441);
  EXPECT_EQ(model().Memory().Read16(0), zero);
  EXPECT_EQ(Read_Lkup_Data_Vyk(h_, kRx, kLabel, nullptr), -416);
}

TEST_P(A429Rx3, LookupReadsRacingTheModuleAreWholeOrRefused) {
  // A simulated module has no firmware that could run beside the host.
  if (GetParam() == A429Kind3::Simulated) GTEST_SKIP() << "no firmware runs on a simulated module";
  ASSERT_EQ(Enable_Lkup_Table_Vyk(h_, kRx), 0);
  ASSERT_EQ(Enter_Lkup_Entry_Vyk(h_, kRx, kLabel, 0), 0);
  std::atomic<bool> stop{false};
  zavsim::A429Model& m = model();
  Inject(0, 1);
  // The module rewrites the entry now and then, as a label that arrives
  // every few tens of microseconds would.
  std::thread module([&] {
    for (uint32_t k = 1; !stop.load(); ++k) {
      m.Receive(kRx, StreamWord(k & 0xFFFFF));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  int good = 0, refused = 0;
  for (long i = 0; i < 10000000 && good < 20; ++i) {
    LOOKUP_VYK e{};
    const int rc = Read_Lkup_Data_Vyk(h_, kRx, kLabel, &e);
    if (rc == -441) {
      ++refused;
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(rc, 0);
    ++good;
    // Data and time tag belong to one word.
    const uint32_t k = ((static_cast<uint32_t>(e.data_hi) << 16) | e.data_lo) & 0xFFFFFF;
    const A429Word w = StreamWord(k);
    EXPECT_EQ((static_cast<uint32_t>(e.timeTag_hi) << 16) | e.timeTag_lo, w.timeTag) << k;
  }
  stop = true;
  module.join();
  EXPECT_EQ(good, 20);
  (void)refused;
}

TEST_P(A429Rx3, FilterTableDropsTheLabelsItZeroes) {
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 50), 0);
  std::vector<usint> table(VYK_LABELS, 1);
  table[0x22] = 0;
  EXPECT_EQ(Enable_Filter_Table_Vyk(h_, kRx, nullptr), -418);
  ASSERT_EQ(Enable_Filter_Table_Vyk(h_, kRx, table.data()), 0);
  EXPECT_EQ(model().Receive(kRx, StreamWord(1, 0x22)), A429Rx::Filtered);
  EXPECT_EQ(model().Receive(kRx, StreamWord(2, kLabel)), A429Rx::Stored);
  EXPECT_EQ(Readback_Filter_Entry_Vyk(h_, kRx, 0x22), 0);
  EXPECT_EQ(Set_Filter_Entry_Vyk(h_, kRx, 0x22, 1), 0);
  EXPECT_EQ(model().Receive(kRx, StreamWord(3, 0x22)), A429Rx::Stored);
  int ow = 0;
  EXPECT_EQ(Read(kModes[0], 10, &ow),
            (std::vector<uint32_t>{StreamWord(2).value, StreamWord(3, 0x22).value}));
  // Switched off: the table stays and reads back.
  ASSERT_EQ(Enable_Filter_Table_Vyk(h_, kRx, VYK_FILTER_DISABLE), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, config)) & VYK_CFG_FILTER, 0);
  EXPECT_EQ(Readback_Filter_Entry_Vyk(h_, kRx, 0x10), 1);
  EXPECT_EQ(Readback_Filter_Entry_Vyk(h_, 2, 0x10), -430);
  EXPECT_EQ(Readback_Filter_Entry_Vyk(h_, kTx, 0x10), -409);
}

TEST_P(A429Rx3, ConditionsTriggersCountersAndStatus) {
  model().Memory().Write16(VYK_CHN(kRx, int_trig_cond), 0x5500);
  EXPECT_EQ(Set_Interrupt_Cond_Vyk(h_, kRx, 0x1FF), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, int_trig_cond)),
            0x55FF);  // the high byte is the trigger's
  EXPECT_EQ(Set_Trigger_Cond_Vyk(h_, kRx, 0x12), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, int_trig_cond)), 0x12FF);
  EXPECT_EQ(Set_Trigger_Cond_Vyk(h_, kRx, 0), 0);
  EXPECT_EQ(Set_Interrupt_Cond_Vyk(h_, kRx, 0), 0);
  EXPECT_EQ(Set_Label_Trigger_Vyk(h_, kRx, 0x44), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, rcv_lbl_trig)), 0x44);
  EXPECT_EQ(Set_Rcv_Interval_Trig_Vyk(h_, kRx, 9), 0);
  EXPECT_EQ(Set_Rcv_Word_Cnt_Trig_Vyk(h_, kRx, 3), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, rcv_cnt_trig)), 3);
  EXPECT_EQ(Set_Rcvd_Error_Cnt_Vyk(h_, kRx, 12), 0);
  EXPECT_EQ(Read_Rcvd_Error_Cnt_Vyk(h_, kRx), 12);
  EXPECT_EQ(Clear_Rcvd_Error_Cnt_Vyk(h_, kRx), 0);
  EXPECT_EQ(Read_Rcvd_Error_Cnt_Vyk(h_, kRx), 0);
  EXPECT_EQ(Read_Channel_Status_Vyk(h_, kRx), 0);
  model().Memory().Write16(VYK_CHN(kRx, int_status), 0x0021);
  EXPECT_EQ(Read_Channel_Status_Vyk(h_, kRx), 0x21);
  EXPECT_EQ(model().Memory().Read16(VYK_CHN(kRx, int_status)), 0);
  // A module that keeps the busy bit gives an error, not a hang.
  model().HoldBusy(1u << kRx, true);
  EXPECT_EQ(Read_Channel_Status_Vyk(h_, kRx), VYK_ERR_MODULE_BUSY);
  model().HoldBusy(1u << kRx, false);
  EXPECT_EQ(Read_Channel_Status_Vyk(h_, kRx), 0);
}

TEST_P(A429Rx3, TranslationChangesTheWordsSentOnTheNextChannel) {
  DWORD entry = 0;
  // More than five operations are refused and take nothing.
  const DWORD cursor = static_cast<DWORD>(cardvyk[h_].dataptr);
  EXPECT_EQ(Add_Translation_Entry_Vyk(h_, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, &entry), -474);
  EXPECT_EQ(cardvyk[h_].dataptr, cursor);
  EXPECT_EQ(Map_Label_To_Translation_Entry_Vyk(h_, kRx, kLabel, 2), -472);
  ASSERT_EQ(Enable_Translation_Table_Vyk(h_, kRx), 0);
  EXPECT_EQ(Readback_Filter_Entry_Vyk(h_, kRx, kLabel), 0);
  EXPECT_EQ(Enable_Translation_Table_Vyk(h_, kTx), -409);
  EXPECT_EQ(Enable_Translation_Table_Vyk(h_, 9), -451);
  ASSERT_EQ(Add_Translation_Entry_Vyk(h_, 0xFFFF00FF, 0, 0, 0, 0, 0x10, 0, 0, 0, 1, &entry), 0);
  EXPECT_EQ(model().Memory().Read16(entry), 0x805);
  EXPECT_EQ(cardvyk[h_].dataptr, cursor + VYK_TABLE_BYTES + VYK_XLT_ENTRY_BYTES);
  ASSERT_EQ(Alter_Translation_Entry_Vyk(h_, 0xFFFF00FF, 0x100, 0, 0, 0, 0, 0, 0, 0, 0, entry), 0);
  // Labels and entries outside the table are refused.
  EXPECT_EQ(Map_Label_To_Translation_Entry_Vyk(h_, kRx, 256, entry), -474);
  EXPECT_EQ(Map_Label_To_Translation_Entry_Vyk(h_, kRx, kLabel, 64000), -474);
  EXPECT_EQ(Alter_Translation_Entry_Vyk(h_, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63990), -474);
  ASSERT_EQ(Map_Label_To_Translation_Entry_Vyk(h_, kRx, kLabel, entry), 0);
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 10), 0);
  model().Memory().Write16(
      VYK_CHN(kRx, config),
      static_cast<WORD>(model().Memory().Read16(VYK_CHN(kRx, config)) | VYK_CFG_TRANSLATION));
  EXPECT_EQ(model().Receive(kRx, StreamWord(0x1234)), A429Rx::Stored);
  const std::vector<uint32_t> sent = model().TakeSent(kTx);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (StreamWord(0x1234).value & 0xFFFF00FF) | 0x100);
}

TEST_P(A429Rx3, ReinitForgetsBuffersAndAttachKeepsTheReadersPlace) {
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
  Inject(0, 130);
  int ow = 0;
  EXPECT_EQ(Read(kModes[0], 200, &ow), Stream(30, 100));
  if (GetParam() != A429Kind3::Simulated) {
    usint en = 0, xm = 0;
    // Attaching to the open module keeps its account.
    ASSERT_EQ(Attach_Module_Vyk(target_->device(), 0, &en, &xm), h_);
    Inject(130, 5);
    EXPECT_EQ(Read(kModes[0], 200, &ow), Stream(130, 5));
    // A fresh attach takes the account over from the module's registers and
    // goes on with what the module writes next.
    ASSERT_EQ(Enable_Lkup_Table_Vyk(h_, 2), 0);
    ASSERT_EQ(Release_Module_Vyk(h_), 0);
    ASSERT_EQ(Attach_Module_Vyk(target_->device(), 0, &en, &xm), h_);
    Inject(135, 7);
    ow = 5;
    EXPECT_EQ(Read(kModes[0], 200, &ow), Stream(135, 7));
    EXPECT_EQ(ow, 0);
    // The look-up table of the running module reads too.
    ASSERT_EQ(model().Receive(2, StreamWord(9, 0x40)), A429Rx::Stored);
    LOOKUP_VYK e{};
    EXPECT_EQ(Read_Lkup_Data_Vyk(h_, 2, 0x40, &e), 0);
    EXPECT_EQ(e.data_lo, StreamWord(9, 0x40).value & 0xFFFF);
    // Initialising again resets the module: the old buffer is gone, and the
    // reader finds nothing rather than reading a stale layout.
    ASSERT_EQ(target_->Init(0x0007, 0x0002), h_);
  } else {
    ASSERT_EQ(Clear_Rcv_Word_Count_Vyk(h_, kRx), 0);
    EXPECT_EQ(cardvyk[h_].lastCountRead[kRx], 0);
  }
  usint buf[5];
  EXPECT_EQ(Read_Next_Data_Vyk(h_, kRx, 1, buf, &ow), 0);
}

// An attach takes over only a buffer whose registers lie whole inside the
// allocation area at an even offset: a start the module garbled is left
// alone rather than read at odd offsets or past the area.
TEST_P(A429Rx3, AttachTakesOverOnlyABufferInsideTheArea) {
  if (GetParam() == A429Kind3::Simulated) GTEST_SKIP() << "a simulated module is never attached to";
  struct Layout {
    WORD start;
    WORD cap;  // what the account takes over
  } const layouts[] = {{0x0100, 10}, {0x0101, 0}, {0xF9D0, 0}, {0xFFF8, 0}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.start);
    ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 10), 0);
    model().Memory().Write16(VYK_CHN(kRx, rcv_start), l.start);
    model().Memory().Write16(VYK_CHN(kRx, rcv_end),
                             static_cast<WORD>(l.start + 10 * sizeof(SEQ_DATA) - 1));
    ASSERT_EQ(Release_Module_Vyk(h_), 0);
    usint en = 0, xm = 0;
    ASSERT_EQ(Attach_Module_Vyk(target_->device(), 0, &en, &xm), h_);
    EXPECT_EQ(cardvyk[h_].labelsInRcvBuffer[kRx], l.cap);
  }
}

TEST_P(A429Rx3, LocalReadsWithAndWithoutDma) {
  if (GetParam() != A429Kind3::Local) GTEST_SKIP() << "DMA is offered by the local board";
  int dma = 0;
  ASSERT_EQ(Get_DmaAvailable_Vyk(h_, &dma), 0);
  ASSERT_EQ(dma, 1);
  for (BOOL use : {1, 0}) {
    SCOPED_TRACE(use);
    ASSERT_EQ(Set_UseDmaIfAvailable_Vyk(h_, use), 0);
    BOOL now = 7;
    EXPECT_EQ(Get_UseDmaIfAvailable_Vyk(h_, &now), 0);
    EXPECT_EQ(now, use);
    ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 1000), 0);  // 10000 bytes: several DMA pieces
    Inject(0, 995);
    int ow = 0;
    EXPECT_EQ(Read(kModes[0], 2000, &ow), Stream(0, 995));
    Inject(995, 1000);
    EXPECT_EQ(Read(kModes[0], 2000, &ow), Stream(995, 1000));
    EXPECT_EQ(ow, 0);
  }
}

TEST_P(A429Rx3, RemoteLossesDuringTheCopy) {
  if (GetParam() != A429Kind3::Remote) GTEST_SKIP() << "faults of the simulated device";
  zavsim::SimDevice& dev = A429RemoteSim();
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
  Inject(0, 95);
  int ow = 0;
  ASSERT_EQ(Read(kModes[0], 200, &ow), Stream(0, 95));
  // The second piece of a wrapped read does not arrive: an error, and the
  // next read takes the same entries again.
  Inject(95, 10);
  zavsim::FaultSpec drop;
  drop.kind = zavsim::FaultKind::DropReply;
  drop.module = 0;
  drop.offset = cardvyk[h_].rcv_start[kRx];
  drop.count = -1;
  dev.AddFault(drop);
  usint buf[5 * 20];
  EXPECT_LT(Read_Next_Data_Vyk(h_, kRx, 20, buf, &ow), 0);
  dev.ClearFaults();
  EXPECT_EQ(Read(kModes[0], 200, &ow), Stream(95, 10));
  // The module writes 7 entries while 98 are copied: the 5 oldest may have
  // been overwritten and are dropped.
  Inject(105, 98);
  unsigned reads = 0;
  const uint32_t countAt = VYK_CHN(kRx, rcv_count);
  dev.SetReadHook(0, countAt, [&reads](unsigned, uint32_t, unsigned, uint32_t stored) {
    return ++reads == 2 ? (stored + 7) & 0xFFFF : stored;
  });
  ow = 0;
  EXPECT_EQ(Read(kModes[0], 200, &ow), Stream(110, 93));
  EXPECT_EQ(ow, -1);
  dev.SetReadHook(0, countAt, [](unsigned, uint32_t, unsigned, uint32_t stored) { return stored; });
}

INSTANTIATE_TEST_SUITE_P(Kinds, A429Rx3,
                         ::testing::Values(A429Kind3::Simulated, A429Kind3::Local,
                                           A429Kind3::Remote),
                         [](const auto& info) { return std::string(A429KindName(info.param)); });

}  // namespace
