// a429local.cpp: the firmware model on a bank of the kernel driver stand-in.
#include "a429local.h"

#include <errno.h>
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

}  // namespace

A429BankMemory::A429BankMemory(int dev, int bank, uint64_t phys, uint32_t length) : dev_(dev), bank_(bank) {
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
  mapLength_ = static_cast<size_t>(phys - first + length);
  void* map = mmap(nullptr, mapLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(first));
  const int err = errno;
  close(fd);
  if (map == MAP_FAILED) {
    why_ = std::string("cannot map ") + path + ": " + strerror(err);
    return;
  }
  map_ = map;
  base_ = static_cast<uint8_t*>(map) + (phys - first);
  length_ = length;
}

A429BankMemory::~A429BankMemory() {
  if (map_ != nullptr) munmap(map_, mapLength_);
}

uint16_t* A429BankMemory::At(uint32_t offset) const {
  offset &= ~1u;
  if (base_ == nullptr || static_cast<uint64_t>(offset) + 2 > length_) return nullptr;
  return reinterpret_cast<uint16_t*>(base_ + offset);
}

// The host reads and writes the same memory through a mapping of its own:
// relaxed atomics are single 16-bit accesses, as the module's would be.
uint16_t A429BankMemory::Read16(uint32_t offset) {
  uint16_t* p = At(offset);
  return p == nullptr ? 0 : __atomic_load_n(p, __ATOMIC_RELAXED);
}

void A429BankMemory::Write16(uint32_t offset, uint16_t value) {
  if (uint16_t* p = At(offset)) __atomic_store_n(p, value, __ATOMIC_RELAXED);
}

void A429BankMemory::WriteWords(uint32_t offset, const uint16_t* words, size_t n) {
  for (size_t i = 0; i < n; ++i) Write16(static_cast<uint32_t>(offset + 2 * i), words[i]);
}

void A429BankMemory::RaiseInterrupt() { zavlink_raise_interrupt(dev_, bank_); }

A429LocalModule::A429LocalModule(int dev, int bank, uint64_t phys, uint32_t length, const A429ModelConfig& config,
                                 bool runThread)
    : memory_(dev, bank, phys, length), model_(memory_, config) {
  if (!memory_.ok()) return;
  model_.PowerOn();
  enabledSeen_ = memory_.Read16(offsetof(GLOBAL, ch_enable));
  transmitSeen_ = memory_.Read16(offsetof(GLOBAL, ch_xmt_rcv));
  if (runThread) thread_ = std::thread([this] { Run(); });
}

A429LocalModule::~A429LocalModule() {
  {
    std::lock_guard<std::mutex> lock(runMu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void A429LocalModule::Service() {
  std::lock_guard<std::mutex> lock(serviceMu_);
  model_.OnSoftReset(memory_.Read16(offsetof(GLOBAL, soft_reset)));
  const uint16_t enabled = memory_.Read16(offsetof(GLOBAL, ch_enable));
  const uint16_t transmit = memory_.Read16(offsetof(GLOBAL, ch_xmt_rcv));
  if (enabled != enabledSeen_ || transmit != transmitSeen_) {
    enabledSeen_ = enabled;
    transmitSeen_ = transmit;
    model_.OnChannelMasks();
  }
  model_.OnBoardReadyRead(0);
}

void A429LocalModule::Run() {
  std::unique_lock<std::mutex> lock(runMu_);
  while (!stop_) {
    lock.unlock();
    Service();
    lock.lock();
    wake_.wait_for(lock, kServicePeriod, [this] { return stop_; });
  }
}

}  // namespace zavsim
