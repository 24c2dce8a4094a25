// test_a429tx.cpp: transmit channels and message stacks against the
// firmware model on local, remote and simulated modules: the stack as the
// module reads it, the refusals, and words sent through the model's
// loopback and read back on a receive channel.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "a429fixture.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

// Channel 0 receives and channel 1 transmits; the tests that read words back join them with the
// model's loopback, and kLabel is the label of every word loaded here.
constexpr usint kRx = 0;
constexpr usint kTx = 1;
constexpr uint8_t kLabel = 0x42;

// The value passed is message * 1000 + k, so word 2 of message 3 carries 3002; each word's value
// then names its message and place in the tests here.
uint32_t TxWord(unsigned message, unsigned k) {
  return zavsim::A429MakeWord(kLabel, message * 1000 + k);
}

// The load form of a message's words: high half first.
std::vector<usint> LoadForm(const std::vector<uint32_t>& words) {
  std::vector<usint> out;
  for (uint32_t w : words) {
    // Each 32-bit word becomes two usint entries, so n words give the 2n entries passed to
    // Load_Message_Vyk for an n-word load.
    out.push_back(static_cast<usint>(w >> 16));
    out.push_back(static_cast<usint>(w));
  }
  return out;
}

// Words 0 to n-1 of one message, in the order the stack sends them.
std::vector<uint32_t> MessageWords(unsigned message, unsigned n) {
  std::vector<uint32_t> v;
  for (unsigned k = 0; k < n; ++k) v.push_back(TxWord(message, k));
  return v;
}

// Runs once per module kind; its helpers read module memory through the model and find the
// transmit channel's message blocks from the host record.
class A429Tx3 : public A429Kinds {
 protected:
  WORD Mem(uint32_t offset) { return model().Memory().Read16(offset); }
  // Messages count from 1, and blocks sit VYK_TX_BLOCK_BYTES apart from transmit_data_begin, so
  // message 1's block is transmit_data_begin itself; the tests read the control word at +0, count
  // and delay at +2, the data pointer at +4 and the rate word at +6.
  uint32_t Block(unsigned message) {
    return cardvyk[h_].transmit_data_begin[kTx] + VYK_TX_BLOCK_BYTES * (message - 1);
  }
  // A stack of `sizes.size()` messages, message n loaded with its words.
  void BuildStack(const std::vector<unsigned>& sizes, usint config = 0, usint loops = 1) {
    // Allocate must return the next message number each time, so message m gets sizes[m-1] words;
    // every load uses no error bits, delay 0 and rate 5.
    ASSERT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, config, static_cast<usint>(sizes.size()), loops),
              0);
    for (unsigned m = 1; m <= sizes.size(); ++m) {
      ASSERT_EQ(Allocate_Message_Vyk(h_, kTx, static_cast<usint>(sizes[m - 1])),
                static_cast<int>(m));
      std::vector<usint> data = LoadForm(MessageWords(m, sizes[m - 1]));
      ASSERT_EQ(Load_Message_Vyk(h_, kTx, static_cast<usint>(m), 0,
                                 static_cast<usint>(sizes[m - 1]), 0, 5, data.data()),
                0);
    }
  }
  // Words the receive channel holds, oldest first.
  std::vector<uint32_t> ReadBack() {
    // Five usints per record with the data's high and low halves first; room for 300 records, more
    // than the 200 that any receive channel here is set up with.
    std::vector<usint> buf(5 * 300);
    int ow = 0;
    const int got = Read_Next_Data_Vyk(h_, kRx, 300, buf.data(), &ow);
    EXPECT_GE(got, 0);
    std::vector<uint32_t> words;
    for (int i = 0; i < got; ++i)
      words.push_back((static_cast<uint32_t>(buf[5 * i]) << 16) | buf[5 * i + 1]);
    return words;
  }
  // Lets the module send once-only messages.
  void NewerFirmware() {
    // Both the firmware revision word in module memory and the host's processor flag change; a
    // once-only request is refused before this call and accepted after it.
    model().Memory().Write16(VYK_GLB(revision), 624);
    cardvyk[h_].isNiosProcessor = 1;
  }
};

