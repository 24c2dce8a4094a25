// test_a429int.cpp: a module's interrupt waited for and counted, woken by
// the firmware model on a local board and a remote device; the multiple
// wait over both kinds at once, and its argument checks.
#include <future>
#include <utility>

#include <gtest/gtest.h>

#include "a429target.h"
#include "kernelboard.h"
#include "vykinstance.h"
#include "zava429.h"
#include "zolterrcodes.h"

namespace {

constexpr DWORD kLong = 10000;  // ms: only a fault lets a woken wait run this long
constexpr DWORD kShort = 30;    // ms: a wait that must time out
constexpr usint kRx = 0;

void ReleaseAll() {
  for (int h = 0; h < VYK_SLOTS; ++h)
    if (cardvyk[h].allocated) Release_Module_Vyk(h);
}

// Opens a module whose receive channel interrupts on every stored word.
int OpenInterrupting(A429Target& t) {
  const int h = t.Init(0x0003, 0x0002);
  if (h < 0) return h;
  EXPECT_EQ(Setup_Receive_Channel_Vyk(h, kRx, 0, 100), 0);
  EXPECT_EQ(Set_Interrupt_Cond_Vyk(h, kRx, zavsim::kA429EvWord), 0);
  // A remote write is not answered; a read behind it has arrived after it.
  usint settle = 0;
  EXPECT_EQ(Zav_Peek_WORD_Vyk(h, 0, &settle), 0);
  return h;
}

void Word(A429Target& t, uint32_t k) {
  zavsim::A429Word w;
  w.value = zavsim::A429MakeWord(0x31, k);
  ASSERT_EQ(t.model().Receive(kRx, w), zavsim::A429Rx::Stored);
}

class A429Int : public ::testing::TestWithParam<A429Kind3> {
 protected:
  void SetUp() override {
    target_ = MakeA429Target(GetParam());
    ASSERT_TRUE(target_->ok()) << target_->why();
    h_ = OpenInterrupting(*target_);
    ASSERT_GE(h_, 0);
  }
  void TearDown() override { ReleaseAll(); }
  std::unique_ptr<A429Target> target_;
  int h_ = -1;
};

TEST_P(A429Int, WaitIsWokenByTheModuleAndCounted) {
  DWORD before = 0;
  ASSERT_EQ(Get_Interrupt_Count_Vyk(h_, &before), 0);
  for (uint32_t k = 0; k < 2; ++k) {
    auto waiter =
        std::async(std::launch::async, [this] { return Wait_For_Interrupt_Vyk(h_, kLong); });
    Word(*target_, k);
    EXPECT_EQ(waiter.get(), 0) << k;
  }
  EXPECT_EQ(target_->model().InterruptsRaised(), 2u);
  DWORD after = 0;
  ASSERT_EQ(Get_Interrupt_Count_Vyk(h_, &after), 0);
  EXPECT_EQ(after, before + 2);
}

TEST_P(A429Int, WaitTimesOutWithoutAnInterrupt) {
  EXPECT_EQ(Wait_For_Interrupt_Vyk(h_, kShort), ekerneltimeout);
  // A word without the condition does not interrupt.
  ASSERT_EQ(Set_Interrupt_Cond_Vyk(h_, kRx, 0), 0);
  usint settle = 0;
  ASSERT_EQ(Zav_Peek_WORD_Vyk(h_, 0, &settle), 0);
  Word(*target_, 1);
  EXPECT_EQ(Wait_For_Interrupt_Vyk(h_, kShort), ekerneltimeout);
  EXPECT_EQ(target_->model().InterruptsRaised(), 0u);
}

TEST_P(A429Int, RefusesHandlesThatAreNotOpen) {
  DWORD n = 0;
  for (int h : {-1, h_ + 1, static_cast<int>(VYK_SLOTS)}) {
    EXPECT_EQ(Wait_For_Interrupt_Vyk(h, kShort), -33);
    EXPECT_EQ(Get_Interrupt_Count_Vyk(h, &n), -33);
  }
  EXPECT_EQ(Get_Interrupt_Count_Vyk(h_, nullptr), -2);
}

TEST_P(A429Int, MultipleWaitOnOneModule) {
  int handles[] = {h_};
  uint64_t bits = 99;
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(1, handles, kShort, &bits), 0);
  EXPECT_EQ(bits, 0u);
  auto waiter = std::async(std::launch::async, [&] {
    uint64_t b = 0;
    const int rc = Wait_For_Multiple_Interrupts_Vyk(1, handles, kLong, &b);
    return std::make_pair(rc, b);
  });
  Word(*target_, 0);
  const auto got = waiter.get();
  EXPECT_EQ(got.first, 0);
  EXPECT_EQ(got.second, 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, A429Int, ::testing::Values(A429Kind3::Local, A429Kind3::Remote),
                         [](const ::testing::TestParamInfo<A429Kind3>& i) {
                           return A429KindName(i.param);
                         });

TEST(A429IntSimulated, WaitsReturnAtOnceAndCountNothing) {
  auto target = MakeA429Target(A429Kind3::Simulated);
  const int h = target->Init(0x0003, 0x0002);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Wait_For_Interrupt_Vyk(h, kLong), 0);
  DWORD n = 1234;
  EXPECT_EQ(Get_Interrupt_Count_Vyk(h, &n), 0);
  EXPECT_EQ(n, 1234u);
  ReleaseAll();
}

