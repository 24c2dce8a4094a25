// test_a429merge.cpp: the merged receive buffer against the firmware model
// on local, remote and simulated modules: set-up, the block readers across
// the buffer's wrap and the count's wrap, the in-place readers, filter,
// triggers and interrupt status.
#include <vector>

#include <gtest/gtest.h>

#include "a429fixture.h"

namespace {

using zavsim::A429Word;

// The two receive channels the stream alternates over.
constexpr usint kRxA = 0;
constexpr usint kRxB = 2;
constexpr uint8_t kLabel = 0x31;

// Word k of a stream: its data and time tag tell k; even words arrive on
// one channel and odd words on the other.
A429Word StreamWord(uint32_t k, uint8_t label = kLabel) { return A429StreamWord(k, label); }
usint ChannelOf(uint32_t k) { return k % 2 ? kRxB : kRxA; }

// Gives the 32-bit values of words from to from+n-1, in the form Read returns, for direct
// comparison.
std::vector<uint32_t> Stream(uint32_t from, uint32_t n) {
  std::vector<uint32_t> v;
  for (uint32_t k = from; k < from + n; ++k) v.push_back(StreamWord(k).value);
  return v;
}

// The first usint of a record is the high half. For example, {0x1234, 0x5678} gives 0x12345678.
uint32_t Word32(const usint* record) {
  return (static_cast<uint32_t>(record[0]) << 16) | record[1];
}

// words is the size of one read-out entry: 5 usints when plain, 7 with IRIG, where the IRIG entry
// adds four time words.
struct Mode {
  const char* name;
  WORD rcvMode;
  unsigned words;  // of an entry
};
const Mode kPlain = {"plain", 0, 5};
const Mode kIrig = {"IRIG", VYK_RCV_IRIG, 7};

class A429Merge3 : public A429Kinds {
 protected:
  void Inject(uint32_t from, uint32_t n, uint8_t label = kLabel) {
    zavsim::A429Model& m = model();
    for (uint32_t k = from; k < from + n; ++k) m.Receive(ChannelOf(k), StreamWord(k, label));
  }
  void SetMode(const Mode& m) { SetRcvMode(m.rcvMode); }
  // Sizes the output for n entries plus one spare usint. When rcvMode is non-zero it calls the
  // IRIG reader, otherwise the plain one. It returns only the data word of each of the got
  // entries.
  std::vector<uint32_t> Read(const Mode& m, unsigned n, int* overwritten) {
    std::vector<usint> out(n * m.words + 1);
    const int got =
        m.rcvMode
            ? Read_Next_Merge_Data_IRIG_Vyk(h_, static_cast<usint>(n), out.data(), overwritten)
            : Read_Next_Merge_Data_Vyk(h_, static_cast<usint>(n), out.data(), overwritten);
    EXPECT_GE(got, 0);
    std::vector<uint32_t> words;
    for (int i = 0; i < got; ++i) words.push_back(Word32(&out[i * m.words]));
    return words;
  }
  // The module's merged condition (low byte): through the library where the
  // module has interrupts.
  void SetCondition(usint condition) {
    // intnum 0 means the module has no interrupts. The library then refuses with -53, so the low
    // byte is written into module memory directly and the high byte is kept.
    if (cardvyk[h_].intnum != 0) {
      ASSERT_EQ(Set_Merge_Intr_Cond_Vyk(h_, condition), 0);
    } else {
      EXPECT_EQ(Set_Merge_Intr_Cond_Vyk(h_, condition), -53);
      const WORD now = model().Memory().Read16(VYK_GLB(glb_int_trig_cond));
      model().Memory().Write16(VYK_GLB(glb_int_trig_cond),
                               static_cast<WORD>((now & 0xFF00) | condition));
    }
  }
};

// With dataptr at 1010, a 50-entry buffer spans 1016 to 1515 inclusive (500 words, 10 per entry).
// Both dataptr and the merged read pointer move to follow the buffer.
TEST_P(A429Merge3, SetupLayoutAndRefusals) {
  cardvyk[h_].dataptr = 1010;
  model().Memory().Write16(VYK_GLB(glb_config), VYK_GLB_FILTER | VYK_GLB_LABEL_TRIGGER);
  // A last argument of 1 adds VYK_GLB_WRAP_AROUND to glb_config; 0 removes only that bit, keeping
  // the filter and trigger bits.
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 50, 1), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_start)), 1016);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_end)), 1515);
  EXPECT_EQ(cardvyk[h_].dataptr, 1516u);
  EXPECT_EQ(cardvyk[h_].cur_read_ptr[VYK_MERGED], 1016);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_config)),
            VYK_GLB_FILTER | VYK_GLB_LABEL_TRIGGER | VYK_GLB_WRAP_AROUND);
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 10, 0), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_config)), VYK_GLB_FILTER | VYK_GLB_LABEL_TRIGGER);
  // 65535 entries are refused with -442.
  EXPECT_EQ(Setup_Merge_Mode_Vyk(h_, 65535, 1), -442);
  // Leaves one byte too few for the filter table, so enabling it is refused with -443.
  cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - VYK_TABLE_BYTES + 1;
  std::vector<usint> table(VYK_LABELS, 1);
  EXPECT_EQ(Enable_Merge_Filter_Table_Vyk(h_, table.data()), -443);
  usint rec[8];
  int ow = 0;
  // Every call given a handle outside the slot table, VYK_SLOTS or -1, returns -33.
  const int refusals[] = {Setup_Merge_Mode_Vyk(VYK_SLOTS, 1, 1), Read_Merge_Status_Vyk(-1),
                          Read_Next_Merge_Fast_Vyk(VYK_SLOTS, 1, rec, &ow),
                          Clear_Merge_Word_Count_Vyk(VYK_SLOTS),
                          Set_Merge_Trig_Cond_Vyk(VYK_SLOTS, 1)};
  for (int r : refusals) EXPECT_EQ(r, -33);
  // The readers before any set-up, and with a buffer of no entries, read
  // nothing.
  Release_Module_Vyk(h_);
  h_ = target_->Init(0x0007, 0x0002);
  ASSERT_GE(h_, 0);
  EXPECT_EQ(Read_Next_Merge_Fast_Vyk(h_, 5, rec, &ow), 0);
  EXPECT_EQ(Read_Next_Merge_Data_IRIG1_Vyk(h_, 5, rec, &ow), 0);
  EXPECT_TRUE(Read(kPlain, 5, &ow).empty());
  // A buffer of zero entries stores nothing, so the three injected words are never read.
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 0, 1), 0);
  Inject(0, 3);
  EXPECT_EQ(Read_Next_Merge_Fast_Vyk(h_, 5, rec, &ow), 0);
  EXPECT_TRUE(Read(kPlain, 5, &ow).empty());
}