TEST_P(A429Tx3, StackLayoutAllocationAndSetupRefusals) {
  const DWORD_PTR cursor = cardvyk[h_].dataptr;
  ASSERT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, 0, 3, 1), 0);
  // 32 = 8 * (3 + 1): one 8-byte block per message plus the end block, and the cursor moves past
  // them.
  EXPECT_EQ(cardvyk[h_].dataptr, cursor + 32);
  // The module's walk pointer starts on the first block with a count of 0; each Allocate raises
  // the count by one.
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_stk_ptr)), cursor);
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_stk_cnt)), 0);
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_loop_cnt)), 1);
  const WORD controls[] = {0, 0, 0, VYK_TX_END};
  for (unsigned b = 0; b < 4; ++b)
    EXPECT_EQ(Mem(static_cast<uint32_t>(cursor + 8 * b)), controls[b]) << b;
  // Allocation numbers messages 1 to 3; a fourth in a three-message stack is refused.
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(Allocate_Message_Vyk(h_, kTx, 4), m);
  EXPECT_EQ(Allocate_Message_Vyk(h_, kTx, 4), -448);
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_stk_cnt)), 3);
  // Message n's data ends where message n+1's begins.
  EXPECT_EQ(Mem(Block(2) + 4) - Mem(Block(1) + 4), 16);
  // Block 4 is the end block, and its data pointer is where a further message's data would start:
  // after the 32-byte stack come three 4-word messages at 4 bytes a word, 32 + 48.
  EXPECT_EQ(Mem(Block(4) + 4), cursor + 32 + 48);

  // Setup is refused for zero messages and for the receive channel.
  EXPECT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, 0, 0, 1), -436);
  EXPECT_EQ(Setup_Transmit_Channel_Vyk(h_, kRx, 0, 3, 1), -438);
  // With the global start word set, setup with config bit 0 is refused; the word goes back to 0
  // before the next check.
  model().Memory().Write16(VYK_GLB(global_start), 1);
  EXPECT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, 0x0001, 3, 1), -433);
  model().Memory().Write16(VYK_GLB(global_start), 0);
  // With brd_status cleared, time-unit rates are refused; the load test sets
  // VYK_BRD_TIME_UNIT_RATES to allow them.
  model().Memory().Write16(VYK_GLB(brd_status), 0);
  EXPECT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, VYK_CFG_RATE_TIME_UNITS, 3, 1), -464);
  EXPECT_EQ(Setup_Transmit_Channel_Vyk(VYK_SLOTS, kTx, 0, 3, 1), -33);
  EXPECT_EQ(Allocate_Message_Vyk(h_, 2, 4), -431);  // no stack
  // 256 words per message is over the limit; the room test allocates 255.
  EXPECT_EQ(Allocate_Message_Vyk(h_, kTx, 256), -446);
}

TEST_P(A429Tx3, EveryOperationRefusesChannelsPastItsArrays) {
  // A simulated module's channel 10 has no register block or host record.
  const usint past =
      static_cast<usint>(cardvyk[h_].max_channels + (GetParam() == A429Kind3::Simulated ? 0 : 1));
  usint data[2] = {};
  BYTE* addr = nullptr;
  // Every call runs while the array is built, before any check; each operation has its own code
  // for a channel past the arrays.
  const struct {
    int got;
    int code;
  } cases[] = {
      {Setup_Transmit_Channel_Vyk(h_, past, 0, 3, 1), -436},
      {Allocate_Message_Vyk(h_, past, 4), -446},
      {Load_Message_Vyk(h_, past, 1, 0, 1, 0, 0, data), -439},
      {Set_Skip_Message_Vyk(h_, past, 1, VYK_TX_SKIP), -452},
      {Read_Tx_Loop_Cnt_Vyk(h_, past), -444},
      {Read_Tx_Total_Words_Sent_Vyk(h_, past), -450},
      {Get_Message_Address_Vyk(h_, past, 1, &addr), -439},
      {Set_Transmit_Loop_Counter_Vyk(h_, past, 1), -438},
      {Setup_Frame_Vyk(h_, past, 1, 1), -438},
      {Read_Tx_Loop_Cnt_Vyk(VYK_SLOTS, kTx), -33},
  };
  // The row index printed with a failure names the operation.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(cases[i].got, cases[i].code) << i;
}

