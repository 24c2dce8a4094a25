// memprobe.cpp: raw reads and writes of a module's memory (peek and poke),
// single accesses through the bridge and block transfers. Every access stays
// within the module memory, whatever offset and size the caller gives.
#include <vector>

#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr const char* kWordLabel = "cardvyk[handlevyk].glob->stacks[offset / sizeof(usint)]";
constexpr const char* kBufferLabel = "Zav_Peek_Buffer_Vyk";

// 0 when `handle` is open, `data` is given and `bytes` bytes at `offset` lie
// within the module memory; else the code to return.
int Check(int handle, uint32_t offset, uint32_t bytes, const void* data) {
  if (VykOpenSlot(handle) == nullptr) return VYK_ERR_BAD_HANDLE;
  if (data == nullptr || offset + bytes > VYK_MODULE_BYTES) return VYK_ERR_INVALID;
  return 0;
}

uint32_t Even(usint offset) { return offset & ~1u; }

enum class Dir { Read, Write };

// A block transfer. Local and simulated modules are copied byte by byte
// through the mapping; a remote one takes one word transfer, and a last odd
// byte goes on its own so that nothing of the caller's size is lost.
int Transfer(int handle, usint offset, BYTE* buffer, usint size, Dir dir) {
  const int rc = Check(handle, offset, size, buffer);
  if (rc != 0) return rc;
  const INSTANCE_VYK& s = cardvyk[handle];
  if (!b2drmIsRemoteDevice(s.card_addr)) {
    volatile BYTE* module = s.segaddr + offset;
    for (usint i = 0; i < size; ++i) {
      if (dir == Dir::Read) buffer[i] = module[i];
      else module[i] = buffer[i];
    }
    return 0;
  }
  if (b2drmIsRemoteDeviceReachable(s.card_addr) != 0) return VYK_ERR_BAD_HANDLE;
  const DWORD words = size / 2;
  std::vector<WORD> staging(words);
  const DWORD_PTR at = VykAddr(handle, offset);
  if (dir == Dir::Read) {
    if (words != 0) {
      b2drmReadWordBufferFromDpr(at, staging.data(), words, kBufferLabel, VykBridge(handle));
      const int err = b2drmGetLastReadError();
      if (err != 0) return err;
    }
    for (DWORD i = 0; i < words; ++i) {
      buffer[2 * i] = static_cast<BYTE>(staging[i]);
      buffer[2 * i + 1] = static_cast<BYTE>(staging[i] >> 8);
    }
    if (size & 1) {
      buffer[size - 1] = b2drmReadByteFromDpr(at + size - 1, kBufferLabel, VykBridge(handle));
      const int err = b2drmGetLastReadError();
      if (err != 0) return err;
    }
  } else {
    for (DWORD i = 0; i < words; ++i)
      staging[i] = static_cast<WORD>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    if (words != 0)
      b2drmWriteWordBufferToDpr(at, staging.data(), words, kBufferLabel, VykBridge(handle));
    if (size & 1)
      b2drmWriteByteToDpr(at + size - 1, buffer[size - 1], kBufferLabel, VykBridge(handle));
  }
  return 0;
}

}  // namespace

extern "C" {

ZAV_API int Zav_Peek_BYTE_Vyk(int handlevyk, usint offset, BYTE* data) {
  const int rc = Check(handlevyk, offset, 1, data);
  if (rc != 0) return rc;
  const BYTE value =
      b2drmReadByteFromDpr(VykAddr(handlevyk, offset), "bytepointer[0]", VykBridge(handlevyk));
  const int err = b2drmGetLastReadError();
  if (err != 0) return err;
  *data = value;
  return 0;
}

ZAV_API int Zav_Poke_BYTE_Vyk(int handlevyk, usint offset, BYTE* data) {
  const int rc = Check(handlevyk, offset, 1, data);
  if (rc != 0) return rc;
  b2drmWriteByteToDpr(VykAddr(handlevyk, offset), *data, "bytepointer[0]", VykBridge(handlevyk));
  return 0;
}

ZAV_API int Zav_Peek_WORD_Vyk(int handlevyk, usint offset, usint* data) {
  const int rc = Check(handlevyk, Even(offset), 2, data);
  if (rc != 0) return rc;
  WORD value = 0;
  const int err = VykRdChecked(handlevyk, Even(offset), kWordLabel, &value);
  if (err != 0) return err;
  *data = value;
  return 0;
}

ZAV_API int Zav_Poke_WORD_Vyk(int handlevyk, usint offset, usint* data) {
  const int rc = Check(handlevyk, Even(offset), 2, data);
  if (rc != 0) return rc;
  VykWr(handlevyk, Even(offset), *data, kWordLabel);
  return 0;
}

ZAV_API int Zav_Peek(usint offset, usint* data) {
  return Zav_Peek_WORD_Vyk(g_handlevyk, offset, data);
}

ZAV_API int Zav_Poke(usint offset, usint* data) {
  return Zav_Poke_WORD_Vyk(g_handlevyk, offset, data);
}

ZAV_API int Zav_Peek_DWORD_Vyk(int handlevyk, usint offset, DWORD* data) {
  const int rc = Check(handlevyk, offset, 4, data);
  if (rc != 0) return rc;
  const DWORD value =
      b2drmReadDWordFromDpr(VykAddr(handlevyk, offset), "pDpramDword[0]", VykBridge(handlevyk));
  const int err = b2drmGetLastReadError();
  if (err != 0) return err;
  *data = value;
  return 0;
}

ZAV_API int Zav_Poke_DWORD_Vyk(int handlevyk, usint offset, DWORD data) {
  const int rc = Check(handlevyk, offset, 4, &data);
  if (rc != 0) return rc;
  b2drmWriteDWordToDpr(VykAddr(handlevyk, offset), data, "pDpramDword[0]", VykBridge(handlevyk));
  return 0;
}

ZAV_API int Zav_Peek_Word_Buffer_Vyk(int handlevyk, usint offset, BYTE* buffer, usint size) {
  return Transfer(handlevyk, offset, buffer, size, Dir::Read);
}

ZAV_API int Zav_Poke_Word_Buffer_Vyk(int handlevyk, usint offset, BYTE* buffer, usint size) {
  return Transfer(handlevyk, offset, buffer, size, Dir::Write);
}

}  // extern "C"
