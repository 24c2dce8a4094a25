// bridgeio.cpp: the bridge's memory access by address, label and handle,
// local or remote, with its trace lines; the open-access-release helpers,
// the queries and the stubs.
#include "bridgeio.h"

#include <string.h>

#include <functional>
#include <type_traits>

#include "bridgeinternal.h"
#include "bridgelog.h"
#include "bridgetable.h"
#include "carrierfacts.h"
#include "dbgoptions.h"
#include "devregistry.h"
#include "dprmsgheader.h"
#include "errcodes.h"
#include "mappedcell.h"
#include "udpchannel.h"

namespace {

// Status words of an ARINC 708 module answered from the last interrupt's
// data byte, and the command words whose writes the device ignores.
constexpr DWORD_PTR k708StatusLow = 10;
// These are offsets from the entry's base address, as OffsetOf returns them, and each of the four
// is matched exactly. ReadWordApart tests the status pair and b2drmWriteWordToDpr tests the
// command pair.
constexpr DWORD_PTR k708StatusHigh = 1034;
// Only single WORD writes to these two offsets are dropped. Byte writes are not checked, and DWORD
// writes split into two words go through the buffer path, which is not checked either.
constexpr DWORD_PTR k708CommandLow = 12;
constexpr DWORD_PTR k708CommandHigh = 1036;

// The outcome of the calling thread's last read (b2drmGetLastReadError).
// Per thread, so that the entries of one USB device, which share their
// channels, cannot hand one thread's failure to another's read.
thread_local int t_lastReadError = 0;

// Records the outcome of a remote read; called under the channel's status
// lock, right after the read, so that the error is this read's own (the
// channel clears its last error as each operation begins).
inline void NoteRead(const CHost2Dpr& channel) { t_lastReadError = channel.GetLastError(); }

// Any handle other than -1 and 0 to 573 reaches nothing.
inline bool Reachable(int handle) {
  // Every exported access tests this first and returns at once for any other handle; reads then
  // yield 0 and no trace line is written.
  return handle == kBridgePlainMemoryHandle || IsBridgeTableHandle(handle);
}

// The plain memory handle has no table entry, so its trace lines show the full address (base 0).
inline DWORD_PTR BaseOf(int handle) {
  return IsBridgeTableHandle(handle) ? remoteDevices[handle].baseAddress : 0;
}

// The load is relaxed because the flag only decides whether trace lines are written and guards no
// other data.
inline bool Tracing() { return QorbLog_AlwaysOn_FileIsOpen.load(std::memory_order_relaxed); }

// An access on `handle` that is a plain load from mapped memory and that
// nobody traces: the path most local calls take. The exported reads test
// this first and leave everything else to a function apart, so that the
// common case runs without a stack frame.
inline bool PlainUntraced(int handle) {
  // A traced access always goes to the apart path, where the trace lines are written.
  if (Tracing()) return false;
  // A table handle for which RemoteEntry yields null is served by a mapped load, the same as the
  // apart functions' else branch.
  return handle == kBridgePlainMemoryHandle ||
         (IsBridgeTableHandle(handle) && RemoteEntry(handle) == nullptr);
}

// Callers pass absolute addresses and the channel wants the offset within the module. Example:
// base 0x1000 and address 0x100A give offset 10.
inline unsigned int OffsetOf(const t_RemoteDeviceInfo& e, DWORD_PTR address) {
  return static_cast<unsigned int>(address - e.baseAddress);
}

// True when the module lacks 32-bit access (as read at connect from the carrier registers) or the
// ini option forces it. Each DWORD access then becomes two WORD accesses, low word first.
bool DWordAsTwoWords(const t_RemoteDeviceInfo& e) {
  return !e.deviceModule32bitAccess || iniOptions.option_DWordAs2Words != 0;
}

// The FIFO support of the entry's device, probed on its first FIFO transfer.
// The answer is stored before the checked flag, so whoever sees the flag
// sees the answer.
bool FifoSupported(t_RemoteDeviceInfo& e) {
  // FifoTransfer calls this before it takes the channel's status lock. The probe connects and
  // releases a temporary carrier handle through b2drmOpenReadWORDClose.
  if (!e.qorbFifoRWSupport_HasBeenChecked) {
    // A failed probe makes CarrierOptionBit return 0, so it counts as unsupported. Because the
    // checked flag is set anyway, it is not probed again for this entry.
    e.isQorbFifoRWSupported = b2drmIsQorbFifoRWSupported(e.currentDeviceNum) == 1;
    e.qorbFifoRWSupport_HasBeenChecked = true;
  }
  return e.isQorbFifoRWSupported;
}

// The connection query on the carrier options register, bit `mask`.
BOOL CarrierOptionBit(int device, WORD mask) {
  // A device that is not remote answers 0 without any access.
  if (!IsRemoteDevice(device)) return 0;
  WORD word = 0;
  // 256 - device goes to the trailing parameter, which b2drmOpenReadWORDClose leaves unnamed and
  // never uses. A failed connect gives 0.
  if (b2drmOpenReadWORDClose(device, kCarrierModule, kCarrierOptionsRegOffset,
                             "pQorbModuleFour->OptionsReg", &word, 256 - device) < 0)
    return 0;
  // Example: mask 0x0004 and register word 0x0006 give 1; mask 0x0001 with the same word gives 0.
  return (word & mask) != 0 ? 1 : 0;
}

// Connects a temporary handle, runs `access` on it and releases it.
int OpenAccessRelease(int deviceNum, int moduleNum, bool isWrite,
                      const std::function<void(int)>& access) {
  int handle = -1;
  // This reuses a temporary handle already connected to the same device and module, raising its
  // count, or else connects a free one.
  const int rc = b2drmInitRemoteDeviceModule(static_cast<WORD>(deviceNum),
                                             static_cast<WORD>(moduleNum), &handle);
  // The trace line is written for failures too, carrying rc.
  b2drmTrace_OpenAccessRelease(isWrite, deviceNum, rc);
  // A failed connect holds no handle, so there is nothing to release.
  if (rc != 0) return rc;
  // Errors inside `access` are not returned; callers must use b2drmGetLastReadError for reads.
  // This function's result is only the connect's rc, which is 0 here.
  access(handle);
  // When another caller shares the handle, this only lowers the count taken above and the
  // connection stays up.
  b2drmReleaseRemoteAccessToDevice(static_cast<WORD>(deviceNum), static_cast<WORD>(moduleNum),
                                   handle);
  return rc;
}

}  // namespace

