// dprchanneldiag.cpp: the members of the channel that move no data: header
// version choice, channel log, error lines into the bridge log, hex texts and
// error texts.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "bridgelog.h"
#include "carrierfacts.h"
#include "dbgoptions.h"
#include "dprchannel.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "errtexts.h"
#include "hexdumps.h"

namespace {

// Boards that always speak version 0, whatever CommOptions says.
constexpr WORD kVersion0Boards[] = {ZAV_BRDTYPE_QORB, ZAV_BRDTYPE_USB_INLINE};

constexpr int kErrorTextSize = 256;
constexpr size_t kErrorLineChars = 509;

}  // namespace

// Reads the version from the low three bits of the carrier's CommOptions register and returns the
// version set, or an error. Boards in kVersion0Boards have those bits cleared, so they get version
// 0. A VersionOverride other than -1 replaces the register's value. Versions 2 to 6 fold to 1,
// while version 7 is stored in mMsgHeaderVersion but returns ekappluey and leaves both headers
// unchanged.
int CHost2Dpr::mSetMessageHeaderVersionFromDataDevice() {
  ChannelGuard guard(mExclusiveReadWrite);
  WORD words[2] = {0, 0};
  ReadWordBufferFromDpr(kCarrierModule, kCarrierCommOptionsOffset, words, 2, 0);
  // The register is two words, low half first; words {0x0001, 0x0000} give commOptions 1, which is
  // version 1.
  DWORD commOptions = static_cast<DWORD>(words[0]) | (static_cast<DWORD>(words[1]) << 16);
  const WORD boardType = ReadWordFromDpr(kCarrierModule, kCarrierBoardTypeOffset);
  for (WORD b : kVersion0Boards) {
    if (boardType == b) commOptions &= ~7u;
  }
  if (mLastError < 0) {
    AddToLog(
        "CHost2Dpr::mSetMessageHeaderVersionFromDataDevice: Error attempting to read the QorbZolt CommOptions register.");
    return GetLastError();
  }
  unsigned version = commOptions & 7u;
  if (iniOptions.option_MsgHeader_VersionOverride != -1)
    version = static_cast<unsigned>(iniOptions.option_MsgHeader_VersionOverride);
  if (version >= 2 && version <= 6) version = 1;
  mMsgHeaderVersion = version;
  if (version == 7) return ekappluey;
  mWriteMsgHeader.SetMsgHeaderVer(version);
  mReadMsgHeader.SetMsgHeaderVer(version);
  // Runs only after both headers hold the new version, so what it derives sees the new header size
  // (6 or 8 bytes).
  mRecomputeBodyPointers();
  return static_cast<int>(version);
}

void CHost2Dpr::mLogHeaderVersion(const char* className, int version) {
  // Spliced in after "mConstructPart2", giving lines such as "[X::mConstructPart2]: Info: After
  // call to ...".
  static const char kAfter[] = "]: Info: After call to CHost2Dpr::mSetMessageHeaderVersion, ";
  if (version == MESSAGE_HEADER_V0_VERSION) {
    AddToLog("[%s::mConstructPart2%swe are using MESSAGE_HEADER_V0_VERSION", className, kAfter);
  } else if (version == MESSAGE_HEADER_V1_VERSION) {
    AddToLog("[%s::mConstructPart2%swe are using MESSAGE_HEADER_V1_VERSION", className, kAfter);
  } else {
    AddToLog("[%s::mConstructPart2%swe are confused; eKappluey would be appropriate", className,
             kAfter);
  }
}

int CHost2Dpr::SetMsgHeaderVersion(unsigned int msgHeaderVersion) {
  if (msgHeaderVersion > 7) return ekappluey;
  ChannelGuard guard(mExclusiveReadWrite);
  // Folds 2..6 to 1 here, and SetMsgHeaderVer folds the same way in each header; 7 passes through
  // unchanged to both.
  mMsgHeaderVersion = msgHeaderVersion >= 2 && msgHeaderVersion <= 6 ? 1 : msgHeaderVersion;
  mWriteMsgHeader.SetMsgHeaderVer(msgHeaderVersion);
  mReadMsgHeader.SetMsgHeaderVer(msgHeaderVersion);
  mRecomputeBodyPointers();
  return 0;
}

