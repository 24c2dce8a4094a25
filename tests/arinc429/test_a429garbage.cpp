// test_a429garbage.cpp: every call that follows a pointer, offset, index or
// count read from module memory, with a garbage word there (all ones, odd,
// past the allocation area or the module, inside the register blocks). The
// module lives in host memory that ends at an inaccessible guard, so a
// single access past the module faults; each call must answer its error,
// read only whole words inside the module, and write nothing, neither to
// the module nor past the caller's records.
#include <string.h>

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "guardedmemory.h"
#include "vykinstance.h"
#include "vykread_testhooks.h"
#include "zava429.h"

namespace {

constexpr usint kRx = 0;
constexpr usint kTx = 1;
constexpr BYTE kLabel = 0x31;

// Module offsets the library read that were odd or not inside the module.
std::vector<uint32_t> g_strayReads;

void CheckRead(int, uint32_t offset) {
  if (offset % 2 != 0 || offset + 2 > VYK_MODULE_BYTES) g_strayReads.push_back(offset);
}

// A simulated module whose memory is moved into a guarded block for its
// life; the library's own block comes back before the release frees it.
class GuardedModule {
 public:
  GuardedModule() : mem_(VYK_MODULE_BYTES) {
    if (!mem_.ok()) return;
    h_ = Init_Module_Vyk(VYK_SIMULATED_DEVICE, 0, 0x0007, 1u << kTx);
    if (h_ < 0) return;
    own_ = cardvyk[h_].segaddr;
    memcpy(mem_.data(), own_, VYK_MODULE_BYTES);
    cardvyk[h_].segaddr = mem_.data();
    cardvyk[h_].glob = reinterpret_cast<GLOBAL*>(mem_.data());
  }
  ~GuardedModule() {
    if (h_ < 0) return;
    cardvyk[h_].segaddr = own_;
    cardvyk[h_].glob = reinterpret_cast<GLOBAL*>(own_);
    Release_Module_Vyk(h_);
  }
  int h() const { return h_; }
  WORD Get(uint32_t offset) const {
    WORD w;
    memcpy(&w, mem_.data() + offset, 2);
    return w;
  }
  void Put(uint32_t offset, WORD w) { memcpy(mem_.data() + offset, &w, 2); }
  std::vector<uint8_t> Snapshot() const {
    return std::vector<uint8_t>(mem_.data(), mem_.data() + VYK_MODULE_BYTES);
  }