// Identities: the local path of every access goes through mappedcell.h.
extern "C" ZAV_API volatile WORD* shortptr2ptr(volatile WORD* p) { return p; }
extern "C" ZAV_API volatile BYTE* charptr2ptr(volatile BYTE* p) { return p; }

extern "C" ZAV_API void b2drmSetBaseAddress(DWORD_PTR address, int handle) {
  // Every later remote access on this handle subtracts this base to get the module offset, so it
  // has to be set before any access. A failed connect keeps it. The plain memory handle has no
  // base to set.
  if (IsBridgeTableHandle(handle)) remoteDevices[handle].baseAddress = address;
}

// --- Single reads -------------------------------------------------------------

namespace {

// The single reads but the plain untraced one (PlainUntraced).
[[gnu::noinline]] BYTE ReadByteApart(DWORD_PTR offsetAddress, const char* paramName, int handle) {
  // Cleared first so that an early return or a mapped read leaves no earlier failure behind.
  t_lastReadError = 0;
  if (!Reachable(handle)) return 0;
  if (Tracing()) b2drmTrace_ReadBegin(kTraceByte, paramName, offsetAddress - BaseOf(handle));
  BYTE value;
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    // The lock keeps the read and NoteRead together, so another thread on a shared USB channel
    // cannot replace the last error between them.
    ChannelStatusLock status(e->pHostToDeviceRawMemory);
    value = e->pHostToDeviceRawMemory->ReadByteFromDpr(e->currentModuleNum,
                                                       OffsetOf(*e, offsetAddress));
    NoteRead(*e->pHostToDeviceRawMemory);
  } else {
    value = LoadMapped<BYTE>(offsetAddress);
  }
  if (Tracing()) b2drmTrace_ReadEnd(value);
  return value;
}

