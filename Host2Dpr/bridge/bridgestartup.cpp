// bridgestartup.cpp: the bridge's static objects in their construction
// order, and the start-up object that prepares the table, the debug options
// and the bridge log at load and closes the log and saves the options at
// unload. Keeping them in this one file fixes their order by construction:
// objects of one translation unit are built in the order they are defined
// and destroyed in the reverse order. The log's file stream is a constant-
// initialised pointer (bridgelog.cpp), so it exists before any of them.
#include <string.h>

#include "bridgedebug.h"
#include "bridgeinternal.h"
#include "bridgelog.h"
#include "bridgetable.h"
#include "dbgoptions.h"
#include "steptiming.h"

namespace {

const char kOptionsFileName[] = "ZavQorbMs.ini";

void WriteStampedLine(const char* text) {
  char dateTime[DATE_TIME_STRING_SIZE];
  GenDateTimeString(dateTime);
  b2drmLog_Line(kBridgeLogIfAlwaysOn, false, "%s%s", dateTime, text);
  b2drmLog_Line(kBridgeLogIfAlwaysOn, false, "%s", "");
}

}  // namespace

CInitRemoteDevicesInstance::CInitRemoteDevicesInstance() {
  for (int i = 0; i < kNumRemoteDevices; ++i) InitRDevInstanceEntry(i);
  InitOptions();
  strncpy(iniOptions.iniFileName, kOptionsFileName, sizeof iniOptions.iniFileName - 1);
  iniOptions.iniFileName[sizeof iniOptions.iniFileName - 1] = '\0';
  LoadIniOptions();
  QorbLog_AlwaysOn_FileIsOpen = false;
  QorbLog_FileIsOpen = false;
  if (iniOptions.option_Debug_AlwaysOn == 1) b2drmStartDebug(kBridgePlainMemoryHandle);
  WriteStampedLine("b2drm: Beginning CInitRemoteDevicesInstance()");
}

CInitRemoteDevicesInstance::~CInitRemoteDevicesInstance() {
  WriteStampedLine("b2drm: Wrapping up ~CInitRemoteDevicesInstance()");
  if (iniOptions.option_Debug_AlwaysOn == 1) b2drmStopDebug(kBridgePlainMemoryHandle);
  // Channels still held by entries are left alone: threads of other
  // libraries may still be running at process end.
  SaveIniOptions();
}

CInitRemoteDevicesInstance remoteDevicesInit;
CCriticalSectionSynchronization exclusiveIntCount;
CCriticalSectionSynchronization exclusiveRelease;
// Taken by nothing; kept for the layout of the bridge's statics.
CCriticalSectionSynchronization exclusiveIntNotifySubscribe;
