// test_kerneldma.cpp: DMA of the local boards against the driver stand-in:
// heads, bodies and tails checked byte for byte in the simulated memory,
// the driver calls they make, repeat codes and refusals.
#include "kernelirq.h"

#include <errno.h>
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernelboard.h"
#include "kerneldev.h"
#include "zolterrcodes.h"

namespace {

// Used as driverPosition for cases whose bytes must all move through the mapping, so the driver
// log must hold no seek, read or write.
constexpr uint64_t kNoDriver = ~uint64_t{0};

// One transfer and what it must produce: bank and offset on device 0, length in bytes, and repeat
// (0 for a plain run of addresses, otherwise the 2, 4 or 8 byte FIFO unit the card address keeps
// repeating). The last two fields give the one driver seek position and transfer length expected,
// if any.
struct DmaCase {
  const char* name;
  int bank;
  uint32_t offset;
  uint32_t length;
  int repeat;
  uint64_t driverPosition;  // kNoDriver: everything through the mapping
  uint32_t driverLength;
};

// Worked split: offset 0x103 with length 16 gives a head 0x103–0x107 up to the 8-byte boundary, an
// 8-byte body moved through the mapping and a 3-byte tail, while 0x101 with 32 leaves a 24-byte
// body for the driver. Bank 5 positions are offset plus 0x11000 (0x104 gives a 4-byte head, then a
// seek to 0x11108); bank 6 adds 0x21100. FIFO cases carry the repeat code above bit 32.
const DmaCase kCases[] = {
    {"aligned 24 bytes: one driver transfer", 0, 0x100, 24, 0, 0x100, 24},
    {"aligned 8 bytes: 16-bit accesses only", 0, 0x108, 8, 0, kNoDriver, 0},
    {"head of 5, mapped body of 8, tail of 3", 0, 0x103, 16, 0, kNoDriver, 0},
    {"head of 7, driver body, tail of 1", 0, 0x101, 32, 0, 0x108, 24},
    {"4-byte head then 16 by the driver", 5, 0x104, 20, 0, 0x11108, 16},
    {"any length: body of 8 and tail of 5", 5, 0x200, 13, 0, kNoDriver, 0},
    {"any length: head of 6 and tail of 7", 5, 0x202, 13, 0, kNoDriver, 0},
    {"any length: head, driver body, tail", 5, 0x201, 29, 0, 0x11208, 16},
    {"tail alone", 8, 0x10, 3, 0, kNoDriver, 0},
    {"bank off a page: driver", 6, 0x10, 24, 0, 0x21110, 24},
    {"bank off a page: head, driver, tail", 6, 0x14, 24, 0, 0x21118, 16},
    {"16-bit FIFO, three units", 0, 0x300, 6, 2, kNoDriver, 0},
    {"16-bit FIFO, units then driver", 0, 0x300, 22, 2, (2ull << 32) | 0x300, 16},
    {"32-bit FIFO, unit then mapped body", 0, 0x310, 12, 4, kNoDriver, 0},
    {"64-bit FIFO by the driver", 0, 0x320, 16, 8, (8ull << 32) | 0x320, 16},
    {"64-bit FIFO, mapped body", 0, 0x328, 8, 8, kNoDriver, 0},
    {"16-bit FIFO, mapped body", 0, 0x330, 8, 2, kNoDriver, 0},
    {"nothing to move", 0, 0x400, 0, 0, kNoDriver, 0},
    {"last bytes of the bank", 0, 0x7FF8, 8, 0, kNoDriver, 0},
    {"a long stretch", 0, 0x1000, 4096, 0, 0x1000, 4096},
};

// Bytes per bank index. Banks 0, 5, 6 and 8 are mapped in SetUp; bank 1 has a length but stays
// unmapped so refusals can reach it; zero marks banks these tests never read.
const uint32_t kBankLength[ZAV_BANKS] = {0x8000, 0x8000, 0, 0, 0x200, 0x1000, 0x400, 0, 0x1000};

class KernelDma : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no case runs on a half-built board.
  void SetUp() override {
    ASSERT_EQ(LoadBoard(kTwoCarriers), "");
    ASSERT_EQ(OpenKernelDevice(0), 0);
    for (int bank : {0, 5, 6, 8}) {
      void* p = nullptr;
      ASSERT_EQ(MapMemory(0, &p, bank), 0);
    }
  }
  void TearDown() override { CloseAllKernelDevices(); }

