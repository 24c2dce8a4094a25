// mappedbank.cpp: mapping a bank of the kernel driver stand-in.
#include "mappedbank.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "zavlink.h"

namespace zavsim {

namespace {

constexpr uint64_t kPage = 4096;

}  // namespace

MappedBank::MappedBank(int dev, int bank, uint64_t phys, uint32_t length) : dev_(dev), bank_(bank) {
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
  void* map =
      mmap(nullptr, mapLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(first));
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

MappedBank::~MappedBank() {
  if (map_ != nullptr) munmap(map_, mapLength_);
}

uint16_t* MappedBank::At(uint32_t offset) const {
  offset &= ~1u;
  if (base_ == nullptr || static_cast<uint64_t>(offset) + 2 > length_) return nullptr;
  return reinterpret_cast<uint16_t*>(base_ + offset);
}

// Relaxed atomics are single 16-bit accesses, as the module's would be.
uint16_t MappedBank::Load16(uint32_t offset) const {
  uint16_t* p = At(offset);
  return p == nullptr ? 0 : __atomic_load_n(p, __ATOMIC_RELAXED);
}

uint16_t MappedBank::LoadAcquire16(uint32_t offset) const {
  uint16_t* p = At(offset);
  return p == nullptr ? 0 : __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void MappedBank::Store16(uint32_t offset, uint16_t value) {
  if (uint16_t* p = At(offset)) __atomic_store_n(p, value, __ATOMIC_RELAXED);
}

bool MappedBank::Replace16(uint32_t offset, uint16_t expected, uint16_t value) {
  uint16_t* p = At(offset);
  return p != nullptr && __atomic_compare_exchange_n(p, &expected, value, false, __ATOMIC_RELAXED,
                                                     __ATOMIC_RELAXED);
}

void MappedBank::RaiseInterrupt() { zavlink_raise_interrupt(dev_, bank_); }

}  // namespace zavsim
