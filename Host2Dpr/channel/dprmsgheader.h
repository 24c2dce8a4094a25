// dprmsgheader.h: the header that starts every message between the host and
// a remote device, kept in host form and written to or read from its two
// little-endian wire forms. Shared by every transport.
#ifndef ZAV_DPRMSGHEADER_H
#define ZAV_DPRMSGHEADER_H

#include <stddef.h>
#include <stdint.h>

#include "wintypes.h"

// Command word bits. Bits 12-9 are unused and stay zero.
enum : WORD {
  CMDWORD_VERSION_MASK = 0xE000,  // bits 15-13: header version
  CMDWORD_32BIT = 0x0100,         // elements are double words
  CMDWORD_FIFO = 0x0080,          // every element at the one offset given
  CMDWORD_CLEAR_EOM = 0x0040,     // the read also clears end-of-message status
  CMDWORD_INTERRUPT = 0x0020,     // interrupt channel request or reply
  CMDWORD_16BIT = 0x0010,         // elements are words; neither size bit: bytes
  CMDWORD_WRITE = 0x0008,         // data follow, no reply; clear = read
  CMDWORD_MODULE_MASK = 0x0007,   // module 0-7; 4 is the carrier register block
};

enum : unsigned {
  MESSAGE_HEADER_V0_VERSION = 0,
  MESSAGE_HEADER_V1_VERSION = 1,
};

// Wire form of version 0: 6 bytes, little-endian; offsets up to 0xFFFF.
struct __attribute__((packed)) t_DprMsgHeader_V0 {
  WORD cmdWord;
  WORD offsetAddressLo;
  WORD numDataElements;
};

// Wire form of version 1: 8 bytes, little-endian; the count comes before the
// offset, and the last double word holds the debug byte in bits 31-24 above
// a 24-bit offset.
struct __attribute__((packed)) t_DprMsgHeader_V1 {
  WORD cmdWord;
  WORD numDataElements;
  DWORD dbg_and_OffsetAddress;
};

static_assert(sizeof(t_DprMsgHeader_V0) == 6, "version 0 header is 6 bytes");
static_assert(offsetof(t_DprMsgHeader_V0, offsetAddressLo) == 2, "v0 offset at 2");
static_assert(offsetof(t_DprMsgHeader_V0, numDataElements) == 4, "v0 count at 4");
static_assert(sizeof(t_DprMsgHeader_V1) == 8, "version 1 header is 8 bytes");
static_assert(offsetof(t_DprMsgHeader_V1, numDataElements) == 2, "v1 count at 2");
static_assert(offsetof(t_DprMsgHeader_V1, dbg_and_OffsetAddress) == 4, "v1 offset at 4");

// Room that ExportToMsgHeader may write.
constexpr int kMaxDprMsgHeaderSize = 8;

// One message header. A header belongs to one channel and is used under that
// channel's lock: one header is not safe to use from several threads at once.
// The only state headers share is the version 1 debug-byte counter, which is
// atomic, so headers of different channels may export on different threads.
class CDprMsgHeader {
 public:
  // All fields zero: version 0.
  CDprMsgHeader() = default;

  // Stores the version in bits 15-13, folding 2..7 to 1, and returns the
  // version stored. Above 7: returns ekappluey (-3100) and changes nothing.
  int SetMsgHeaderVer(unsigned version);
  unsigned GetMsgHeaderVer() const;
  // 6 for version 0, 8 for version 1, ekappluey for any other version.
  int GetMsgHeaderSize() const;

  // Sets bits 12-0 of the command word; the version bits stay.
  void SetCmdWord(WORD cmdWord);
  // The whole command word, version bits included.
  WORD GetCmdWord() const { return mCmdWord; }

  // The offset is kept whole; the wire form keeps 16 (v0) or 24 (v1) bits.
  void SetOffsetAddress(DWORD offset) { mOffsetAddress = offset; }
  DWORD GetOffsetAddress() const { return mOffsetAddress; }
  void SetNumDataElements(WORD count) { mNumDataElements = count; }
  WORD GetNumDataElements() const { return mNumDataElements; }
  // A version 1 export replaces this byte by the one it chooses.
  void SetMsgHeaderDebug(BYTE debugByte) { mDebugByte = debugByte; }
  BYTE GetMsgHeaderDebug() const { return mDebugByte; }

  // Writes the wire form of the current version (6 or 8 bytes) to `buffer`,
  // which holds at least kMaxDprMsgHeaderSize bytes. Version 1 takes its
  // debug byte from option_MsgHeader_DebugByte: -1 selects the process-wide
  // counter, which advances by one per export; any other value gives its low
  // 8 bits. A null buffer is left alone.
  void ExportToMsgHeader(void* buffer);

  // Reads a received wire form and takes on its version. Returns 0, or
  // ekappluey for a version other than 0 and 1 (or a null buffer), in which
  // case nothing changes. Reads 6 bytes for version 0 and 8 for version 1.
  int ImportFromMsgHeader(const void* buffer);

  // Hex words of the current wire form ("%04X " each), without advancing the
  // debug counter: 3 words for version 0, 4 for version 1. Leaves the empty
  // text when the buffer is too short.
  void GetMsgHeaderString(char* text, int textLen) const;

 private:
  WORD mCmdWord = 0;
  WORD mNumDataElements = 0;
  BYTE mDebugByte = 0;
  DWORD mOffsetAddress = 0;
};

#endif  // ZAV_DPRMSGHEADER_H
