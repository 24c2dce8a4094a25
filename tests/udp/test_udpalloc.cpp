// test_udpalloc.cpp: requests that succeed allocate nothing on the heap: the
// channel builds every message in its own fixed buffers.
#include "udpchannel.h"

#include <stdlib.h>

#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "simudp.h"

namespace {
// Counts the allocations of each thread, so that the simulated device's own
// thread does not count.
thread_local long t_allocations = 0;

[[gnu::noinline]] void* Allocate(size_t size) {
  ++t_allocations;
  if (void* p = malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* p) noexcept { free(p); }
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

TEST(UdpAllocations, SuccessfulRequestsAllocateNothing) {
  InitOptions();
  zavsim::UdpSim sim;
  ASSERT_TRUE(sim.ok()) << sim.why();
  CLinuxNicHost2Dpr ch("127.0.0.1", sim.port(), "0.0.0.0", 0);
  ASSERT_FALSE(!ch);
  std::vector<WORD> words(32768);
  std::vector<DWORD> dwords(1000);
  ch.ReadWordFromDpr(0, 0);  // warm-up: first-use allocations of the runtime

  const long before = t_allocations;
  for (int i = 0; i < 100; ++i) {
    ch.ReadWordFromDpr(1, 2 * i);
    ch.ReadByteFromDpr(1, i);
    ch.ReadDWordFromDpr(1, 4 * i);
    ch.WriteWordToDpr(2, 2 * i, static_cast<WORD>(i));
  }
  for (int i = 0; i < 10; ++i) {
    ch.ReadWordBufferFromDpr(3, 0, words.data(), 720, 0);
    ch.ReadWordBufferFromDpr(3, 0, words.data(), 32768, 0);  // 64 KiB in chunks
    ch.WriteDWordBufferToDpr(4, 0, dwords.data(), 1000, 0);
  }
  EXPECT_EQ(ch.GetLastError(), 0);
  EXPECT_EQ(t_allocations - before, 0);
}

}  // namespace
