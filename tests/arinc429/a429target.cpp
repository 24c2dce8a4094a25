// a429target.cpp: the three kinds of ARINC 429 module the library tests run
// on, each with the firmware model playing the module.
#include "a429target.h"

#include <atomic>
#include <mutex>

#include "a429local.h"
#include "a429remote.h"
#include "etcisolation.h"
#include "kernelboard.h"
#include "localfirmware.h"
#include "simcarrier.h"
#include "simdevice.h"
#include "simudp.h"
#include "vykinstance.h"
#include "waithooks_testhooks.h"
#include "zava429.h"

namespace {

using zavsim::A429Model;
using zavsim::A429ModelConfig;

// Device 0: a DMA-capable carrier with ARINC 429 modules 0 (bank 0) and 4
// (bank 5), each with the whole memory map.
constexpr uint64_t kBank0Phys = 0x50000000;
// Both bank addresses and kBankBytes must match the bank lines in LocalBoardText, which gives them
// again as literals.
constexpr uint64_t kBank5Phys = 0x50020000;
constexpr uint32_t kBankBytes = 0x10000;
// The express-card kinds sit on an express-card carrier (0xE402), whose
// board discretes tell the module kind.
std::string LocalBoardText(zavsim::A429Kind kind) {
  // The compact kinds get board type 0xE402 and every other kind 0xE401; the type is passed twice
  // to CarrierBoard.
  const bool compact = kind == zavsim::A429Kind::CompactTen || kind == zavsim::A429Kind::CompactSix;
  const uint16_t type = compact ? 0xE402 : 0xE401;
  return CarrierBoard(
      kA429LocalDev, type, type,
      "module 0 4\nmodule 4 4\nbank 0 0x50000000 0x10000\nbank 5 0x50020000 0x10000\n");
}

// The local module that the sleep hook and A429ServiceLocal service. LocalTarget sets it and its
// destructor clears it. It is atomic because the library may sleep on any thread, such as a test's
// std::async waiter.
std::atomic<zavsim::A429LocalModule*> g_local{nullptr};
std::mutex g_sleepsMu;
std::vector<std::pair<uint32_t, uint16_t>> g_sleeps;

// Stands in for the library's sleep, so each sleep becomes one firmware pass. It first logs the
// requested milliseconds with the module's ch_enable word as it is before that pass, and returns 0
// without waiting.
uint32_t ServiceInsteadOfSleep(uint32_t ms) {
  if (zavsim::A429LocalModule* m = g_local.load()) {
    std::lock_guard<std::mutex> lock(g_sleepsMu);
    g_sleeps.emplace_back(ms, m->model().Memory().Read16(offsetof(GLOBAL, ch_enable)));
  }
  A429ServiceLocal();
  return 0;
}
// Whatever timeout is asked for, 50 is returned.
uint32_t ShortTimeout(uint32_t) { return 50; }
uint32_t NoSleep(uint32_t) { return 0; }

// Module memory that lives in the host: a simulated module's buffer.
class HostMemory : public zavsim::A429Memory {
 public:
  explicit HostMemory(BYTE* base) : base_(base) {}
  // Accesses that would run past VYK_MODULE_BYTES read 0. An odd offset reaches the word that
  // holds it: offset 5 reads bytes 4 and 5.
  uint16_t Read16(uint32_t offset) override {
    if (offset + 2 > VYK_MODULE_BYTES) return 0;
    return reinterpret_cast<volatile uint16_t*>(base_)[offset / 2];
  }
  void Write16(uint32_t offset, uint16_t value) override {
    if (offset + 2 <= VYK_MODULE_BYTES)
      reinterpret_cast<volatile uint16_t*>(base_)[offset / 2] = value;
  }
  // Each word goes through Write16's bounds check, so the words past the module's end are dropped
  // and the earlier words are still written.
  void WriteWords(uint32_t offset, const uint16_t* words, size_t n) override {
    for (size_t i = 0; i < n; ++i) Write16(static_cast<uint32_t>(offset + 2 * i), words[i]);
  }
  // A simulated module has no interrupt line, so raising one does nothing.
  void RaiseInterrupt() override {}

 private:
  BYTE* base_;
};

class SimulatedTarget : public A429Target {
 public:
  SimulatedTarget() : A429Target(A429Kind3::Simulated) {}
  bool ok() const override { return true; }
  std::string why() const override { return ""; }
  // The module argument is ignored: the simulated device is always opened as module 0.
  int Init(usint enabled, usint transmit, usint) override {
    const int h = Init_Module_Vyk(VYK_SIMULATED_DEVICE, 0, enabled, transmit);
    if (h < 0) return h;
    // The old model is destroyed before memory_ is replaced, because the model is built on a
    // reference to the memory object.
    model_.reset();
    memory_ = std::make_unique<HostMemory>(cardvyk[h].segaddr);
    model_ = std::make_unique<A429Model>(*memory_);
    return h;
  }
  A429Model& model() override { return *model_; }