// Runs the same sequence in both modes against a 100-entry buffer.
TEST_P(A429Merge3, BlockReadsAcrossTheWrapPlainAndIrig) {
  for (const Mode& m : {kPlain, kIrig}) {
    SCOPED_TRACE(m.name);
    SetMode(m);
    ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 100, 1), 0);
    int ow = 5;
    // When nothing is read, the overwritten flag is left at its earlier value of 5; a read without
    // loss sets it to 0.
    EXPECT_TRUE(Read(m, 10, &ow).empty());
    EXPECT_EQ(ow, 5);
    Inject(0, 95);
    EXPECT_EQ(Read(m, 200, &ow), Stream(0, 95));
    EXPECT_EQ(ow, 0);
    // Words 95 to 104 fill entries 95 to 99 and then wrap to entries 0 to 4. Reading 3 and then
    // the rest must keep their order.
    Inject(95, 10);  // across the buffer's end
    EXPECT_EQ(Read(m, 3, &ow), Stream(95, 3));
    EXPECT_EQ(Read(m, 200, &ow), Stream(98, 7));
    // 150 words into 100 entries lose the oldest 50, so the reader gets 155 to 254 and ow becomes
    // -1.
    Inject(105, 150);
    EXPECT_EQ(Read(m, 200, &ow), Stream(155, 100));
    EXPECT_EQ(ow, -1);
    // A second set-up leaves nothing of the first buffer in the host copy.
    Inject(255, 3);
    EXPECT_EQ(Read(m, 1, &ow), Stream(255, 1));
    // After the second set-up, the word 256 left unread in the first buffer must not appear.
    ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 20, 1), 0);
    EXPECT_TRUE(Read(m, 10, &ow).empty());
    Inject(300, 2);
    EXPECT_EQ(Read(m, 10, &ow), Stream(300, 2));
  }
  SetMode(kPlain);
  int ow = 0;
  // Calling the IRIG reader while the receive mode is plain returns -469.
  EXPECT_EQ(Read_Next_Merge_Data_IRIG_Vyk(h_, 1, nullptr, &ow), -469);
}

