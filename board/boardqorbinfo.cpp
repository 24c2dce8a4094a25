// boardqorbinfo.cpp: the remote-information cache and the extended
// description of a remote device.
//
// An entry is taken only once both reads of the device's register block
// have succeeded, so a device that does not answer is asked again at the
// next lookup, and a failure half-way leaves every entry as it was.
#include "boardqorbinfo.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "boardqorbinfo_testhooks.h"
#include "bridgeio.h"
#include "carrierfacts.h"
#include "zavzolt.h"

t_INSTANCE_ZAVQORBINFO zavQorbInfo[ZAV_ZOLT_QORB_INFO_ENTRIES];

namespace {

constexpr WORD kNoDevice = 0xFFFF;

// Words read at a lookup: the board's registers (bytes 0-63) and the remote
// control block (bytes 256-511).
constexpr DWORD kBoardWords = 32;
constexpr DWORD kControlOffset = 256;
constexpr DWORD kControlWords = 128;

std::mutex cacheLock;  // guards zavQorbInfo and the first-use flag
bool firstUse = true;

void PrepareEntries() {
  for (t_INSTANCE_ZAVQORBINFO& e : zavQorbInfo) {
    memset(&e, 0, sizeof e);
    e.device_num = kNoDevice;
  }
  firstUse = false;
}

BYTE High(WORD w) { return static_cast<BYTE>(w >> 8); }
BYTE Low(WORD w) { return static_cast<BYTE>(w & 0xFF); }

void Fill(t_INSTANCE_ZAVQORBINFO& e, WORD dev, const WORD* board, const WORD* control) {
  memset(&e, 0, sizeof e);
  e.device_num = dev;
  e.boardSigId = board[0];
  e.clocksourceSelect = board[8];
  e.fpgaRevision = board[16];
  e.boardType = board[25];
  for (int m = 0; m < 4; ++m) {
    e.moduleInfo[m] = board[4 + m] & kModuleInfoTypeMask;
    const WORD upper = board[28 + m] & kModuleInfoTypeMask;
    e.moduleInfo[4 + m] = upper == 0 ? WORD{ZAVZOLT_MODTYPE_NONE} : upper;
  }
  t_INSTANCE_EXTENDED_ZAVQORBINFO& x = e.extendedQorbInfo;
  x.CommOptions = DWORD{control[3]} << 16 | control[2];
  x.SerialNumber = control[7];
  // Two 16-bit numbers may need 12 bytes and the field has 10: the text is
  // made whole, then cut to the field.
  char fw[16];
  snprintf(fw, sizeof fw, "%d.%d", control[14], control[15]);
  memcpy(x.QorbControlFwStr, fw, strnlen(fw, sizeof x.QorbControlFwStr - 1));
  x.OptionsReg = control[24];
  snprintf(x.MACaddrStr, sizeof x.MACaddrStr, "%02X:%02X:%02X:%02X:%02X:%02X", High(control[113]),
           Low(control[113]), High(control[114]), Low(control[114]), High(control[115]),
           Low(control[115]));
  snprintf(x.IPaddrStr, sizeof x.IPaddrStr, "%d.%d.%d.%d", High(control[120]), Low(control[120]),
           High(control[121]), Low(control[121]));
  e.allocatedUIhandle = 1;
  e.validQorbInfo = 1;
}

// Lookup under cacheLock.
int LookupLocked(WORD dev) {
  if (firstUse) PrepareEntries();
  int free = -1;
  for (int i = 0; i < ZAV_ZOLT_QORB_INFO_ENTRIES; ++i) {
    const t_INSTANCE_ZAVQORBINFO& e = zavQorbInfo[i];
    if (e.allocatedUIhandle == 1 && e.validQorbInfo == 1 && e.device_num == dev) return i;
    if (e.allocatedUIhandle == 0 && free < 0) free = i;
  }
  if (free < 0) return edevtoomany;
  WORD board[kBoardWords] = {};
  WORD control[kControlWords] = {};
  int rc = PeekWORDBuffer_Zolt(dev, 0, board, kBoardWords);
  if (rc == 0) rc = PeekWORDBuffer_Zolt(dev, kControlOffset, control, kControlWords);
  if (rc != 0) return rc;
  Fill(zavQorbInfo[free], dev, board, control);
  return free;
}

}  // namespace

void ResetQorbInfoCacheForTest() {
  std::lock_guard<std::mutex> lock(cacheLock);
  PrepareEntries();
}

int GetQorbInfo(WORD dev, t_INSTANCE_ZAVQORBINFO* info) {
  std::lock_guard<std::mutex> lock(cacheLock);
  const int index = LookupLocked(dev);
  if (index < 0) return index;
  if (zavQorbInfo[index].validQorbInfo != 1) return eQorbInfoInvalid;
  *info = zavQorbInfo[index];
  return 0;
}

void NoteQorbTimeTagSource(WORD dev, WORD source) {
  std::lock_guard<std::mutex> lock(cacheLock);
  if (firstUse) return;
  for (t_INSTANCE_ZAVQORBINFO& e : zavQorbInfo) {
    if (e.allocatedUIhandle == 1 && e.device_num == dev) e.clocksourceSelect = source;
  }
}

extern "C" {

int Lookup_Qorb_Info_Zolt(WORD dev) {
  std::lock_guard<std::mutex> lock(cacheLock);
  return LookupLocked(dev);
}

int Get_Extended_Qorb_Info(WORD dev, t_INSTANCE_EXTENDED_ZAVQORBINFO* pExtendedQorbInfo) {
  if (pExtendedQorbInfo == nullptr) return ekernelbadparam;
  memset(pExtendedQorbInfo, 0, sizeof *pExtendedQorbInfo);
  if (!b2drmIsRemoteDevice(dev)) return eNotQorbDevice;
  t_INSTANCE_ZAVQORBINFO info;
  const int rc = GetQorbInfo(dev, &info);
  if (rc != 0) return rc;
  const t_INSTANCE_EXTENDED_ZAVQORBINFO& x = info.extendedQorbInfo;
  pExtendedQorbInfo->CommOptions = x.CommOptions;
  pExtendedQorbInfo->SerialNumber = x.SerialNumber;
  memcpy(pExtendedQorbInfo->QorbControlFwStr, x.QorbControlFwStr, sizeof x.QorbControlFwStr);
  pExtendedQorbInfo->OptionsReg = x.OptionsReg;
  memcpy(pExtendedQorbInfo->MACaddrStr, x.MACaddrStr, sizeof x.MACaddrStr);
  memcpy(pExtendedQorbInfo->IPaddrStr, x.IPaddrStr, sizeof x.IPaddrStr);
  return 0;
}

}  // extern "C"
