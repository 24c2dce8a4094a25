// boardident.cpp: which board a device number names, its name, interface
// revision and capabilities, the time-tag source, resets, and peeks and
// pokes of its register block. A local board is opened for each call; a
// remote device is read from the cache and written through temporary
// bridge connections.
#include <string.h>

#include "boardlocal.h"
#include "boardnames.h"
#include "boardqorbinfo.h"
#include "boardremote.h"
#include "bridgeio.h"
#include "carrierfacts.h"
#include "kerneldev.h"
#include "zavzolt.h"

namespace {

constexpr WORD kTimeTagResetBit = 0x10;

// Bit of softwareReset that resets module 0-7: the module's bank, bit 4
// (the carrier's bank) being the time-tag reset.
WORD ModuleResetBit(WORD module) { return static_cast<WORD>(1u << ZavBankOfModule(module)); }

// Board type of a local block: boardType, or the signature's family byte
// when the board reports no type.
WORD LocalBoardType(const LocalCarrier& c) {
  const WORD type = c.Read(ZOLT_REG(boardType));
  return type != 0 ? type : static_cast<WORD>(c.Read(ZOLT_REG(boardSigId)) & 0xFF00);
}

// Writes one register word of a remote device (a temporary connection).
int RemoteWrite(WORD dev, size_t offset, const char* label, WORD value, int handle) {
  return b2drmOpenWriteWORDClose(dev, kCarrierModule, offset, label, value, handle);
}

// Runs `action` on the cached registers of a remote device or on the mapped
// block of a local one.
template <typename Remote, typename Local>
int ReadBoard(WORD dev, Remote remote, Local local) {
  if (b2drmIsRemoteDevice(dev)) {
    t_INSTANCE_ZAVQORBINFO info;
    const int rc = GetQorbInfo(dev, &info);
    return rc != 0 ? rc : remote(info);
  }
  LocalCarrier c;
  const int rc = c.Open(dev);
  return rc != 0 ? rc : local(c);
}

// One register of the board ANDed with `mask`: the cached copy of a remote
// device, the block of a local board.
int ReadBoardRegister(WORD dev, WORD* out, WORD t_INSTANCE_ZAVQORBINFO::*cached, size_t offset,
                      WORD mask) {
  if (out == nullptr) return ekernelbadparam;
  return ReadBoard(
      dev,
      [&](const t_INSTANCE_ZAVQORBINFO& info) {
        *out = info.*cached & mask;
        return 0;
      },
      [&](const LocalCarrier& c) {
        *out = c.Read(offset) & mask;
        return 0;
      });
}

}  // namespace