TEST_P(A429Merge3, BlockReadAcrossTheCountsWrap) {
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 100, 1), 0);
  // 65530 words into 100 entries leave 65430 to 65529 to read.
  Inject(0, 65530);
  int ow = 0;
  EXPECT_EQ(Read(kPlain, 200, &ow), Stream(65430, 100));
  Inject(65530, 10);
  // The 16-bit received count reaches 65540 and wraps to 4, but the reader still finds exactly the
  // 10 new entries without reporting loss.
  EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt_Vyk(h_), 4);
  EXPECT_EQ(Read(kPlain, 200, &ow), Stream(65530, 10));
  EXPECT_EQ(ow, 0);
  EXPECT_EQ(Clear_Merge_Word_Count_Vyk(h_), 0);
  EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt_Vyk(h_), 0);
  Inject(70000, 4);
  EXPECT_EQ(Read(kPlain, 200, &ow), Stream(70000, 4));
}

// In module memory each entry takes 10 words from mergestart, with its status at word 8. The
// in-place reader copies 5-usint records whose last usint holds the status flag and the channel in
// its high byte, then clears that status word.
TEST_P(A429Merge3, InPlaceReadersFollowTheStatusBitAcrossTheEnd) {
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 10, 1), 0);
  const WORD start = cardvyk[h_].mergestart;
  usint rec[5 * 12];
  int ow = 5;
  EXPECT_EQ(Read_Next_Merge_Fast_Vyk(h_, 5, rec, &ow), 0);
  EXPECT_EQ(ow, 0);
  EXPECT_EQ(cardvyk[h_].cur_read_ptr[VYK_MERGED], start);
  Inject(0, 8);
  // Eight entries are waiting: 5 are read and the remaining 3 follow. The read pointer then sits
  // at start + 80, which is 8 entries of 10 words.
  ASSERT_EQ(Read_Next_Merge_Fast_Vyk(h_, 5, rec, &ow), 5);
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(Word32(&rec[5 * i]), StreamWord(i).value) << i;
    EXPECT_EQ(rec[5 * i + 4], VYK_STATUS_NEW_DATA | (ChannelOf(i) << 8)) << i;
    EXPECT_EQ(model().Memory().Read16(start + 10 * i + 8), 0) << i;  // acknowledged
  }
  ASSERT_EQ(Read_Next_Merge_Fast_Vyk(h_, 12, rec, &ow), 3);
  EXPECT_EQ(cardvyk[h_].cur_read_ptr[VYK_MERGED], start + 80);
  // The six words take entries 8 and 9 and then entries 0 to 3, so the pointer ends at start + 40.
  Inject(8, 6);  // entries 8, 9, then 0..3 of the buffer
  ASSERT_EQ(Read_Next_Merge_Fast_Vyk(h_, 12, rec, &ow), 6);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(Word32(&rec[5 * i]), StreamWord(8 + i).value) << i;
  EXPECT_EQ(cardvyk[h_].cur_read_ptr[VYK_MERGED], start + 40);
  // At most one buffer's worth a call.
  Inject(14, 10);
  // Although 12 are requested, only the 10 entries of the buffer come back.
  EXPECT_EQ(Read_Next_Merge_Fast_Vyk(h_, 12, rec, &ow), 10);
}

