// disclocal.cpp: the discrete module model on a bank of the kernel driver
// stand-in.
#include "disclocal.h"

#include <errno.h>
#include <stddef.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>

#include "zavlink.h"

namespace zavsim {

namespace {

constexpr uint64_t kPage = 4096;
constexpr auto kServicePeriod = std::chrono::microseconds(200);
constexpr unsigned kWords = kDiscRegisterBytes / 2;

}  // namespace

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
  // a reset, which the host waits for, comes after all the others.
  constexpr unsigned kReset = offsetof(t_zav_discr_reg, reset) / 2;
  for (unsigned k = 0; k < kWords; ++k) {
    const unsigned i = k == kWords - 1 ? kReset : (k >= kReset ? k + 1 : k);
    const uint16_t now = Load(2 * i);
    if (now == published_[i]) continue;
    model_.HostWrite(2 * i, now);
    published_[i] = now;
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