TEST_P(A429Tx3, RoomCoversTheStackAndItsFrameInAWideWidth) {
  const usint m = 10;
  struct Case {
    const char* name;
    usint config;
    uint64_t bytes;  // all that setup takes
  };
  // For ten messages, setup without a frame takes 8 * (10 + 1) = 88 bytes and with VYK_CFG_FRAME
  // 24 * 10 + 48 = 288.
  const Case cases[] = {{"stack", 0, 8u * (m + 1)},
                        {"stack and frame", VYK_CFG_FRAME, 24u * m + 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cursor one byte too far is refused; at exactly the room left, setup succeeds and the
    // cursor ends on VYK_ALLOC_AREA_BYTES.
    cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - c.bytes + 1;
    EXPECT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, c.config, m, 1), -437);
    cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - c.bytes;
    EXPECT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, c.config, m, 1), 0);
    EXPECT_EQ(cardvyk[h_].dataptr, VYK_ALLOC_AREA_BYTES);
  }
  // After the frame case the frame fills the last 16 * m + 40 bytes of the area, 200 for m = 10,
  // and ends on its last 16-bit word.
  EXPECT_EQ(Mem(VYK_CHN(kTx, fr_start)), VYK_ALLOC_AREA_BYTES - 16 * m - 40);
  EXPECT_EQ(Mem(VYK_CHN(kTx, fr_end)), VYK_ALLOC_AREA_BYTES - 2);
  // Sizes whose 16-bit sums would wrap past 65535 are refused.
  cardvyk[h_].dataptr = 2;
  // From cursor 2, 65535 messages would need 8 * 65536 bytes.
  EXPECT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, 0, 65535, 1), -437);
  ASSERT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, 0, 2, 1), 0);
  // A 255-word message needs 4 * 255 = 1020 bytes; one byte fewer than that is refused.
  cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - 4 * 255 + 1;
  EXPECT_EQ(Allocate_Message_Vyk(h_, kTx, 255), -447);
  cardvyk[h_].dataptr = 65000;  // a cursor past the area, whose 16-bit sum would wrap
  EXPECT_EQ(Allocate_Message_Vyk(h_, kTx, 200), -447);
  // With exactly 1020 bytes left, the message is allocated as message 1 of the two-message stack.
  cardvyk[h_].dataptr = VYK_ALLOC_AREA_BYTES - 4 * 255;
  EXPECT_EQ(Allocate_Message_Vyk(h_, kTx, 255), 1);
}