void CHost2Dpr::EnableErrorLog(const char* pFileName) {
  ChannelGuard guard(mExclusiveReadWrite);
  CopyTerminated(mLogFileName, sizeof mLogFileName, pFileName);
  // An empty name returns before touching the log, so logging stays as it was, on or off.
  if (mLogFileName[0] == '\0') return;
  mErrorLog.TurnOffInternalLog();
  mErrorLog.TurnOnLogToFile(mLogFileName);
  mErrorLog.AddToLog("%s", "Beginning Host2Dpr Error Log...\n");
  mLoggerEnabled = true;
}

void CHost2Dpr::AddToLog(const char* format, ...) {
  ChannelGuard guard(mExclusiveReadWrite);
  // Messages are dropped until EnableErrorLog has run with a non-empty name.
  if (!mLoggerEnabled) return;
  va_list args;
  va_start(args, format);
  mErrorLog.vAddToLog(format, args);
  va_end(args);
}

void CHost2Dpr::LogError(const char* pMsgText, int errorNum) {
  ChannelGuard guard(mExclusiveReadWrite);
  // The line goes to the bridge log, not the channel's file, but is still gated by this channel's
  // log switch.
  if (!mLoggerEnabled) return;
  char errText[kErrorTextSize];
  GetErrorString(errorNum, kErrorTextSize - 2, errText);
  char line[kErrorLineChars + 1];
  // A null message leaves just ": " before the error text; snprintf truncates anything longer than
  // the buffer.
  snprintf(line, sizeof line, "%s: %s", pMsgText != nullptr ? pMsgText : "", errText);
  b2drmLog_AddLogEntry(line);
}

void CHost2Dpr::HexDumpMem(const BYTE* pMemStart, unsigned int offset, unsigned int numBytes) {
  ChannelGuard guard(mExclusiveReadWrite);
  if (!mLoggerEnabled) return;
  if (pMemStart == nullptr) {
    AddToLog("HexDumpMem Error: pMemStart was set to NULL");
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  char field[50];
  memset(field, ' ', 49);
  field[49] = '\0';
  // Prints one line per 16-address row, labelled with the row start. For example, offset 0x1E with
  // 4 bytes prints row 0x0010 with bytes in columns 14 and 15, then row 0x0020 with columns 0 and
  // 1.
  const unsigned end = offset + numBytes;
  for (unsigned pos = offset; pos < end; ++pos) {
    const BYTE b = pMemStart[pos - offset];
    // Each byte takes three characters ("AB "), and 16 of them fill 48 of the 49 characters.
    char* at = field + 3 * (pos & 15);
    at[0] = kHex[b >> 4];
    at[1] = kHex[b & 15];
    if ((pos & 15) == 15 || pos + 1 == end) {
      AddToLog("0x%04X:  %s", pos & ~15u, field);
      // Clears the field so a short last row shows blanks, not the previous row's bytes.
      memset(field, ' ', 49);
    }
  }
}

void CHost2Dpr::HexByteString(const BYTE* pHexBytes, int numHexBytes, char* pHexString,
                              int hexStringLen) {
  ::HexByteString(pHexBytes, numHexBytes, pHexString, hexStringLen);
}

void CHost2Dpr::HexWordString(const WORD* pHexWords, int numHexWords, char* pHexString,
                              int hexStringLen) {
  ::HexWordString(pHexWords, numHexWords, pHexString, hexStringLen);
}

void CHost2Dpr::HexDWordString(const DWORD* pHexDWords, int numHexDWords, char* pHexString,
                               int hexStringLen) {
  if (pHexString == nullptr || hexStringLen <= 0) return;
  pHexString[0] = '\0';
  // Each double word needs 9 characters ("%08X "), plus a terminator: 2 words need a length of at
  // least 19, or the text stays empty.
  if (pHexDWords == nullptr || numHexDWords < 0 ||
      static_cast<long>(numHexDWords) * 9 >= hexStringLen)
    return;
  for (int i = 0; i < numHexDWords; ++i) snprintf(pHexString + 9 * i, 10, "%08X ", pHexDWords[i]);
}

void CHost2Dpr::GetErrorString(int errorNum, int errStringLen, char* pErrString) {
  if (pErrString == nullptr) return;
  Get_Error_String_QORB(errorNum, errStringLen, pErrString);
}

void CHost2Dpr::GetLastErrorAdditionalDbgInfo(int errStringLen, char* pErrString) {
  // A non-positive length returns before taking the lock and leaves the buffer untouched.
  if (errStringLen <= 0) return;
  ChannelGuard guard(mExclusiveReadWrite);
  CopyTerminated(pErrString, static_cast<size_t>(errStringLen), mLastErrorAdditionalDbgInfo);
}
