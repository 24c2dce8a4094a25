// test_a429fifo.cpp: transmit FIFOs against the firmware model on local,
// remote and simulated modules: the list and headers as the module reads
// them, loading across the wrap without losing or repeating a word, the
// stop and interrupt indices, and the refusals.
#include <vector>

#include <gtest/gtest.h>

#include "a429fixture.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

// Channel 0 receives and channel 1 transmits; only channel 1 has FIFOs here.
constexpr usint kRx = 0;
constexpr usint kTx = 1;

// Module byte offset of a header field of the FIFO whose header starts at module offset `fifo`.
#define HDR(fifo, field) ((fifo) + static_cast<uint32_t>(offsetof(TRANSMIT_FIFO, field)))

// Each k gives its own word, so the order and count of sent words can be checked against k.
uint32_t Word(unsigned k) { return zavsim::A429MakeWord(0x55, k); }

class A429Fifo3 : public A429Kinds {
 protected:
  WORD Mem(uint32_t offset) { return model().Memory().Read16(offset); }
  // The channel's tr_stk_ptr word holds the offset of the FIFO list, a 2-byte entry per FIFO
  // holding that FIFO's header offset; an entry stays 0 when its allocation is refused.
  uint32_t Fifo(unsigned number) { return Mem(Mem(VYK_CHN(kTx, tr_stk_ptr)) + 2 * number); }
  // Two FIFOs on the transmit channel, FIFO 0 of `size` entries.
  void Build(int size) {
    ASSERT_EQ(Allocate_MAX_Transmit_FIFOs_Vyk(h_, kTx, 2), 0);
    // The last argument is the interval, which the header keeps in ticks of 100: 250 becomes 2.
    ASSERT_EQ(Allocate_Transmit_FIFO_Vyk(h_, kTx, 0, size, 250), 0);
    ASSERT_EQ(Set_Transmit_FIFO_Size_Vyk(h_, kTx, 0, size), 0);
  }
  // Loads records for words first.. first + n - 1; returns the number loaded.
  int Load(unsigned first, int n, int* start = nullptr) {
    std::vector<FIFO_DATA_CONTROL> recs;
    for (int i = 0; i < n; ++i)
      recs.push_back({0x10, static_cast<int>(Word(first + static_cast<unsigned>(i)))});
    // Start at -1 so that an output the call never writes shows up in the checks.
    int loaded = -1;
    int at = -1;
    // EXPECT rather than ASSERT, so that the loaded count is still returned to the test.
    EXPECT_EQ(Load_Transmit_FIFO_Vyk(h_, kTx, 0, recs.data(), n, &loaded, &at), 0);
    if (start != nullptr) *start = at;
    return loaded;
  }
  // Asks the model to transmit at most `words` words from FIFO 0 and returns how many it sent.
  unsigned Send(unsigned words) { return model().TransmitFifo(kTx, 0, words); }
};

