// test_a429probe.cpp: peek and poke of module memory on local, remote and
// simulated modules: every width, the module as the firmware model sees it,
// and the edges of the module memory.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "a429target.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr usint kLastWord = VYK_MODULE_BYTES - 2;

class A429Probe : public ::testing::TestWithParam<A429Kind3> {
 protected:
  void SetUp() override {
    target_ = MakeA429Target(GetParam());
    ASSERT_TRUE(target_->ok()) << target_->why();
    h_ = target_->Init(0x0003, 0x0002);
    ASSERT_GE(h_, 0);
  }
  void TearDown() override {
    for (int h = 0; h < VYK_SLOTS; ++h)
      if (cardvyk[h].allocated) Release_Module_Vyk(h);
  }
  // The module memory as the firmware sees it, once the library's writes
  // have arrived (a remote write is not answered; a read behind it is).
  zavsim::A429Memory& mem() {
    usint settle = 0;
    if (GetParam() == A429Kind3::Remote) Zav_Peek_WORD_Vyk(h_, 0, &settle);
    return target_->model().Memory();
  }
  std::unique_ptr<A429Target> target_;
  int h_ = -1;
};

TEST_P(A429Probe, EachWidthReachesTheModule) {
  mem().Write16(0x100, 0xBEEF);
  mem().Write16(0x102, 0x1234);
  usint w = 0;
  ASSERT_EQ(Zav_Peek_WORD_Vyk(h_, 0x101, &w), 0);  // an odd offset reads the word below
  EXPECT_EQ(w, 0xBEEF);
  BYTE b = 0;
  ASSERT_EQ(Zav_Peek_BYTE_Vyk(h_, 0x101, &b), 0);
  EXPECT_EQ(b, 0xBE);
  DWORD d = 0;
  ASSERT_EQ(Zav_Peek_DWORD_Vyk(h_, 0x100, &d), 0);
  EXPECT_EQ(d, 0x1234BEEFu);

  w = 0xCAFE;
  ASSERT_EQ(Zav_Poke_WORD_Vyk(h_, 0x201, &w), 0);
  b = 0x5A;
  ASSERT_EQ(Zav_Poke_BYTE_Vyk(h_, 0x205, &b), 0);
  ASSERT_EQ(Zav_Poke_DWORD_Vyk(h_, 0x208, 0x89ABCDEFu), 0);
  EXPECT_EQ(mem().Read16(0x200), 0xCAFE);
  EXPECT_EQ(mem().Read16(0x204), 0x5A00);
  EXPECT_EQ(mem().Read16(0x208), 0xCDEF);
  EXPECT_EQ(mem().Read16(0x20A), 0x89AB);

  // The handle-less forms act on the module opened last.
  w = 0x0F0F;
  ASSERT_EQ(Zav_Poke(0x300, &w), 0);
  w = 0;
  ASSERT_EQ(Zav_Peek(0x300, &w), 0);
  EXPECT_EQ(w, 0x0F0F);
}

// A double word is read and written at the offset as it stands, even or
// odd, not a multiple of four.
TEST_P(A429Probe, DoubleWordsAtOffsetsOffTheirWidth) {
  for (usint offset : {usint{0x206}, usint{0x231}}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(Zav_Poke_DWORD_Vyk(h_, offset, 0x89ABCDEFu), 0);
    DWORD d = 0;
    ASSERT_EQ(Zav_Peek_DWORD_Vyk(h_, offset, &d), 0);
    EXPECT_EQ(d, 0x89ABCDEFu);
  }
  mem().Write16(0x300, 0x2211);
  mem().Write16(0x302, 0x4433);
  mem().Write16(0x304, 0x6655);
  DWORD d = 0;
  ASSERT_EQ(Zav_Peek_DWORD_Vyk(h_, 0x302, &d), 0);
  EXPECT_EQ(d, 0x66554433u);
}