 private:
  std::unique_ptr<HostMemory> memory_;
  std::unique_ptr<A429Model> model_;
};

class LocalTarget : public A429Target {
 public:
  explicit LocalTarget(const A429ModelConfig& config)
      : A429Target(A429Kind3::Local), config_(config), hooks_(ServiceInsteadOfSleep, ShortTimeout) {
    // Kernel devices are closed before the board text is loaded.
    CloseAllKernelDevices();
    why_ = LoadBoard(LocalBoardText(config.kind).c_str());
    if (!why_.empty()) return;
    // Library module 0 sits on bank 0 and module 4 on bank 5. If several modules fail, why_ keeps
    // the last failure.
    for (int m = 0; m < 2; ++m) {
      modules_[m] = std::make_unique<zavsim::A429LocalModule>(kA429LocalDev, m == 0 ? 0 : 5,
                                                              m == 0 ? kBank0Phys : kBank5Phys,
                                                              kBankBytes, config_, false);
      if (!modules_[m]->ok()) why_ = modules_[m]->why();
    }
    // Until Init picks a module, module 0 is serviced, and the sleep log starts empty for this
    // target.
    g_local = modules_[0].get();
    std::lock_guard<std::mutex> lock(g_sleepsMu);
    g_sleeps.clear();
  }
  ~LocalTarget() override { g_local = nullptr; }
  bool ok() const override { return why_.empty(); }
  std::string why() const override { return why_; }
  int Init(usint enabled, usint transmit, usint module) override {
    // Module 4 selects the second model; any other number selects the first.
    current_ = module == 4 ? 1 : 0;
    g_local = modules_[current_].get();
    return Init_Module_Vyk(kA429LocalDev, module, enabled, transmit);
  }
  A429Model& model() override { return modules_[current_]->model(); }

 private:
  A429ModelConfig config_;
  ScopedWaitHooks hooks_;
  std::string why_;
  std::unique_ptr<zavsim::A429LocalModule> modules_[2];
  int current_ = 0;
};

// The simulated device and its front live for the whole program: the
// registry that names its port is read once and kept.
struct RemoteDevice {
  zavsim::SimDevice device;
  zavsim::SimCarrierFirmware carrier{device};
  zavsim::SimUdpFront front{device};
  std::string why;
};

RemoteDevice& TheRemote() {
  // Built once on first use and never deleted, so every remote target shares the device and its
  // UDP front. A failed Start leaves its reason in why.
  static RemoteDevice* r = [] {
    auto* remote = new RemoteDevice;
    if (!remote->front.Start(&remote->why)) return remote;
    const std::string registry = "[DEV" + std::to_string(kA429RemoteDev) +
                                 "]\nIsRemote=1\nConnectType=NET\nDeviceType=ZAV-QORB1\n"
                                 "MACAddress=00:11:22:33:44:55\nIPAddress=127.0.0.1\nUDPPort=" +
                                 std::to_string(remote->front.DataPort()) + "\n";
    // The registry is written only when EtcIsIsolated reports true; otherwise this target and
    // every later remote target fail.
    if (!EtcIsIsolated() || !WriteRegistryFile(registry)) remote->why = "cannot write the registry";
    return remote;
  }();
  return *r;
}

class RemoteTarget : public A429Target {
 public:
  explicit RemoteTarget(const A429ModelConfig& config)
      : A429Target(A429Kind3::Remote), hooks_(NoSleep, ShortTimeout) {
    RemoteDevice& r = TheRemote();
    why_ = r.why;
    if (!why_.empty()) return;
    // The device outlives each target, so every new remote target clears its faults, sets the
    // board and module info again and zeroes module 0's memory.
    r.device.ClearFaults();
    r.device.SetBoardType(0x5505);
    r.device.SetModuleInfo(0, 4);
    r.device.Load(0, 0, std::vector<uint8_t>(VYK_MODULE_BYTES, 0));
    module_ = std::make_unique<zavsim::A429RemoteModule>(r.device, 0, config);
  }
  bool ok() const override { return why_.empty(); }
  std::string why() const override { return why_; }
  int Init(usint enabled, usint transmit, usint module) override {
    return Init_Module_Vyk(kA429RemoteDev, module, enabled, transmit);
  }
  A429Model& model() override { return module_->model(); }

 private:
  ScopedWaitHooks hooks_;
  std::string why_;
  std::unique_ptr<zavsim::A429RemoteModule> module_;
};

}  // namespace

// The final return covers values outside the three enumerators.
const char* A429KindName(A429Kind3 kind) {
  switch (kind) {
    case A429Kind3::Simulated: return "Simulated";
    case A429Kind3::Local: return "Local";
    case A429Kind3::Remote: return "Remote";
  }
  return "?";
}

WORD A429Target::device() const {
  switch (kind_) {
    case A429Kind3::Simulated: return VYK_SIMULATED_DEVICE;
    case A429Kind3::Local: return kA429LocalDev;
    case A429Kind3::Remote: return kA429RemoteDev;
  }
  return 0;
}

// Returns a copy taken under the lock, so callers never hold a reference to the live log.
std::vector<std::pair<uint32_t, uint16_t>> A429LocalSleeps() {
  std::lock_guard<std::mutex> lock(g_sleepsMu);
  return g_sleeps;
}

zavsim::SimDevice& A429RemoteSim() { return TheRemote().device; }

void A429ServiceLocal() {
  if (zavsim::A429LocalModule* m = g_local.load()) m->Service();
}

// Only local and remote targets use config.
std::unique_ptr<A429Target> MakeA429Target(A429Kind3 kind, const A429ModelConfig& config) {
  switch (kind) {
    case A429Kind3::Simulated: return std::make_unique<SimulatedTarget>();
    case A429Kind3::Local: return std::make_unique<LocalTarget>(config);
    case A429Kind3::Remote: return std::make_unique<RemoteTarget>(config);
  }
  return nullptr;
}
