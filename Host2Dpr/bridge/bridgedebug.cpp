// bridgedebug.cpp: when the bridge log opens and closes: in always-on mode
// for plain memory access, or per handle, marking the handle's entry of the
// connection table under the log's lock.
#include "bridgedebug.h"

#include <mutex>

#include "bridgelog.h"
#include "bridgetable.h"
#include "dbgoptions.h"

extern "C" ZAV_API void b2drmStartDebug(int remoteModuleHandle) {
  std::lock_guard guard(b2drmLog_Lock());
  if (iniOptions.option_Debug_AlwaysOn != 0) {
    if (remoteModuleHandle != kBridgePlainMemoryHandle || QorbLog_AlwaysOn_FileIsOpen) return;
    QorbLog_AlwaysOn_FileIsOpen = true;
  } else {
    if (!IsBridgeTableHandle(remoteModuleHandle)) return;
    remoteDevices[remoteModuleHandle].debugOn = true;
    if (QorbLog_FileIsOpen) return;
    QorbLog_FileIsOpen = true;
  }
  b2drmLog_Open();
}

extern "C" ZAV_API void b2drmStopDebug(int remoteModuleHandle) {
  std::lock_guard guard(b2drmLog_Lock());
  if (iniOptions.option_Debug_AlwaysOn != 0) {
    if (remoteModuleHandle != kBridgePlainMemoryHandle) return;
  } else {
    if (!IsBridgeTableHandle(remoteModuleHandle) || !remoteDevices[remoteModuleHandle].debugOn)
      return;
    remoteDevices[remoteModuleHandle].debugOn = false;
    for (int i = 0; i < kNumRemoteDevices; ++i) {
      if (i != remoteModuleHandle && remoteDevices[i].debugOn && remoteDevices[i].allocated == 1)
        return;
    }
  }
  b2drmLog_Close();
}