// Each IRIG record is 8 usints: two data words, four IRIG words, then status. The eighth is not
// written and keeps its 0xBEEF fill.
TEST_P(A429Merge3, IrigInPlaceReaderFillsEightWordRecords) {
  SetMode(kIrig);
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 3, 1), 0);
  Inject(0, 2);
  std::vector<usint> rec(8 * 4, 0xBEEF);
  int ow = 0;
  ASSERT_EQ(Read_Next_Merge_Data_IRIG1_Vyk(h_, 4, rec.data(), &ow), 2);
  for (unsigned i = 0; i < 2; ++i) {
    const A429Word w = StreamWord(i);
    EXPECT_EQ(Word32(&rec[8 * i]), w.value);
    for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(rec[8 * i + 2 + t], w.irig[t]);
    EXPECT_EQ(rec[8 * i + 6], VYK_STATUS_NEW_DATA | (ChannelOf(i) << 8));
    EXPECT_EQ(rec[8 * i + 7], 0xBEEF);
  }
  Inject(2, 3);  // across the end of a three-entry buffer
  ASSERT_EQ(Read_Next_Merge_Data_IRIG1_Vyk(h_, 4, rec.data(), &ow), 3);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(Word32(&rec[8 * i]), StreamWord(2 + i).value);
}

TEST_P(A429Merge3, FilterTriggersAndInterruptStatus) {
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 100, 1), 0);
  // A table entry of 1 passes a label and 0 drops it. Label 0x77 is dropped, so the count stays 0.
  // Once the filter is disabled, the same two words count.
  std::vector<usint> table(VYK_LABELS, 1);
  table[0x77] = 0;
  ASSERT_EQ(Enable_Merge_Filter_Table_Vyk(h_, table.data()), 0);
  Inject(0, 2, 0x77);
  EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt_Vyk(h_), 0);
  ASSERT_EQ(Enable_Merge_Filter_Table_Vyk(h_, VYK_FILTER_DISABLE), 0);
  Inject(0, 2, 0x77);
  EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt_Vyk(h_), 2);

  // With a count trigger of 3, the count reaches 3 at the third entry and status reports
  // kA429EvCount. Reading the status clears it. Entries four and five raise nothing; the sixth
  // raises it again.
  ASSERT_EQ(Set_Merge_Word_Cnt_Trig_Vyk(h_, 3), 0);
  SetCondition(zavsim::kA429EvCount);
  EXPECT_EQ(Read_Merge_Status_Vyk(h_), 0);
  Inject(2, 1);  // the third entry
  EXPECT_EQ(Read_Merge_Status_Vyk(h_), zavsim::kA429EvCount);
  EXPECT_EQ(Read_Merge_Status_Vyk(h_), 0);  // read clears
  Inject(3, 2);
  EXPECT_EQ(Read_Merge_Status_Vyk(h_), 0);
  Inject(5, 1);
  EXPECT_EQ(Read_Merge_Status_Vyk(h_), zavsim::kA429EvCount);

  // Nothing is stored until the trigger label arrives.
  ASSERT_EQ(Set_Merge_Label_Trigger_Vyk(h_, 0x55), 0);
  // The trigger condition goes into the high byte, leaving the count condition in the low byte.
  ASSERT_EQ(Set_Merge_Trig_Cond_Vyk(h_, zavsim::kA429EvLabel), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_int_trig_cond)) & 0xFF, zavsim::kA429EvCount);
  int ow = 0;
  // Empties the buffer so that only words stored after the trigger are compared.
  Read(kPlain, 200, &ow);
  // The three words before label 0x55 are not stored. The trigger word and the two after it are.
  Inject(10, 3);
  Inject(13, 1, 0x55);
  Inject(14, 2);
  std::vector<uint32_t> want = {StreamWord(13, 0x55).value};
  for (uint32_t w : Stream(14, 2)) want.push_back(w);
  EXPECT_EQ(Read(kPlain, 200, &ow), want);

  // Errors count; a module that keeps the status busy is given up on.
  A429Word bad = StreamWord(20);
  bad.error = true;
  model().Receive(kRxA, bad);
  EXPECT_EQ(Read_Merge_Error_Cnt_Vyk(h_), 1);
  // While the model holds the global busy flag, the status read gives up with VYK_ERR_MODULE_BUSY.
  // Once the flag is released, the read succeeds again.
  model().HoldBusy(VYK_BUSY_GLOBAL, true);
  EXPECT_EQ(Read_Merge_Status_Vyk(h_), VYK_ERR_MODULE_BUSY);
  model().HoldBusy(VYK_BUSY_GLOBAL, false);
  EXPECT_GE(Read_Merge_Status_Vyk(h_), 0);
}