 private:
  GuardedMemory mem_;
  BYTE* own_ = nullptr;
  int h_ = -1;
};

// The caller's record of a call, with guard bytes after it: a refused call
// leaves all of it as it was.
struct CallerBuffer {
  static constexpr uint8_t kFill = 0xA5;
  CallerBuffer() { memset(bytes, kFill, sizeof bytes); }
  bool Untouched() const {
    for (uint8_t b : bytes)
      if (b != kFill) return false;
    return true;
  }
  alignas(8) uint8_t bytes[64];
};

// One call that follows a module word: `arrange` builds what the call needs
// with the library and puts the garbage word where the call will find it;
// `call` makes the call with `out` as its caller's record.
struct Case {
  const char* name;
  std::function<void(GuardedModule&, WORD)> arrange;
  std::function<int(int h, CallerBuffer& out)> call;
  int want;
};

// Two FIFOs on the transmit channel, FIFO 1 of 4 entries.
void TwoFifos(GuardedModule& m) {
  EXPECT_EQ(Allocate_MAX_Transmit_FIFOs_Vyk(m.h(), kTx, 2), 0);
  EXPECT_EQ(Allocate_Transmit_FIFO_Vyk(m.h(), kTx, 1, 4, 100), 0);
  EXPECT_EQ(Set_Transmit_FIFO_Size_Vyk(m.h(), kTx, 1, 4), 0);
}

// A look-up table on the receive channel with an entry of its own for
// kLabel; returns the table's offset.
uint32_t Lookup(GuardedModule& m) {
  EXPECT_EQ(Enable_Lkup_Table_Vyk(m.h(), kRx), 0);
  EXPECT_EQ(Enter_Lkup_Entry_Vyk(m.h(), kRx, kLabel, 0), 0);
  return m.Get(VYK_CHN(kRx, rcv_lut));
}

void FilterTable(GuardedModule& m) {
  usint table[VYK_LABELS] = {};
  EXPECT_EQ(Enable_Filter_Table_Vyk(m.h(), kRx, table), 0);
}

// A stack of two messages on the transmit channel, the first allocated with
// room for one word; returns the offset of its first block.
uint32_t Stack(GuardedModule& m) {
  EXPECT_EQ(Setup_Transmit_Channel_Vyk(m.h(), kTx, 0, 2, 0), 0);
  EXPECT_EQ(Allocate_Message_Vyk(m.h(), kTx, 1), 1);
  return cardvyk[m.h()].transmit_data_begin[kTx];
}

// The data word of block `n` of the stack at `stack`.
uint32_t BlockData(uint32_t stack, unsigned n) {
  return stack + VYK_TX_BLOCK_BYTES * n + offsetof(TRANS_BLK, data);
}

// Message 1's data area made to start at `word` and, as far as 16 bits
// allow, to hold one word: only the offset itself can refuse it.
void GarbageMessage(GuardedModule& m, WORD word) {
  const uint32_t stack = Stack(m);
  m.Put(BlockData(stack, 0), word);
  m.Put(BlockData(stack, 1), static_cast<WORD>(word > 0xFFFB ? 0xFFFF : word + 4));
}

// FIFO-list calls on FIFO 1 with garbage in the list pointer.
Case FifoCase(const char* name, std::function<int(int h, CallerBuffer& out)> call) {
  return {name,
          [](GuardedModule& m, WORD w) {
            TwoFifos(m);
            m.Put(VYK_CHN(kTx, tr_stk_ptr), w);
          },
          std::move(call), -439};
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Add_TTAG_Data_Vyk at the wrap: glb_start",
       [](GuardedModule& m, WORD w) {
         EXPECT_EQ(Setup_Ttag_Mode_Vyk(m.h(), 0, nullptr), 0);
         cardvyk[m.h()].nextTTagEntry = cardvyk[m.h()].mergeend;  // the next record wraps
         m.Put(VYK_GLB(glb_start), w);
       },
       [](int h, CallerBuffer&) {
         SEQ_DATA r = {0x1234, 0x5678, 0, 1, 1};
         int added = -1;
         const int rc = Add_TTAG_Data_Vyk(h, &r, 1, &added);
         EXPECT_EQ(added, 0);
         return rc;
       },
       -442},
      FifoCase("Load_Transmit_FIFO_Vyk: tr_stk_ptr",
               [](int h, CallerBuffer& out) {
                 FIFO_DATA_CONTROL data = {0x10, 0x12345678};
                 return Load_Transmit_FIFO_Vyk(h, kTx, 1, &data, 1,
                                               reinterpret_cast<int*>(out.bytes),
                                               reinterpret_cast<int*>(out.bytes + 4));
               }),
      FifoCase("Get_Transmit_FIFO_NextTransmitIndex_Vyk: tr_stk_ptr",
               [](int h, CallerBuffer& out) {
                 return Get_Transmit_FIFO_NextTransmitIndex_Vyk(h, kTx, 1,
                                                                reinterpret_cast<int*>(out.bytes));
               }),
      FifoCase("Set_Transmit_FIFO_Size_Vyk: tr_stk_ptr",
               [](int h, CallerBuffer&) { return Set_Transmit_FIFO_Size_Vyk(h, kTx, 1, 2); }),
      FifoCase("Set_Transmit_FIFO_StopIndex_Vyk: tr_stk_ptr",
               [](int h, CallerBuffer&) { return Set_Transmit_FIFO_StopIndex_Vyk(h, kTx, 1, 2); }),
      FifoCase(
          "Set_Transmit_FIFO_InterruptIndex_Vyk: tr_stk_ptr",
          [](int h, CallerBuffer&) { return Set_Transmit_FIFO_InterruptIndex_Vyk(h, kTx, 1, 2); }),
      FifoCase(
          "Load_Transmit_FIFO_numtransmittedVyk: tr_stk_ptr",
          [](int h, CallerBuffer&) { return Load_Transmit_FIFO_numtransmittedVyk(h, kTx, 1, 0); }),
      FifoCase("Allocate_Transmit_FIFO_Vyk: tr_stk_ptr",
               [](int h, CallerBuffer&) { return Allocate_Transmit_FIFO_Vyk(h, kTx, 0, 4, 100); }),
      {"Get_Transmit_FIFO_NextTransmitIndex_Vyk: tr_stk_cnt, a FIFO number past the list",
       [](GuardedModule& m, WORD w) {
         TwoFifos(m);
         m.Put(VYK_CHN(kTx, tr_stk_cnt), w);
       },
       [](int h, CallerBuffer& out) {
         return Get_Transmit_FIFO_NextTransmitIndex_Vyk(h, kTx, 32767,
                                                        reinterpret_cast<int*>(out.bytes));
       },
       -439},
      {"Read_Lkup_Data_Vyk: rcv_lut",
       [](GuardedModule& m, WORD w) {
         Lookup(m);
         m.Put(VYK_CHN(kRx, rcv_lut), w);
       },
       [](int h, CallerBuffer& out) { return Read_Lkup_Data_Vyk(h, kRx, kLabel, out.bytes); },
       -441},
      {"Read_Lkup_Data_Vyk: the label's entry offset",
       [](GuardedModule& m, WORD w) { m.Put(Lookup(m) + 2u * kLabel, w); },
       [](int h, CallerBuffer& out) { return Read_Lkup_Data_Vyk(h, kRx, kLabel, out.bytes); },
       -441},
      {"Enter_Lkup_Entry_Vyk: rcv_lut",
       [](GuardedModule& m, WORD w) {
         Lookup(m);
         m.Put(VYK_CHN(kRx, rcv_lut), w);
       },
       [](int h, CallerBuffer&) { return Enter_Lkup_Entry_Vyk(h, kRx, 0x40, 0); }, -414},
      {"Read_Lkup_Current_Lbl_Vyk: rcv_current",
       [](GuardedModule& m, WORD w) {
         Lookup(m);
         m.Put(VYK_CHN(kRx, rcv_current), w);
       },
       [](int h, CallerBuffer& out) { return Read_Lkup_Current_Lbl_Vyk(h, kRx, out.bytes); }, -422},
      {"Readback_Filter_Entry_Vyk: rcv_filter",
       [](GuardedModule& m, WORD w) {
         FilterTable(m);
         m.Put(VYK_CHN(kRx, rcv_filter), w);
       },
       [](int h, CallerBuffer&) { return Readback_Filter_Entry_Vyk(h, kRx, kLabel); }, -430},
      {"Set_Filter_Entry_Vyk: rcv_filter",
       [](GuardedModule& m, WORD w) {
         FilterTable(m);
         m.Put(VYK_CHN(kRx, rcv_filter), w);
       },
       [](int h, CallerBuffer&) { return Set_Filter_Entry_Vyk(h, kRx, kLabel, 1); }, -430},
      {"Map_Label_To_Translation_Entry_Vyk: rcv_filter",
       [](GuardedModule& m, WORD w) {
         EXPECT_EQ(Enable_Translation_Table_Vyk(m.h(), kRx), 0);
         DWORD entry = 0;
         EXPECT_EQ(Add_Translation_Entry_Vyk(m.h(), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, &entry), 0);
         m.Put(VYK_CHN(kRx, rcv_filter), w);
       },
       [](int h, CallerBuffer&) {
         // The entry added last lies just below the allocation cursor.
         const DWORD entry = static_cast<DWORD>(cardvyk[h].dataptr - VYK_XLT_ENTRY_BYTES);
         return Map_Label_To_Translation_Entry_Vyk(h, kRx, kLabel, entry);
       },
       -472},
      {"Load_Message_Vyk: the message's data offsets", GarbageMessage,
       [](int h, CallerBuffer&) {
         usint words[2] = {0x1111, 0x2222};
         return Load_Message_Vyk(h, kTx, 1, 0, 1, 0, 10, words);
       },
       -439},
      {"Get_Message_Address_Vyk: the message's data offsets", GarbageMessage,
       [](int h, CallerBuffer& out) {
         return Get_Message_Address_Vyk(h, kTx, 1, reinterpret_cast<BYTE**>(out.bytes));
       },
       -440},
      {"Allocate_Message_Vyk: the end block's control word",
       [](GuardedModule& m, WORD w) {
         const uint32_t stack = Stack(m);
         EXPECT_EQ(Allocate_Message_Vyk(m.h(), kTx, 1), 2);
         m.Put(stack + 2 * VYK_TX_BLOCK_BYTES + offsetof(TRANS_BLK, control), w);
       },
       [](int h, CallerBuffer&) { return Allocate_Message_Vyk(h, kTx, 1); }, -448},
  };
  return cases;
}