[[gnu::noinline]] WORD ReadWordApart(DWORD_PTR offsetAddress, const char* paramName, int handle) {
  t_lastReadError = 0;
  if (!Reachable(handle)) return 0;
  // Taken once so the begin and end trace lines come as a pair even if the log opens or closes
  // during the read.
  const bool tracing = Tracing();
  if (tracing) b2drmTrace_ReadBegin(kTraceWord, paramName, offsetAddress - BaseOf(handle));
  WORD value;
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    const unsigned int offset = OffsetOf(*e, offsetAddress);
    // Read once so that the test and the nibble taken below see the same value.
    // kBridgeNoInterruptDataByte means no byte is stored.
    const int cached = e->lastInterruptDataByte;
    if (e->moduleType == ZAVZOLT_MODTYPE_708 && cached != kBridgeNoInterruptDataByte &&
        (offset == k708StatusLow || offset == k708StatusHigh)) {
      // The low offset gives the byte's low nibble and the high offset its high nibble. Example:
      // cached 0x5A gives 0xA at offset 10 and 0x5 at offset 1034. No channel read is done, so the
      // read error stays 0.
      value = static_cast<WORD>(offset == k708StatusLow ? (cached & 0xF) : ((cached >> 4) & 0xF));
    } else {
      ChannelStatusLock status(e->pHostToDeviceRawMemory);
      value = e->pHostToDeviceRawMemory->ReadWordFromDpr(e->currentModuleNum, offset);
      NoteRead(*e->pHostToDeviceRawMemory);
    }
  } else {
    value = LoadMapped<WORD>(offsetAddress);
  }
  if (tracing) b2drmTrace_ReadEnd(value);
  return value;
}

[[gnu::noinline]] DWORD ReadDWordApart(DWORD_PTR offsetAddress, const char* paramName, int handle) {
  t_lastReadError = 0;
  if (!Reachable(handle)) return 0;
  if (Tracing()) b2drmTrace_ReadBegin(kTraceDWord, paramName, offsetAddress - BaseOf(handle));
  DWORD value;
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    if (DWordAsTwoWords(*e)) {
      WORD halves[2] = {0, 0};
      // The nested buffer read writes its own trace lines and sets t_lastReadError. Example:
      // halves {0x1234, 0xABCD} join to 0xABCD1234.
      b2drmReadWordBufferFromDpr(offsetAddress, halves, 2, paramName, handle);
      value = DWORD{halves[0]} | (DWORD{halves[1]} << 16);
    } else {
      ChannelStatusLock status(e->pHostToDeviceRawMemory);
      value = e->pHostToDeviceRawMemory->ReadDWordFromDpr(e->currentModuleNum,
                                                          OffsetOf(*e, offsetAddress));
      NoteRead(*e->pHostToDeviceRawMemory);
    }
  } else {
    value = LoadMapped<DWORD>(offsetAddress);
  }
  if (Tracing()) b2drmTrace_ReadEnd(value);
  return value;
}

// A single read: the plain untraced one in place, any other through `apart`.
template <typename T, T (*apart)(DWORD_PTR, const char*, int)>
inline T ReadOne(DWORD_PTR offsetAddress, const char* paramName, int handle) {
  if (PlainUntraced(handle)) {
    // Cleared here as well, so a mapped read reports 0 just as the apart functions do.
    t_lastReadError = 0;
    return LoadMapped<T>(offsetAddress);
  }
  return apart(offsetAddress, paramName, handle);
}

}  // namespace

// paramName is used only in trace lines. For the plain memory handle offsetAddress is a real
// address, and for a remote entry it is base plus offset.
extern "C" ZAV_API BYTE b2drmReadByteFromDpr(DWORD_PTR offsetAddress, const char* paramName,
                                             int handle) {
  return ReadOne<BYTE, ReadByteApart>(offsetAddress, paramName, handle);
}