// The merged interrupt condition is the low byte of glb_int_trig_cond; a
// condition's higher bits are dropped, so the trigger condition in the high
// byte stays as it was.
TEST_P(A429Merge3, InterruptConditionLeavesTheTriggerCondition) {
  const struct {
    usint condition;
    WORD want;
  } cases[] = {{0x01FF, 0x12FF}, {0xAA33, 0x1233}, {0x0000, 0x1200}};
  model().Memory().Write16(VYK_GLB(glb_int_trig_cond), 0x1200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    ASSERT_EQ(Set_Merge_Intr_Cond_Vyk(h_, c.condition), 0);
    EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_int_trig_cond)), c.want);
  }
}

TEST_P(A429Merge3, TransmittedWordsLoopBackIntoTheMergedBuffer) {
  ASSERT_EQ(Setup_Merge_Mode(50, 1), 0);
  // Sets up transmit channel 1 and a three-word message. Each 32-bit word is loaded as its high
  // half followed by its low half.
  ASSERT_EQ(Setup_Transmit_Channel_Vyk(h_, 1, 0, 1, 1), 0);
  ASSERT_EQ(Allocate_Message_Vyk(h_, 1, 3), 1);
  std::vector<usint> data;
  for (uint32_t k = 0; k < 3; ++k) {
    data.push_back(static_cast<usint>(StreamWord(k).value >> 16));
    data.push_back(static_cast<usint>(StreamWord(k).value));
  }
  ASSERT_EQ(Load_Message_Vyk(h_, 1, 1, 0, 3, 0, 0, data.data()), 0);
  // Looped back to kRxB, the three transmitted words arrive in the merged buffer in order, and the
  // received count becomes 3.
  model().SetLoopback(1, kRxB);
  EXPECT_EQ(model().Transmit(1), 3u);
  std::vector<usint> out(5 * 10);
  int ow = 0;
  ASSERT_EQ(Read_Next_Merge_Data(10, out.data(), &ow), 3);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(Word32(&out[5 * i]), StreamWord(i).value);
  EXPECT_EQ(Read_Merge_Rcvd_Word_Cnt(), 3);
}

// Loads and reads the shadow copy until it is empty; the words it held.
std::vector<uint32_t> DrainShadow(int h, usint perRead, int* loadRc) {
  // Loads once, then reads perRead records at a time until a read yields none. Every record must
  // carry VYK_STATUS_NEW_DATA. The load's return code goes through loadRc.
  std::vector<uint32_t> words;
  *loadRc = Load_DmaShadowBuffer_Merge_Vyk(h);
  std::vector<usint> rec(5 * perRead);
  for (usint got = 1; got != 0;) {
    EXPECT_EQ(Read_DmaShadowBuffer_Merge_Vyk(h, perRead, rec.data(), &got), 0);
    for (unsigned i = 0; i < got; ++i) {
      EXPECT_EQ(rec[5 * i + 4] & VYK_STATUS_NEW_DATA, VYK_STATUS_NEW_DATA);
      words.push_back(Word32(&rec[5 * i]));
    }
  }
  return words;
}

