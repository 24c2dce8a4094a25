// The discrete library's interrupt waits and counts, woken by the module
// model: one module on a local board or a remote device, and the multiple
// wait over local and remote modules together.
#include "discrete.h"

#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "bridgeio.h"
#include "discboard.h"
#include "disclocal.h"
#include "kernelboard.h"
#include "zolterrcodes.h"

namespace disctest {
namespace {

constexpr DWORD kLong = 10000;  // ms: only a fault lets a woken wait run this long
constexpr DWORD kShort = 30;    // ms: a wait that must time out

// The full module with its FIFO interrupt on every record and line 4
// triggering on any change, started.
int OpenInterrupting(DiscTest& t, int h) {
  if (h < 0) return h;
  EXPECT_EQ(InitializeInterrupt_DISCR(h), 0);
  EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 1, 1), 0);
  EXPECT_EQ(Set_Discrete_Trigger_DISCR(h, 4, 3), 0);
  EXPECT_EQ(Start_Discrete_DISCR(h), 0);
  (void)t;
  return h;
}

class DiscInt : public DiscTest {
 protected:
  int OpenFull() {
    const int h = OpenInterrupting(*this, Open(kFullModule));
    Sync();
    return h;
  }
  void Event() {
    level_ = !level_;
    model(kFullModule).SetInput(4, level_);
  }
  bool level_ = false;
};

TEST_P(DiscInt, WaitIsWokenByARecordAndCounted) {
  const int h = OpenFull();
  ASSERT_GE(h, 0);
  DWORD before = 0;
  ASSERT_EQ(Get_Interrupt_Count_DISCR(h, &before), 0);
  auto waiter = std::async(std::launch::async, [h] { return Wait_For_Interrupt_DISCR(h, kLong); });
  Event();
  EXPECT_EQ(waiter.get(), 0);
  EXPECT_EQ(model(kFullModule).Interrupts(), 1u);
  DWORD after = 0;
  EXPECT_EQ(Get_Interrupt_Count_DISCR(h, &after), 0);
  EXPECT_EQ(after, before + 1);
}

TEST_P(DiscInt, WaitTimesOutWithoutARecord) {
  const int h = OpenFull();
  ASSERT_GE(h, 0);
  EXPECT_EQ(Wait_For_Interrupt_DISCR(h, kShort), ekerneltimeout);
  // Below the FIFO count nothing interrupts.
  ASSERT_EQ(Set_FIFO_Interrupt_DISCR(h, 1, 2), 0);
  Sync();
  Event();
  EXPECT_EQ(Wait_For_Interrupt_DISCR(h, kShort), ekerneltimeout);
  EXPECT_EQ(model(kFullModule).Interrupts(), 0u);
}

TEST_P(DiscInt, RefusesHandlesThatAreNotOpen) {
  DWORD n = 0;
  EXPECT_EQ(Wait_For_Interrupt_DISCR(-1, kShort), DISCR_EBADHANDLE);
  EXPECT_EQ(Wait_For_Interrupt_DISCR(257, kShort), DISCR_EBADHANDLE);
  EXPECT_EQ(Get_Interrupt_Count_DISCR(3, &n), DISCR_EBADHANDLE);
  EXPECT_EQ(InitializeInterrupt_DISCR(3), DISCR_EBADHANDLE);
  const int h = Open(kFullModule);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Get_Interrupt_Count_DISCR(h, nullptr), DISCR_EINVAL);
}

TEST_P(DiscInt, MultipleWaitOnOneFront) {
  const int full = OpenFull();
  const int bare = Open(kBareModule);
  ASSERT_GE(bare, 0);
  int handles[] = {bare, full};
  uint64_t bits = 99;
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, handles, kShort, &bits), 0);
  EXPECT_EQ(bits, 0u);
  auto waiter = std::async(std::launch::async, [&] {
    uint64_t b = 0;
    const int rc = Wait_For_Multiple_Interrupts_DISCR(2, handles, kLong, &b);
    return std::make_pair(rc, b);
  });
  Event();
  const auto got = waiter.get();
  EXPECT_EQ(got.first, 0);
  EXPECT_EQ(got.second, 2u);  // position 1: the full module
}

TEST_P(DiscInt, SlotsWhoseBridgeEntriesAreHeldElsewhereAreSkipped) {
  // Another library holds the bridge entry that slot 0 would need: the bare
  // handle 0 of a local module, or the entry 50 of a remote one.
  if (GetParam() == Front::Local) {
    ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocalDevice, kWrongModule, 0), 0);
  } else {
    b2drmSetBaseAddress(0, DISCR_BRIDGE_HANDLE_OFFSET);
    ASSERT_EQ(
        b2drmInitRemoteAccessToDevice(kRemoteDevice, kWrongModule, DISCR_BRIDGE_HANDLE_OFFSET), 0);
  }
  const int h = OpenFull();
  EXPECT_EQ(h, 1);
  ASSERT_GE(h, 0);
  int handles[] = {h};
  auto waiter = std::async(std::launch::async, [&] {
    uint64_t b = 0;
    const int rc = Wait_For_Multiple_Interrupts_DISCR(1, handles, kLong, &b);
    return std::make_pair(rc, b);
  });
  Event();
  const auto got = waiter.get();
  EXPECT_EQ(got.first, 0);
  EXPECT_EQ(got.second, 1u);
}

INSTANTIATE_TEST_SUITE_P(Fronts, DiscInt, ::testing::Values(Front::Local, Front::Remote),
                         FrontName);

