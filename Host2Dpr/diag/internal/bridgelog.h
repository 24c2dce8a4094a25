// bridgelog.h: the bridge's one process-wide text log,
// "Bridge2DeviceRawMemory.log" in the current directory, and the writers of
// its lines. Open in always-on mode (every bridge access traces) or in
// per-handle mode (opened by the first handle that debugs, closed with the
// last one).
//
// Every function here may be called from several threads at once: one
// recursive lock serialises opening, closing and writing. The lock is held
// only while text is written, never across a channel call, because channels
// write into this log under their own lock.
#ifndef ZAV_BRIDGELOG_H
#define ZAV_BRIDGELOG_H

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "wintypes.h"
#include "zavexport.h"

extern "C" {

// Writes the running-time prefix, "+++ ", the text and a newline. Returns 0,
// or ekappluey (-3100) when the log is not open (the line is dropped).
// A null text is written as the empty text.
ZAV_API int b2drmLog_AddLogEntry(const char* pLogEntryString);

}  // extern "C"

// The log is open in always-on mode; every access trace needs it. Changed
// only under the log's lock; the start-up object clears both flags before
// it decides whether to open the log.
extern std::atomic<bool> QorbLog_AlwaysOn_FileIsOpen;
// The log is open in per-handle mode.
extern std::atomic<bool> QorbLog_FileIsOpen;

// The log's lock. The start and stop calls of the bridge (bridgedebug.h)
// hold it while they look at the connection table and open or close the
// log, so that a handle's mark and the log's state change together.
std::recursive_mutex& b2drmLog_Lock();

// Under b2drmLog_Lock(), after the caller has set the flag of its mode:
// opens the file afresh. When it cannot be created the lines go to standard
// output and one error line to standard error.
void b2drmLog_Open();

// Under b2drmLog_Lock(): closes the file and clears both flags.
void b2drmLog_Close();

// Which flag a line needs.
enum BridgeLogGate {
  kBridgeLogIfAlwaysOn,  // only while the always-on log is open
  kBridgeLogIfOpen,      // while the log is open in either mode
};

// One whole line in printf style, ended by a newline and a flush, written
// only when `gate` allows. `withPrefix` puts the running-time prefix first.
void b2drmLog_Line(BridgeLogGate gate, bool withPrefix, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Access traces. All are written only while the always-on log is open. A
// null label is written as the empty text. Offsets are the address minus the
// handle's base address.
enum BridgeTraceWidth { kTraceByte, kTraceWord, kTraceDWord };

// A single read is traced in two pieces around the access, so the lock is
// not held across the channel call; another thread's line may fall between.
void b2drmTrace_ReadBegin(BridgeTraceWidth width, const char* label, uint64_t offset);
void b2drmTrace_ReadEnd(DWORD value);
void b2drmTrace_Write(BridgeTraceWidth width, const char* label, DWORD value, uint64_t offset);

enum BridgeBufferTrace {
  kTraceReadByteBuffer,
  kTraceReadWordBuffer,
  kTraceReadDWordBuffer,
  kTraceReadWordBufferClearEom,
  kTraceReadWordFifo,
  kTraceWriteByteBuffer,
  kTraceWriteWordBuffer,
  kTraceWriteDWordBuffer,
  kTraceWriteWordFifo,
};

// The heading line before a buffer transfer and the content line after it;
// the content line shows `count` elements of the caller's `buffer`, whose
// element width the kind gives.
void b2drmTrace_BufferHeading(BridgeBufferTrace kind, DWORD count, const char* label,
                              uint64_t offset);
void b2drmTrace_BufferContent(BridgeBufferTrace kind, const void* buffer, DWORD count);

// A clear-EOM read asked of a local module.
void b2drmTrace_EomNotSupported();

// The outcome of an open-access-release connection: `result` 0 or an error
// code, whose text the line carries.
void b2drmTrace_OpenAccessRelease(bool isWrite, int deviceNum, int result);

// What the registry says of a device.
void b2drmTrace_IsRemote(int deviceNum, bool isRemote);

#endif  // ZAV_BRIDGELOG_H
