// dprmsgheader.cpp: the message header's wire forms. Fields are written and
// read byte by byte in little-endian order, whatever the host's order.
#include "dprmsgheader.h"

#include <atomic>

#include "dbgoptions.h"
#include "errcodes.h"
#include "hexdumps.h"

namespace {

// The version occupies bits 15-13 (CMDWORD_VERSION_MASK), and kCommandBits covers the rest.
constexpr unsigned kVersionShift = 13;
constexpr WORD kCommandBits = 0x1FFF;
constexpr DWORD kV0OffsetMask = 0xFFFF;
constexpr DWORD kV1OffsetMask = 0x00FFFFFF;
constexpr unsigned kV1DebugShift = 24;

// Shared by every header of the process. Headers of different channels
// export on different threads, so the counter is atomic; 255 wraps to 0.
// Constant-initialised: usable before any constructor of the module runs.
constinit std::atomic<uint8_t> debugByteCounter{0};

// Low byte first: 0x1234 is written as 34 12.
void PutLE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// 0x11223344 is written as 44 33 22 11.
void PutLE32(BYTE* p, DWORD v) {
  PutLE16(p, static_cast<WORD>(v));
  PutLE16(p + 2, static_cast<WORD>(v >> 16));
}

WORD GetLE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD GetLE32(const BYTE* p) {
  return static_cast<DWORD>(GetLE16(p)) | (static_cast<DWORD>(GetLE16(p + 2)) << 16);
}

unsigned VersionOf(WORD cmdWord) { return (cmdWord & CMDWORD_VERSION_MASK) >> kVersionShift; }

// Debug byte 0x05 with offset 0x01234567 gives 0x05234567; offset bits above 23 are dropped.
DWORD PackV1(BYTE debugByte, DWORD offset) {
  return (static_cast<DWORD>(debugByte) << kV1DebugShift) | (offset & kV1OffsetMask);
}

}  // namespace

int CDprMsgHeader::SetMsgHeaderVer(unsigned version) {
  if (version > 7) return ekappluey;
  if (version > MESSAGE_HEADER_V1_VERSION) version = MESSAGE_HEADER_V1_VERSION;
  // Keeps bits 12-0 and replaces only the version; version 5 is stored as 1.
  mCmdWord = static_cast<WORD>((mCmdWord & kCommandBits) | (version << kVersionShift));
  return static_cast<int>(version);
}

unsigned CDprMsgHeader::GetMsgHeaderVer() const { return VersionOf(mCmdWord); }

int CDprMsgHeader::GetMsgHeaderSize() const {
  switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION: return sizeof(t_DprMsgHeader_V0);
    case MESSAGE_HEADER_V1_VERSION: return sizeof(t_DprMsgHeader_V1);
    default: return ekappluey;
  }
}

void CDprMsgHeader::SetCmdWord(WORD cmdWord) {
  mCmdWord = static_cast<WORD>((mCmdWord & CMDWORD_VERSION_MASK) | (cmdWord & kCommandBits));
}

void CDprMsgHeader::ExportToMsgHeader(void* buffer) {
  if (buffer == nullptr) return;
  BYTE* out = static_cast<BYTE*>(buffer);
  switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION:
      // Version 0 keeps only the low 16 bits of the offset: 0x12345 goes out as 0x2345.
      PutLE16(out + offsetof(t_DprMsgHeader_V0, cmdWord), mCmdWord);
      PutLE16(out + offsetof(t_DprMsgHeader_V0, offsetAddressLo),
              static_cast<WORD>(mOffsetAddress & kV0OffsetMask));
      PutLE16(out + offsetof(t_DprMsgHeader_V0, numDataElements), mNumDataElements);
      break;
    case MESSAGE_HEADER_V1_VERSION: {
      const int option = iniOptions.option_MsgHeader_DebugByte;
      // fetch_add returns the value before the increment, so the first export of the process sends
      // 0. The chosen byte is kept in mDebugByte, so the getter and GetMsgHeaderString show the
      // byte that was sent.
      mDebugByte = option == -1 ? debugByteCounter.fetch_add(1, std::memory_order_relaxed)
                                : static_cast<BYTE>(option);
      PutLE16(out + offsetof(t_DprMsgHeader_V1, cmdWord), mCmdWord);
      PutLE16(out + offsetof(t_DprMsgHeader_V1, numDataElements), mNumDataElements);
      PutLE32(out + offsetof(t_DprMsgHeader_V1, dbg_and_OffsetAddress),
              PackV1(mDebugByte, mOffsetAddress));
      break;
    }
    // Any other version writes nothing to the buffer.
    default: break;
  }
}

int CDprMsgHeader::ImportFromMsgHeader(const void* buffer) {
  if (buffer == nullptr) return ekappluey;
  const BYTE* in = static_cast<const BYTE*>(buffer);
  // The command word is at offset 0 in both forms, so the version can be read before the form is
  // known.
  const WORD cmdWord = GetLE16(in);
  switch (VersionOf(cmdWord)) {
    case MESSAGE_HEADER_V0_VERSION:
      mCmdWord = cmdWord;
      mOffsetAddress = GetLE16(in + offsetof(t_DprMsgHeader_V0, offsetAddressLo));
      mNumDataElements = GetLE16(in + offsetof(t_DprMsgHeader_V0, numDataElements));
      // Version 0 carries no debug byte, so one left over from an earlier import is cleared.
      mDebugByte = 0;
      return 0;
    case MESSAGE_HEADER_V1_VERSION: {
      // Read before any field is assigned, like every other field, so a refused version leaves the
      // header unchanged.
      const DWORD packed = GetLE32(in + offsetof(t_DprMsgHeader_V1, dbg_and_OffsetAddress));
      mCmdWord = cmdWord;
      mNumDataElements = GetLE16(in + offsetof(t_DprMsgHeader_V1, numDataElements));
      mDebugByte = static_cast<BYTE>(packed >> kV1DebugShift);
      mOffsetAddress = packed & kV1OffsetMask;
      return 0;
    }
    default: return ekappluey;
  }
}

void CDprMsgHeader::GetMsgHeaderString(char* text, int textLen) const {
  if (text == nullptr || textLen <= 0) return;
  // The words as they lie on the wire; the v1 double word shows its low
  // half first.
  WORD words[4];
  int numWords = 0;
  switch (GetMsgHeaderVer()) {
    case MESSAGE_HEADER_V0_VERSION:
      words[0] = mCmdWord;
      words[1] = static_cast<WORD>(mOffsetAddress & kV0OffsetMask);
      words[2] = mNumDataElements;
      numWords = 3;
      break;
    case MESSAGE_HEADER_V1_VERSION: {
      const DWORD packed = PackV1(mDebugByte, mOffsetAddress);
      words[0] = mCmdWord;
      words[1] = mNumDataElements;
      // Low half first, as on the wire.
      words[2] = static_cast<WORD>(packed);
      words[3] = static_cast<WORD>(packed >> 16);
      numWords = 4;
      break;
    }
    default: text[0] = '\0'; return;
  }
  HexWordString(words, numWords, text, textLen);
}