// Words a faulty module, a firmware fault or a failed read may leave: all
// ones, a record's length short of the 64 KiB end, an odd offset in the
// channel blocks, the channel blocks themselves, the end of the allocation
// area, odd offsets low and high, the end of the module.
constexpr WORD kGarbage[] = {0xFFFF, 0xFFF8, 0xFD21, 0xFD20, 0xFA00,
                             0xFA01, 0x0001, 0x0C35, 0xFFC8};

class A429Garbage : public ::testing::Test {
 protected:
  void SetUp() override { SetVykReadHook(CheckRead); }
  void TearDown() override {
    SetVykReadHook(nullptr);
    for (int h = 0; h < VYK_SLOTS; ++h)
      if (cardvyk[h].allocated) Release_Module_Vyk(h);
  }
};

TEST_F(A429Garbage, EveryCallRefusesAGarbageWordAndTouchesNothing) {
  for (const Case& c : Cases()) {
    for (WORD word : kGarbage) {
      SCOPED_TRACE(testing::Message() << c.name << ", word 0x" << std::hex << word);
      GuardedModule m;
      ASSERT_GE(m.h(), 0);
      c.arrange(m, word);
      const std::vector<uint8_t> before = m.Snapshot();
      const DWORD_PTR cursor = cardvyk[m.h()].dataptr;
      g_strayReads.clear();
      CallerBuffer out;
      EXPECT_EQ(c.call(m.h(), out), c.want);
      EXPECT_TRUE(out.Untouched());
      EXPECT_TRUE(g_strayReads.empty())
          << "first stray read at 0x" << std::hex << g_strayReads.front();
      EXPECT_TRUE(m.Snapshot() == before) << "the module memory changed";
      EXPECT_EQ(cardvyk[m.h()].dataptr, cursor);
    }
  }
}