TEST_P(A429Fifo3, ListAndHeadersAsTheModuleReadsThem) {
  const DWORD_PTR cursor = cardvyk[h_].dataptr;
  Build(4);
  ASSERT_EQ(Allocate_Transmit_FIFO_Vyk(h_, kTx, 1, 3, 99), 0);
  // The list of two FIFOs is placed at the allocation cursor as it stood before Build.
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_stk_ptr)), cursor);
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_stk_cnt)), 2);
  // The list takes 2 bytes per FIFO (4 bytes), so FIFO 0's header follows directly.
  EXPECT_EQ(Fifo(0), cursor + 4);
  // FIFO 0 takes a 20-byte header plus 6 bytes per entry: 20 + 6 * 4 = 44 bytes.
  EXPECT_EQ(Fifo(1), cursor + 4 + 20 + 6 * 4);
  // FIFO 1 adds 20 + 6 * 3 = 38 bytes, so the cursor moves by 4 + 44 + 38 = 86.
  EXPECT_EQ(cardvyk[h_].dataptr, cursor + 4 + 44 + 38);
  const uint32_t f = Fifo(0);
  EXPECT_EQ(Mem(HDR(f, ticksBetweenTransmissions)), 2);  // 250 / 100
  EXPECT_EQ(Mem(HDR(f, numEntries)), 4);
  EXPECT_EQ(Mem(HDR(f, nextEntryToTransmit)), 0);
  EXPECT_EQ(Mem(HDR(f, nextEntryToLoad)), VYK_FIFO_NEVER_LOADED);
  EXPECT_EQ(Mem(HDR(f, interruptIndex)), VYK_FIFO_NO_INTERRUPT);
  EXPECT_EQ(Mem(HDR(f, stopIndex)), VYK_FIFO_NO_STOP);
  // 99 / 100 truncates to 0 ticks.
  EXPECT_EQ(Mem(HDR(Fifo(1), ticksBetweenTransmissions)), 0);
  // A FIFO never loaded sends nothing.
  EXPECT_EQ(Send(10), 0u);

  int start = -1;
  EXPECT_EQ(Load(0, 1, &start), 1);
  EXPECT_EQ(start, 0);
  // Entry 0 follows the 20-byte header: the control word, then the data word's high half, then its
  // low half.
  EXPECT_EQ(Mem(f + 20), 0x10);
  EXPECT_EQ(Mem(f + 22), Word(0) >> 16);
  EXPECT_EQ(Mem(f + 24), Word(0) & 0xFFFF);
}

TEST_P(A429Fifo3, FreshFifoFillsCompletelyThenKeepsOneEntryFree) {
  Build(4);
  int start = -1;
  // Of 6 offered, all 4 entries fill, because nothing has been sent yet.
  EXPECT_EQ(Load(0, 6, &start), 4);
  EXPECT_EQ(start, 0);
  // After a full first load, the load index equals numEntries rather than wrapping to 0.
  EXPECT_EQ(Mem(HDR(Fifo(0), nextEntryToLoad)), 4);
  EXPECT_EQ(Load(4, 6), 0);  // full while nothing was sent
  EXPECT_EQ(Send(2), 2u);
  // Loading up to the transmit index would read as empty: one entry stays
  // free, and the two waiting are sent before the new one.
  EXPECT_EQ(Load(4, 5, &start), 1);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(Mem(HDR(Fifo(0), nextEntryToLoad)), 1);
  // Entries 2 and 3 go out first, then entry 0.
  EXPECT_EQ(Send(10), 3u);
  EXPECT_EQ(model().TakeSent(kTx),
            (std::vector<uint32_t>{Word(0), Word(1), Word(2), Word(3), Word(4)}));
  // Drained (transmit index equals load index): loads again.
  int next = -1;
  ASSERT_EQ(Get_Transmit_FIFO_NextTransmitIndex_Vyk(h_, kTx, 0, &next), 0);
  EXPECT_EQ(next, 1);
  // Loading starts at entry 1; entries 1, 2 and 3 fit, since entry 0 would bring the load index
  // back to 1.
  EXPECT_EQ(Load(5, 9), 3);
  EXPECT_EQ(Send(10), 3u);
  EXPECT_EQ(model().TakeSent(kTx), (std::vector<uint32_t>{Word(5), Word(6), Word(7)}));
}