// Both boards at once: the local one through the kernel's multiple wait
// under the bare handle, the remote one through its notification thread.
class DiscIntMixed : public bridgetest::BridgeFixture {
 protected:
  void SetUp() override {
    bridgetest::BridgeFixture::SetUp();
    local_.reset(new DiscBoard(Front::Local));
    remote_.reset(new DiscBoard(Front::Remote));
    ASSERT_EQ(local_->why(), "");
    ASSERT_EQ(remote_->why(), "");
    Registry(local_->RegistryText() + remote_->RegistryText());
  }
  void TearDown() override {
    ReleaseAllHandles();
    CloseAllKernelDevices();
    bridgetest::BridgeFixture::TearDown();
    remote_.reset();
    local_.reset();
  }
  int OpenOn(DiscBoard& b) {
    const int h = Init_Module_DISCR(b.device(), kFullModule);
    EXPECT_GE(h, 0) << Print_Error_DISCR(h);
    if (h < 0) return h;
    EXPECT_EQ(Set_FIFO_Interrupt_DISCR(h, 1, 1), 0);
    EXPECT_EQ(Set_Discrete_Trigger_DISCR(h, 4, 3), 0);
    EXPECT_EQ(Start_Discrete_DISCR(h), 0);
    b.Sync();
    return h;
  }
  std::unique_ptr<DiscBoard> local_, remote_;
};

TEST_F(DiscIntMixed, EachModuleWakesTheWaitUnderItsOwnKind) {
  const int l = OpenOn(*local_);
  const int r = OpenOn(*remote_);
  ASSERT_GE(l, 0);
  ASSERT_GE(r, 0);
  int handles[] = {l, r};
  struct Case {
    DiscBoard* board;
    uint64_t bit;
  };
  const Case cases[] = {{remote_.get(), 2}, {local_.get(), 1}};
  for (const Case& c : cases) {
    auto waiter = std::async(std::launch::async, [&] {
      uint64_t b = 0;
      const int rc = Wait_For_Multiple_Interrupts_DISCR(2, handles, kLong, &b);
      return std::make_pair(rc, b);
    });
    c.board->model(kFullModule).SetInput(4, true);
    const auto got = waiter.get();
    EXPECT_EQ(got.first, 0);
    EXPECT_EQ(got.second, c.bit);
  }
  uint64_t bits = 99;
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, handles, kShort, &bits), 0);
  EXPECT_EQ(bits, 0u);
}

TEST_F(DiscIntMixed, MultipleWaitChecksItsArguments) {
  const int l = OpenOn(*local_);
  ASSERT_GE(l, 0);
  int handles[101];
  for (int& h : handles) h = l;
  uint64_t bits = 0;
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(101, handles, kLong, &bits), DISCR_EINVAL);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(0, handles, kLong, &bits), DISCR_EINVAL);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(-1, handles, kLong, &bits), DISCR_EINVAL);
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(1, nullptr, kLong, &bits), DISCR_EINVAL);
  int bad[] = {l, l + 1};
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, bad, kLong, &bits), DISCR_EBADHANDLE);
  int outside[] = {300};
  EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(1, outside, kLong, &bits), DISCR_EBADHANDLE);
}

// Discrete modules 1 (bank 1) and 5 (bank 6) of one local board, each with
// its model, in one multiple wait.
class DiscIntLocalBanks : public bridgetest::BridgeFixture {
 protected:
  static constexpr uint64_t kPhys1 = 0x80001000;
  static constexpr uint64_t kPhys5 = 0x80003000;
  void SetUp() override {
    bridgetest::BridgeFixture::SetUp();
    ASSERT_EQ(LoadBoard(R"(device 0
irq 9
signature 0x400D
boardtype 0x400D
module 1 13
module 5 13
bank 0 0x80000000 0x1000
bank 1 0x80001000 0x1000
bank 6 0x80003000 0x1000
bank 4 0x80010000 0x200
)"),
              "");
    for (auto [i, bank, phys] : {std::tuple{0, 1, kPhys1}, std::tuple{1, 6, kPhys5}}) {
      models_[i].reset(new zavsim::DiscLocalModule(kLocalDevice, bank, phys, FullConfig()));
      ASSERT_TRUE(models_[i]->ok()) << models_[i]->why();
    }
    Registry(bridgetest::LocalDevice(kLocalDevice));
  }
  void TearDown() override {
    ReleaseAllHandles();
    CloseAllKernelDevices();
    bridgetest::BridgeFixture::TearDown();
    for (auto& m : models_) m.reset();
  }
  std::unique_ptr<zavsim::DiscLocalModule> models_[2];
};

// Each bank's interrupt sets its own module's bit; the banks of no listed
// module (module 4's 5, the carrier's 4) set none.
TEST_F(DiscIntLocalBanks, EachModuleIsWaitedForOnItsOwnBank) {
  const int h1 = Init_Module_DISCR(kLocalDevice, 1);
  const int h5 = Init_Module_DISCR(kLocalDevice, 5);
  ASSERT_GE(h1, 0) << Print_Error_DISCR(h1);
  ASSERT_GE(h5, 0) << Print_Error_DISCR(h5);
  int handles[] = {h1, h5};
  ExpectEachBankSetsItsBits(kLocalDevice, {{1, 0b01}, {6, 0b10}, {5, 0}, {4, 0}},
                            [&](DWORD timeout, uint64_t* bits) {
                              return Wait_For_Multiple_Interrupts_DISCR(2, handles, timeout, bits);
                            });
}

}  // namespace
}  // namespace disctest