extern "C" ZAV_API WORD b2drmReadWordFromDpr(DWORD_PTR offsetAddress, const char* paramName,
                                             int handle) {
  return ReadOne<WORD, ReadWordApart>(offsetAddress, paramName, handle);
}

extern "C" ZAV_API DWORD b2drmReadDWordFromDpr(DWORD_PTR offsetAddress, const char* paramName,
                                               int handle) {
  return ReadOne<DWORD, ReadDWordApart>(offsetAddress, paramName, handle);
}

// --- Single writes ------------------------------------------------------------

extern "C" ZAV_API void b2drmWriteByteToDpr(DWORD_PTR offsetAddress, BYTE dataByte,
                                            const char* paramName, int handle) {
  // Writes never touch t_lastReadError, and the channel's error after a write is not reported to
  // the caller.
  if (!Reachable(handle)) return;
  if (Tracing()) b2drmTrace_Write(kTraceByte, paramName, dataByte, offsetAddress - BaseOf(handle));
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    ChannelStatusLock status(e->pHostToDeviceRawMemory);
    e->pHostToDeviceRawMemory->WriteByteToDpr(e->currentModuleNum, OffsetOf(*e, offsetAddress),
                                              dataByte, false);
  } else {
    StoreMapped<BYTE>(offsetAddress, dataByte);
  }
}

extern "C" ZAV_API void b2drmWriteWordToDpr(DWORD_PTR offsetAddress, WORD dataWord,
                                            const char* paramName, int handle) {
  if (!Reachable(handle)) return;
  if (Tracing()) b2drmTrace_Write(kTraceWord, paramName, dataWord, offsetAddress - BaseOf(handle));
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    const unsigned int offset = OffsetOf(*e, offsetAddress);
    // A 708 module's command words are dropped before any channel access, although the trace line
    // above has already been written.
    if (e->moduleType == ZAVZOLT_MODTYPE_708 &&
        (offset == k708CommandLow || offset == k708CommandHigh))
      return;
    ChannelStatusLock status(e->pHostToDeviceRawMemory);
    e->pHostToDeviceRawMemory->WriteWordToDpr(e->currentModuleNum, offset, dataWord);
  } else {
    StoreMapped<WORD>(offsetAddress, dataWord);
  }
}

extern "C" ZAV_API void b2drmWriteDWordToDpr(DWORD_PTR offsetAddress, DWORD dataDWord,
                                             const char* paramName, int handle) {
  if (!Reachable(handle)) return;
  if (Tracing())
    b2drmTrace_Write(kTraceDWord, paramName, dataDWord, offsetAddress - BaseOf(handle));
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    if (DWordAsTwoWords(*e)) {
      // Low word first, the same order in which ReadDWordApart joins the halves back.
      const WORD halves[2] = {static_cast<WORD>(dataDWord), static_cast<WORD>(dataDWord >> 16)};
      // The buffer path writes its own heading and content trace lines after the DWORD write line
      // above.
      b2drmWriteWordBufferToDpr(offsetAddress, halves, 2, paramName, handle);
    } else {
      ChannelStatusLock status(e->pHostToDeviceRawMemory);
      e->pHostToDeviceRawMemory->WriteDWordToDpr(e->currentModuleNum, OffsetOf(*e, offsetAddress),
                                                 dataDWord);
    }
  } else {
    StoreMapped<DWORD>(offsetAddress, dataDWord);
  }
}

// --- Buffers --------------------------------------------------------------------