TEST_P(A429Tx3, LoadChecksAndRateWords) {
  model().Memory().Write16(VYK_GLB(brd_status),
                           VYK_BRD_TIME_UNIT_RATES);  // a simulated module starts without
  // Rate selection 1 with time-unit rates; the stack holds two messages, but only message 1 is
  // allocated, with room for 2 words.
  ASSERT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, VYK_CFG_RATE_TIME_UNITS | 1, 2, 1), 0);
  ASSERT_EQ(Allocate_Message_Vyk(h_, kTx, 2), 1);
  std::vector<usint> data = LoadForm(MessageWords(1, 3));
  // The rows give message 0 and the unallocated message 2, 0 or 256 words, delay 256, rate 0 or
  // 1311, and 3 words into a 2-word message; a bad message number has its own code and the other
  // values share one.
  const struct {
    usint msg, words, delay, rate;
    int code;
  } refusals[] = {
      {0, 1, 0, 5, -440},    {2, 1, 0, 5, -440},   {1, 0, 0, 5, -439},
      {1, 256, 0, 5, -439},  {1, 1, 256, 5, -439}, {1, 1, 0, 0, -439},
      {1, 1, 0, 1311, -439}, {1, 3, 0, 5, -439},  // capacity 2
  };
  for (const auto& r : refusals)
    EXPECT_EQ(Load_Message_Vyk(h_, kTx, r.msg, 0, r.words, r.delay, r.rate, data.data()), r.code)
        << r.msg << " " << r.words << " " << r.delay << " " << r.rate;
  // A null data pointer is refused even when every size is valid.
  EXPECT_EQ(Load_Message_Vyk(h_, kTx, 1, 0, 1, 0, 5, nullptr), -439);
  // Channel 2 has no stack.
  EXPECT_EQ(Load_Message_Vyk(h_, 2, 1, 0, 1, 0, 5, data.data()), -431);

  // The rate word by the bit-rate selection.
  cardvyk[h_].prog_bit_rate = 100000;
  // With prog_bit_rate 100000, these are the rate words each selection is expected to produce from
  // the given rate.
  const struct {
    usint selection, rate;
    WORD word;
  } rates[] = {{1, 1310, 65500}, {0, 160, 1000}, {2, 10, 500}, {3, 7, 500}};  // 3 keeps the word
  for (const auto& r : rates) {
    // The selection goes straight into the channel's config word, so Load_Message_Vyk reads it
    // from module memory, not from what setup was given.
    model().Memory().Write16(VYK_CHN(kTx, config),
                             static_cast<WORD>(VYK_CFG_RATE_TIME_UNITS | r.selection));
    ASSERT_EQ(Load_Message_Vyk(h_, kTx, 1, 0, 2, 3, r.rate, data.data()), 0);
    EXPECT_EQ(Mem(Block(1) + 6), r.word) << r.selection;
  }
  // Offset 2 packs the word count in the low byte and the delay in the high byte: 2 | 3 << 8 =
  // 770.
  EXPECT_EQ(Mem(Block(1) + 2), 2 | (3 << 8));

  // Only the six error-injection bits are taken: the skip bit stays as it
  // was, and the end marker can never be written.
  for (usint inj : {usint{0x41}, usint{0xFFFF}}) {
    ASSERT_EQ(Load_Message_Vyk(h_, kTx, 1, inj, 2, 0, 5, data.data()), 0);
    EXPECT_EQ(Mem(Block(1)), inj & VYK_TX_ERR_MASK) << inj;
  }
  // Once the skip bit is set, a load without injection bits keeps it, and the control word reads
  // exactly VYK_TX_SKIP.
  ASSERT_EQ(Set_Skip_Message_Vyk(h_, kTx, 1, VYK_TX_SKIP), 0);
  ASSERT_EQ(Load_Message_Vyk(h_, kTx, 1, 0, 2, 0, 5, data.data()), 0);
  EXPECT_EQ(Mem(Block(1)), VYK_TX_SKIP);
}

