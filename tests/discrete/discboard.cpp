// discboard.cpp: the local and remote boards of the discrete tests.
#include "discboard.h"

#include "disclocal.h"
#include "discremote.h"
#include "discrete.h"
#include "kernelboard.h"
#include "simudp.h"

namespace disctest {

namespace {

// Equal to the addresses of banks 0 and 1 in kLocalBoard. The local models for positions 0 and 1
// are built on these addresses.
constexpr uint64_t kFullPhys = 0x80000000;
constexpr uint64_t kBarePhys = 0x80001000;

// Positions 0 and 1 carry the same module id and position 2 another. Position 3 is not listed, and
// the tests expect it to be reported as no module.
const char kLocalBoard[] = R"(# a carrier with two discrete modules
device 0
irq 9
signature 0x400D
boardtype 0x400D
module 0 13
module 1 13
module 2 4
bank 0 0x80000000 0x1000
bank 1 0x80001000 0x1000
bank 2 0x80002000 0x1000
bank 4 0x80010000 0x200
)";

}  // namespace

std::string FrontName(const ::testing::TestParamInfo<Front>& info) {
  return info.param == Front::Local ? "Local" : "Remote";
}

zavsim::DiscModelConfig FullConfig() {
  zavsim::DiscModelConfig c;
  c.hwrevLow = 0xF01;  // bits 11-8: every feature of a local module
  c.qorbFeatures = 0xF;
  return c;
}

// Twenty-four lines and no feature bits in either field. The tests expect this module to refuse
// debounce, IRIG and trigger destination 2.
zavsim::DiscModelConfig BareConfig() {
  zavsim::DiscModelConfig c;
  c.twentyFourLines = true;
  c.hwrevLow = 0x002;
  c.qorbFeatures = 0;
  return c;
}

// Only one side is filled, chosen by front: local[] for Local, or device, remote[] and udp for
// Remote. The other pointers stay null, so the methods that use them check front first.
struct DiscBoard::Impl {
  Front front;
  std::unique_ptr<zavsim::DiscLocalModule> local[2];
  std::unique_ptr<zavsim::SimDevice> device;
  std::unique_ptr<zavsim::DiscRemoteModule> remote[2];
  std::unique_ptr<zavsim::SimUdpFront> udp;
};

// On failure why_ is set and the board is left partly built, so callers must check why() first.
// Each local module that is not ok overwrites why_, so with two failures the second reason is
// kept.
DiscBoard::DiscBoard(Front front) : impl_(new Impl) {
  impl_->front = front;
  if (front == Front::Local) {
    why_ = LoadBoard(kLocalBoard);
    if (!why_.empty()) return;
    impl_->local[0].reset(new zavsim::DiscLocalModule(kLocalDevice, 0, kFullPhys, FullConfig()));
    impl_->local[1].reset(new zavsim::DiscLocalModule(kLocalDevice, 1, kBarePhys, BareConfig()));
    for (auto& m : impl_->local)
      if (!m->ok()) why_ = m->why();
    return;
  }
  // Every position gets a module id before the models attach, and kEmptyModule gets 0. Only
  // positions 0 and 1 get a model.
  impl_->device.reset(new zavsim::SimDevice());
  impl_->device->SetModuleInfo(kFullModule, 13);
  impl_->device->SetModuleInfo(kBareModule, 13);
  impl_->device->SetModuleInfo(kWrongModule, 4);
  impl_->device->SetModuleInfo(kEmptyModule, 0);
  impl_->remote[0].reset(new zavsim::DiscRemoteModule(*impl_->device, kFullModule, FullConfig()));
  impl_->remote[1].reset(new zavsim::DiscRemoteModule(*impl_->device, kBareModule, BareConfig()));
  impl_->udp.reset(new zavsim::SimUdpFront(*impl_->device));
  impl_->udp->Start(&why_);
}

// After udp goes, the rest of Impl is destroyed in reverse declaration order: the remote models
// before the device they were given, and the local models last.
DiscBoard::~DiscBoard() {
  // The front stops serving before the models leave the device.
  impl_->udp.reset();
}

int DiscBoard::device() const {
  return impl_->front == Front::Local ? kLocalDevice : kRemoteDevice;
}

// Any position other than kFullModule selects the second model, so kWrongModule or kEmptyModule
// yields the bare module's model.
zavsim::DiscModel& DiscBoard::model(int module) {
  const int i = module == kFullModule ? 0 : 1;
  return impl_->front == Front::Local ? impl_->local[i]->model() : impl_->remote[i]->model();
}

void DiscBoard::Sync() {
  if (impl_->front == Front::Local) {
    for (auto& m : impl_->local) m->Settled();
    return;
  }
  // Writes are not answered; a read of each open module comes back only
  // after the device has taken every message sent before it.
  for (int h = 0; h < DISCR_MAX_HANDLES; ++h) {
    if (!carddiscr[h].allocated || !carddiscr[h].isQorb || carddiscr[h].card_addr != kRemoteDevice)
      continue;
    // The revision read is thrown away; only the round trip matters. With no open handle on the
    // remote device, no read is made and Sync returns at once.
    WORD rev;
    Get_HWRev_DISCR(h, &rev);
  }
}

void DiscBoard::WatchHostReads(int module, int handle) {
  // The remote device already takes words out on every read, so only the local board needs
  // watching.
  if (impl_->front != Front::Local) return;
  ASSERT_TRUE(
      impl_->local[module == kFullModule ? 0 : 1]->WatchHostReads(carddiscr[handle].zav_dioreg));
}

std::string DiscBoard::RegistryText() const {
  if (impl_->front == Front::Local) return bridgetest::LocalDevice(kLocalDevice);
  return bridgetest::NetDevice(kRemoteDevice, impl_->udp->DataPort());
}

void ReleaseAllHandles() {
  for (int h = 0; h < DISCR_MAX_HANDLES; ++h)
    if (carddiscr[h].allocated) Release_Module_DISCR(h);
}

void DiscTest::SetUp() {
  // The base fixture is up before the board exists. A failed board ends SetUp at the ASSERT,
  // before the registry is written.
  bridgetest::BridgeFixture::SetUp();
  board_.reset(new DiscBoard(GetParam()));
  ASSERT_EQ(board_->why(), "");
  Registry(board_->RegistryText());
}

void DiscTest::TearDown() {
  // Handles are released and kernel devices closed while the board still runs, so those calls
  // still reach its models. board_ is reset last.
  ReleaseAllHandles();
  CloseAllKernelDevices();
  bridgetest::BridgeFixture::TearDown();
  board_.reset();
}

int DiscTest::Open(int module) {
  const int h = Init_Module_DISCR(board_->device(), module);
  // A failed open is recorded but not fatal: the negative code goes back to the caller, which
  // decides with ASSERT_GE whether to stop.
  EXPECT_GE(h, 0) << Print_Error_DISCR(h);
  return h;
}

}  // namespace disctest