namespace {

// One buffer transfer: heading line, remote operation or local copy (one
// access of the element's width per element), content line.
template <typename T, typename Remote>
void BufferTransfer(BridgeBufferTrace kind, DWORD_PTR address, T* buffer, DWORD count,
                    const char* label, int handle, Remote remote) {
  // A const element type marks a write. Reads clear and then record t_lastReadError, while writes
  // leave it alone.
  constexpr bool kIsRead = !std::is_const_v<T>;
  if (kIsRead) t_lastReadError = 0;
  // A null buffer is accepted only with count 0; with any other count the call returns before any
  // trace line.
  if (!Reachable(handle) || (buffer == nullptr && count != 0)) return;
  if (Tracing()) b2drmTrace_BufferHeading(kind, count, label, address - BaseOf(handle));
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    ChannelStatusLock status(e->pHostToDeviceRawMemory);
    // The whole buffer is one channel operation under one status lock, so NoteRead records the
    // result of that operation.
    remote(*e->pHostToDeviceRawMemory, e->currentModuleNum, OffsetOf(*e, address));
    if (kIsRead) NoteRead(*e->pHostToDeviceRawMemory);
  } else {
    using Element = std::remove_const_t<T>;
    // Element i is at i*sizeof(T) bytes past address. Example: 3 WORDs at 0x2000 use 0x2000,
    // 0x2002 and 0x2004.
    for (DWORD i = 0; i < count; ++i) {
      if constexpr (std::is_const_v<T>) StoreMapped<Element>(address + i * sizeof(T), buffer[i]);
      else buffer[i] = LoadMapped<Element>(address + i * sizeof(T));
    }
  }
  if (Tracing()) b2drmTrace_BufferContent(kind, buffer, count);
}

}  // namespace

extern "C" ZAV_API void b2drmReadByteBufferFromDpr(DWORD_PTR offsetAddress, BYTE* pBuffer,
                                                   DWORD count, const char* paramName, int handle) {
  BufferTransfer(kTraceReadByteBuffer, offsetAddress, pBuffer, count, paramName, handle,
                 [&](CHost2Dpr& ch, WORD mod, unsigned int off) {
                   ch.ReadByteBufferFromDpr(mod, off, pBuffer, count);
                 });
}

extern "C" ZAV_API void b2drmReadWordBufferFromDpr(DWORD_PTR offsetAddress, WORD* pBuffer,
                                                   DWORD count, const char* paramName, int handle) {
  BufferTransfer(kTraceReadWordBuffer, offsetAddress, pBuffer, count, paramName, handle,
                 [&](CHost2Dpr& ch, WORD mod, unsigned int off) {
                   ch.ReadWordBufferFromDpr(mod, off, pBuffer, count, 0);
                 });
}

extern "C" ZAV_API void b2drmReadDWordBufferFromDpr(DWORD_PTR offsetAddress, DWORD* pBuffer,
                                                    DWORD count, const char* paramName,
                                                    int handle) {
  BufferTransfer(kTraceReadDWordBuffer, offsetAddress, pBuffer, count, paramName, handle,
                 [&](CHost2Dpr& ch, WORD mod, unsigned int off) {
                   ch.ReadDWordBufferFromDpr(mod, off, pBuffer, count, 0);
                 });
}

extern "C" ZAV_API void b2drmReadWordBufferFromDpr_AndClearEOMStatus(DWORD_PTR offsetAddress,
                                                                     WORD* pBuffer, DWORD count,
                                                                     const char* paramName,
                                                                     int handle) {
  t_lastReadError = 0;
  if (!Reachable(handle) || (pBuffer == nullptr && count != 0)) return;
  const BridgeBufferTrace kind = kTraceReadWordBufferClearEom;
  if (Tracing()) b2drmTrace_BufferHeading(kind, count, paramName, offsetAddress - BaseOf(handle));
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    ChannelStatusLock status(e->pHostToDeviceRawMemory);
    // The clear-EOM command word goes where the plain word buffer read passes 0.
    e->pHostToDeviceRawMemory->ReadWordBufferFromDpr(
        e->currentModuleNum, OffsetOf(*e, offsetAddress), pBuffer, count, CMDWORD_CLEAR_EOM);
    NoteRead(*e->pHostToDeviceRawMemory);
  } else {
    // Local memory has no clear-EOM read. Only a note is traced, pBuffer is left unchanged, and
    // the content line still prints it.
    b2drmTrace_EomNotSupported();
  }
  if (Tracing()) b2drmTrace_BufferContent(kind, pBuffer, count);
}