TEST_P(A429Probe, BlockTransfersKeepEveryByteOfTheCallersSize) {
  for (usint size : {usint{1}, usint{2}, usint{7}, usint{64}}) {
    SCOPED_TRACE(size);
    std::vector<BYTE> out(size), back(size + 1, 0xEE);
    for (usint i = 0; i < size; ++i) out[i] = static_cast<BYTE>(0x11 * (i + 1) + size);
    mem().Write16(0x400 + (size & ~1u), 0xA5A5);  // the word the last odd byte shares
    ASSERT_EQ(Zav_Poke_Word_Buffer_Vyk(h_, 0x400, out.data(), size), 0);
    ASSERT_EQ(Zav_Peek_Word_Buffer_Vyk(h_, 0x400, back.data(), size), 0);
    EXPECT_EQ(std::vector<BYTE>(back.begin(), back.begin() + size), out);
    EXPECT_EQ(back[size], 0xEE);  // nothing beyond the caller's size
    if (size & 1) {
      EXPECT_EQ(mem().Read16(0x400 + size - 1) >> 8, 0xA5);  // the neighbour byte kept
    }
  }
}

TEST_P(A429Probe, AccessesStayWithinTheModuleMemory) {
  mem().Write16(kLastWord, 0x7E57);
  usint w = 0;
  ASSERT_EQ(Zav_Peek_WORD_Vyk(h_, kLastWord + 1, &w), 0);
  EXPECT_EQ(w, 0x7E57);
  BYTE b = 0;
  EXPECT_EQ(Zav_Peek_BYTE_Vyk(h_, VYK_MODULE_BYTES - 1, &b), 0);
  EXPECT_EQ(b, 0x7E);
  DWORD d = 0;
  EXPECT_EQ(Zav_Peek_DWORD_Vyk(h_, VYK_MODULE_BYTES - 4, &d), 0);
  std::vector<BYTE> buf(VYK_MODULE_BYTES);
  EXPECT_EQ(Zav_Peek_Word_Buffer_Vyk(h_, 0, buf.data(), VYK_MODULE_BYTES), 0);
  EXPECT_EQ(buf[kLastWord], 0x57);

  // One byte past the end, at any width, is refused and touches nothing.
  w = 0xFFFF;
  b = 0xFF;
  BYTE two[2] = {1, 2};
  struct Case {
    const char* what;
    int rc;
  };
  const Case cases[] = {
      {"peek byte", Zav_Peek_BYTE_Vyk(h_, VYK_MODULE_BYTES, &b)},
      {"poke byte", Zav_Poke_BYTE_Vyk(h_, VYK_MODULE_BYTES, &b)},
      {"peek word", Zav_Peek_WORD_Vyk(h_, VYK_MODULE_BYTES, &w)},
      {"poke word", Zav_Poke_WORD_Vyk(h_, 0xFFFF, &w)},
      {"peek dword", Zav_Peek_DWORD_Vyk(h_, VYK_MODULE_BYTES - 3, &d)},
      {"poke dword", Zav_Poke_DWORD_Vyk(h_, VYK_MODULE_BYTES - 2, 0xFFFFFFFFu)},
      {"peek block", Zav_Peek_Word_Buffer_Vyk(h_, VYK_MODULE_BYTES - 1, two, 2)},
      {"poke block", Zav_Poke_Word_Buffer_Vyk(h_, 1, buf.data(), VYK_MODULE_BYTES)},
      {"poke block at 65535", Zav_Poke_Word_Buffer_Vyk(h_, 0xFFFF, two, 2)},
      {"null word", Zav_Peek_WORD_Vyk(h_, 0, nullptr)},
      {"null block", Zav_Poke_Word_Buffer_Vyk(h_, 0, nullptr, 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, -2) << c.what;
  EXPECT_EQ(mem().Read16(kLastWord), 0x7E57);
  EXPECT_EQ(mem().Read16(0), 0);
}

TEST_P(A429Probe, HandlesThatAreNotOpenAreRefused) {
  usint w = 0;
  BYTE b = 0;
  DWORD d = 0;
  for (int h : {-1, h_ + 1, static_cast<int>(VYK_SLOTS)}) {
    EXPECT_EQ(Zav_Peek_WORD_Vyk(h, 0, &w), -33);
    EXPECT_EQ(Zav_Poke_BYTE_Vyk(h, 0, &b), -33);
    EXPECT_EQ(Zav_Peek_DWORD_Vyk(h, 0, &d), -33);
    EXPECT_EQ(Zav_Poke_Word_Buffer_Vyk(h, 0, &b, 1), -33);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, A429Probe, ::testing::Values(A429Kind3::Simulated, A429Kind3::Local, A429Kind3::Remote),
    [](const ::testing::TestParamInfo<A429Kind3>& i) { return A429KindName(i.param); });

}  // namespace
