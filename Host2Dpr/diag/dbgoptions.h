// dbgoptions.h: the process-wide debug options and the options file that
// feeds them ("ZavQorbMs.ini" in the current directory, one KEY=value a line).
#ifndef ZAV_DBGOPTIONS_H
#define ZAV_DBGOPTIONS_H

#include <stddef.h>
#include <stdint.h>

#include "zavexport.h"

// The USB access libraries read option_Debug_FTInterface from this record by
// its position, so the order and width of every field binds across shared
// libraries: never reorder, insert or widen a field.
typedef struct t_IniOptions {
  char iniFileName[260];  // path of the options file
  int saveIniFile;        // 1: SaveIniOptions rewrites the file
  int option_Debug_AlwaysOn;
  int option_Debug_MsgHeaders;
  int option_Debug_FTInterface;
  int option_Debug_LogUsbIntTimeouts;
  int option_Debug_MeasureIntTiming;
  int option_MsgHeader_VersionOverride;  // -1: none; 0..7: forced version
  int option_MsgHeader_DebugByte;        // 0..255, or -1 for a byte counter
  int option_DWordAs2Words;
  uint32_t option_IntNotification_Timeout_Millisec;
  uint32_t option_IntNotification_SleepOverride_Millisec;
} t_IniOptions;

#ifdef __cplusplus
static_assert(sizeof(t_IniOptions) == 304, "t_IniOptions layout binds the USB libraries");
static_assert(offsetof(t_IniOptions, saveIniFile) == 260, "t_IniOptions layout");
static_assert(offsetof(t_IniOptions, option_Debug_FTInterface) == 272,
              "the USB libraries read option_Debug_FTInterface at offset 272");
static_assert(offsetof(t_IniOptions, option_IntNotification_SleepOverride_Millisec) == 300,
              "t_IniOptions layout");
#endif

// The one options record of the process. Written only while the module is
// loaded or unloaded (InitOptions, LoadIniOptions), read without a lock at
// any other time.
ZAV_EXTERN_C ZAV_API t_IniOptions iniOptions;

// None of these three may run while another thread uses iniOptions; they are
// called by the module's start-up and shut-down only.

// Sets every field to its default: empty file name, no saving, every debug
// option 0, no header version override (-1), debug byte 0, both interrupt
// notification values 0. Returns 0.
ZAV_EXTERN_C ZAV_API int InitOptions(void);

// Reads the file named by iniFileName. A file that opens sets saveIniFile to
// 1 before its lines are applied; a missing file changes nothing. Lines are
// KEY=value; a key matches when the upper-cased name begins with it; lines
// that are empty, start with ';' or hold no '=' are skipped, and a last line
// without a newline is not applied. Returns 0 in every case.
ZAV_EXTERN_C ZAV_API int LoadIniOptions(void);

// Rewrites the options file with the current values when saveIniFile is 1.
// The file is never opened through a symbolic link. Returns 0 when nothing
// was to be written or the file was written, 1 when it cannot be opened for
// writing (the old file then stays as it was).
ZAV_EXTERN_C ZAV_API int SaveIniOptions(void);

#endif  // ZAV_DBGOPTIONS_H