// This answers for the calling thread only. It gives the result of that thread's last read call,
// and 0 after a local or early-returning read.
extern "C" ZAV_API int b2drmGetLastReadError(void) { return t_lastReadError; }

extern "C" ZAV_API void b2drmWriteByteBufferToDpr(DWORD_PTR offsetAddress, const BYTE* pBuffer,
                                                  DWORD count, const char* paramName, int handle) {
  BufferTransfer(kTraceWriteByteBuffer, offsetAddress, pBuffer, count, paramName, handle,
                 [&](CHost2Dpr& ch, WORD mod, unsigned int off) {
                   ch.WriteByteBufferToDpr(mod, off, pBuffer, count);
                 });
}

extern "C" ZAV_API void b2drmWriteWordBufferToDpr(DWORD_PTR offsetAddress, const WORD* pBuffer,
                                                  DWORD count, const char* paramName, int handle) {
  BufferTransfer(kTraceWriteWordBuffer, offsetAddress, pBuffer, count, paramName, handle,
                 [&](CHost2Dpr& ch, WORD mod, unsigned int off) {
                   ch.WriteWordBufferToDpr(mod, off, pBuffer, count, 0);
                 });
}

extern "C" ZAV_API void b2drmWriteDWordBufferToDpr(DWORD_PTR offsetAddress, const DWORD* pBuffer,
                                                   DWORD count, const char* paramName, int handle) {
  BufferTransfer(kTraceWriteDWordBuffer, offsetAddress, pBuffer, count, paramName, handle,
                 [&](CHost2Dpr& ch, WORD mod, unsigned int off) {
                   ch.WriteDWordBufferToDpr(mod, off, pBuffer, count, 0);
                 });
}

// --- FIFO transfers -------------------------------------------------------------

namespace {

// Both FIFO directions: heading, the support probe, the transfer of every
// element at the one address, the status of this transfer, content line.
template <typename T>
void FifoTransfer(BridgeBufferTrace kind, DWORD_PTR address, T* buffer, DWORD count,
                  const char* label, int handle, int* pErrStatus, bool isWrite) {
  int status = 0;
  // Cleared first, so the early returns for an unreachable handle or a null buffer report 0.
  if (pErrStatus != nullptr) *pErrStatus = 0;
  if (!isWrite) t_lastReadError = 0;
  if (!Reachable(handle) || (buffer == nullptr && count != 0)) return;
  if (Tracing()) b2drmTrace_BufferHeading(kind, count, label, address - BaseOf(handle));
  if (t_RemoteDeviceInfo* e = RemoteEntry(handle)) {
    // Unsupported FIFO gives eFifoRWNotSupported with no transfer and no content line.
    if (!FifoSupported(*e)) {
      if (pErrStatus != nullptr) *pErrStatus = eFifoRWNotSupported;
      if (!isWrite) t_lastReadError = eFifoRWNotSupported;
      return;
    }
    CHost2Dpr& ch = *e->pHostToDeviceRawMemory;
    ChannelStatusLock lock(&ch);
    // The const_cast is needed because one body compiles for const WORD as well. isWrite, not T,
    // picks the direction.
    if (isWrite)
      ch.WriteWordBufferToDpr(e->currentModuleNum, OffsetOf(*e, address), buffer, count,
                              CMDWORD_FIFO);
    else
      ch.ReadWordBufferFromDpr(e->currentModuleNum, OffsetOf(*e, address),
                               const_cast<WORD*>(buffer), count, CMDWORD_FIFO);
    // Read under the same lock as the transfer, so this is the error of this transfer. Reads also
    // store it as the thread's last read error.
    status = ch.GetLastError();
    if (!isWrite) t_lastReadError = status;
  } else {
    // Locally every element goes to or comes from the same address, unlike BufferTransfer, which
    // steps the address per element.
    for (DWORD i = 0; i < count; ++i) {
      if (isWrite) StoreMapped<WORD>(address, buffer[i]);
      else const_cast<WORD*>(buffer)[i] = LoadMapped<WORD>(address);
    }
  }
  // A local transfer always reports 0 here.
  if (pErrStatus != nullptr) *pErrStatus = status;
  if (Tracing()) b2drmTrace_BufferContent(kind, buffer, count);
}

}  // namespace