TEST_P(A429Fifo3, StreamAcrossManyWrapsLosesAndRepeatsNothing) {
  Build(5);
  model().SetLoopback(kTx, -1);
  std::vector<uint32_t> sent;
  unsigned next = 0;
  // Sends are indexed by (round * 3) % 10, so the load and send counts pair differently across the
  // 40 rounds.
  const int loads[] = {3, 7, 1, 4, 6, 2, 5, 9, 1, 3};
  const unsigned sends[] = {2, 1, 4, 3, 0, 5, 2, 1, 6, 4};
  for (unsigned round = 0; round < 40; ++round) {
    // `next` advances only by the words actually loaded, so refused words are offered again the
    // next round.
    next += static_cast<unsigned>(Load(next, loads[round % 10]));
    model().TransmitFifo(kTx, 0, sends[(round * 3) % 10]);
    for (uint32_t w : model().TakeSent(kTx)) sent.push_back(w);
  }
  model().TransmitFifo(kTx, 0, 100);
  for (uint32_t w : model().TakeSent(kTx)) sent.push_back(w);
  // With 5 entries, more than 20 words means the indices wrapped several times.
  ASSERT_GT(next, 20u);
  ASSERT_EQ(sent.size(), next);
  for (unsigned k = 0; k < next; ++k) ASSERT_EQ(sent[k], Word(k)) << k;
}

TEST_P(A429Fifo3, StopAndInterruptIndicesAndSendingAgain) {
  Build(4);
  ASSERT_EQ(Load(0, 4), 4);
  ASSERT_EQ(Set_Transmit_FIFO_StopIndex_Vyk(h_, kTx, 0, 2), 0);
  ASSERT_EQ(Set_Transmit_FIFO_InterruptIndex_Vyk(h_, kTx, 0, 1), 0);
  const uint32_t before = model().InterruptsRaised();
  // Entries 0 and 1 go out and sending halts at stop index 2; entry 1 raises one interrupt.
  EXPECT_EQ(Send(10), 2u);
  EXPECT_EQ(model().InterruptsRaised(), before + 1);
  int next = -1;
  ASSERT_EQ(Get_Transmit_FIFO_NextTransmitIndex_Vyk(h_, kTx, 0, &next), 0);
  EXPECT_EQ(next, 2);
  ASSERT_EQ(Set_Transmit_FIFO_StopIndex_Vyk(h_, kTx, 0, 0x1FFFD), 0);  // low 16 bits: none
  EXPECT_EQ(Mem(HDR(Fifo(0), stopIndex)), VYK_FIFO_NO_STOP);
  // With no stop, the two remaining entries, 2 and 3, are sent.
  EXPECT_EQ(Send(10), 2u);
  // Back to 0: the loaded entries go again, through the loopback.
  model().SetLoopback(kTx, kRx);
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 100), 0);
  // Setting the transmitted count to 0 moves the transmit index back to entry 0.
  ASSERT_EQ(Load_Transmit_FIFO_numtransmittedVyk(h_, kTx, 0, 0), 0);
  EXPECT_EQ(Send(10), 4u);
  // TakeSent returns every word sent since the last take: the first pass, then the second.
  EXPECT_EQ(model().TakeSent(kTx), (std::vector<uint32_t>{Word(0), Word(1), Word(2), Word(3),
                                                          Word(0), Word(1), Word(2), Word(3)}));
  // Room for 10 records of 5 usints each.
  std::vector<usint> buf(5 * 10);
  int ow = 0;
  ASSERT_EQ(Read_Next_Data_Vyk(h_, kRx, 10, buf.data(), &ow), 4);
  for (unsigned k = 0; k < 4; ++k)
    EXPECT_EQ((static_cast<uint32_t>(buf[5 * k]) << 16) | buf[5 * k + 1], Word(k)) << k;
}

