// disclocal.cpp: the discrete module model on a bank of the kernel driver
// stand-in.
#include "disclocal.h"

#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

namespace zavsim {

namespace {

constexpr uint64_t kPage = 4096;
constexpr unsigned kWords = kDiscRegisterBytes / 2;

// The one watched block: its host page and the module that plays it. The
// fault handler reads them; WatchHostReads and the destructor write them.
std::atomic<DiscLocalModule*> g_watcher{nullptr};
std::atomic<uintptr_t> g_watchedBlock{0};
std::atomic<uintptr_t> g_watchedPage{0};
// Set between a fault and the single step that follows it, on the
// faulting thread: the block offset of the access, or -1.
thread_local int64_t t_stepOffset = -1;
struct sigaction g_oldSegv, g_oldTrap;

constexpr unsigned long kTrapFlag = 0x100;  // EFLAGS.TF

void Chain(const struct sigaction& old, int sig, siginfo_t* info, void* uc) {
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction != nullptr) return old.sa_sigaction(sig, info, uc);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    return old.sa_handler(sig);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnSegv(int sig, siginfo_t* info, void* uc) {
  const uintptr_t page = g_watchedPage.load();
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (page == 0 || at < page || at >= page + kPage) return Chain(g_oldSegv, sig, info, uc);
  mprotect(reinterpret_cast<void*>(page), kPage, PROT_READ | PROT_WRITE);
  const uintptr_t block = g_watchedBlock.load();
  t_stepOffset =
      (at >= block && at < block + kDiscRegisterBytes) ? static_cast<int64_t>(at - block) : -2;
  static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

void OnTrap(int sig, siginfo_t* info, void* uc) {
  if (t_stepOffset == -1) return Chain(g_oldTrap, sig, info, uc);
  static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
  const int64_t offset = t_stepOffset;
  t_stepOffset = -1;
  if (DiscLocalModule* m = g_watcher.load(); m != nullptr && offset >= 0)
    m->HostAccessed(static_cast<uint32_t>(offset));
  if (const uintptr_t page = g_watchedPage.load())
    mprotect(reinterpret_cast<void*>(page), kPage, PROT_NONE);
}

}  // namespace

bool DiscLocalModule::WatchHostReads(void* hostBlock) {
  if (!ok() || hostBlock == nullptr) return false;
  static std::once_flag handlers;
  std::call_once(handlers, [] {
    struct sigaction sa {};
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = OnSegv;
    sigaction(SIGSEGV, &sa, &g_oldSegv);
    sa.sa_sigaction = OnTrap;
    sigaction(SIGTRAP, &sa, &g_oldTrap);
  });
  const uintptr_t block = reinterpret_cast<uintptr_t>(hostBlock);
  const uintptr_t page = block & ~(kPage - 1);
  if (block + kDiscRegisterBytes > page + kPage) return false;  // the block spans two pages
  const uintptr_t before = g_watchedPage.exchange(0);
  if (before != 0 && before != page)
    mprotect(reinterpret_cast<void*>(before), kPage, PROT_READ | PROT_WRITE);
  g_watcher.store(this);
  g_watchedBlock.store(block);
  g_watchedPage.store(page);
  return mprotect(reinterpret_cast<void*>(page), kPage, PROT_NONE) == 0;
}

void DiscLocalModule::HostAccessed(uint32_t offset) {
  if ((offset & ~1u) != offsetof(t_zav_discr_reg, nextFifoDataVal)) return;
  std::lock_guard<std::mutex> lock(serviceMu_);
  // The host has read the FIFO's first word: take it out and show the next
  // one and the type of the word taken, before the host's next instruction.
  model_.HostRead(offset);
  for (uint32_t at : {uint32_t{offsetof(t_zav_discr_reg, nextFifoDataVal)},
                      uint32_t{offsetof(t_zav_discr_reg, nextFifoDataType)},
                      uint32_t{offsetof(t_zav_discr_reg, fifoUsage)},
                      uint32_t{offsetof(t_zav_discr_reg, fifoStatus)}}) {
    const uint16_t view = model_.HostView(at);
    memory_.Write16(at, view);
    published_[at / 2] = view;
  }
}

DiscLocalModule::DiscLocalModule(int dev, int bank, uint64_t phys, const DiscModelConfig& config)
    : LocalModule(dev, bank, phys, kDiscRegisterBytes, config) {
  if (!ok()) return;
  // Power on: the block shows the model before the host looks.
  model_.PowerOn();
  for (unsigned i = 0; i < kWords; ++i) published_[i] = memory_.Read16(2 * i);
  thread_.Start([this] { Service(); });
}

DiscLocalModule::~DiscLocalModule() {
  if (g_watcher.load() == this) {
    g_watchedPage.store(0);
    g_watcher.store(nullptr);
  }
  thread_.Stop();
}

void DiscLocalModule::Service() {
  if (!ok()) return;
  std::lock_guard<std::mutex> lock(serviceMu_);
  // The pass sees the host's writes since the last one without their order;
  // a reset, which the host waits for, comes after all the others. The reset
  // word is loaded first: stores become visible in program order on this
  // processor, so every write the host made before its reset is seen by the
  // loads that follow, and none is taken after the reset that followed it.
  constexpr unsigned kReset = offsetof(t_zav_discr_reg, reset) / 2;
  const uint16_t reset = memory_.LoadAcquire16(2 * kReset);
  for (unsigned i = 0; i < kWords; ++i) {
    if (i == kReset) continue;
    const uint16_t now = memory_.Load16(2 * i);
    if (now == published_[i]) continue;
    model_.HostWrite(2 * i, now);
    published_[i] = now;
  }
  if (reset != published_[kReset]) {
    model_.HostWrite(2 * kReset, reset);
    published_[kReset] = reset;
  }
  // A host write that lands between the pass's look and its store fails the
  // exchange and is taken at the next pass.
  for (unsigned i = 0; i < kWords; ++i) {
    uint16_t expected = published_[i];
    const uint16_t view = model_.HostView(2 * i);
    if (view == expected) continue;
    if (memory_.Replace16(2 * i, expected, view)) published_[i] = view;
  }
}

void DiscLocalModule::Settled() { thread_.WaitPasses(2); }

}  // namespace zavsim