extern "C" ZAV_API void b2drmReadWordFifoFromDpr(DWORD_PTR offsetAddress, WORD* pBuffer,
                                                 DWORD count, const char* paramName, int handle,
                                                 int* pErrStatus) {
  FifoTransfer<WORD>(kTraceReadWordFifo, offsetAddress, pBuffer, count, paramName, handle,
                     pErrStatus, false);
}

extern "C" ZAV_API void b2drmWriteWordFifoToDpr(DWORD_PTR offsetAddress, const WORD* pBuffer,
                                                DWORD count, const char* paramName, int handle,
                                                int* pErrStatus) {
  // const WORD only types the caller's buffer; the true isWrite chooses the write branch inside.
  FifoTransfer<const WORD>(kTraceWriteWordFifo, offsetAddress, pBuffer, count, paramName, handle,
                           pErrStatus, true);
}

// --- Open-access-release ------------------------------------------------------------

extern "C" ZAV_API int b2drmOpenReadWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                              const char* paramName, WORD* pData, int) {
  // The trailing int is unused. With a null pData the word is still read and then discarded.
  return OpenAccessRelease(deviceNum, moduleNum, false, [&](int h) {
    const WORD value = b2drmReadWordFromDpr(offset, paramName, h);
    if (pData != nullptr) *pData = value;
  });
}

extern "C" ZAV_API int b2drmOpenReadWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                                    const char* paramName, WORD* pData,
                                                    DWORD numWordsToRead, int) {
  // A null pData with a nonzero count returns inside without reading, yet the result is still 0
  // once the connect succeeds.
  return OpenAccessRelease(deviceNum, moduleNum, false, [&](int h) {
    b2drmReadWordBufferFromDpr(offset, pData, numWordsToRead, paramName, h);
  });
}

extern "C" ZAV_API int b2drmOpenWriteWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                               const char* paramName, WORD data, int) {
  return OpenAccessRelease(deviceNum, moduleNum, true,
                           [&](int h) { b2drmWriteWordToDpr(offset, data, paramName, h); });
}

extern "C" ZAV_API int b2drmOpenWriteWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                                     const char* paramName, const WORD* pData,
                                                     DWORD numWordsToWrite, int) {
  return OpenAccessRelease(deviceNum, moduleNum, true, [&](int h) {
    b2drmWriteWordBufferToDpr(offset, pData, numWordsToWrite, paramName, h);
  });
}

// --- Queries ------------------------------------------------------------------------

extern "C" ZAV_API int b2drmIsRemoteAccessFlag(int handle) {
  // The plain memory handle is never remote. Other handles outside the table are errors, not 0.
  if (handle == kBridgePlainMemoryHandle) return 0;
  if (!IsBridgeTableHandle(handle)) return eBadRDHandle;
  // The flag is set only once a connect has fully finished, and it is cleared by release, a failed
  // connect or b2drmStartLocalAccessToJx.
  return remoteDevices[handle].remoteAccess ? 1 : 0;
}

extern "C" ZAV_API void b2drmStartLocalAccessToJx(int handle) {
  // Only the flag is cleared; the channels and the count stay, so a later release still drops
  // them.
  if (IsBridgeTableHandle(handle)) remoteDevices[handle].remoteAccess = false;
}

extern "C" ZAV_API int b2drmIsRemote(int handle) {
  if (handle == kBridgePlainMemoryHandle) return 0;
  if (!IsBridgeTableHandle(handle)) return eBadRDHandle;
  const t_RemoteDeviceInfo& e = remoteDevices[handle];
  if (e.allocated == 0) return eBadHandle;
  // Answers from the registry for the entry's device, not from remoteAccess. An entry set up by
  // b2drmInitNonRemoteAccessToDevice therefore reports 0.
  const bool remote = IsRemoteDevice(e.currentDeviceNum) != 0;
  b2drmTrace_IsRemote(e.currentDeviceNum, remote);
  return remote ? 1 : 0;
}

