// boardlocal.cpp: opening a local carrier for one call of the board API.
#include "boardlocal.h"

#include "kerneldev.h"
#include "zavzolt.h"

namespace {

// The board's own registers; a register bank shorter than this is not a
// carrier's, and nothing the API reads lies beyond it.
constexpr uint64_t kBoardRegisterBytes = 256;

}  // namespace

uint64_t MappedBankLength(int dev, int bank) {
  if (dev < 0 || dev >= ZAV_KERNEL_DEVICES || bank < 0 || bank >= ZAV_BANKS) return 0;
  const t_devinfo& e = DevInfo[dev];
  if (!e.fDeviceOpen || e.physMem[bank] == nullptr) return 0;
  return e.dwLength[bank] - e.dwPhysAdjustFactor[bank];
}

bool FitsInBank(uint64_t offset, uint64_t count, uint64_t width, uint64_t length) {
  return offset <= length && count <= (length - offset) / width;
}

LocalCarrier::~LocalCarrier() {
  if (dev_ >= 0) CloseKernelDevice(dev_);
}

int LocalCarrier::Open(WORD dev, bool verify) {
  int rc = OpenKernelDevice(dev);
  if (rc != 0) return rc;
  dev_ = dev;
  void* block = nullptr;
  rc = MapMemory(dev, &block, ZAV_CARRIER_BANK);
  if (rc != 0) return rc;
  length_ = MappedBankLength(dev, ZAV_CARRIER_BANK);
  if (length_ < kBoardRegisterBytes) return ekernelcantmap;
  regs_ = static_cast<t_globalRegsZolt*>(block);
  return verify ? VerifyZoltSeriesBoard(regs_) : 0;
}
