// boardmodinfo.cpp: which modules a carrier holds: their types, access
// widths, families (Zolt or Quaz) and names, locally from the register
// block and the modules' own memory, remotely from the cache and the
// module's memory through a temporary bridge connection.
#include <string.h>

#include <algorithm>

#include "boardlocal.h"
#include "boardnames.h"
#include "boardqorbinfo.h"
#include "boardremote.h"
#include "bridgeio.h"
#include "kerneldev.h"
#include "zavzolt.h"

namespace {

// Identification word of module 0-7 on a mapped block.
WORD ModuleWord(const LocalCarrier& c, WORD module) {
  return c.Read(CarrierModuleInfoOffset(module));
}

// Types 26 and 28 (AFDX) stand for type 27 when bank 0 carries the mark;
// bank 0 is examined whichever module is asked. *type may already hold the
// type; it changes only to 27. Returns the mapping's result.
int ApplyEthPcieMark(int dev, WORD* type) {
  if (*type != kAfdxRxType && *type != kAfdxTxType) return 0;
  void* bank0 = nullptr;
  const int rc = MapMemory(dev, &bank0, 0);
  if (rc != 0) return rc;
  if (FitsInBank(kEthPcieMarkOffset, 1, sizeof(WORD), MappedBankLength(dev, 0)) &&
      LoadWord(bank0, kEthPcieMarkOffset) == kEthPcieMark) {
    *type = kEthPcieType;
  }
  return 0;
}

// Family of a remote module: read its mark word through a temporary
// connection. Returns the connection's or the read's result; *family is 4,
// or 8 when the mark was read.
int RemoteModuleFamily(WORD dev, WORD module, WORD offset, WORD* family) {
  WORD mark = 0;
  const int rc = RemoteModuleRead(dev, module, offset, &mark, 1, "Get_ZoltModule_Info");
  *family = rc == 0 && mark == kQuazMark ? kQuazFamily : kZoltFamily;
  return rc;
}

int RemoteModuleInfo(WORD dev, WORD module, t_ModuleInfo* info) {
  t_INSTANCE_ZAVQORBINFO cached;
  const int rc = GetQorbInfo(dev, &cached);
  if (rc != 0) return rc;
  info->moduleType = cached.moduleInfo[module] & kModuleInfoTypeMask;
  // The cache keeps only the type bits, so a remote module reports 16.
  info->numOfBitsAccess = 16;
  const WORD offset = ZoltModIdOffset(info->moduleType);
  if (offset == 0) return 0;
  return RemoteModuleFamily(dev, module, offset, &info->moduleFamily);
}

int LocalModuleInfo(WORD dev, WORD module, t_ModuleInfo* info) {
  LocalCarrier c;
  int rc = c.Open(dev);
  if (rc != 0) return rc;
  const WORD word = ModuleWord(c, module);
  info->moduleType = word & kModuleInfoTypeMask;
  rc = ApplyEthPcieMark(dev, &info->moduleType);
  info->numOfBitsAccess = (word & kModuleInfo32BitAccess) ? 32 : 16;
  info->moduleFamily = kZoltFamily;
  const WORD offset = ZoltModIdOffset(info->moduleType);
  if (offset != 0) rc = CheckMQKFlag(dev, module, offset, info);
  return rc;
}

}  // namespace

extern "C" {

int Get_ZoltModule_Type(WORD dev, WORD module_num, WORD* modtype) {
  if (module_num > 7) return emodnum;
  if (modtype == nullptr) return ekernelbadparam;
  if (b2drmIsRemoteDevice(dev)) {
    t_INSTANCE_ZAVQORBINFO cached;
    const int rc = GetQorbInfo(dev, &cached);
    if (rc == 0) *modtype = cached.moduleInfo[module_num];
    return rc;
  }
  LocalCarrier c;
  const int rc = c.Open(dev);
  if (rc != 0) return rc;
  *modtype = ModuleWord(c, module_num) & kModuleInfoTypeMask;
  return ApplyEthPcieMark(dev, modtype);
}

int Get_ZoltModule_Info(WORD dev, WORD module_num, t_ModuleInfo* pModuleInfo) {
  if (module_num > 7) return emodnum;
  if (pModuleInfo == nullptr) return ekernelbadparam;
  memset(pModuleInfo->moduleNameStr, 0, sizeof pModuleInfo->moduleNameStr);
  pModuleInfo->moduleType = kNoModuleType;
  pModuleInfo->moduleFamily = 0;
  pModuleInfo->numOfBitsAccess = 0;
  const int rc = b2drmIsRemoteDevice(dev) ? RemoteModuleInfo(dev, module_num, pModuleInfo)
                                          : LocalModuleInfo(dev, module_num, pModuleInfo);
  if (pModuleInfo->moduleType == 0) pModuleInfo->moduleType = kNoModuleType;
  if (rc == 0) {
    const char* name = ZoltModuleName(pModuleInfo->moduleType, pModuleInfo->moduleFamily);
    memcpy(pModuleInfo->moduleNameStr, name, strnlen(name, sizeof pModuleInfo->moduleNameStr));
  }
  return rc;
}

int CheckMQKFlag(WORD dev, WORD module_num, DWORD_PTR offset, t_ModuleInfo* pModuleInfo) {
  if (pModuleInfo == nullptr) return ekernelbadparam;
  const int bank = ZavBankOfModule(module_num);
  if (bank < 0) return emodnum;
  const WORD width = pModuleInfo->numOfBitsAccess;
  if (width != 16 && width != 32) return 0;
  void* mem = nullptr;
  const int rc = MapMemory(dev, &mem, bank);
  if (rc != 0) return rc;
  const uint64_t length = MappedBankLength(dev, bank);
  // A 32-bit module is read 32 bits wide; its mark is the low half.
  const DWORD_PTR at = offset & ~DWORD_PTR{width == 32 ? 3u : 1u};
  if (!FitsInBank(at, 1, width / 8, length)) return ekernelbadparam;
  const WORD mark = width == 32 ? static_cast<WORD>(LoadDWord(mem, at)) : LoadWord(mem, at);
  if (mark == kQuazMark) pModuleInfo->moduleFamily = kQuazFamily;
  return 0;
}

int Get_ZavModule_Info_Zolt(WORD dev, WORD module_num, t_ZavModuleInfo* pZavModuleInfo,
                            char* pModuleNameStr, int moduleNameStrSize) {
  // A size of 0 or less would have the terminator written before the buffer.
  if (pZavModuleInfo == nullptr || pModuleNameStr == nullptr || moduleNameStrSize <= 0) {
    return ekernelbadparam;
  }
  memset(pModuleNameStr, 0, static_cast<size_t>(moduleNameStrSize));
  pZavModuleInfo->moduleType = kNoModuleType;
  pZavModuleInfo->moduleFamily = 0;
  pZavModuleInfo->numOfBitsAccsess = 0;
  t_ModuleInfo info;
  const int rc = Get_ZoltModule_Info(dev, module_num, &info);
  if (rc < 0) return rc;
  pZavModuleInfo->moduleType = info.moduleType;
  pZavModuleInfo->moduleFamily = info.moduleFamily;
  pZavModuleInfo->numOfBitsAccsess = info.numOfBitsAccess;
  const size_t n =
      std::min<size_t>(static_cast<size_t>(moduleNameStrSize), sizeof info.moduleNameStr);
  memcpy(pModuleNameStr, info.moduleNameStr, n);
  pModuleNameStr[n - 1] = 0;
  return 0;
}

}  // extern "C"