TEST_P(A429Tx3, StackSentThroughTheLoopbackHonoursSkipsAndOnceOnly) {
  ASSERT_EQ(Setup_Receive_Channel_Vyk(h_, kRx, 0, 200), 0);
  // Four messages of 3, 2, 4 and 1 words with a loop count of 3.
  BuildStack({3, 2, 4, 1}, 0, 3);
  model().SetLoopback(kTx, kRx);
  ASSERT_EQ(Set_Skip_Message_Vyk(h_, kTx, 2, VYK_TX_SKIP), 0);
  EXPECT_EQ(Set_Transmit_Message_Once_Vyk(h_, kTx, 3), -475);  // older firmware
  NewerFirmware();
  ASSERT_EQ(Set_Transmit_Message_Once_Vyk(h_, kTx, 3), 0);
  // Message 5 is past the four-message stack, and 0 is not a message number.
  EXPECT_EQ(Set_Skip_Message_Vyk(h_, kTx, 5, VYK_TX_SKIP), -453);
  EXPECT_EQ(Set_Transmit_Message_Once_Vyk(h_, kTx, 0), -453);

  // Two passes with message 2 skipped and message 3 sent once: the first sends 3 + 4 + 1 = 8
  // words, the second 3 + 1 = 4.
  EXPECT_EQ(model().Transmit(kTx, 2), 8u + 4u);
  std::vector<uint32_t> want;
  for (const auto& part : {MessageWords(1, 3), MessageWords(3, 4), MessageWords(4, 1),
                           MessageWords(1, 3), MessageWords(4, 1)})
    want.insert(want.end(), part.begin(), part.end());
  EXPECT_EQ(ReadBack(), want);
  // Twelve words are counted, and two of the three loops are used, leaving 1.
  EXPECT_EQ(Read_Tx_Total_Words_Sent_Vyk(h_, kTx), 12);
  EXPECT_EQ(Read_Tx_Loop_Cnt_Vyk(h_, kTx), 1);

  // Unskipping brings message 2 back; the loop counter ends the walk.
  ASSERT_EQ(Set_Skip_Message_Vyk(h_, kTx, 2, 0), 0);
  // Five passes are asked for, but only one loop is left: messages 1, 2 and 4 send 3 + 2 + 1
  // words, message 3 stays done after its once-only send, and the counter reaches 0.
  EXPECT_EQ(model().Transmit(kTx, 5), 3u + 2u + 1u);
  EXPECT_EQ(Read_Tx_Loop_Cnt_Vyk(h_, kTx), 0);
  // The counter is set again so the next transmit can run; ReadBack then drains the six words.
  ASSERT_EQ(Set_Transmit_Loop_Counter_Vyk(h_, kTx, 1), 0);
  EXPECT_EQ(Set_Transmit_Loop_Counter_Vyk(h_, kRx, 1), -438);
  ReadBack();

  // Error injection: the receiver counts the words as errors.
  usint one[2] = {static_cast<usint>(TxWord(9, 0) >> 16), static_cast<usint>(TxWord(9, 0))};
  // Message 4 is reloaded with one word and error bit 0x01, and the frame is narrowed to message 4
  // alone, so one word goes out.
  ASSERT_EQ(Load_Message_Vyk(h_, kTx, 4, 0x01, 1, 0, 5, one), 0);
  ASSERT_EQ(Setup_Frame_Vyk(h_, kTx, 4, 0), 0);
  EXPECT_EQ(model().Transmit(kTx), 1u);
  // The word never reaches the receive buffer; it is counted as one receive error.
  EXPECT_TRUE(ReadBack().empty());
  EXPECT_EQ(Read_Rcvd_Error_Cnt_Vyk(h_, kRx), 1);
}

TEST_P(A429Tx3, FramesAndMessageAddressesStayInsideTheStack) {
  BuildStack({2, 2, 2, 2, 2});
  model().SetLoopback(kTx, kRx);
  ASSERT_EQ(Setup_Frame_Vyk(h_, kTx, 3, 0), 0);  // 0: the last message
  // The frame from message 3 to the last moves the walk pointer to block 3 and sets the count to
  // its 3 messages.
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_stk_cnt)), 3);
  EXPECT_EQ(Mem(VYK_CHN(kTx, tr_stk_ptr)), Block(3));
  BYTE* addr = nullptr;
  // Message numbers count from the frame's start, so message 1 is block 3, and its address is
  // VykAddr of block 3's data pointer.
  ASSERT_EQ(Get_Message_Address_Vyk(h_, kTx, 1, &addr), 0);
  EXPECT_EQ(reinterpret_cast<DWORD_PTR>(addr), VykAddr(h_, Mem(Block(3) + 4)));
  if (GetParam() != A429Kind3::Remote) {
    // On a local or simulated module the address is module memory itself.
    WORD hi;
    memcpy(&hi, addr, 2);
    EXPECT_EQ(hi, TxWord(3, 0) >> 16);
  }
  // Message 4 counted from message 3 would be the sixth: past the stack.
  EXPECT_EQ(Get_Message_Address_Vyk(h_, kTx, 4, &addr), -440);
  // 3 from block 3 is block 5, the last in the stack.
  EXPECT_EQ(Get_Message_Address_Vyk(h_, kTx, 3, &addr), 0);
  EXPECT_EQ(Get_Message_Address_Vyk(h_, kTx, 6, &addr), -440);
  // A walk pointer the host did not set (outside the stack) gives no address.
  model().Memory().Write16(VYK_CHN(kTx, tr_stk_ptr), static_cast<WORD>(Block(1) - 8));
  EXPECT_EQ(Get_Message_Address_Vyk(h_, kTx, 1, &addr), -440);
  // Frame 2 to 3 puts a valid walk pointer back before the refusals.
  ASSERT_EQ(Setup_Frame_Vyk(h_, kTx, 2, 3), 0);

  // Begin 0, begin after end, begin past the stack, end past the stack.
  const struct { usint begin, end; } bad[] = {{0, 2}, {4, 3}, {6, 0}, {1, 6}};
  for (const auto& b : bad)
    EXPECT_EQ(Setup_Frame_Vyk(h_, kTx, b.begin, b.end), -428) << b.begin << "-" << b.end;
  EXPECT_EQ(Setup_Frame_Vyk(h_, kRx, 1, 1), -438);
  // The frame of messages 2 and 3 sends 2 + 2 words, checked straight from the model's sent list.
  EXPECT_EQ(model().Transmit(kTx), 4u);
  EXPECT_EQ(model().TakeSent(kTx), [] {
    std::vector<uint32_t> v = MessageWords(2, 2);
    for (uint32_t w : MessageWords(3, 2)) v.push_back(w);
    return v;
  }());
}