// The same calls with the words the library itself laid out still work, so
// that the checks refuse only garbage.
TEST_F(A429Garbage, TheLibrarysOwnLayoutStillPasses) {
  GuardedModule m;
  ASSERT_GE(m.h(), 0);
  TwoFifos(m);
  FIFO_DATA_CONTROL data[2] = {{0x10, 0x12345678}, {0x11, 0x23456789}};
  int loaded = -1;
  int start = -1;
  EXPECT_EQ(Load_Transmit_FIFO_Vyk(m.h(), kTx, 1, data, 2, &loaded, &start), 0);
  EXPECT_EQ(loaded, 2);
  int next = -1;
  EXPECT_EQ(Get_Transmit_FIFO_NextTransmitIndex_Vyk(m.h(), kTx, 1, &next), 0);
  EXPECT_EQ(next, 0);

  const uint32_t table = Lookup(m);
  const uint32_t entry = m.Get(table + 2u * kLabel);
  m.Put(entry + offsetof(LOOKUP_VYK, status), VYK_STATUS_NEW_DATA);
  m.Put(VYK_CHN(kRx, rcv_current), static_cast<WORD>(entry));
  m.Put(entry, 0x3100);
  LOOKUP_VYK e{};
  EXPECT_EQ(Read_Lkup_Data_Vyk(m.h(), kRx, kLabel, &e), 0);
  BYTE current = 0;
  EXPECT_EQ(Read_Lkup_Current_Lbl_Vyk(m.h(), kRx, &current), 0);
  EXPECT_EQ(current, 0x31);

  EXPECT_EQ(Setup_Ttag_Mode_Vyk(m.h(), 0, nullptr), 0);
  const WORD ring = m.Get(VYK_GLB(glb_start));
  cardvyk[m.h()].nextTTagEntry = cardvyk[m.h()].mergeend;
  m.Put(ring + offsetof(SEQ_DATA, Status), 0x00FF);  // sent: the wrap may reuse it
  SEQ_DATA r = {0x1234, 0x5678, 0, 1, 1};
  int added = -1;
  EXPECT_EQ(Add_TTAG_Data_Vyk(m.h(), &r, 1, &added), 0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(m.Get(ring + offsetof(SEQ_DATA, DataLo)), 0x5678);

  const uint32_t stack = Stack(m);
  usint words[2] = {0x1111, 0x2222};
  EXPECT_EQ(Load_Message_Vyk(m.h(), kTx, 1, 0, 1, 0, 10, words), 0);
  BYTE* address = nullptr;
  EXPECT_EQ(Get_Message_Address_Vyk(m.h(), kTx, 1, &address), 0);
  EXPECT_EQ(address, cardvyk[m.h()].segaddr + m.Get(BlockData(stack, 0)));
  EXPECT_EQ(Allocate_Message_Vyk(m.h(), kTx, 1), 2);
  EXPECT_EQ(Allocate_Message_Vyk(m.h(), kTx, 1), -448);
  EXPECT_TRUE(g_strayReads.empty());
}

}  // namespace
