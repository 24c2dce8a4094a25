// bridgelog.cpp: the bridge log's stream, its lock, the opening and closing
// of its file (which the bridge's start and stop calls decide on) and the
// exact texts of its lines.
#include "bridgelog.h"

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

#include "errcodes.h"
#include "errtexts.h"
#include "nofollow.h"
#include "steptiming.h"

constinit std::atomic<bool> QorbLog_AlwaysOn_FileIsOpen{false};
constinit std::atomic<bool> QorbLog_FileIsOpen{false};

// Recursive so that a writer may call another writer. Never destroyed: a
// static destructor or a late thread may still write at process end.
std::recursive_mutex& b2drmLog_Lock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

namespace {

const char kLogFileName[] = "Bridge2DeviceRawMemory.log";

// Both guarded by b2drmLog_Lock(). QorbLog is the file, standard output when
// the file could not be created, or null while the log is closed.
FILE* QorbLogFileStream = nullptr;
FILE* QorbLog = nullptr;

using Guard = std::lock_guard<std::recursive_mutex>;

bool GateOpen(BridgeLogGate gate) {
  if (QorbLog == nullptr) return false;
  if (gate == kBridgeLogIfAlwaysOn) return QorbLog_AlwaysOn_FileIsOpen;
  return QorbLog_AlwaysOn_FileIsOpen || QorbLog_FileIsOpen;
}

// The writers below run under b2drmLog_Lock() with QorbLog set. Write errors
// are ignored: a log that cannot be written must not fail a device access.

void PutPrefix() {
  char prefix[RUNNING_N_DELTA_STRING_SIZE];
  GenRunningNDeltaString(prefix);
  fputs(prefix, QorbLog);
}

// A null text writes nothing and leaves the stream usable for later lines.
void PutText(const char* text) {
  if (text != nullptr) fputs(text, QorbLog);
}

// Every line is flushed so the file is complete up to its last line.
void EndLine() {
  fputc('\n', QorbLog);
  fflush(QorbLog);
}

void PutNumberAndHex(unsigned long long value) { fprintf(QorbLog, "%llu, 0x%llx", value, value); }

}  // namespace

void b2drmLog_Open() {
  if (QorbLogFileStream != nullptr) fclose(QorbLogFileStream);
  QorbLogFileStream = FOpenNoFollow(kLogFileName, "w");
  if (QorbLogFileStream == nullptr) {
    fputs("b2drmStartDebug: failed to open Bridge2DeviceRawMemory.log file\n", stderr);
    QorbLog = stdout;
  } else {
    QorbLog = QorbLogFileStream;
  }
}

void b2drmLog_Close() {
  if (QorbLogFileStream != nullptr) {
    fclose(QorbLogFileStream);
    QorbLogFileStream = nullptr;
  } else if (QorbLog != nullptr) {
    fflush(QorbLog);
  }
  QorbLog_AlwaysOn_FileIsOpen = false;
  QorbLog_FileIsOpen = false;
  QorbLog = nullptr;
}

namespace {

const char* WidthName(BridgeTraceWidth width) {
  switch (width) {
    case kTraceByte: return "Byte";
    case kTraceWord: return "Word";
    case kTraceDWord: return "DWord";
  }
  return "";
}

struct BufferTraceText {
  const char* opening;
  const char* middle;
  int elementSize;
  bool fifo;
};

BufferTraceText BufferText(BridgeBufferTrace kind) {
  switch (kind) {
    case kTraceReadByteBuffer: return {"b2drm: read (", ") bytes from Byte Buffer [", 1, false};
    case kTraceReadWordBuffer: return {"b2drm: read (", ") WORDs from WORD Buffer [", 2, false};
    case kTraceReadDWordBuffer: return {"b2drm: read (", ") DWORDs from DWORD Buffer [", 4, false};
    case kTraceReadWordBufferClearEom:
      return {"b2drm: read & ClearEOMStatus (", ") WORDs from WORD Buffer [", 2, false};
    case kTraceReadWordFifo: return {"b2drm: read (", ") WORDs from FIFO [", 2, true};
    case kTraceWriteByteBuffer: return {"b2drm: write (", ") bytes to Byte Buffer [", 1, false};
    case kTraceWriteWordBuffer: return {"b2drm: write (", ") words to WORD Buffer [", 2, false};
    case kTraceWriteDWordBuffer: return {"b2drm: write (", ") dwords to DWORD Buffer [", 4, false};
    case kTraceWriteWordFifo: return {"b2drm: write (", ") WORDs to FIFO [", 2, true};
  }
  return {"", "", 1, false};
}

DWORD ElementAt(const void* buffer, int elementSize, DWORD i) {
  switch (elementSize) {
    case 1: return static_cast<const BYTE*>(buffer)[i];
    case 2: return static_cast<const WORD*>(buffer)[i];
    default: return static_cast<const DWORD*>(buffer)[i];
  }
}

}  // namespace