  // Reads the stored bytes of a bank directly rather than through the DMA calls under test, so
  // comparisons see what really landed.
  static std::vector<uint8_t> Bank(int bank) {
    std::vector<uint8_t> bytes(kBankLength[bank]);
    zavlink_read_bank(0, bank, 0, bytes.data(), bytes.size());
    return bytes;
  }

  // The driver's part of the log since `from`: a seek and a transfer.
  static void ExpectDriverCalls(uint32_t from, const DmaCase& c, uint32_t op) {
    // Keeps only seek, read and write entries, so other logged requests cannot upset the count of
    // two.
    std::vector<zavlink_log_entry> log;
    for (const zavlink_log_entry& e : LogSince(from)) {
      if (e.op == ZAVLINK_OP_SEEK || e.op == ZAVLINK_OP_READ || e.op == ZAVLINK_OP_WRITE)
        log.push_back(e);
    }
    if (c.driverPosition == kNoDriver) {
      EXPECT_TRUE(log.empty());
      return;
    }
    // A driver part must be exactly one seek to the expected position, then one transfer whose
    // requested length and returned count both equal the body length.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].op, uint32_t{ZAVLINK_OP_SEEK});
    EXPECT_EQ(log[0].pos, c.driverPosition);
    EXPECT_EQ(log[1].op, op);
    EXPECT_EQ(log[1].length, c.driverLength);
    EXPECT_EQ(log[1].result, static_cast<int32_t>(c.driverLength));
  }
};