TEST_P(A429Merge3, ShadowCopyLoadsAcrossTheWrapAndTellsAFullLapFromNothing) {
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 10, 1), 0);
  Inject(0, 5);
  int rc = 1;
  // A remote module has no shadow copy. Its load returns 0 and the drain reads nothing.
  if (GetParam() == A429Kind3::Remote) {  // no shadow on a remote module
    EXPECT_TRUE(DrainShadow(h_, 10, &rc).empty());
    EXPECT_EQ(rc, 0);
    return;
  }
  EXPECT_EQ(Load_DmaShadowBuffer_Merge_Vyk(VYK_SLOTS), -33);
  usint got = 9;
  EXPECT_EQ(Read_DmaShadowBuffer_Merge_Vyk(VYK_SLOTS, 1, nullptr, &got), -33);
  EXPECT_EQ(DrainShadow(h_, 3, &rc), Stream(0, 5));
  EXPECT_EQ(rc, 0);
  const WORD start = cardvyk[h_].mergestart;
  // Loading acknowledges each copied entry by clearing its status word in module memory.
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(model().Memory().Read16(start + 10 * i + 8), 0) << i;
  EXPECT_TRUE(DrainShadow(h_, 3, &rc).empty());  // nothing new
  EXPECT_EQ(cardvyk[h_].dmaShadowBuffer[VYK_MERGED].dmaShadowBufferHasData, 0);
  // Across the end: the first load runs to the end, the next from the start.
  Inject(5, 7);
  // Words 5 to 11 go into entries 5 to 9 and then 0 and 1. The first load stops at the buffer's
  // end (5 to 9) and the next starts over at entry 0 (10 and 11).
  EXPECT_EQ(DrainShadow(h_, 20, &rc), Stream(5, 5));
  // At this point the module's wrap flag reads clear.
  EXPECT_NE(model().Memory().Read16(VYK_GLB(glb_wraparound)) & VYK_GLB_WRAP_FLAG,
            VYK_GLB_WRAP_FLAG);
  EXPECT_EQ(DrainShadow(h_, 20, &rc), Stream(10, 2));
  // A whole lap leaves the write position where the reader is: still new.
  Inject(12, 10);
  std::vector<uint32_t> lap = DrainShadow(h_, 20, &rc);
  for (uint32_t w : DrainShadow(h_, 20, &rc)) lap.push_back(w);
  EXPECT_EQ(lap, Stream(12, 10));
  // More than a lap: reported once, then the oldest entries left follow.
  Inject(22, 13);
  EXPECT_TRUE(DrainShadow(h_, 20, &rc).empty());
  EXPECT_EQ(rc, -471);
  std::vector<uint32_t> rest = DrainShadow(h_, 20, &rc);
  for (uint32_t w : DrainShadow(h_, 20, &rc)) rest.push_back(w);
  EXPECT_EQ(rest, Stream(25, 10));
}

// With 450 entries waiting, one load copies 409. Reads of 200, 200 and 9 empty it, the last record
// being word 408. dmaShadowBufferHasData stays 1 until then, and the next load takes 409 to 449.
TEST_P(A429Merge3, ShadowLoadTakesAtMost409Entries) {
  if (GetParam() == A429Kind3::Remote) GTEST_SKIP() << "no shadow on a remote module";
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 500, 1), 0);
  Inject(0, 450);
  ASSERT_EQ(Load_DmaShadowBuffer_Merge_Vyk(h_), 0);
  std::vector<usint> rec(5 * 200);
  usint got = 0;
  for (usint want : {200, 200}) {
    ASSERT_EQ(Read_DmaShadowBuffer_Merge_Vyk(h_, 200, rec.data(), &got), 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(cardvyk[h_].dmaShadowBuffer[VYK_MERGED].dmaShadowBufferHasData, 1);
  }
  ASSERT_EQ(Read_DmaShadowBuffer_Merge_Vyk(h_, 200, rec.data(), &got), 0);
  EXPECT_EQ(got, 9);
  EXPECT_EQ(Word32(&rec[5 * 8]), StreamWord(408).value);
  EXPECT_EQ(cardvyk[h_].dmaShadowBuffer[VYK_MERGED].dmaShadowBufferHasData, 0);
  int rc = 1;
  EXPECT_EQ(DrainShadow(h_, 100, &rc), Stream(409, 41));
}

INSTANTIATE_TEST_SUITE_P(Kinds, A429Merge3,
                         ::testing::Values(A429Kind3::Simulated, A429Kind3::Local,
                                           A429Kind3::Remote),
                         [](const auto& info) { return std::string(A429KindName(info.param)); });

}  // namespace