TEST_P(A429Tx3, ASecondSetupNeverWalksTheOldStack) {
  // Two 2-word messages with a loop count of 0xFFFF send 4 words per transmit.
  BuildStack({2, 2}, 0, 0xFFFF);
  EXPECT_EQ(model().Transmit(kTx), 4u);
  model().TakeSent(kTx);
  const DWORD_PTR cursor = cardvyk[h_].dataptr;
  // The new one-message stack starts at the cursor left after the old stack and its data, not over
  // them.
  ASSERT_EQ(Setup_Transmit_Channel_Vyk(h_, kTx, 0, 1, 0xFFFF), 0);
  EXPECT_EQ(cardvyk[h_].transmit_data_begin[kTx], cursor);
  // Until a message is allocated the new stack sends nothing, and loading message 1 is refused.
  EXPECT_EQ(model().Transmit(kTx), 0u);
  EXPECT_EQ(Load_Message_Vyk(h_, kTx, 1, 0, 1, 0, 0, nullptr), -440);  // no message yet
  ASSERT_EQ(Allocate_Message_Vyk(h_, kTx, 1), 1);
  std::vector<usint> data = LoadForm(MessageWords(7, 1));
  ASSERT_EQ(Load_Message_Vyk(h_, kTx, 1, 0, 1, 0, 0, data.data()), 0);
  // Once allocated and loaded, only the new message's single word goes out.
  EXPECT_EQ(model().Transmit(kTx), 1u);
  EXPECT_EQ(model().TakeSent(kTx), MessageWords(7, 1));
}

TEST_P(A429Tx3, HandleLessFormsActOnTheCurrentModule) {
  // The forms without a handle take g_handlevyk, which here is the fixture's module.
  ASSERT_EQ(g_handlevyk, h_);
  ASSERT_EQ(Setup_Transmit_Channel(kTx, 0, 1, 2), 0);
  ASSERT_EQ(Allocate_Message(kTx, 1), 1);
  std::vector<usint> data = LoadForm(MessageWords(1, 1));
  ASSERT_EQ(Load_Message(kTx, 1, 0, 1, 0, 0, data.data()), 0);
  ASSERT_EQ(Setup_Frame(kTx, 1, 1), 0);
  ASSERT_EQ(Set_Transmit_Loop_Counter(kTx, 1), 0);
  BYTE* addr = nullptr;
  ASSERT_EQ(Get_Message_Address(kTx, 1, &addr), 0);
  // Three passes are asked for, but the loop counter of 1 allows one, so 1 word is sent and the
  // counter reads 0.
  EXPECT_EQ(model().Transmit(kTx, 3), 1u);
  EXPECT_EQ(Read_Tx_Loop_Cnt(kTx), 0);
  EXPECT_EQ(Read_Tx_Total_Words_Sent(kTx), 1);
}

// Each test runs once for each of the three module kinds, named by A429KindName.
INSTANTIATE_TEST_SUITE_P(Kinds, A429Tx3,
                         ::testing::Values(A429Kind3::Simulated, A429Kind3::Local,
                                           A429Kind3::Remote),
                         [](const auto& info) { return std::string(A429KindName(info.param)); });

}  // namespace