TEST_F(KernelDma, ReadsDeliverExactlyTheRequestedBytes) {
  for (const DmaCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case refills its bank from a fixed seed, so the reference copy is known before the
    // transfer.
    const std::vector<uint8_t> ref = FillBank(0, c.bank, kBankLength[c.bank], 0x31);
    // Sixteen 0xEE guard bytes past the length catch a read that stores beyond what was asked.
    std::vector<uint8_t> buffer(c.length + 16, 0xEE);
    // Marks the log so only this transfer's driver calls are checked.
    const uint32_t from = zavlink_log_count();
    // The card address is a pointer whose value is the offset inside the bank.
    ASSERT_EQ(PerformRepetitiveDMARead(0, c.bank, buffer.data(), c.length,
                                       reinterpret_cast<BYTE*>(uintptr_t{c.offset}), c.repeat),
              0);
    ExpectDriverCalls(from, c, ZAVLINK_OP_READ);
    for (uint32_t i = 0; i < c.length; ++i) {
      // A FIFO register gives its one unit again and again.
      const uint32_t at = c.repeat == 0 ? c.offset + i : c.offset + i % c.repeat;
      ASSERT_EQ(buffer[i], ref[at]) << "byte " << i;
    }
    for (uint32_t i = c.length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    EXPECT_EQ(Bank(c.bank), ref);  // reading stores nothing
  }
}

TEST_F(KernelDma, WritesStoreExactlyTheRequestedBytes) {
  for (const DmaCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> want = FillBank(0, c.bank, kBankLength[c.bank], 0x52);
    std::vector<uint8_t> source(c.length);
    // Source bytes 0x80, 0x83, 0x86, … all differ from their neighbours, so a shifted or reordered
    // copy shows.
    for (uint32_t i = 0; i < c.length; ++i) source[i] = static_cast<uint8_t>(0x80 + i * 3);
    const uint32_t from = zavlink_log_count();
    ASSERT_EQ(PerformRepetitiveDMAWrite(0, c.bank, source.data(), c.length,
                                        reinterpret_cast<BYTE*>(uintptr_t{c.offset}), c.repeat),
              0);
    ExpectDriverCalls(from, c, ZAVLINK_OP_WRITE);
    // A zero-length case must leave the bank exactly as filled.
    if (c.length == 0) {
      // nothing moves
    } else if (c.repeat == 0) {
      memcpy(want.data() + c.offset, source.data(), c.length);
    } else {
      // Every unit lands on the one register; the last one stays.
      memcpy(want.data() + c.offset, source.data() + c.length - c.repeat, c.repeat);
    }
    const std::vector<uint8_t> got = Bank(c.bank);
    // Comparing the whole bank also catches stray stores outside the requested range.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "offset " << i;
  }
}

// The forms without a repeat code must move 40 bytes at 0x200 in order. Inverting the buffer
// before writing it back makes every stored byte differ from the fill.
TEST_F(KernelDma, ThePlainFormsAdvanceTheCardAddress) {
  const std::vector<uint8_t> ref = FillBank(0, 0, kBankLength[0], 0x11);
  std::vector<uint8_t> buffer(40);
  ASSERT_EQ(PerformDMARead(0, 0, buffer.data(), 40, reinterpret_cast<BYTE*>(uintptr_t{0x200})), 0);
  EXPECT_EQ(0, memcmp(buffer.data(), ref.data() + 0x200, 40));
  for (uint8_t& b : buffer) b = static_cast<uint8_t>(~b);
  ASSERT_EQ(PerformDMAWrite(0, 0, buffer.data(), 40, reinterpret_cast<BYTE*>(uintptr_t{0x200})), 0);
  std::vector<uint8_t> want = ref;
  memcpy(want.data() + 0x200, buffer.data(), 40);
  EXPECT_EQ(Bank(0), want);
}

TEST_F(KernelDma, BadRequestsAreRefusedBeforeAnythingMoves) {
  struct Refusal {
    const char* name;
    int dev, bank;
    uint32_t offset, length;
    int repeat;
    int want;
  };
  // Read and write must give the same code for each entry. Bank 0 rejects length 13 that bank 5
  // accepts. Zero length is refused at 0x101 but accepted at 0x400 in the cases above.
  const Refusal refusals[] = {
      {"device -1", -1, 0, 0, 16, 0, ekernelbadparam},
      {"device 32", 32, 0, 0, 16, 0, ekernelbadparam},
      {"bank 9", 0, 9, 0, 16, 0, ekernelbadparam},
      {"bank -1", 0, -1, 0, 16, 0, ekernelbadparam},
      {"repeat code 1", 0, 0, 0, 16, 1, eDmaBadRequest},
      {"repeat code 3", 0, 0, 0, 16, 3, eDmaBadRequest},
      {"repeat code 16", 0, 0, 0, 16, 16, eDmaBadRequest},
      {"length 13 on a type 4 module", 0, 0, 0, 13, 0, eDmaBadRequest},
      {"odd length, 16-bit units", 0, 0, 0, 5, 2, eDmaBadRequest},
      {"length 6, 32-bit units", 0, 0, 0, 6, 4, eDmaBadRequest},
      {"length 0 off an 8-byte position", 0, 0, 0x101, 0, 0, eDmaBadRequest},
      {"head longer than the length", 5, 5, 0x201, 3, 0, eDmaBadRequest},
      {"past the end of the bank", 0, 0, 0x7FF8, 16, 0, eDmaBadRequest},
      {"FIFO register past the end", 0, 0, 0x8000, 16, 8, eDmaBadRequest},
      {"16-bit FIFO at an odd offset", 0, 0, 0x301, 6, 2, eDmaBadRequest},
      {"32-bit FIFO between two registers", 0, 0, 0x312, 12, 4, eDmaBadRequest},
      {"32-bit FIFO between two, driver body", 0, 0, 0x302, 20, 4, eDmaBadRequest},
      {"64-bit FIFO between two registers", 0, 0, 0x324, 8, 8, eDmaBadRequest},
      {"64-bit FIFO between two, driver body", 0, 0, 0x324, 16, 8, eDmaBadRequest},
      {"FIFO tail past the end", 0, 8, 0xFF8, 13, 8, eDmaBadRequest},
      {"device not open", 3, 0, 0, 16, 0, ekerneldevicenotopen},
      {"unmapped bank, mapped body", 0, 1, 0x10, 8, 0, ekernelcantmap},
      {"unmapped bank, head", 0, 1, 0x14, 24, 0, ekernelcantmap},
      {"unmapped bank, driver body", 0, 1, 0x10, 32, 0, ekernelcantmap},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> ref = FillBank(0, 0, kBankLength[0], 0x44);
    std::vector<uint8_t> buffer(64, 0xEE);
    const uint32_t from = zavlink_log_count();
    EXPECT_EQ(PerformRepetitiveDMARead(r.dev, r.bank, buffer.data(), r.length,
                                       reinterpret_cast<BYTE*>(uintptr_t{r.offset}), r.repeat),
              r.want);
    EXPECT_EQ(PerformRepetitiveDMAWrite(r.dev, r.bank, buffer.data(), r.length,
                                        reinterpret_cast<BYTE*>(uintptr_t{r.offset}), r.repeat),
              r.want);
    // Buffer untouched and bank 0 unchanged: the refusal came before any byte moved.
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xEE));
    EXPECT_EQ(Bank(0), ref);
    // No new log entry at all, so nothing was asked of the driver.
    EXPECT_EQ(zavlink_log_count(), from);
  }
  BYTE byte = 0;
  // A null buffer with a nonzero length is a parameter error, while zero length with card offset 0
  // succeeds and moves nothing.
  EXPECT_EQ(PerformDMARead(0, 0, nullptr, 8, nullptr), ekernelbadparam);
  EXPECT_EQ(PerformDMARead(0, 0, &byte, 0, nullptr), 0);
}

