// test_a429ttag.cpp: time-tagged transmit against the firmware model on
// local, remote and simulated modules: the ring and map, words leaving at
// their tags in order (read back through the loopback), and the ring's
// wrap that waits for sent records.
#include <vector>

#include <gtest/gtest.h>

#include "a429fixture.h"

namespace {

constexpr usint kRx = 0;
constexpr usint kTx = 1;
constexpr unsigned kRecords = 5000;

// Record k: sent on the transmit channel at tag `tag`.
SEQ_DATA Record(uint32_t k, uint32_t tag) {
  const uint32_t word = zavsim::A429MakeWord(0x21, k);
  SEQ_DATA r;
  r.DataHi = static_cast<uint16_t>(word >> 16);
  r.DataLo = static_cast<uint16_t>(word);
  r.TimeTagHi = static_cast<uint16_t>(tag >> 16);
  r.TimeTagLo = static_cast<uint16_t>(tag);
  r.Status = static_cast<uint16_t>((kTx << 8) | VYK_STATUS_NEW_DATA);
  return r;
}

class A429Ttag3 : public A429Kinds {
 protected:
  int Add(const std::vector<SEQ_DATA>& records) {
    int added = -1;
    EXPECT_EQ(Add_TTAG_Data_Vyk(h_, const_cast<SEQ_DATA*>(records.data()),
                                static_cast<int>(records.size()), &added),
              0);
    return added;
  }
};

TEST_P(A429Ttag3, RingMapModesAndRoom) {
  int added = -1;
  SEQ_DATA one = Record(0, 0);
  EXPECT_EQ(Add_TTAG_Data_Vyk(h_, &one, 1, &added), 0);
  EXPECT_EQ(added, 0);  // no ring yet
  usint map[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const DWORD_PTR cursor = cardvyk[h_].dataptr;
  ASSERT_EQ(Setup_Ttag_Mode_Vyk(h_, 8, map), 0);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_start)), cursor);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_end)), cursor + 49999);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(glb_filter)), cursor + 50000);
  EXPECT_EQ(model().Memory().Read16(static_cast<uint32_t>(cursor + 50000 + 18)), 10);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(last_written)), cursor);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(rcv_mode)), 12);
  EXPECT_EQ(cardvyk[h_].dataptr, cursor + 50020);
  for (usint flag : {usint{4}, usint{0}}) {
    cardvyk[h_].dataptr = 2;
    ASSERT_EQ(Setup_Ttag_Mode_Vyk(h_, flag, map), 0);
    EXPECT_EQ(model().Memory().Read16(VYK_GLB(rcv_mode)), 4) << flag;
  }
  // The ring and map never run past the allocation area into the registers.
  cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - 50020 + 1;
  EXPECT_EQ(Setup_Ttag_Mode_Vyk(h_, 4, map), -442);
  cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - 50020;
  EXPECT_EQ(Setup_Ttag_Mode_Vyk(h_, 4, nullptr), 0);
  EXPECT_EQ(Setup_Ttag_Mode_Vyk(VYK_SLOTS, 4, map), -33);
  EXPECT_EQ(Add_TTAG_Data_Vyk(-1, &one, 1, &added), -33);
  EXPECT_EQ(Add({}), 0);
}

TEST_P(A429Ttag3, WordsLeaveAtTheirTagsInOrder) {
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 50), 0);
  ASSERT_EQ(Setup_Ttag_Mode_Vyk(h_, 4, nullptr), 0);
  const WORD start = static_cast<WORD>(cardvyk[h_].nextTTagEntry);
  model().SetLoopback(kTx, kRx);
  ASSERT_EQ(Add({Record(0, 10), Record(1, 20), Record(2, 30), Record(3, 40)}), 4);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(last_written)), start + 40);
  EXPECT_EQ(model().PlayTimeTagged(5), 0u);
  EXPECT_EQ(model().PlayTimeTagged(15), 1u);
  EXPECT_EQ(model().PlayTimeTagged(35), 2u);
  EXPECT_EQ(model().PlayTimeTagged(100), 1u);
  for (unsigned k = 0; k < 4; ++k)
    EXPECT_EQ(model().Memory().Read16(start + 10 * k + 8) & 0xFF, 0xFF) << k;
  std::vector<usint> buf(5 * 10);
  int ow = 0;
  ASSERT_EQ(Read_Next_Data_Vyk(h_, kRx, 10, buf.data(), &ow), 4);
  for (unsigned k = 0; k < 4; ++k) {
    const SEQ_DATA want = Record(k, 10 * (k + 1));
    EXPECT_EQ(buf[5 * k], want.DataHi);
    EXPECT_EQ(buf[5 * k + 1], want.DataLo);
    EXPECT_EQ(buf[5 * k + 3], want.TimeTagLo);  // sent at its tag
  }
}

TEST_P(A429Ttag3, AfterTheWrapOnlySentRecordsAreReused) {
  ASSERT_EQ(Setup_Ttag_Mode_Vyk(h_, 4, nullptr), 0);
  const WORD start = static_cast<WORD>(cardvyk[h_].nextTTagEntry);
  std::vector<SEQ_DATA> ring;
  for (uint32_t k = 0; k < kRecords; ++k) ring.push_back(Record(k, k));
  ASSERT_EQ(Add(ring), static_cast<int>(kRecords));
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(last_written)), static_cast<WORD>(start + 50000));
  EXPECT_EQ(Add({Record(9000, 0), Record(9001, 0), Record(9002, 0)}), 0);
  EXPECT_EQ(cardvyk[h_].isTTagDataWrapped, 1);
  EXPECT_EQ(model().PlayTimeTagged(1), 2u);
  EXPECT_EQ(Add({Record(9000, 0), Record(9001, 0), Record(9002, 0)}), 2);
  EXPECT_EQ(model().Memory().Read16(start), Record(9000, 0).DataHi);
  EXPECT_EQ(model().Memory().Read16(VYK_GLB(last_written)), static_cast<WORD>(start + 50000));
}

// Setting the merged buffer up again moves the ring's end under a running
// ring: a record that would now cross the end is not written there; the
// ring starts again where the module says.
TEST_P(A429Ttag3, NoRecordCrossesAnEndMovedUnderTheRing) {
  ASSERT_EQ(Setup_Ttag_Mode_Vyk(h_, 4, nullptr), 0);
  ASSERT_EQ(Add({Record(0, 0), Record(1, 0)}), 2);
  const uint32_t next = cardvyk[h_].nextTTagEntry;
  // A one-record merged buffer that ends inside the record at `next`.
  cardvyk[h_].dataptr = (next - 1) & ~7u;
  ASSERT_EQ(Setup_Merge_Mode_Vyk(h_, 1, 0), 0);
  ASSERT_GT(cardvyk[h_].mergeend, next);
  ASSERT_LT(cardvyk[h_].mergeend + 1, next + sizeof(SEQ_DATA));
  const WORD before = model().Memory().Read16(next);
  EXPECT_EQ(Add({Record(2, 0)}), 0);  // the new start holds no sent record
  EXPECT_EQ(model().Memory().Read16(next), before);
  EXPECT_EQ(cardvyk[h_].nextTTagEntry, cardvyk[h_].mergestart);
}

INSTANTIATE_TEST_SUITE_P(Kinds, A429Ttag3,
                         ::testing::Values(A429Kind3::Simulated, A429Kind3::Local,
                                           A429Kind3::Remote),
                         [](const auto& info) { return std::string(A429KindName(info.param)); });

}  // namespace
