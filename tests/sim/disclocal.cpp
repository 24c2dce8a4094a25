// disclocal.cpp: the discrete module model on a bank of the kernel driver
// stand-in.
#include "disclocal.h"

#include <errno.h>
#include <stddef.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "zavlink.h"

namespace zavsim {

namespace {

constexpr uint64_t kPage = 4096;
constexpr auto kServicePeriod = std::chrono::microseconds(200);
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
  t_stepOffset = (at >= block && at < block + kDiscRegisterBytes) ? static_cast<int64_t>(at - block) : -2;
  static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

void OnTrap(int sig, siginfo_t* info, void* uc) {
  if (t_stepOffset == -1) return Chain(g_oldTrap, sig, info, uc);
  static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
  const int64_t offset = t_stepOffset;
  t_stepOffset = -1;
  if (DiscLocalModule* m = g_watcher.load(); m != nullptr && offset >= 0) m->HostAccessed(static_cast<uint32_t>(offset));
  if (const uintptr_t page = g_watchedPage.load()) mprotect(reinterpret_cast<void*>(page), kPage, PROT_NONE);
}

}  // namespace

bool DiscLocalModule::WatchHostReads(void* hostBlock) {
  if (regs_ == nullptr || hostBlock == nullptr) return false;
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
  if (before != 0 && before != page) mprotect(reinterpret_cast<void*>(before), kPage, PROT_READ | PROT_WRITE);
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
                      uint32_t{offsetof(t_zav_discr_reg, fifoUsage)}, uint32_t{offsetof(t_zav_discr_reg, fifoStatus)}}) {
    const uint16_t view = model_.HostView(at);
    __atomic_store_n(&regs_[at / 2], view, __ATOMIC_RELAXED);
    published_[at / 2] = view;
  }
}

DiscLocalModule::DiscLocalModule(int dev, int bank, uint64_t phys, const DiscModelConfig& config) : model_(config) {
  char path[32];
  snprintf(path, sizeof path, "/dev/zavlink%d", dev);
  // The stand-in hands out a descriptor of the board's memory file, whose
  // offsets are physical addresses; the mapping outlives the descriptor.
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why_ = std::string("cannot open ") + path + ": " + strerror(errno);
    return;
  }
  const uint64_t first = phys & ~(kPage - 1);
  mapLength_ = static_cast<size_t>(phys - first + kDiscRegisterBytes);
  void* map = mmap(nullptr, mapLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(first));
  const int err = errno;
  close(fd);
  if (map == MAP_FAILED) {
    why_ = std::string("cannot map ") + path + ": " + strerror(err);
    return;
  }
  map_ = map;
  regs_ = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(map) + (phys - first));
  // Power on: the block shows the model before the host looks.
  for (unsigned i = 0; i < kWords; ++i) {
    published_[i] = model_.HostView(2 * i);
    __atomic_store_n(&regs_[i], published_[i], __ATOMIC_RELAXED);
  }
  model_.SetInterruptSink([dev, bank] { zavlink_raise_interrupt(dev, bank); });
  thread_ = std::thread([this] { Run(); });
}

DiscLocalModule::~DiscLocalModule() {
  if (g_watcher.load() == this) {
    g_watchedPage.store(0);
    g_watcher.store(nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(runMu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  model_.SetInterruptSink(nullptr);
  if (map_ != nullptr) munmap(map_, mapLength_);
}

// The host reads and writes the same memory through a mapping of its own:
// relaxed atomics are single 16-bit accesses, as the module's would be.
uint16_t DiscLocalModule::Load(uint32_t offset) const { return __atomic_load_n(&regs_[offset / 2], __ATOMIC_RELAXED); }

void DiscLocalModule::Service() {
  if (regs_ == nullptr) return;
  std::lock_guard<std::mutex> lock(serviceMu_);
  // The pass sees the host's writes since the last one without their order;
  // a reset, which the host waits for, comes after all the others. The reset
  // word is loaded first: stores become visible in program order on this
  // processor, so every write the host made before its reset is seen by the
  // loads that follow, and none is taken after the reset that followed it.
  constexpr unsigned kReset = offsetof(t_zav_discr_reg, reset) / 2;
  const uint16_t reset = __atomic_load_n(&regs_[kReset], __ATOMIC_ACQUIRE);
  for (unsigned i = 0; i < kWords; ++i) {
    if (i == kReset) continue;
    const uint16_t now = Load(2 * i);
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
    if (__atomic_compare_exchange_n(&regs_[i], &expected, view, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
      published_[i] = view;
  }
}

void DiscLocalModule::Settled() {
  std::unique_lock<std::mutex> lock(runMu_);
  const uint64_t until = passes_ + 2;
  wake_.wait(lock, [&] { return passes_ >= until || stop_; });
}

void DiscLocalModule::Run() {
  std::unique_lock<std::mutex> lock(runMu_);
  while (!stop_) {
    lock.unlock();
    Service();
    lock.lock();
    ++passes_;
    wake_.notify_all();
    wake_.wait_for(lock, kServicePeriod, [this] { return stop_; });
  }
}

}  // namespace zavsim