// A local board and a remote device at once: the local module through the
// kernel's multiple wait under its bare handle, the remote one through its
// bridge connection.
TEST(A429IntMixed, EachModuleWakesTheMultipleWaitUnderItsOwnKind) {
  // The local target's sleep hooks, made last, are the ones in force: its
  // model acts when the library sleeps.
  auto remote = MakeA429Target(A429Kind3::Remote);
  auto local = MakeA429Target(A429Kind3::Local);
  ASSERT_TRUE(local->ok()) << local->why();
  ASSERT_TRUE(remote->ok()) << remote->why();
  const int l = OpenInterrupting(*local);
  const int r = OpenInterrupting(*remote);
  ASSERT_GE(l, 0);
  ASSERT_GE(r, 0);
  int handles[] = {l, r};
  struct Case {
    A429Target* target;
    uint64_t bit;
  };
  const Case cases[] = {{remote.get(), 2}, {local.get(), 1}};
  uint32_t k = 0;
  for (const Case& c : cases) {
    auto waiter = std::async(std::launch::async, [&] {
      uint64_t b = 0;
      const int rc = Wait_For_Multiple_Interrupts_Vyk(2, handles, kLong, &b);
      return std::make_pair(rc, b);
    });
    Word(*c.target, k++);
    const auto got = waiter.get();
    EXPECT_EQ(got.first, 0);
    EXPECT_EQ(got.second, c.bit);
  }
  uint64_t bits = 99;
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(2, handles, kShort, &bits), 0);
  EXPECT_EQ(bits, 0u);

  // Argument checks, before any wait.
  int many[101];
  for (int& h : many) h = l;
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(101, many, kLong, &bits), -428);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(0, many, kLong, &bits), -2);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(-1, many, kLong, &bits), -2);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(1, nullptr, kLong, &bits), -2);
  int bad[] = {l, 300};
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(2, bad, kLong, &bits), -33);
  int closed[] = {r, r + 5};
  EXPECT_EQ(Wait_For_Multiple_Interrupts_Vyk(2, closed, kLong, &bits), -33);
  ReleaseAll();
}

// Modules 0 (bank 0) and 4 (bank 5) of one local board in one multiple
// wait: each bank's interrupt sets its own module's bit, and the banks of
// no listed module (the carrier's 4, module 5's 6) set none.
TEST(A429IntLocalBanks, EachModuleIsWaitedForOnItsOwnBank) {
  auto target = MakeA429Target(A429Kind3::Local);
  ASSERT_TRUE(target->ok()) << target->why();
  const int m0 = target->Init(0x0003, 0x0002, 0);
  const int m4 = target->Init(0x0003, 0x0002, 4);
  ASSERT_GE(m0, 0);
  ASSERT_GE(m4, 0);
  int handles[] = {m0, m4};
  ExpectEachBankSetsItsBits(kA429LocalDev, {{0, 0b01}, {5, 0b10}, {6, 0}, {4, 0}},
                            [&](DWORD timeout, uint64_t* bits) {
                              return Wait_For_Multiple_Interrupts_Vyk(2, handles, timeout, bits);
                            });
  ReleaseAll();
}

}  // namespace
