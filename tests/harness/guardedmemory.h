// guardedmemory.h: a block of memory whose last byte is followed by an
// inaccessible guard, so that any access past its end faults at once (in
// every build, sanitizers or not). The bytes of its first page before the
// block are poisoned for AddressSanitizer where it runs. Header only: the
// tests and the fuzz targets both use it.
#ifndef ZAV_TESTS_HARNESS_GUARDEDMEMORY_H
#define ZAV_TESTS_HARNESS_GUARDEDMEMORY_H

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

class GuardedMemory {
 public:
  // `bytes` usable bytes, zeroed, followed by `guard` inaccessible bytes.
  explicit GuardedMemory(size_t bytes, size_t guard = 1u << 18) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    data_pages_ = (bytes + page - 1) / page * page;
    total_ = data_pages_ + (guard + page - 1) / page * page;
    void* m = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return;
    if (mprotect(m, data_pages_, PROT_READ | PROT_WRITE) != 0) {
      munmap(m, total_);
      return;
    }
    map_ = static_cast<uint8_t*>(m);
    data_ = map_ + data_pages_ - bytes;
    ASAN_POISON_MEMORY_REGION(map_, static_cast<size_t>(data_ - map_));
  }
  ~GuardedMemory() {
    if (map_ == nullptr) return;
    ASAN_UNPOISON_MEMORY_REGION(map_, static_cast<size_t>(data_ - map_));
    munmap(map_, total_);
  }
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  bool ok() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  size_t size() const { return bytes_; }

 private:
  size_t bytes_;
  size_t data_pages_ = 0;
  size_t total_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
};

#endif  // ZAV_TESTS_HARNESS_GUARDEDMEMORY_H