TEST_P(A429Fifo3, EveryArgumentIsChecked) {
  // The first channel number past the module; the simulated kind counts its channels so that
  // max_channels itself is already past.
  const usint past =
      static_cast<usint>(cardvyk[h_].max_channels + (GetParam() == A429Kind3::Simulated ? 0 : 1));
  // A list of zero FIFOs is refused before Build.
  EXPECT_EQ(Allocate_MAX_Transmit_FIFOs_Vyk(h_, kTx, 0), -439);
  Build(4);
  FIFO_DATA_CONTROL rec = {0, 1};
  int loaded = 0;
  int at = 0;
  int next = 0;
  // Each call runs while the array is initialized, in order, so later cases see the state left by
  // earlier ones.
  const struct {
    int got;
    int code;
  } cases[] = {
      {Allocate_MAX_Transmit_FIFOs_Vyk(VYK_SLOTS, kTx, 2), -33},
      {Allocate_MAX_Transmit_FIFOs_Vyk(h_, past, 2), -439},
      {Allocate_MAX_Transmit_FIFOs_Vyk(h_, kRx, 2), -438},
      {Allocate_Transmit_FIFO_Vyk(h_, kTx, 2, 4, 100), -439},  // past the list's count
      {Allocate_Transmit_FIFO_Vyk(h_, kTx, -1, 4, 100), -439},
      {Allocate_Transmit_FIFO_Vyk(h_, kTx, 1, 0, 100), -439},
      {Allocate_Transmit_FIFO_Vyk(h_, kTx, 1, 70000, 100), -439},
      {Allocate_Transmit_FIFO_Vyk(h_, kTx, 1, 4, -100), -439},
      {Set_Transmit_FIFO_Size_Vyk(h_, kTx, 0, 5), -439},  // past what was allocated
      {Set_Transmit_FIFO_Size_Vyk(h_, kTx, 0, 0), -439},
      {Set_Transmit_FIFO_Size_Vyk(h_, kTx, 1, 2), -439},  // FIFO 1 not allocated
      {Set_Transmit_FIFO_Size_Vyk(h_, past, 0, 2), -439},
      {Load_Transmit_FIFO_Vyk(h_, kTx, 0, nullptr, 1, &loaded, &at), -439},
      {Load_Transmit_FIFO_Vyk(h_, kTx, 0, &rec, 0, &loaded, &at), -439},
      {Load_Transmit_FIFO_Vyk(h_, kTx, 0, &rec, 1, nullptr, &at), -439},
      {Load_Transmit_FIFO_Vyk(h_, kTx, 2, &rec, 1, &loaded, &at), -439},
      {Load_Transmit_FIFO_Vyk(VYK_SLOTS, kTx, 0, &rec, 1, &loaded, &at), -33},
      {Get_Transmit_FIFO_NextTransmitIndex_Vyk(h_, kTx, 0, nullptr), -439},
      {Get_Transmit_FIFO_NextTransmitIndex_Vyk(h_, kRx, 0, &next), -438},
      {Set_Transmit_FIFO_StopIndex_Vyk(h_, kTx, 5, 1), -439},
      {Set_Transmit_FIFO_InterruptIndex_Vyk(h_, past, 0, 1), -439},
      {Load_Transmit_FIFO_numtransmittedVyk(h_, kTx, 0, 5), -439},
      {Load_Transmit_FIFO_numtransmittedVyk(h_, kTx, 0, -1), -439},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(cases[i].got, cases[i].code) << i;
  // None of the refused calls changed FIFO 0's entry count.
  EXPECT_EQ(Mem(HDR(Fifo(0), numEntries)), 4);

  // No room: nothing is allocated past the allocation area.
  cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - 20 - 6 * 4 + 1;
  EXPECT_EQ(Allocate_Transmit_FIFO_Vyk(h_, kTx, 1, 4, 100), -437);
  EXPECT_EQ(Fifo(1), 0u);
  // 3 bytes left, less than the 4-byte list of two FIFOs.
  cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - 3;
  EXPECT_EQ(Allocate_MAX_Transmit_FIFOs_Vyk(h_, kTx, 2), -437);
}

// Each test runs once for every kind listed, with the test named after the kind.
INSTANTIATE_TEST_SUITE_P(Kinds, A429Fifo3,
                         ::testing::Values(A429Kind3::Simulated, A429Kind3::Local,
                                           A429Kind3::Remote),
                         [](const auto& info) { return std::string(A429KindName(info.param)); });

}  // namespace
