// bridgedebug.h: the bridge's calls that open and close its log
// (bridgelog.h), in always-on mode for plain memory access or per bridge
// handle of the connection table.
#ifndef ZAV_BRIDGEDEBUG_H
#define ZAV_BRIDGEDEBUG_H

#include "zavexport.h"

extern "C" {

// -1: opens the always-on log when option_Debug_AlwaysOn is non-zero and the
// log is not open yet. A handle 0 to 573: when the option is 0, marks the
// entry's debugOn and opens the per-handle log unless it is open. Anything
// else does nothing. When the file cannot be created the lines go to
// standard output and one error line to standard error.
ZAV_API void b2drmStartDebug(int remoteModuleHandle);

// -1 closes the log when option_Debug_AlwaysOn is non-zero. A handle with
// debugOn set, when the option is 0, clears it and closes the log unless
// another allocated entry still debugs. Anything else does nothing.
ZAV_API void b2drmStopDebug(int remoteModuleHandle);

}  // extern "C"

#endif  // ZAV_BRIDGEDEBUG_H