extern "C" {

BOOL IsQorbFamilyDevice_Zolt(WORD dev) { return b2drmIsRemoteDevice(dev); }

int VerifyZoltSeriesBoard(t_globalRegsZolt* globreg) {
  if (globreg == nullptr) return ekernelcantmap;
  WORD type = LoadWord(globreg, ZOLT_REG(boardType));
  if (type == 0) type = LoadWord(globreg, ZOLT_REG(boardSigId));
  return IsZoltFamilyByte(type >> 8) ? 0 : ekernelnotZoltcard;
}

int Get_ZoltBoard_Type(WORD dev, WORD* boardtype) {
  if (boardtype == nullptr) return ekernelbadparam;
  if (b2drmIsRemoteDevice(dev)) {
    t_INSTANCE_ZAVQORBINFO info;
    const int rc = GetQorbInfo(dev, &info);
    if (rc == 0) *boardtype = info.boardType;
    return rc;
  }
  LocalCarrier c;
  const int rc = c.Open(dev, /*verify=*/false);
  if (rc != 0) return rc;
  const WORD type = LocalBoardType(c);
  if (!IsZoltFamilyByte(type >> 8)) return ekernelnotZoltcard;
  *boardtype = type;
  return 0;
}

int Get_ZoltBoard_Name(WORD dev, char* pBoardName) {
  if (pBoardName == nullptr) return ekernelbadparam;
  WORD type = 0;
  const int rc = Get_ZoltBoard_Type(dev, &type);
  if (rc != 0) {
    strcpy(pBoardName, "No Board Recognized");
    return rc;
  }
  const char* name = ZoltBoardName(type);
  strcpy(pBoardName, name != nullptr ? name : "Unrecognized Board");
  return 0;
}

int Get_UniqueID_PZolt(WORD dev, WORD* pwUniqueID) {
  return ReadBoardRegister(dev, pwUniqueID, &t_INSTANCE_ZAVQORBINFO::boardSigId,
                           ZOLT_REG(boardSigId), 0xF);
}

int Get_ZoltInterface_Rev(WORD dev, WORD* interface_rev) {
  return ReadBoardRegister(dev, interface_rev, &t_INSTANCE_ZAVQORBINFO::fpgaRevision,
                           ZOLT_REG(fpgaRevision), 0xFFFF);
}

int Select_Time_Tag_Source_Zolt(WORD dev, WORD source) {
  if (source > 1) return einvalttagsource;
  if (b2drmIsRemoteDevice(dev)) {
    const int rc = RemoteWrite(dev, ZOLT_REG(clocksourceSelect),
                               "pQorbModuleFour->clocksourceSelect", source, QorbWriteHandle(dev));
    if (rc == 0) NoteQorbTimeTagSource(dev, source);
    return rc;
  }
  LocalCarrier c;
  const int rc = c.Open(dev);
  if (rc != 0) return rc;
  if (IsZavardBoard(c.Read(ZOLT_REG(boardType)))) return enotforzavard;
  c.Write(ZOLT_REG(clocksourceSelect), source);
  return 0;
}

int Get_Time_Tag_Source_Zolt(WORD dev, WORD* source) {
  if (source == nullptr) return ekernelbadparam;
  return ReadBoard(
      dev,
      [&](const t_INSTANCE_ZAVQORBINFO& info) {
        *source = info.clocksourceSelect;
        return 0;
      },
      [&](const LocalCarrier& c) {
        if (IsZavardBoard(c.Read(ZOLT_REG(boardType)))) return static_cast<int>(enotforzavard);
        const WORD s = c.Read(ZOLT_REG(clocksourceSelect));
        *source = s == 0xFFFF ? 0 : s;  // a board without the register reads all ones
        return 0;
      });
}

int Reset_Module_Zolt(WORD dev, WORD module_num) {
  if (module_num > 7) return emodnum;
  const WORD bit = ModuleResetBit(module_num);
  if (b2drmIsRemoteDevice(dev)) {
    return RemoteWrite(dev, ZOLT_REG(softwareReset), "pQorbModuleFour->softwareReset", bit,
                       QorbWriteHandle(dev));
  }
  LocalCarrier c;
  const int rc = c.Open(dev);
  if (rc == 0) c.Write(ZOLT_REG(softwareReset), bit);
  return rc;
}

int Reset_Timetags_On_All_Modules_Zolt(WORD dev) {
  if (b2drmIsRemoteDevice(dev)) {
    return RemoteWrite(dev, ZOLT_REG(softwareReset), "pQorbModuleFour->softwareReset",
                       kTimeTagResetBit, QorbWriteHandle(dev));
  }
  LocalCarrier c;
  const int rc = c.Open(dev);
  if (rc == 0) c.Write(ZOLT_REG(softwareReset), kTimeTagResetBit);
  return rc;
}

int IsDMASupported_Zolt(WORD dev) {
  WORD type = 0;
  return Get_ZoltBoard_Type(dev, &type) == 0 && IsDmaBoard(type) ? 1 : 0;
}

int IsRepetitiveDMASupported_Zolt(WORD dev) {
  WORD type = 0;
  WORD rev = 0;
  if (Get_ZoltBoard_Type(dev, &type) != 0) return 0;
  if (Get_ZoltInterface_Rev(dev, &rev) != 0) return 0;
  return IsRepetitiveDmaBoard(type, rev) ? 1 : 0;
}

int IsPciExpress_Zolt(WORD wBoardType) {
  static constexpr WORD kExpress[] = {0xE400, 0xE401, 0xE402, 0xE406,
                                      0xE450, 0xE664, 0xE800, 0xEF00};
  for (WORD t : kExpress) {
    if (t == wBoardType) return 1;
  }
  return 0;
}

int IsExpressCard_Zolt(WORD wBoardType) { return IsPciExpress_Zolt(wBoardType); }

int PeekWORD_Zolt(WORD dev, WORD offset, WORD* pData) {
  return PeekWORDBuffer_Zolt(dev, offset, pData, 1);
}

// Registers are words: an odd offset names the word it lies in, locally
// and remotely alike.
int PokeWORD_Zolt(WORD dev, WORD offset, WORD data) {
  const size_t at = offset & ~size_t{1};
  if (b2drmIsRemoteDevice(dev)) return RemoteWrite(dev, at, "", data, QorbPeekHandle(dev));
  LocalCarrier c;
  const int rc = c.Open(dev);
  if (rc != 0) return rc;
  if (!FitsInBank(at, 1, sizeof(WORD), c.length())) return ekernelbadparam;
  c.Write(at, data);
  return 0;
}

int PeekWORDBuffer_Zolt(WORD dev, DWORD_PTR offset, WORD* pData, int numWordsToRead) {
  if (numWordsToRead < 0 || (pData == nullptr && numWordsToRead > 0)) return ekernelbadparam;
  const DWORD count = static_cast<DWORD>(numWordsToRead);
  const DWORD_PTR at = offset & ~DWORD_PTR{1};
  if (b2drmIsRemoteDevice(dev)) return RemoteCarrierRead(dev, at, pData, count, "");
  LocalCarrier c;
  const int rc = c.Open(dev);
  if (rc != 0) return rc;
  if (!FitsInBank(at, count, sizeof(WORD), c.length())) return ekernelbadparam;
  for (DWORD i = 0; i < count; ++i) pData[i] = c.Read(at + i * sizeof(WORD));
  return 0;
}

}  // extern "C"
