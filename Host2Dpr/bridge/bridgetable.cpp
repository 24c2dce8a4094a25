// bridgetable.cpp: the bridge's connection table and its entry initialiser.
#include "bridgetable.h"

#include <string.h>

// Constant initialisation: the table holds its initial values before any
// static constructor runs, so the order of the module's static objects does
// not matter to it.
constinit t_RemoteDeviceInfo remoteDevices[kNumRemoteDevices];

void CInitRemoteDevicesInstance::InitRDevInstanceEntry(int index) {
  if (!IsBridgeTableHandle(index)) return;
  t_RemoteDeviceInfo& e = remoteDevices[index];
  e.currentDeviceNum = kBridgeNoDeviceNum;
  e.currentModuleNum = kBridgeNoDeviceNum;
  e.allocated = 0;
  e.connectCount = 0;
  e.moduleType = kBridgeNoModuleType;
  e.deviceModule32bitAccess = false;
  e.baseAddress = 0;
  e.remoteAccess = false;
  e.isNetConnection = false;
  e.isUsb2xxConnection = false;
  e.isUsb3xxConnection = false;
  memset(e.deviceTypeStr, 0, sizeof e.deviceTypeStr);
  e.isQorbFifoRWSupported = false;
  e.qorbFifoRWSupport_HasBeenChecked = false;
  e.vendorId = 0;
  e.productId = 0;
  memset(e.serialNumStr, 0, sizeof e.serialNumStr);
  e.remoteIpAddress = 0;
  e.remoteUdpPort = 0;
  e.localIpAddress = 0;
  e.localUdpPort = 0;
  e.pHostToDeviceRawMemory = nullptr;
  e.pHostToDeviceInterrupt = nullptr;
  e.channels = nullptr;
  e.debugOn = false;
  e.hIntNotifyThread = nullptr;
  e.intNotifyThreadId = 0;
  e.intThreadParams.handle = -1;
  e.intThreadParams.subscribe = 0;
  e.intThreadParams.running = 0;
  e.intThreadParams.hEvent = nullptr;
  e.intThreadParams.wait = nullptr;
  e.lastInterruptDataByte = kBridgeNoInterruptDataByte;
}