extern "C" ZAV_API int b2drmLog_AddLogEntry(const char* pLogEntryString) {
  Guard guard(b2drmLog_Lock());
  if (!GateOpen(kBridgeLogIfOpen)) return ekappluey;
  PutPrefix();
  fputs("+++ ", QorbLog);
  PutText(pLogEntryString);
  EndLine();
  return 0;
}

void b2drmLog_Line(BridgeLogGate gate, bool withPrefix, const char* format, ...) {
  Guard guard(b2drmLog_Lock());
  if (!GateOpen(gate)) return;
  if (withPrefix) PutPrefix();
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    vfprintf(QorbLog, format, args);
    va_end(args);
  }
  EndLine();
}

void b2drmTrace_ReadBegin(BridgeTraceWidth width, const char* label, uint64_t offset) {
  Guard guard(b2drmLog_Lock());
  if (!GateOpen(kBridgeLogIfAlwaysOn)) return;
  PutPrefix();
  fprintf(QorbLog, "b2drm: read %s (", WidthName(width));
  PutText(label);
  fputs(") offset[ ", QorbLog);
  PutNumberAndHex(offset);
  fputs(" ] = value [ ", QorbLog);
  // No flush: the line is ended by b2drmTrace_ReadEnd().
}

void b2drmTrace_ReadEnd(DWORD value) {
  Guard guard(b2drmLog_Lock());
  if (!GateOpen(kBridgeLogIfAlwaysOn)) return;
  PutPrefix();
  PutNumberAndHex(value);
  fputs(" ] ", QorbLog);
  EndLine();
}

void b2drmTrace_Write(BridgeTraceWidth width, const char* label, DWORD value, uint64_t offset) {
  Guard guard(b2drmLog_Lock());
  if (!GateOpen(kBridgeLogIfAlwaysOn)) return;
  PutPrefix();
  fprintf(QorbLog, "b2drm: write %s (", WidthName(width));
  PutText(label);
  fputs(") value[ ", QorbLog);
  PutNumberAndHex(value);
  fputs(" ] to offset[ ", QorbLog);
  PutNumberAndHex(offset);
  fputs(" ]", QorbLog);
  EndLine();
}

void b2drmTrace_BufferHeading(BridgeBufferTrace kind, DWORD count, const char* label,
                              uint64_t offset) {
  Guard guard(b2drmLog_Lock());
  if (!GateOpen(kBridgeLogIfAlwaysOn)) return;
  const BufferTraceText text = BufferText(kind);
  PutPrefix();
  fprintf(QorbLog, "%s%u%s", text.opening, static_cast<unsigned>(count), text.middle);
  PutText(label);
  fputs(text.fifo ? "] at offset[ " : "] starts at offset[ ", QorbLog);
  PutNumberAndHex(offset);
  fputs(" ]", QorbLog);
  EndLine();
}

void b2drmTrace_BufferContent(BridgeBufferTrace kind, const void* buffer, DWORD count) {
  Guard guard(b2drmLog_Lock());
  if (!GateOpen(kBridgeLogIfAlwaysOn)) return;
  const BufferTraceText text = BufferText(kind);
  PutPrefix();
  fputs(text.fifo ? "           Hex FIFO content { " : "           Hex buffer content { ", QorbLog);
  if (buffer != nullptr) {
    for (DWORD i = 0; i < count; ++i)
      fprintf(QorbLog, "%x ", static_cast<unsigned>(ElementAt(buffer, text.elementSize, i)));
  }
  fputs("}", QorbLog);
  EndLine();
}

void b2drmTrace_EomNotSupported() {
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true, "%s",
                "b2drm: read & ClearEOMStatus Error: 'Message-Read with EOM-Clear' not "
                "supported in local Zav-Zolt Family devices [eEomClearNotSupported]");
}

void b2drmTrace_OpenAccessRelease(bool isWrite, int deviceNum, int result) {
  const char* const function = isWrite ? "b2drmOpenWriteWORDClose" : "b2drmOpenReadWORDClose";
  if (result == 0) {
    b2drmLog_Line(kBridgeLogIfAlwaysOn, true, "[%s] Successfully connected to Qorb device %d",
                  function, deviceNum);
    return;
  }
  if (!QorbLog_AlwaysOn_FileIsOpen) return;  // spares the text look-up
  char errorText[256] = "";
  Get_Error_String_QORB(result, sizeof errorText - 1, errorText);
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true, "[%s] Error connecting to Qorb device %d: %s", function,
                deviceNum, errorText);
}

void b2drmTrace_IsRemote(int deviceNum, bool isRemote) {
  b2drmLog_Line(kBridgeLogIfAlwaysOn, true, "b2drmIsRemote: device # [%d%s", deviceNum,
                isRemote ? "] in the registry is defined as REMOTE device (QORB device)"
                         : "] in the registry is NOT defined as REMOTE device. Maybe it is "
                           "LOCAL device");
}