TEST_F(KernelDma, ADriverCountOtherThanTheBodyFails) {
  struct CountCase {
    const char* name;
    int op;
    bool byErrno;
    int value;
  };
  const CountCase cases[] = {
      {"short read", ZAVLINK_OP_READ, false, -8},
      {"short write", ZAVLINK_OP_WRITE, false, -16},
      {"nothing written", ZAVLINK_OP_WRITE, false, -32},
      {"failed read", ZAVLINK_OP_READ, true, EIO},
      {"failed write", ZAVLINK_OP_WRITE, true, EFAULT},
      {"failed seek", ZAVLINK_OP_SEEK, true, EINVAL},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Arms a fault on one driver operation, either as an errno or as a replaced returned count.
    if (c.byErrno) zavlink_inject_errno(0, c.op, c.value, 2);
    else zavlink_inject_count(0, c.op, c.value, 2);
    std::vector<uint8_t> buffer(32);
    // A seek fault is exercised by both directions, a read or write fault only by its own. 32
    // bytes at offset 0 are all body, so each byte goes through one seek and one driver transfer.
    if (c.op != ZAVLINK_OP_WRITE) {
      // A failed seek, a failed transfer and a count other than the body length all come back as
      // eDmaCountMismatch.
      EXPECT_EQ(PerformDMARead(0, 0, buffer.data(), 32, nullptr), eDmaCountMismatch);
    }
    if (c.op != ZAVLINK_OP_READ) {
      EXPECT_EQ(PerformDMAWrite(0, 0, buffer.data(), 32, nullptr), eDmaCountMismatch);
    }
    // Clearing faults and then reading again shows the injected fault does not carry into the next
    // case.
    zavlink_clear_faults();
    EXPECT_EQ(PerformDMARead(0, 0, buffer.data(), 32, nullptr), 0);
  }
  // Bytes moved by a head before a failing body stay moved.
  std::vector<uint8_t> want = FillBank(0, 0, kBankLength[0], 0x66);
  const uint8_t source[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  zavlink_inject_errno(0, ZAVLINK_OP_WRITE, EIO, 1);
  // 24 bytes at 0x504 split into a 4-byte head 0x504–0x507, a 16-byte driver body at 0x508 and a
  // 4-byte tail. The body fails, so only the head is stored and the tail is never written.
  EXPECT_EQ(PerformDMAWrite(0, 0, const_cast<BYTE*>(source), 24,
                            reinterpret_cast<BYTE*>(uintptr_t{0x504})),
            eDmaCountMismatch);
  memcpy(want.data() + 0x504, source, 4);
  EXPECT_EQ(Bank(0), want);
}

// Three threads read 64-byte driver bodies at 0x0, 0x2000 and 0x4000, 300 times each. A seek from
// one thread landing between another's seek and read would return bytes from the wrong offset and
// count as a mismatch.
TEST_F(KernelDma, TransfersFromSeveralThreadsOnOneDeviceDoNotMixTheirSeeks) {
  const std::vector<uint8_t> ref = FillBank(0, 0, kBankLength[0], 0x77);
  auto reader = [&](uint32_t offset, int* mismatches) {
    std::vector<uint8_t> buffer(64);
    for (int i = 0; i < 300; ++i) {
      if (PerformDMARead(0, 0, buffer.data(), 64, reinterpret_cast<BYTE*>(uintptr_t{offset})) !=
              0 ||
          memcmp(buffer.data(), ref.data() + offset, 64) != 0)
        ++*mismatches;
    }
  };
  // Each thread writes only its own counter, and the counters are read after join.
  int bad[3] = {0, 0, 0};
  std::thread a(reader, 0x0, &bad[0]);
  std::thread b(reader, 0x2000, &bad[1]);
  std::thread c(reader, 0x4000, &bad[2]);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(bad[0] + bad[1] + bad[2], 0);
}

}  // namespace