extern "C" ZAV_API BOOL b2drmIsUSB2xx(int handle) {
  // && binds before ?:, so an invalid handle gives 0 without reading the table.
  return IsBridgeTableHandle(handle) && remoteDevices[handle].isUsb2xxConnection ? 1 : 0;
}

extern "C" ZAV_API BOOL b2drmIsUSB3xx(int handle) {
  return IsBridgeTableHandle(handle) && remoteDevices[handle].isUsb3xxConnection ? 1 : 0;
}

// Answers for USB 2 only, so a USB 3 handle gives 0.
extern "C" ZAV_API BOOL b2drmIsUSB(int handle) { return b2drmIsUSB2xx(handle); }

extern "C" ZAV_API BOOL b2drmIsRemoteDevice(WORD device) { return IsRemoteDevice(device); }

extern "C" ZAV_API BOOL b2drmDeviceIsRemote(WORD device, int) { return IsRemoteDevice(device); }

extern "C" ZAV_API BOOL b2drmIsDeviceDefined(WORD device) { return IsDeviceKeyExist(device); }

namespace {

BOOL HasConnectionType(WORD device, ConnectionType wanted) {
  if (!IsRemoteDevice(device)) return 0;
  ConnectionType type = CONNECT_TYPE_NONE;
  // A failed registry read counts as 0, the same as a different connection type.
  return GetConnectionType(device, &type) == 0 && type == wanted ? 1 : 0;
}

}  // namespace

extern "C" ZAV_API BOOL b2drmIsNetDevice(WORD device) {
  return HasConnectionType(device, CONNECT_TYPE_NET);
}

extern "C" ZAV_API BOOL b2drmIsUsbDevice(WORD device) {
  return HasConnectionType(device, CONNECT_TYPE_USB);
}

extern "C" ZAV_API int b2drmGetDeviceType(WORD device, char* pDeviceType) {
  // A null pointer is answered with eZavRegValNotRead before the registry is touched.
  if (pDeviceType == nullptr) return eZavRegValNotRead;
  return GetDeviceTypeReg(device, pDeviceType);
}

extern "C" ZAV_API BOOL b2drmIsCmdClearEOMStatusSupported(int device) {
  return CarrierOptionBit(device, kOptionsRegClearEom);
}

extern "C" ZAV_API BOOL b2drmIsQorbFifoRWSupported(int device) {
  return CarrierOptionBit(device, kOptionsRegFifo);
}

// Always 0, whatever the device.
extern "C" ZAV_API int b2drmIsRemoteDeviceReachable(int) { return 0; }

// --- Stubs ---------------------------------------------------------------------------

extern "C" ZAV_API int b2drmSendBruxCommand(WORD device, int port, char* pQuery,
                                            DWORD timeoutMilliSec, char* pResponse,
                                            int responseSize, char* pSocketErrorText,
                                            int socketErrorTextSize) {
  // This forwards every argument unchanged and returns the callee's result.
  return linuxNicSendBruxCommand(device, port, pQuery, timeoutMilliSec, pResponse, responseSize,
                                 pSocketErrorText, socketErrorTextSize);
}

extern "C" ZAV_API int b2drmOpenWRCharBufferClose_H2ND(WORD, int, char*, DWORD, char*) {
  // Always eUnsupportedFeature, with no argument read.
  return eUnsupportedFeature;
}

extern "C" ZAV_API int b2drmReadWordBufferFromQorbDevice(WORD, WORD, DWORD_PTR, WORD*, DWORD) {
  // Always eFunctionNotImplemented; the buffer is not written.
  return eFunctionNotImplemented;
}

extern "C" ZAV_API int b2drmWriteWordBufferToQorbDevice(WORD, WORD, DWORD_PTR, WORD*, DWORD) {
  // Always eFunctionNotImplemented; nothing is sent to the device.
  return eFunctionNotImplemented;
}
